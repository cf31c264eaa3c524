// Shading: a pixel's colour from a set-up triangle (the general path, which
// every specialised loop must reproduce), and the plans of the span loops
// that shade many pixels at once.
#pragma once

#include <stdint.h>

#include "d3d9/setup.h"
#include "d3d9/textured_spans.h"

namespace standin {

// The 8-bit colour of pixel (x, y): shader or fixed-function stages.
// sampleOverride >= 0 makes every texture sample (n, n, n, n) / 255 with
// n = sampleOverride (how the colour tables of the textured loops are built).
// `live`, when given, is set false for a pixel the shader's texkill discards.
DWORD ShadePixel(const DrawContext& ctx, const Triangle& t, int x, int y, int sampleOverride,
                 bool* live = nullptr);

// Whether every pixel of an affine triangle shades the same: all the
// interpolants shading reads are constant over it (samples at constant
// coordinates are constant too, the level of detail being per triangle).
bool InputsConstant(const DrawContext& ctx, const Triangle& t);
// Whether the vertex colours shading reads are constant over the triangle.
bool VertexColorsConstant(const DrawContext& ctx, const Triangle& t);

// Whether every channel of a fixed-function stage's result depends on that
// channel of its arguments only.
bool StageIsPerChannel(const Stage& st);

// The last table of shaded colours built for a shader, reused while its
// constant stays the same (every glyph of a line of text).
struct ShaderLutCache {
  uint64_t shaderSerial = 0;
  float constant[4] = {};
  int sampler = -1;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  uint8_t lut[4][256];
  bool identity = false;
};

// Fills `source` for the textured span loops: the triangle's pixels are a
// per-channel function of the draw's first texture read, of `sampler` at
// coordinate set `set`, at affine coordinates (u along x only, v along y
// only). ChooseFrontEnd (front_end.h) has checked that they are.
void PlanTexturedSpans(const DrawContext& ctx, const Triangle& t, int sampler, int set,
                       ShaderLutCache* lutCache, TexturedSource* source);

}  // namespace standin
