// Which loop shades a triangle's pixels: the one place that decides whether
// a draw may leave the general per-pixel path, and says why when it may not.
//
// The general path (shading.cpp, span_write.cpp, sampling.cpp) implements
// every state the device accepts; the specialised loops implement a few
// shapes of draw and must give the same bytes. Adding a Direct3D 9 feature:
//
//   1. State: its documented values in state_rules.cpp (implemented, inert
//      or refused); GetDeviceCaps reports what is drawn.
//   2. Set-up: what the draw reads of it, in DrawContext (setup.cpp).
//   3. General path: the feature in ShadePixel or WriteSpanReference, the
//      reference every other loop matches.
//   4. Fast-path exclusion: here, in ChooseFrontEnd: a draw using the
//      feature falls back to the general path with a reason, unless a
//      specialised loop implements it too. Nowhere else.
//   5. A case in tests/raster/paths_test.cpp: the fast and general paths
//      give the same bytes with the feature on.
//   6. A conformance case with hand-worked pixels in
//      tests/raster/conformance_test.cpp (and the value's row in
//      state_walk_test.cpp).
//
// With STANDIN_RASTER_LOG=1 in the environment when the device is made,
// each reason a triangle took the general path is written once to stderr.
#pragma once

#include "d3d9/setup.h"
#include "d3d9/span_write.h"
#include "d3d9/textured_spans.h"

namespace standin {

struct RasterScratch;

enum class FrontEnd {
  kGeneral,   // ShadePixel per pixel, then WriteSpan
  kConstant,  // one colour for every pixel, WriteSpanConstant
  kTextured,  // the textured span loops (textured_spans.h)
};

struct FrontEndChoice {
  FrontEnd front = FrontEnd::kGeneral;
  // For kGeneral: why no specialised loop was taken.
  const char* fallback = nullptr;
};

// Chooses the loop for triangle `t` of the draw `ctx`; for kTextured, plans
// and prepares the textured loops in the scratch (scratch.textured,
// scratch.texturing).
FrontEndChoice ChooseFrontEnd(const DrawContext& ctx, const Triangle& t, RasterScratch& scratch);

// For a triangle on the textured loops, where one span's colours go: into
// the target row (stored, or added with saturation) when nothing between
// shading and the target changes them, else into the scratch for the span
// writers. Asked per row: the depth test's outcome can follow the row's
// state (span_write.h, SpanDepth).
SpanTarget TexturedSpanTarget(const OutputState& out, const SpanDepth& depth);

}  // namespace standin
