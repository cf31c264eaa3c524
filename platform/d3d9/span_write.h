// Writing shaded spans into the render target: the alpha test, the depth
// test and write (keeping the target's depth-row states true), blending and
// the colour write mask.
#pragma once

#include <stdint.h>

#include <d3d9.h>

#include "d3d9/device.h"
#include "d3d9/pixel.h"
#include "d3d9/render_target.h"

namespace standin {

// A span is at most one row of the widest back buffer.
constexpr int kMaxSpanPixels = 16384;
static_assert(kMaxSpanPixels >= static_cast<int>(kMaxBackBufferSide),
              "a span of the widest back buffer fits the span scratch");

// Everything that happens to a shaded pixel on its way into the target:
// alpha test, depth test and write, blending, colour write mask.
struct OutputState {
  bool alphaTest = false;
  DWORD alphaFunc = D3DCMP_ALWAYS;
  uint32_t alphaRef = 0;
  bool depthTest = false;  // D3DRS_ZENABLE with a depth buffer
  bool depthWrite = false;
  DWORD depthFunc = D3DCMP_LESSEQUAL;
  BlendState blend;
  DWORD writeMask = 0xFFFFFFFF;  // bytes of the new colour that are written
  // How the span loops write the colour (theirs to set, PrepareOutput);
  // -1 until classified.
  int colorKind = -1;
};

// The depth of a span: one value for all pixels, or one per pixel; and the
// state of its row (null without a depth buffer), which the span writers
// keep true.
struct SpanDepth {
  bool constant = true;
  uint32_t value = 0;
  const uint32_t* values = nullptr;  // values[0] belongs to the span's first pixel
  DepthRowState* row = nullptr;
  int rowWidth = 0;
};

// The alpha test's outcome for each alpha, for the test of the last draw
// that asked (a label's sprite asks with the same test every frame).
struct AlphaPassTable {
  bool built = false;
  DWORD func = 0;
  uint32_t ref = 0;
  bool pass[256];
};

// The span writers' working memory, part of the device's RasterScratch.
struct SpanWriteScratch {
  DWORD masked[kMaxSpanPixels];
  AlphaPassTable alphaPass;
  // Set when streaming stores were made; the draw orders them at its end.
  bool streamed = false;
  // Whether the loops use AVX2: set at the start of each draw from the
  // device's options and the processor.
  bool avx2 = false;
};

// Writes the shaded pixels src[0 .. xr - xl] into columns xl..xr of one row.
// `fast` picks the specialised loops; the result is the same either way.
void WriteSpan(SpanWriteScratch& s, const OutputState& out, DWORD* colorRow, uint32_t* depthRow,
               int xl, int xr, const DWORD* src, const SpanDepth& depth, bool fast);
// The same for a span whose pixels all shaded to one colour.
void WriteSpanConstant(SpanWriteScratch& s, const OutputState& out, DWORD* colorRow,
                       uint32_t* depthRow, int xl, int xr, DWORD color, const SpanDepth& depth,
                       bool fast);
// Whether a span in front end may store its colours straight into the
// target row: nothing between shading and the target changes them.
bool OutputIsPlainStore(const OutputState& out, const SpanDepth& depth);
// The same for a span added to the target with saturation (ONE/ONE) and
// nothing else in between.
bool OutputIsPlainAdd(const OutputState& out, const SpanDepth& depth);
// The depth part of WriteSpan alone, for spans stored straight (see above).
void WriteSpanDepth(SpanWriteScratch& s, const OutputState& out, uint32_t* depthRow, int xl, int xr,
                    const SpanDepth& depth);
// Classifies a draw's output for the span loops once, instead of per span;
// called again whenever the blend or the write mask changes.
void PrepareOutput(OutputState* out);
// Called at the end of a draw that made streaming stores: orders them
// before whatever reads the target next.
void OrderStreamedStores();
// dst = min(255, src + dst) per byte: ONE/ONE blending; with AVX2 when
// `avx2` and the processor has it.
void AddSaturateRun(DWORD* dst, const DWORD* src, int n, bool avx2);

}  // namespace standin
