// Colour conversion to BT.709 limited-range yuv420p: known colours, the
// vector path against the scalar one, and both against swscale.
#include "yuv.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

// Owns three planes sized for 4:2:0, with luma w*h and each chroma plane (w/2)*(h/2) using integer
// division; a 2x2 picture has four luma bytes and one byte in each chroma plane.
struct Picture {
  int width;
  int height;
  std::vector<uint8_t> y, u, v;
  Picture(int w, int h)
      : width(w),
        height(h),
        y(static_cast<size_t>(w) * h),
        u(static_cast<size_t>(w / 2) * (h / 2)),
        v(static_cast<size_t>(w / 2) * (h / 2)) {}
  // The pointers point into the vectors, so they stay valid only while this Picture lives; each
  // stride equals its plane's width.
  YuvPlanes Planes() {
    return YuvPlanes{y.data(), u.data(), v.data(), width, width / 2, width / 2};
  }
};

// A linear congruential step with unsigned wraparound, so a given seed always gives the same
// pixels; all 32 bits vary, alpha included.
std::vector<uint32_t> Noise(size_t count, uint32_t seed) {
  std::vector<uint32_t> pixels(count);
  for (uint32_t& p : pixels) {
    seed = seed * 1664525u + 1013904223u;
    p = seed;
  }
  return pixels;
}

TEST(Yuv420, KnownColours) {
  struct Case {
    uint32_t argb;
    int y, u, v;
  };
  // Y = 16 + 219 (0.2126 R + 0.7152 G + 0.0722 B) / 255, chroma around 128.
  const Case cases[] = {
      {0xFF000000, 16, 128, 128},  {0xFFFFFFFF, 235, 128, 128}, {0xFFFF0000, 63, 102, 240},
      {0xFF00FF00, 173, 42, 26},   {0xFF0000FF, 32, 240, 118},  {0xFF808080, 126, 128, 128},
      {0x00FFFFFF, 235, 128, 128},  // alpha plays no part
  };
  // A uniform 2x2 block makes the single chroma sample equal the colour's own chroma; y[0] and
  // y[3] check the first and last pixel.
  for (const Case& c : cases) {
    Picture out(2, 2);
    const std::vector<uint32_t> pixels(4, c.argb);
    ConvertToYuv420(pixels.data(), 2, 2, 2, out.Planes());
    EXPECT_EQ(out.y[0], c.y) << std::hex << c.argb;
    EXPECT_EQ(out.y[3], c.y) << std::hex << c.argb;
    EXPECT_EQ(out.u[0], c.u) << std::hex << c.argb;
    EXPECT_EQ(out.v[0], c.v) << std::hex << c.argb;
  }
}

TEST(Yuv420, ChromaIsTheMeanOfItsBlock) {
  // Two white and two black pixels: the chroma of grey, luma per pixel.
  const std::vector<uint32_t> pixels = {0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFFFFFFFF};
  Picture out(2, 2);
  ConvertToYuv420(pixels.data(), 2, 2, 2, out.Planes());
  // Luma is stored row by row, like the input, so the expected order matches the pixel order.
  EXPECT_EQ(out.y, (std::vector<uint8_t>{235, 16, 16, 235}));
  EXPECT_EQ(out.u[0], 128);
  EXPECT_EQ(out.v[0], 128);
  // Red over blue: the mean of the two colours' chroma.
  const std::vector<uint32_t> mixed = {0xFFFF0000, 0xFFFF0000, 0xFF0000FF, 0xFF0000FF};
  ConvertToYuv420(mixed.data(), 2, 2, 2, out.Planes());
  // Red and blue give (102+240)/2 = 171 for Cb and (240+118)/2 = 179 for Cr; the tolerance of 1
  // allows for rounding of the mean.
  EXPECT_NEAR(out.u[0], (102 + 240) / 2, 1);
  EXPECT_NEAR(out.v[0], (240 + 118) / 2, 1);
}

