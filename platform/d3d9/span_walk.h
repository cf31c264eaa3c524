// The span walk's working memory: everything the rasteriser keeps between
// one span and the next, or one draw and the next, lives in the device's
// RasterScratch, made with the device.
#pragma once

#include <stdint.h>

#include "d3d9/shading.h"
#include "d3d9/span_write.h"
#include "d3d9/textured_spans.h"

namespace standin {

// The reasons a device has written for taking the general path
// (front_end.h), each a string constant, each written once.
constexpr int kMaxLoggedFallbacks = 32;
struct FallbackLog {
  const char* reasons[kMaxLoggedFallbacks] = {};
  int count = 0;
};

struct RasterScratch {
  // One span's shaded colours and depths (a span is at most one row of the
  // widest back buffer).
  DWORD spanColors[kMaxSpanPixels];
  uint32_t spanDepths[kMaxSpanPixels];
  // The plan of the textured span loops for the triangle being drawn.
  TexturedSource textured;
  ShaderLutCache lutCache;
  SpanWriteScratch write;
  TexturedScratch texturing;
  FallbackLog fallbacks;
};

}  // namespace standin
