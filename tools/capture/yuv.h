// A8R8G8B8 frames to the yuv420p pictures H.264 stores: BT.709 with limited
// range (Y 16-235, Cb and Cr 16-240), each chroma sample the mean of its
// 2x2 block of pixels. swscale does this too, but at two to three times the
// cost, and the whole show is six thousand frames.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct YuvPlanes {
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
  int yPitch;  // bytes
  int uPitch;
  int vPitch;
};

// `width` and `height` even; `pitch` in pixels. The alpha byte plays no part.
void ConvertToYuv420(const uint32_t* pixels, size_t pitch, int width, int height,
                     const YuvPlanes& out);

// The same through one way of computing it, for tests and benchmarks: the
// scalar loop is the reference the vector ones are held to (and does the end
// of each row for them); a path the build or processor lacks falls back to
// the scalar one.
enum class YuvPath { kScalar, kSse2, kAvx2 };
bool YuvPathAvailable(YuvPath path);
void ConvertToYuv420Using(YuvPath path, const uint32_t* pixels, size_t pitch, int width, int height,
                          const YuvPlanes& out);