TEST(Yuv420, VectorPathsMatchScalarForAnyWidthAndPitch) {
  struct Case {
    int width, height;
    size_t pitch;
  };
  // Widths around the 16- and 32-pixel steps, and rows with padding.
  const Case cases[] = {{1280, 8, 1280}, {2, 2, 2},      {14, 4, 14}, {16, 4, 16},
                        {18, 6, 18},     {34, 2, 40},    {46, 2, 46}, {50, 4, 50},
                        {1920, 4, 1936}, {1080, 6, 1080}};
  const struct {
    YuvPath path;
    const char* name;
  } paths[] = {{YuvPath::kSse2, "SSE2"}, {YuvPath::kAvx2, "AVX2"}};
  // A path this machine can't run is reported and skipped rather than failed.
  for (const auto& p : paths) {
    if (!YuvPathAvailable(p.path)) {
      printf("the %s path is not available here\n", p.name);
      continue;
    }
    for (const Case& c : cases) {
      // The buffer spans pitch*height pixels, so the padding columns past width also hold noise;
      // seeding by width gives each case different input.
      const std::vector<uint32_t> pixels =
          Noise(c.pitch * static_cast<size_t>(c.height), static_cast<uint32_t>(c.width));
      Picture fast(c.width, c.height);
      Picture slow(c.width, c.height);
      // Pitch is counted in pixels here, for example 1936 for a 1920-wide row.
      ConvertToYuv420Using(p.path, pixels.data(), c.pitch, c.width, c.height, fast.Planes());
      ConvertToYuv420Using(YuvPath::kScalar, pixels.data(), c.pitch, c.width, c.height,
                           slow.Planes());
      EXPECT_EQ(fast.y, slow.y) << p.name << " " << c.width;
      EXPECT_EQ(fast.u, slow.u) << p.name << " " << c.width;
      EXPECT_EQ(fast.v, slow.v) << p.name << " " << c.width;
    }
  }
}

TEST(Yuv420, AgreesWithSwscaleWithinARoundingStep) {
  // Smooth content (swscale filters chroma differently at hard edges):
  // gradients in each channel.
  const int width = 64;
  const int height = 32;
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The channels stay within a byte: r runs 0..252, g 0..248 and b 255..129, so no value
      // spills into a neighbouring channel.
      const uint32_t r = static_cast<uint32_t>(x * 4);
      const uint32_t g = static_cast<uint32_t>(y * 8);
      const uint32_t b = static_cast<uint32_t>(255 - x * 2);
      pixels[static_cast<size_t>(y) * width + x] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  }
  Picture ours(width, height);
  ConvertToYuv420(pixels.data(), width, width, height, ours.Planes());

  // On a little-endian machine a 0xAARRGGBB word is stored as B, G, R, A in memory, which is BGR0
  // with the top byte ignored.
  SwsContext* sws = sws_getContext(
      width, height, AV_PIX_FMT_BGR0, width, height, AV_PIX_FMT_YUV420P,
      SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
  ASSERT_NE(sws, nullptr);
  // The source is BT.709 full range (1) and the destination BT.709 limited range (0); brightness
  // is 0, and contrast and saturation are 1.0 in 16.16 fixed point.
  sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_ITU709), 1,
                           sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
  Picture theirs(width, height);
  const uint8_t* source[1] = {reinterpret_cast<const uint8_t*>(pixels.data())};
  // The stride is in bytes, at four bytes per pixel.
  const int sourceStride[1] = {width * 4};
  uint8_t* dest[3] = {theirs.y.data(), theirs.u.data(), theirs.v.data()};
  const int destStride[3] = {width, width / 2, width / 2};
  sws_scale(sws, source, sourceStride, 0, height, dest, destStride);
  sws_freeContext(sws);

  for (size_t i = 0; i < ours.y.size(); ++i) ASSERT_NEAR(ours.y[i], theirs.y[i], 1) << "luma " << i;
  // Chroma inside the picture (swscale's filter reaches across the edges).
  for (int y = 1; y < height / 2 - 1; ++y) {
    for (int x = 1; x < width / 2 - 1; ++x) {
      const size_t i = static_cast<size_t>(y) * (width / 2) + x;
      ASSERT_NEAR(ours.u[i], theirs.u[i], 2) << "cb " << x << "," << y;
      ASSERT_NEAR(ours.v[i], theirs.v[i], 2) << "cr " << x << "," << y;
    }
  }
}

}  // namespace
