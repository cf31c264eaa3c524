// Shading textured spans: the triangles whose pixels are a per-channel
// function of one texture sample at affine coordinates, u varying along x
// only and v along y only (every axis-aligned textured rectangle).
//
// Each column's texels and weights are worked out once per triangle and
// each row's once per row. Bilinear rows are filtered vertically first, for
// every texel column the span needs; a pixel then only blends two
// neighbouring filtered columns.
#pragma once

#include <stdint.h>

#include <d3d9.h>

#include "d3d9/sampling.h"
#include "d3d9/setup.h"
#include "d3d9/span_write.h"

namespace standin {

// What a textured triangle reads and how its samples become colours.
struct TexturedSource {
  const SamplerView* view = nullptr;
  int level = 0;
  bool bilinear = false;
  Plane u, v;
  // The shaded colour for a sample: channel c (0 blue .. 3 alpha) of the
  // output is lut[c][channel c of the sample].
  uint8_t lut[4][256];
  bool lutIdentity = false;
};

constexpr int kMaxLevelSize = 8192;
static_assert(kMaxLevelSize >= static_cast<int>(kMaxDeviceTextureSide),
              "a level of the largest texture fits the filtered-column tables");
static_assert(kMaxSpanPixels >= static_cast<int>(kMaxBackBufferSide),
              "the rows and columns of a span of the largest back buffer fit the tables");
constexpr int kMaxSpecialPairs = 4;

struct ColumnTables {
  int x0 = 0, x1 = -1;
  int width = 0, height = 0;   // of the level
  bool singleChannel = false;  // L8 or A8: one channel filtered
  // Bilinear: per column, the pair of filtered texel columns it blends and
  // the weights of the pair's first and second column (16 bits each,
  // repeated for the four channels; weights1 once). Pair k < width - 1 is
  // columns (k, k+1); pairs width - 1 + m are the special pairs (specialA[m],
  // specialB[m]) that addressing makes at the edges.
  int32_t pair[kMaxSpanPixels];
  intptr_t pairOffset[kMaxSpanPixels];  // pair * sizeof pairs[0]: spares the loop a shift
  alignas(16) int16_t weights[kMaxSpanPixels][8];
  int32_t weights1[kMaxSpanPixels];
  int specialCount = 0;
  int specialA[kMaxSpecialPairs], specialB[kMaxSpecialPairs];
  bool monotone = false;          // ordinary pairs only, in column order or reverse
  bool unitStep = false;          // each column's pair is the one after the previous column's
  int pairMin = 0, pairMax = -1;  // ordinary pairs used
  // Point sampling: the column each pixel reads.
  int32_t nearest[kMaxSpanPixels];
  // Per row from y0 (v depends on y only): the texel rows and weight.
  int y0 = 0;
  AxisTaps rows[kMaxSpanPixels + 1];
  // One channel: the shaded colour for each filtered value.
  DWORD singleLut[256];
};

// The textured span loops' working memory, part of the device's
// RasterScratch.
struct TexturedScratch {
  ColumnTables columns;
  // One row of vertically filtered texel columns (four 16-bit channels
  // each, or one for single-channel formats) and the pairs built from them.
  alignas(16) int16_t filtered[(kMaxLevelSize + 1) * 4];
  alignas(16) int16_t pairs[kMaxLevelSize + kMaxSpecialPairs][8];
  alignas(16) int32_t pairs1[kMaxLevelSize + kMaxSpecialPairs + 4];
  // A span shaded before it is added to the target.
  DWORD shaded[kMaxSpanPixels];
  // Set when streaming stores were made; the draw orders them at its end.
  bool streamed = false;
  // Whether the loops use AVX2 (see SpanWriteScratch).
  bool avx2 = false;
};

// Builds the sampling tables for columns x0..x1 and rows y0..y1 (at most
// kMaxSpanPixels of each). False when the coordinates do not suit the span
// loops (the caller then takes the general path).
bool PrepareTexturedSpans(TexturedScratch& sc, const TexturedSource& source, int x0, int x1, int y0,
                          int y1);
// Where ShadeTexturedSpan puts its colours.
enum class SpanTarget {
  kScratch,  // into a buffer, for the span writers
  kStore,    // into the target row, unchanged (they may bypass the cache)
  kAdd,      // added to the target row, saturating (ONE/ONE blending)
};
// Shades columns xl..xr of row y (within the prepared ones) into out.
void ShadeTexturedSpan(TexturedScratch& sc, const TexturedSource& source, int y, int xl, int xr,
                       DWORD* out, SpanTarget target);

}  // namespace standin
