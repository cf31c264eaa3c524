// The stand-in rasteriser against Direct3D 9's rules, each case with its
// expected pixels worked out by hand. Every case runs twice: through the
// specialised span loops and through the general per-pixel path.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "d3d9/device.h"
#include "d3d9/raster.h"
#include "harness/raster_device.h"
#include "support/com_ref.h"
#include "support/environment.h"
#include "support/hex.h"

using namespace rastertest;
using testsupport::Hex;

namespace {

// Checks the rasteriser behind the Direct3D 9 device against pixels worked out by hand. It covers
// coverage and edge rules, culling, interpolation, texture filtering and mip choice, pixel
// shaders, blending, alpha and depth tests, fixed-function stage arithmetic and the refusal of bad
// calls. A global environment starts one 16 x 12 device before any test runs. Each Raster test is
// instantiated three times: its SetUp picks the span-loop path and vector level and then calls
// Reset, and its TearDown restores the fastest path, so the plain TEST cases draw with that. Tests
// draw through helpers such as Fan, Draw and Rect and read the results back through Pixel,
// Coverage and DepthAt.
constexpr UINT kWidth = 16;
constexpr UINT kHeight = 12;

// Initialising this global registers the device start-up with the test environment; the lambda
// asserts that RasterDevice::Start accepts the kWidth x kHeight target.
const testing::Environment* const kDevice =
    testsupport::AddEnvironment([] { ASSERT_TRUE(RasterDevice::Start(kWidth, kHeight)); });

// The covered pixels of a frame drawn in white over black, as rows of '#'
// and '.', for comparing coverage with a picture.
std::vector<std::string> Coverage(int columns, int rows) {
  std::vector<std::string> out;
  for (int y = 0; y < rows; ++y) {
    std::string row;
    // Alpha is masked off, so a pixel counts as covered when any colour channel is non-zero; a
    // write that changes only alpha still reads as '.'.
    for (int x = 0; x < columns; ++x) row += (Pixel(x, y) & 0x00FFFFFF) ? '#' : '.';
    out.push_back(row);
  }
  return out;
}

// Relies on Device() being a standin::Device, to reach its depth buffer and present parameters,
// which the IDirect3DDevice9 interface does not expose.
standin::Device& Internal() { return *static_cast<standin::Device*>(Device()); }

uint32_t DepthAt(int x, int y) {
  // The buffer is row-major with rows kWidth entries long. The value is the stored 24-bit integer:
  // the tests below expect 0xFFFFFF for a depth of 1.0 and 0x800000 for 0.5.
  return Internal().targets().depth()[static_cast<size_t>(y) * kWidth + x];
}

// Every test runs through the specialised loops (with the best vector
// instructions the processor has, and with SSE2 alone) and through the
// general path.
enum class Path { kSpecialised, kSpecialisedSse2, kGeneral };

// Runs each test three times over one shared device, so every per-path switch made here must be
// undone in TearDown.
class Raster : public testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    // Only the general run turns the span loops off; both specialised runs keep them on.
    standin::SetRasterFastPaths(Device(), GetParam() != Path::kGeneral);
    // AVX2 is refused only in the SSE2 run; in the general run the flag is on but has no loops to
    // act on.
    standin::SetRasterAvx2(Device(), GetParam() != Path::kSpecialisedSse2);
    // Reset comes after the switches, so every test of every path starts from the same cleared
    // target and default states.
    Reset();
  }
  void TearDown() override {
    // Both switches are turned back on, so the non-parameterised TEST cases that run after a
    // Raster test use the specialised loops with the best instructions available.
    standin::SetRasterFastPaths(Device(), true);
    standin::SetRasterAvx2(Device(), true);
  }
};

INSTANTIATE_TEST_SUITE_P(Paths, Raster,
                         testing::Values(Path::kSpecialised, Path::kSpecialisedSse2,
                                         Path::kGeneral),
                         [](const testing::TestParamInfo<Path>& test) {
                           // Gives each instantiation a readable suffix in test names, for example
                           // Paths/Raster.ColoursInterpolateAtPixelCentres/SpecialisedSse2.
                           switch (test.param) {
                             case Path::kSpecialised: return "Specialised";
                             case Path::kSpecialisedSse2: return "SpecialisedSse2";
                             default: return "General";
                           }
                         });

// --- Coverage ------------------------------------------------------------------

TEST_P(Raster, IntegerRectangleCoversLeftAndTopEdgesOnly) {
  // Pixel centres sit at whole coordinates. Across, the quad holds centres 1, 2 and 3, while 4
  // lies on the right edge and stays out; down, it holds rows 1 and 2, while 3 lies on the bottom
  // edge.
  Fan(Rect(1, 1, 4, 3));
  EXPECT_EQ(Coverage(6, 5), (std::vector<std::string>{
                                "......",
                                ".###..",
                                ".###..",
                                "......",
                                "......",
                            }));
}

TEST_P(Raster, FractionalEdgesCoverTheCentresInside) {
  struct Case {
    float left, right;
    const char* row;
  } cases[] = {
      {0.5f, 2.5f, ".##..."},  // centres 1 and 2 lie inside
      {0.4f, 2.6f, ".##..."},  {0.6f, 1.4f, ".#...."},
      {1.9f, 2.1f, "..#..."},   // a fifth of a pixel wide, over a centre
      {1.1f, 1.9f, "......"},   // between two centres
      {-0.5f, 0.5f, "#....."},  // left of the target, clipped
      {1.0f, 1.0f, "......"},   // zero width
  };
  // Each case starts from a cleared target, so only that case's strip shows in row 0.
  for (const Case& c : cases) {
    Reset();
    // The strip spans y 0 to 1, so row 0's centres lie on its top edge and are kept, and row 1's
    // lie on its bottom edge and are left out.
    Fan(Rect(c.left, 0.0f, c.right, 1.0f));
    EXPECT_EQ(Coverage(6, 1)[0], c.row) << c.left << " to " << c.right;
  }
}

TEST_P(Raster, ZeroHeightRectangleDrawsNothing) {
  // The quad has no area: even the centres at y = 2, which lie on both its top and bottom edge,
  // are left undrawn.
  Fan(Rect(1, 2, 5, 2));
  EXPECT_EQ(Coverage(6, 4), (std::vector<std::string>(4, "......")));
}

TEST_P(Raster, SharedEdgesAreDrawnOnce) {
  // Two rectangles meeting at x = 2 and the diagonal inside each fan, added
  // with ONE/ONE: a pixel drawn twice would read 0x80.
  IDirect3DDevice9* d = Device();
  // With ONE/ONE each draw adds to the target: one draw over black leaves 0x40 per channel, and a
  // second draw over the same pixel would leave 0x80.
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  // Depth is off, so both fans write wherever they cover and only the edge rule decides which
  // pixels get drawn twice.
  d->SetRenderState(D3DRS_ZENABLE, FALSE);
  Fan(Rect(0, 0, 2.0f, 3.5f, 0xFF404040));
  Fan(Rect(2.0f, 0, 4.5f, 3.5f, 0xFF404040));
  // The covered block is x 0 to 4 (centre 4 < 4.5) and y 0 to 3 (3 < 3.5); the shared edge at x =
  // 2 belongs to the second rectangle alone.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(Pixel(x, y), 0xFF404040u) << x << "," << y;
  EXPECT_EQ(Pixel(5, 0), 0u);
  EXPECT_EQ(Pixel(0, 4), 0u);
}

TEST_P(Raster, TriangleKeepsTopAndLeftEdgesButNotItsSlope) {
  // (0,0) (4,0) (0,4): the centres with x + y = 4 lie on the sloped right
  // edge and stay out; those on the top and left edges are in.
  Draw(D3DPT_TRIANGLELIST, 1, {V(0, 0), V(4, 0), V(0, 4)});
  // Row y holds centres 0 to 3 - y. Row 4's only candidate, (0,4), is the vertex where the left
  // edge meets the slope, and stays out.
  EXPECT_EQ(Coverage(6, 5), (std::vector<std::string>{
                                "####..",
                                "###...",
                                "##....",
                                "#.....",
                                "......",
                            }));
}

TEST_P(Raster, ListStripAndFanOfTheSameQuadCoverTheSame) {
  const std::vector<Vertex> fan = Rect(1.5f, 0.5f, 4.5f, 2.5f);
  // The fan's coverage is the reference that the list and the strip must match.
  Fan(fan);
  const std::vector<std::string> expected = Coverage(6, 4);
  Reset();
  // The list splits the quad along the same v0 to v2 diagonal as the fan.
  Draw(D3DPT_TRIANGLELIST, 2, {fan[0], fan[1], fan[2], fan[0], fan[2], fan[3]});
  EXPECT_EQ(Coverage(6, 4), expected);
  Reset();
  // Strip order 0, 1, 3, 2 makes triangles (0,1,3) and (1,3,2). That is the other diagonal with
  // the same outline, so any pixel drawn twice or missed along the diagonal would change the
  // picture.
  Draw(D3DPT_TRIANGLESTRIP, 2, {fan[0], fan[1], fan[3], fan[2]});
  EXPECT_EQ(Coverage(6, 4), expected);
  // Fixes the picture itself: x 1.5 to 4.5 covers centres 2, 3 and 4 in rows 1 and 2.
  EXPECT_EQ(expected[1], "..###.");
}

TEST_P(Raster, ViewportAndTargetClip) {
  // The viewport is X 2, Y 1, 3 by 2 pixels, depth 0 to 1.
  D3DVIEWPORT9 vp = {2, 1, 3, 2, 0.0f, 1.0f};
  ASSERT_EQ(Device()->SetViewport(&vp), D3D_OK);
  // A quad far larger than the target is cut down to the viewport's 3 x 2 block.
  Fan(Rect(-100, -100, 100, 100));
  EXPECT_EQ(Coverage(7, 4), (std::vector<std::string>{
                                ".......",
                                "..###..",
                                "..###..",
                                ".......",
                            }));
}

// --- Culling --------------------------------------------------------------------

TEST_P(Raster, CullingKeepsClockwiseByDefault) {
  struct Case {
    DWORD cull;
    bool flipX, flipY;
    bool drawn;
  } cases[] = {
      {D3DCULL_CCW, false, false, true},  // the show's quads: clockwise
      {D3DCULL_CCW, true, false, false},  // right edge left of the left: counter-clockwise
      {D3DCULL_CCW, false, true, false},
      {D3DCULL_CCW, true, true, true},  // turned by half a turn: clockwise again
      {D3DCULL_CW, false, false, false},
      {D3DCULL_CW, true, false, true},
      {D3DCULL_NONE, true, false, true},
      {D3DCULL_NONE, false, false, true},
  };
  for (const Case& c : cases) {
    Reset();
    Device()->SetRenderState(D3DRS_CULLMODE, c.cull);
    // Swapping left with right, or top with bottom, reverses the quad's winding, and swapping both
    // restores it. Pixel (2,2) lies inside the quad whichever way it is built.
    const float l = c.flipX ? 4.0f : 1.0f, r = c.flipX ? 1.0f : 4.0f;
    const float t = c.flipY ? 3.0f : 1.0f, b = c.flipY ? 1.0f : 3.0f;
    Fan(Rect(l, t, r, b));
    // The quad is white, so a white (2,2) means it was drawn and anything else means it was
    // culled.
    EXPECT_EQ(Pixel(2, 2) == 0xFFFFFFFF, c.drawn)
        << "cull " << c.cull << " flipX " << c.flipX << " flipY " << c.flipY;
  }
}

TEST_P(Raster, QuadFlippedBothWaysShowsItsTextureTurnedHalfATurn) {
  // A 2 x 2 texture drawn 1:1 with texel centres on pixel centres.
  const DWORD texels[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
  // The callback receives level, x and y and returns that texel's colour.
  testcom::Ref<IDirect3DTexture9> t(MakeTexture(
      D3DFMT_A8R8G8B8, 2, 2, 1, [&](UINT, UINT x, UINT y) { return texels[y * 2 + x]; }));
  ASSERT_NE(t.get(), nullptr);
  Device()->SetTexture(0, t.get());
  // Reversing both axes keeps the winding, so the quad is drawn, and the texture's first corner
  // lands at the bottom right. Pixel 1 samples u = (1.5 - 1) / 2 = 0.25, which is the centre of
  // texel 0.
  Fan(Rect(1.5f, 1.5f, -0.5f, -0.5f));  // right-to-left and bottom-to-top
  EXPECT_EQ(Pixel(0, 0), texels[3]);
  EXPECT_EQ(Pixel(1, 0), texels[2]);
  EXPECT_EQ(Pixel(0, 1), texels[1]);
  EXPECT_EQ(Pixel(1, 1), texels[0]);
  Device()->SetTexture(0, nullptr);
}

// --- Interpolation ------------------------------------------------------------

TEST_P(Raster, ColoursInterpolateAtPixelCentres) {
  // Red from 0 at x = 0 to 255 at x = 4: centres at x/4 of the way.
  Fan({V(0, 0, 0xFF000000), V(4, 0, 0xFFFF0000), V(4, 1, 0xFFFF0000), V(0, 1, 0xFF000000)});
  // Centre 0 sits on the left edge, where red is exactly 0.
  EXPECT_EQ(Pixel(0, 0), 0xFF000000u);
  EXPECT_EQ(Pixel(1, 0), 0xFF400000u);  // 63.75 rounds to 64
  EXPECT_EQ(Pixel(2, 0), 0xFF800000u);  // 127.5 rounds to 128
  EXPECT_EQ(Pixel(3, 0), 0xFFBF0000u);  // 191.25 rounds to 191
}

TEST_P(Raster, PerspectiveDividesByRhw) {
  // rhw 1 on the left, 0.5 on the right: halfway across the screen the
  // colour is (0 * 1 + 255 * 0.5) / (1 + 0.5) * 0.5 ... = 255 / 3 = 85.
  Fan({V(0, 0, 0xFF000000, 0, 0, 0, 1.0f), V(4, 0, 0xFFFF0000, 0, 0, 0, 0.5f),
       V(4, 1, 0xFFFF0000, 0, 0, 0, 0.5f), V(0, 1, 0xFF000000, 0, 0, 0, 1.0f)});
  // Perspective-correct interpolation interpolates colour times rhw and rhw itself linearly on
  // screen. Halfway this gives 127.5 / 2 = 63.75 and 1.5 / 2 = 0.75, and 63.75 / 0.75 = 85 = 0x55;
  // plain screen-space interpolation would give 128 instead.
  EXPECT_EQ(Pixel(2, 0), 0xFF550000u);
}

TEST_P(Raster, FlatShadingTakesTheFirstVertexOfEachTriangle) {
  // Fan triangle i is (v[i+1], v[i+2], v[0]): its colour is v[i+1]'s.
  Device()->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  // The v0 to v2 diagonal splits the square: (3,1) lies above it in the first triangle and (1,3)
  // below it in the second.
  Fan({V(0, 0, 0xFF0000FF), V(4, 0, 0xFF00FF00), V(4, 4, 0xFFFF0000), V(0, 4, 0xFFFFFFFF)});
  EXPECT_EQ(Pixel(3, 1), 0xFF00FF00u);  // triangle (v1, v2, v0)
  EXPECT_EQ(Pixel(1, 3), 0xFFFF0000u);  // triangle (v2, v3, v0)
}

TEST_P(Raster, StrideIsHonoured) {
  // Each vertex is forty bytes: the 20-byte XYZRHW | DIFFUSE vertex followed by 20 bytes of
  // all-ones junk. A reader that ignored the stride would take that junk for the next vertex.
  struct Padded {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    DWORD junk[5];
  };
  const Padded v[4] = {{1, 1, 0, 1, 0xFF123456, {~0u, ~0u, ~0u, ~0u, ~0u}},
                       {3, 1, 0, 1, 0xFF123456, {~0u, ~0u, ~0u, ~0u, ~0u}},
                       {3, 3, 0, 1, 0xFF123456, {~0u, ~0u, ~0u, ~0u, ~0u}},
                       {1, 3, 0, 1, 0xFF123456, {~0u, ~0u, ~0u, ~0u, ~0u}}};
  IDirect3DDevice9* d = Device();
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  d->BeginScene();
  // The stride is sizeof(Padded), 40, against the format's own 20 bytes.
  EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(Padded)), D3D_OK);
  d->EndScene();
  EXPECT_EQ(Pixel(1, 1), 0xFF123456u);
  EXPECT_EQ(Pixel(2, 2), 0xFF123456u);
  // (3,3) lies on the right and bottom edges of the 1 to 3 quad, so it stays undrawn.
  EXPECT_EQ(Pixel(3, 3), 0u);
}

// --- Textures -------------------------------------------------------------------

// A 2 x 2 texture whose four texels average to (60, 35, 25) exactly:
//   A (200, 0, 0)   B (0, 100, 0)
//   C (0, 0, 60)    D (40, 40, 40)
IDirect3DTexture9* QuadTexture(D3DFORMAT format = D3DFMT_A8R8G8B8) {
  // Texels in order A, B, C, D. The means are r (200 + 40) / 4 = 60, g (100 + 40) / 4 = 35 and b
  // (60 + 40) / 4 = 25, which gives the 0xFF3C2319 the tests below expect.
  const DWORD texels[4] = {0xFFC80000, 0xFF006400, 0xFF00003C, 0xFF282828};
  return MakeTexture(format, 2, 2, 1, [&](UINT, UINT x, UINT y) { return texels[y * 2 + x]; });
}

void Bilinear() {
  // Both magnification and minification become linear; the mip filter is left as it was.
  Device()->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  Device()->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
}

TEST_P(Raster, BilinearAtTexelCentresReadsTheTexels) {
  testcom::Ref<IDirect3DTexture9> t(QuadTexture());
  Device()->SetTexture(0, t.get());
  Bilinear();
  // Moved half a pixel up and left, pixel centres fall on texel centres.
  Fan(Rect(-0.5f, -0.5f, 1.5f, 1.5f));
  // Every centre falls on a texel centre, so the bilinear weights are 1 and 0 and each texel comes
  // through unchanged.
  EXPECT_EQ(Pixel(0, 0), 0xFFC80000u);
  EXPECT_EQ(Pixel(1, 0), 0xFF006400u);
  EXPECT_EQ(Pixel(0, 1), 0xFF00003Cu);
  EXPECT_EQ(Pixel(1, 1), 0xFF282828u);
  Device()->SetTexture(0, nullptr);
}

TEST_P(Raster, BilinearOnTexelEdgesClampAgainstWrap) {
  // Drawn at whole pixels, pixel (0, 0) samples u = v = 0: half a texel
  // before texel 0's centre. Wrapping it blends texel 1 (the far side) with
  // texel 0 in both directions, the mean of all four; clamping reads A.
  // Pixel (1, 1) samples the middle of the texture: the mean either way.
  testcom::Ref<IDirect3DTexture9> t(QuadTexture());
  Device()->SetTexture(0, t.get());
  struct Case {
    DWORD address;
    DWORD corner;
  } cases[] = {{D3DTADDRESS_WRAP, 0xFF3C2319},
               {D3DTADDRESS_CLAMP, 0xFFC80000},
               {D3DTADDRESS_MIRROR, 0xFFC80000}};
  // Mirror reflects the half-texel overrun back onto texel 0, so it reads A just as clamp does.
  // Wrap reaches the opposite texel in each direction and weighs all four at a quarter each.
  for (const Case& c : cases) {
    // Reset runs per case, so the texture is bound and the filters are set again each time.
    Reset();
    Device()->SetTexture(0, t.get());
    Bilinear();
    Device()->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
    Device()->SetSamplerState(0, D3DSAMP_ADDRESSV, c.address);
    Fan(Rect(0, 0, 2, 2));
    EXPECT_EQ(Hex(Pixel(0, 0)), Hex(c.corner)) << "address mode " << c.address;
    EXPECT_EQ(Hex(Pixel(1, 1)), Hex(0xFF3C2319)) << "address mode " << c.address;
  }
  Device()->SetTexture(0, nullptr);
}

TEST_P(Raster, BilinearWeightsInQuarters) {
  // One black and one white texel magnified four times, half a pixel to the
  // left: centres at 1/8, 3/8, 5/8, 7/8 of the texture sit at -0.25, 0.25,
  // 0.75, 1.25 texels from texel 0's centre; clamped, that is 0,
  // 64 (63.75), 191 (191.25), 255.
  testcom::Ref<IDirect3DTexture9> t(MakeTexture(
      D3DFMT_A8R8G8B8, 2, 1, 1, [](UINT, UINT x, UINT) { return x ? 0xFFFFFFFFu : 0xFF000000u; }));
  Device()->SetTexture(0, t.get());
  Bilinear();
  // Only U is clamped: the texture is one row tall, so V addressing reads that same row whatever
  // its mode.
  Device()->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  Fan(Rect(-0.5f, 0, 3.5f, 1));
  EXPECT_EQ(Pixel(0, 0), 0xFF000000u);
  EXPECT_EQ(Pixel(1, 0), 0xFF404040u);
  EXPECT_EQ(Pixel(2, 0), 0xFFBFBFBFu);
  EXPECT_EQ(Pixel(3, 0), 0xFFFFFFFFu);
  Device()->SetTexture(0, nullptr);
}

TEST_P(Raster, PointSamplingPicksTheTexelUnderTheCentre) {
  testcom::Ref<IDirect3DTexture9> t(QuadTexture());
  Device()->SetTexture(0, t.get());
  // Two pixels per texel: u = x / 4 at centre x, texel floor(u * 2).
  Fan(Rect(0, 0, 4, 4));
  // Pixel 1's centre gives u = 0.25 and texel floor(0.5) = 0; pixel 2 gives u = 0.5 and texel 1,
  // which is the first switch to B.
  EXPECT_EQ(Pixel(1, 1), 0xFFC80000u);
  EXPECT_EQ(Pixel(2, 1), 0xFF006400u);
  EXPECT_EQ(Pixel(1, 2), 0xFF00003Cu);
  EXPECT_EQ(Pixel(3, 3), 0xFF282828u);
  Device()->SetTexture(0, nullptr);
}

TEST_P(Raster, TextureFormatsExpandAsDirect3DReadsThem) {
  struct Case {
    D3DFORMAT format;
    DWORD texel;
    DWORD expected;
  } cases[] = {
      {D3DFMT_A8R8G8B8, 0x80402010, 0x80402010},
      {D3DFMT_X8R8G8B8, 0x00402010, 0xFF402010},  // alpha reads 1
      {D3DFMT_L8, 0x64, 0xFF646464},              // (L, L, L, 1)
      {D3DFMT_A8, 0x64, 0x64000000},              // (0, 0, 0, A)
  };
  // A fresh 1 x 1 texture per case, in that case's format, holding the raw texel value.
  for (const Case& c : cases) {
    Reset();
    testcom::Ref<IDirect3DTexture9> t(
        MakeTexture(c.format, 1, 1, 1, [&](UINT, UINT, UINT) { return c.texel; }));
    ASSERT_NE(t.get(), nullptr);
    Device()->SetTexture(0, t.get());
    // Colour and alpha straight from the texture.
    Device()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // With a single texel, every covered pixel samples the same value however it is filtered.
    Fan(Rect(0, 0, 2, 2));
    EXPECT_EQ(Hex(Pixel(1, 1)), Hex(c.expected)) << "format " << c.format;
    Device()->SetTexture(0, nullptr);
  }
}

TEST_P(Raster, LuminanceThroughTheTextureShader) {
  testcom::Ref<IDirect3DTexture9> t(
      MakeTexture(D3DFMT_L8, 1, 1, 1, [](UINT, UINT, UINT) { return 100u; }));
  // TextureProgram's tokens are laid out in the PixelShaders test: it samples s0 at t0, multiplies
  // and writes the result, and the expected pixel matches the texel times c0.
  testcom::Ref<IDirect3DPixelShader9> ps(MakeShader(TextureProgram()));
  ASSERT_NE(ps.get(), nullptr);
  Device()->SetTexture(0, t.get());
  Device()->SetPixelShader(ps.get());
  // c0 scales the sampled (100, 100, 100, 255) channel by channel: 100 * 0.5 = 50 = 0x32 and 100 *
  // 0.25 = 25 = 0x19.
  SetConstant(0, 1.0f, 0.5f, 0.25f, 1.0f);
  Fan(Rect(0, 0, 2, 2));
  // (100, 100, 100, 255) times (1, 0.5, 0.25, 1).
  EXPECT_EQ(Hex(Pixel(0, 0)), Hex(0xFF643219));
  Device()->SetPixelShader(nullptr);
  Device()->SetTexture(0, nullptr);
}

TEST_P(Raster, ShaderReadingAnEmptyStageGetsOpaqueBlack) {
  testcom::Ref<IDirect3DPixelShader9> ps(MakeShader(TextureProgram()));
  Device()->SetPixelShader(ps.get());
  SetConstant(0, 1.0f, 1.0f, 1.0f, 1.0f);
  // A grey clear, so a written opaque black is told apart from pixels the draw left alone.
  Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080, 1.0f, 0);
  Fan(Rect(0, 0, 2, 2));
  // With no texture on stage 0 the sample reads (0, 0, 0, 1), and multiplied by c0's ones it stays
  // opaque black.
  EXPECT_EQ(Pixel(0, 0), 0xFF000000u);
  Device()->SetPixelShader(nullptr);
}

TEST_P(Raster, ColorShaderPaintsItsConstantWhateverTheTexture) {
  testcom::Ref<IDirect3DTexture9> t(QuadTexture());
  testcom::Ref<IDirect3DPixelShader9> ps(MakeShader(ColorProgram()));
  Device()->SetTexture(0, t.get());
  Device()->SetPixelShader(ps.get());
  SetConstant(0, 0.2f, 0.4f, 0.6f, 0.8f);
  // Both the white vertex colour and the bound texture differ from the expected value, so either
  // one leaking into the output would show.
  Fan(Rect(0, 0, 2, 2, 0xFFFFFFFF));
  // 0.2 * 255 + 0.5 = 51.5, 0.4 -> 102.5, 0.6 -> 153.5, 0.8 -> 204.5.
  EXPECT_EQ(Hex(Pixel(1, 1)), Hex(0xCC336699));
  Device()->SetPixelShader(nullptr);
  Device()->SetTexture(0, nullptr);
}

TEST_P(Raster, ShaderOutputIsClampedBeforeRounding) {
  testcom::Ref<IDirect3DPixelShader9> ps(MakeShader(ColorProgram()));
  Device()->SetPixelShader(ps.get());
  SetConstant(0, 2.0f, -1.0f, 0.5f, 1.5f);
  Fan(Rect(0, 0, 2, 2));
  // The output is clamped to (1, 0, 0.5, 1) first: r 255, g 0, b 0.5 * 255 + 0.5 = 128 = 0x80, a
  // 255. Without the clamp, 2.0 and -1.0 would fall outside a byte.
  EXPECT_EQ(Hex(Pixel(0, 0)), Hex(0xFFFF0080));
  Device()->SetPixelShader(nullptr);
}

// --- Mip levels -------------------------------------------------------------------

// Levels of an 8 x 8 texture in one colour each: red, green, blue, white.
IDirect3DTexture9* LevelTexture() {
  // Level 0 is 8 x 8 and each level halves, so levels 0 to 3 are 8, 4, 2 and 1 texels across, each
  // filled with its own colour.
  const DWORD colors[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  return MakeTexture(D3DFMT_A8R8G8B8, 8, 8, 4,
                     [&](UINT level, UINT, UINT) { return colors[level]; });
}

TEST_P(Raster, MipLevelFollowsTheScreenSize) {
  struct Case {
    float size;  // on screen, for the whole texture
    DWORD mipFilter;
    DWORD maxMipLevel;
    float lodBias;
    DWORD expected;
    const char* what;
  } cases[] = {
      {8, D3DTEXF_POINT, 0, 0.0f, 0xFFFF0000, "1:1 reads level 0"},
      {4, D3DTEXF_POINT, 0, 0.0f, 0xFF00FF00, "half size reads level 1"},
      {2, D3DTEXF_POINT, 0, 0.0f, 0xFF0000FF, "quarter size reads level 2"},
      {16, D3DTEXF_POINT, 0, 0.0f, 0xFFFF0000, "magnified reads level 0"},
      {4, D3DTEXF_NONE, 0, 0.0f, 0xFFFF0000, "no mipmapping reads level 0"},
      {8, D3DTEXF_NONE, 2, 0.0f, 0xFFFF0000,
       "no mip filter reads level 0 whatever MAXMIPLEVEL says"},
      {2, D3DTEXF_NONE, 3, 0.0f, 0xFFFF0000,
       "no mip filter, minified, MAXMIPLEVEL 3: still level 0"},
      {8, D3DTEXF_POINT, 1, 0.0f, 0xFF00FF00, "MAXMIPLEVEL 1 caps the detail"},
      {8, D3DTEXF_POINT, 0, 1.0f, 0xFF00FF00, "a bias of one level"},
      {6, D3DTEXF_POINT, 0, 0.0f, 0xFFFF0000, "lod 0.415 rounds down"},
      {5, D3DTEXF_POINT, 0, 0.0f, 0xFF00FF00, "lod 0.678 rounds up"},
      // lod exactly 0.5 between red and green: each at 128/256.
      {8.0f / 1.41421356f, D3DTEXF_LINEAR, 0, 0.0f, 0xFF808000, "linear mip halfway"},
  };
  // One texture serves every case; only the sampler states and the quad size change.
  testcom::Ref<IDirect3DTexture9> t(LevelTexture());
  // The level is log2(8 / size). For example, size 5 gives log2(1.6) = 0.678, which rounds to
  // level 1 under point mip filtering. Size 8 / sqrt(2) gives exactly 0.5, where linear mip
  // filtering weighs red and green at 128 each.
  for (const Case& c : cases) {
    Reset();
    Device()->SetTexture(0, t.get());
    Device()->SetSamplerState(0, D3DSAMP_MIPFILTER, c.mipFilter);
    Device()->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, c.maxMipLevel);
    DWORD bias;
    // D3DSAMP_MIPMAPLODBIAS takes the float's bits inside a DWORD, so the bits are copied instead
    // of converting the value.
    memcpy(&bias, &c.lodBias, 4);
    Device()->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, bias);
    // Pixel (1,1) lies inside even the smallest quad, which is two pixels across.
    Fan(Rect(0, 0, c.size, c.size));
    EXPECT_EQ(Hex(Pixel(1, 1)), Hex(c.expected)) << c.what;
  }
  Device()->SetTexture(0, nullptr);
}

// ps_2_0's texture instructions through the device. A coordinate set of two
// floats reads (u, v, 0, 1), so w is 1.
TEST_P(Raster, TexldbBiasesTheLevelByWAndTexldpDividesByIt) {
  using standin::DestToken;
  using standin::SourceToken;
  testcom::Ref<IDirect3DTexture9> t(LevelTexture());
  const struct {
    DWORD controls;
    DWORD expected;
    const char* rule;
  } cases[] = {
      {0, 0xFFFF0000, "texld at 1:1 reads level 0"},
      {standin::kTexldBias, 0xFF00FF00, "texldb with w = 1 reads one level down"},
      {standin::kTexldProject, 0xFFFF0000, "texldp with w = 1 reads as texld"},
  };
  for (const auto& c : cases) {
    Reset();
    // Builds texld r0, t0, s0 with the case's control bits, then moves r0 to the colour output. A
    // two-float set reads w as 1, so the bias is one level and the projection divides by 1.
    testcom::Ref<IDirect3DPixelShader9> ps(MakeShader(
        Program()
            .DclTexcoord(0, 0xF)
            .DclSampler(0)
            .Op(standin::kOpTexld,
                {Temp(0), Read(standin::kRegTexture, 0), Read(standin::kRegSampler, 0)}, c.controls)
            .Op(standin::kOpMov, {Out(), Read(standin::kRegTemp, 0)})
            .Finish()));
    ASSERT_NE(ps.get(), nullptr) << c.rule;
    Device()->SetTexture(0, t.get());
    // Point mip filtering, so the chosen level is a whole one and its colour shows which level it
    // was.
    Device()->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    Device()->SetPixelShader(ps.get());
    // An 8 x 8 quad on the 8 x 8 texture gives lod 0, so plain texld reads red and a bias of w = 1
    // moves the read to green.
    Fan(Rect(0, 0, 8, 8));
    EXPECT_EQ(Hex(Pixel(1, 1)), Hex(c.expected)) << c.rule;
    Device()->SetPixelShader(nullptr);
  }
  Device()->SetTexture(0, nullptr);
}

TEST_P(Raster, TexkillLeavesDiscardedPixelsColourAndDepthAlone) {
  using standin::DestToken;
  using standin::SourceToken;
  // Opaque black target with depth cleared to 1.
  Reset(0xFF000000, 1.0f);
  // Kills where u - 0.5 < 0: pixel centres 0 and 1 of a 4-pixel quad (u 0, 0.25).
  testcom::Ref<IDirect3DPixelShader9> kill(
      MakeShader(Program()
                     .DclTexcoord(0, 0x3)
                     .Op(standin::kOpAdd,
                         {Temp(0, 0x3), Read(standin::kRegTexture, 0), Read(standin::kRegConst, 0)})
                     .Op(standin::kOpTexKill, {Temp(0, 0x1)})
                     .Op(standin::kOpMov, {Out(), Read(standin::kRegConst, 1)})
                     .Finish()));
  testcom::Ref<IDirect3DPixelShader9> color(MakeShader(ColorProgram()));
  ASSERT_NE(kill.get(), nullptr);
  Device()->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  Device()->SetPixelShader(kill.get());
  // c0 takes 0.5 off both u and v.
  SetConstant(0, -0.5f, -0.5f, 0.0f, 0.0f);
  // c1 is the red that every surviving pixel writes.
  SetConstant(1, 1.0f, 0.0f, 0.0f, 1.0f);
  // u runs from 0 to 1 over four pixels, so centres 0 to 3 read u 0, 0.25, 0.5 and 0.75; the
  // quad's depth is 0.25.
  Fan(Rect(0, 0, 4, 1, 0xFFFFFFFF, 0, 0, 1, 1, 0.25f));
  EXPECT_EQ(Hex(Pixel(0, 0)), Hex(0xFF000000)) << "discarded";
  EXPECT_EQ(Hex(Pixel(1, 0)), Hex(0xFF000000)) << "discarded";
  EXPECT_EQ(Hex(Pixel(2, 0)), Hex(0xFFFF0000)) << "u - 0.5 = 0 is kept";
  EXPECT_EQ(Hex(Pixel(3, 0)), Hex(0xFFFF0000));
  // A second quad behind the first passes the depth test only where the
  // first one wrote no depth.
  Device()->SetPixelShader(color.get());
  // ColorProgram writes c0, now opaque blue.
  SetConstant(0, 0.0f, 0.0f, 1.0f, 1.0f);
  // At depth 0.5 this quad passes at columns 0 and 1, where the buffer still holds 1, and fails at
  // 2 and 3 against the 0.25 that only the surviving pixels wrote.
  Fan(Rect(0, 0, 4, 1, 0xFFFFFFFF, 0, 0, 1, 1, 0.5f));
  EXPECT_EQ(Hex(Pixel(0, 0)), Hex(0xFF0000FF));
  EXPECT_EQ(Hex(Pixel(1, 0)), Hex(0xFF0000FF));
  EXPECT_EQ(Hex(Pixel(2, 0)), Hex(0xFFFF0000));
  Device()->SetPixelShader(nullptr);
  Device()->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
}

// Direct3D chooses a texld's level, and between the min and mag filters,
// from its coordinates' screen derivatives. The stand-in has them only for a
// coordinate set read as interpolated: a texld of computed coordinates on a
// sampler where that choice matters fails the draw; where it cannot matter,
// it draws.
testcom::Ref<IDirect3DPixelShader9> ShaderReadingSampler(DWORD sampler, bool computed) {
  Program p;
  p.DclTexcoord(0, 0xF).DclSampler(sampler);
  // Without computing, texld reads t0 straight from the interpolator.
  DWORD coords = Read(standin::kRegTexture, 0);
  if (computed) {
    // Computed coordinates: r0 = t0 + c0 is a temporary, so texld no longer reads an interpolated
    // set, even though with c0 at zero the values are the same.
    p.Op(standin::kOpAdd, {Temp(0), Read(standin::kRegTexture, 0), Read(standin::kRegConst, 0)});
    coords = Read(standin::kRegTemp, 0);
  }
  p.Op(standin::kOpTexld, {Temp(1), coords, Read(standin::kRegSampler, sampler)});
  p.Op(standin::kOpMov, {Out(), Read(standin::kRegTemp, 1)});
  return testcom::Ref<IDirect3DPixelShader9>(MakeShader(p.Finish()));
}

TEST_P(Raster, TexldOfComputedCoordinatesDrawsOnlyWhereNoDerivativeIsNeeded) {
  testcom::Ref<IDirect3DTexture9> t(LevelTexture());
  const struct {
    bool computed;
    DWORD mipFilter, minFilter;
    bool refused;  // else drawn: level 0's red at 1:1
    const char* rule;
  } cases[] = {
      {false, D3DTEXF_POINT, D3DTEXF_POINT, false, "an interpolated set picks its level"},
      {true, D3DTEXF_NONE, D3DTEXF_POINT, false, "one level, one filter: nothing to choose"},
      {true, D3DTEXF_POINT, D3DTEXF_POINT, true, "a level to choose"},
      {true, D3DTEXF_NONE, D3DTEXF_LINEAR, true, "a filter to choose"},
  };
  for (const auto& c : cases) {
    Reset();
    testcom::Ref<IDirect3DPixelShader9> ps(ShaderReadingSampler(0, c.computed));
    ASSERT_NE(ps.get(), nullptr) << c.rule;
    Device()->SetTexture(0, t.get());
    Device()->SetSamplerState(0, D3DSAMP_MIPFILTER, c.mipFilter);
    Device()->SetSamplerState(0, D3DSAMP_MINFILTER, c.minFilter);
    Device()->SetPixelShader(ps.get());
    // With c0 at zero a computed set holds the same coordinates as t0, so a case that draws shows
    // the same level-0 red as the interpolated case.
    SetConstant(0, 0.0f, 0.0f, 0.0f, 0.0f);
    // The 8 x 8 quad over the 8 x 8 texture is 1:1, at lod 0.
    const HRESULT drawn = Fan(Rect(0, 0, 8, 8));
    EXPECT_EQ(drawn, c.refused ? D3DERR_INVALIDCALL : D3D_OK) << c.rule;
    // A refused draw leaves the cleared black at (1,1).
    EXPECT_EQ(Hex(Pixel(1, 1)), Hex(c.refused ? 0u : 0xFFFF0000u)) << c.rule;
    Device()->SetPixelShader(nullptr);
  }
  Device()->SetTexture(0, nullptr);
}

// The refusal names the sampler and the reason, once however often the draw
// is repeated (sampler 1 here, so no other test has said it before).
TEST(ComputedCoordinates, RefusalNamesTheSamplerAndWhyOnce) {
  // Not a Raster test, so no SetUp runs here: Reset gives a cleared state, and the paths are
  // whatever the last TearDown left.
  Reset();
  testcom::Ref<IDirect3DTexture9> t(LevelTexture());
  testcom::Ref<IDirect3DPixelShader9> ps(ShaderReadingSampler(1, true));
  ASSERT_NE(ps.get(), nullptr);
  Device()->SetTexture(1, t.get());
  // A linear mip filter over four levels leaves a level to choose, so each draw is refused.
  Device()->SetSamplerState(1, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  Device()->SetPixelShader(ps.get());
  testing::internal::CaptureStderr();
  EXPECT_EQ(Fan(Rect(0, 0, 8, 8)), D3DERR_INVALIDCALL);
  EXPECT_EQ(Fan(Rect(0, 0, 8, 8)), D3DERR_INVALIDCALL);
  const std::string said = testing::internal::GetCapturedStderr();
  const std::string named =
      "sampler 1: a texld of computed coordinates with a mip filter over several levels";
  EXPECT_NE(said.find(named), std::string::npos) << said;
  // find and rfind give the same position only when the message occurs exactly once.
  EXPECT_EQ(said.find(named), said.rfind(named)) << "said more than once: " << said;
  Device()->SetPixelShader(nullptr);
  Device()->SetTexture(1, nullptr);
}

// --- Blending --------------------------------------------------------------------

// Source 0x80FF4000 (a 128, r 255, g 64, b 0) over 0xFF0080FF (a 255, r 0,
// g 128, b 255); each channel is round((s * fs + d * fd) / 255).
struct BlendCase {
  DWORD src, dst, op;
  DWORD expected;
  const char* arithmetic;
};

// Worked rows: SRCCOLOR multiplies each source channel by itself, so g is 64 * 64 / 255 = 16.1,
// giving 0x10, and a is 128 * 128 / 255 = 64.3, giving 0x40. SUBTRACT clamps a 0x80 - 0xFF and g
// 0x40 - 0x80 to 0. MIN and MAX ignore both factors, which is why ZERO / ZERO still gives the
// larger of each channel.
const BlendCase kBlendCases[] = {
    {D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x80FF4000, "the source"},
    {D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLENDOP_ADD, 0xFF0080FF, "the target"},
    {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD, 0xFFFFC0FF, "sums, saturated"},
    {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0xBF80607F,
     "g (64*128 + 128*127)/255 = 95.9, a (128*128 + 255*127)/255 = 191.3"},
    {D3DBLEND_SRCCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x40FF1000, "g 64*64/255 = 16.1"},
    {D3DBLEND_INVSRCCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x40003000,
     "g 64*191/255 = 47.9, a 128*127/255 = 63.7"},
    {D3DBLEND_ZERO, D3DBLEND_DESTCOLOR, D3DBLENDOP_ADD, 0xFF0040FF, "g 128*128/255 = 64.3"},
    {D3DBLEND_ZERO, D3DBLEND_INVDESTCOLOR, D3DBLENDOP_ADD, 0x00004000, "g 128*127/255 = 63.7"},
    {D3DBLEND_DESTALPHA, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x80FF4000, "target alpha is 1"},
    {D3DBLEND_INVDESTALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, 0xFF0080FF, "target alpha is 1"},
    {D3DBLEND_ZERO, D3DBLEND_SRCALPHA, D3DBLENDOP_ADD, 0x80004080, "255*128/255 = 128"},
    {D3DBLEND_SRCALPHASAT, D3DBLEND_ONE, D3DBLENDOP_ADD, 0xFF0080FF,
     "min(128, 255 - 255) = 0 for colour, 1 for alpha"},
    {D3DBLEND_BLENDFACTOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x40802000,
     "factor 0x80: r 255*128/255 = 128, g 64*128/255 = 32.1"},
    {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_SUBTRACT, 0x00FF0000, "s - d, at least 0"},
    {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, 0x7F0040FF, "d - s, at least 0"},
    {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MIN, 0x80004000, "smaller of each"},
    {D3DBLEND_ZERO, D3DBLEND_ZERO, D3DBLENDOP_MAX, 0xFFFF80FF, "larger of each"},
};

// The source either as a vertex colour (one colour for the whole quad) or
// as a texture (a colour per pixel, through the textured span loops).
void DrawBlendCase(const BlendCase& c, bool fromTexture) {
  IDirect3DDevice9* d = Device();
  // Clears to the destination colour shared by every blend case.
  Reset(0xFF0080FF);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_SRCBLEND, c.src);
  d->SetRenderState(D3DRS_DESTBLEND, c.dst);
  d->SetRenderState(D3DRS_BLENDOP, c.op);
  // Only the BLENDFACTOR row reads this value: 0x80 in every channel.
  d->SetRenderState(D3DRS_BLENDFACTOR, 0x80808080);
  testcom::Ref<IDirect3DTexture9> t;
  if (fromTexture) {
    // A one-colour texture gives a source value per pixel that equals the vertex colour, so both
    // tests share the same expected values.
    t.Reset(MakeTexture(D3DFMT_A8R8G8B8, 2, 2, 1, [](UINT, UINT, UINT) { return 0x80FF4000u; }));
    d->SetTexture(0, t.get());
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  } else {
    // Both operations select ARG2, whose default is CURRENT, which at stage 0 is the vertex colour
    // and alpha.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  }
  // Rows of nine covered pixels, two rows high; the tests check the first pixel and the last,
  // (8,1).
  Fan(Rect(0, 0, 9, 2, 0x80FF4000));
  d->SetTexture(0, nullptr);
}

TEST_P(Raster, BlendModesOfAVertexColour) {
  for (const BlendCase& c : kBlendCases) {
    DrawBlendCase(c, false);
    EXPECT_EQ(Hex(Pixel(0, 0)), Hex(c.expected)) << c.src << "/" << c.dst << ": " << c.arithmetic;
    EXPECT_EQ(Hex(Pixel(8, 1)), Hex(c.expected)) << c.src << "/" << c.dst << ": " << c.arithmetic;
  }
}

TEST_P(Raster, BlendModesOfATexture) {
  for (const BlendCase& c : kBlendCases) {
    DrawBlendCase(c, true);
    EXPECT_EQ(Hex(Pixel(0, 0)), Hex(c.expected)) << c.src << "/" << c.dst << ": " << c.arithmetic;
    EXPECT_EQ(Hex(Pixel(8, 1)), Hex(c.expected)) << c.src << "/" << c.dst << ": " << c.arithmetic;
  }
}

TEST_P(Raster, SeparateAlphaBlend) {
  IDirect3DDevice9* d = Device();
  Reset(0xFF0080FF);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  d->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_ZERO);
  d->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_ONE);
  // The alpha operation selects the vertex alpha, 0x80, so a kept destination alpha of 0xFF is
  // told apart from the source's.
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  Fan(Rect(0, 0, 2, 2, 0x80FF4000));
  EXPECT_EQ(Hex(Pixel(0, 0)), Hex(0xFFFF4000));  // colour replaced, alpha kept
}

// An X8R8G8B8 target has no alpha: blending reads its alpha as 1, whatever
// the unused byte holds (here 0, from the clear). Source 0x80FF4000 over
// 0x000080FF; on A8R8G8B8 the same byte is a real alpha of 0.
TEST_P(Raster, X8R8G8B8TargetReadsDestinationAlphaAsOne) {
  struct Case {
    DWORD src, dst;
    DWORD onX8, onA8;  // the colour channels
    const char* arithmetic;
  } cases[] = {
      {D3DBLEND_DESTALPHA, D3DBLEND_ZERO, 0xFF4000, 0x000000, "s * Ad"},
      {D3DBLEND_INVDESTALPHA, D3DBLEND_ONE, 0x0080FF, 0xFFC0FF, "s * (1 - Ad) + d"},
      {D3DBLEND_ZERO, D3DBLEND_DESTALPHA, 0x0080FF, 0x000000, "d * Ad"},
      // min(As, 1 - Ad): 0 against 1, 128/255 against 0.
      {D3DBLEND_SRCALPHASAT, D3DBLEND_ONE, 0x0080FF, 0x80A0FF, "s * min(As, 1 - Ad) + d"},
  };
  IDirect3DDevice9* d = Device();
  for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}) {
    for (const Case& c : cases) {
      Reset();
      // The device's own parameters with only the back-buffer format changed; the device's Reset
      // rebuilds the target in that format.
      D3DPRESENT_PARAMETERS pp = Internal().presentParameters();
      pp.BackBufferFormat = format;
      ASSERT_EQ(d->Reset(&pp), D3D_OK);
      // On X8R8G8B8 the zero top byte is unused; on A8R8G8B8 it is a real alpha of 0.
      d->Clear(0, nullptr, D3DCLEAR_TARGET, 0x000080FF, 1.0f, 0);
      d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
      d->SetRenderState(D3DRS_SRCBLEND, c.src);
      d->SetRenderState(D3DRS_DESTBLEND, c.dst);
      Fan(Rect(0, 0, 2, 2, 0x80FF4000));
      // For example, SRCALPHASAT on A8R8G8B8 has factor min(128/255, 1 - 0) = 128/255. That gives
      // r 255 * 128 / 255 = 128 and g 64 * 128 / 255 + 128 = 160.1, hence 0x80A0FF.
      const DWORD expected = format == D3DFMT_X8R8G8B8 ? c.onX8 : c.onA8;
      // Alpha is masked off, so whatever the X8R8G8B8 target keeps in its unused byte is not
      // compared.
      EXPECT_EQ(Hex(Pixel(1, 1) & 0x00FFFFFF), Hex(expected))
          << (format == D3DFMT_X8R8G8B8 ? "X8R8G8B8: " : "A8R8G8B8: ") << c.arithmetic;
    }
  }
}

TEST_P(Raster, ColorWriteMaskKeepsTheMaskedChannels) {
  Reset(0x11223344);
  // Red and alpha come from the draw (0xAA, 0xBB), while green and blue keep the clear's 0x33 and
  // 0x44.
  Device()->SetRenderState(D3DRS_COLORWRITEENABLE,
                           D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_ALPHA);
  Fan(Rect(0, 0, 2, 2, 0xAABBCCDD));
  EXPECT_EQ(Hex(Pixel(0, 0)), Hex(0xAABB3344));  // the empty stage passes the vertex alpha
}

// --- Alpha test and depth -----------------------------------------------------------

TEST_P(Raster, AlphaTestComparesTheEightBitOutputAlpha) {
  struct Case {
    DWORD func;
    DWORD alpha;
    bool drawn;
  } cases[] = {
      {D3DCMP_GREATER, 0x80, false},     {D3DCMP_GREATER, 0x81, true},
      {D3DCMP_GREATEREQUAL, 0x80, true}, {D3DCMP_LESS, 0x80, false},
      {D3DCMP_LESS, 0x7F, true},         {D3DCMP_EQUAL, 0x80, true},
      {D3DCMP_NOTEQUAL, 0x80, false},    {D3DCMP_NEVER, 0xFF, false},
      {D3DCMP_ALWAYS, 0x00, true},
  };
  for (const Case& c : cases) {
    Reset();
    IDirect3DDevice9* d = Device();
    d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    // The reference is 0x80, and the cases sit on it or one step either side.
    d->SetRenderState(D3DRS_ALPHAREF, 0x80);
    d->SetRenderState(D3DRS_ALPHAFUNC, c.func);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    // White colour channels with the case's alpha in the top byte.
    Fan(Rect(0, 0, 2, 2, (c.alpha << 24) | 0x00FFFFFF));
    // The target is cleared to 0, so any non-zero value at (0,0) means the pixel was written.
    EXPECT_EQ(Pixel(0, 0) != 0, c.drawn) << "func " << c.func << " alpha " << c.alpha;
    // A pixel the alpha test drops leaves the depth buffer alone.
    EXPECT_EQ(DepthAt(0, 0), c.drawn ? 0u : 0xFFFFFFu) << "func " << c.func;
  }
}

TEST_P(Raster, DepthTestAgainstTheQuantisedBuffer) {
  struct Case {
    float z;
    DWORD func;
    bool drawn;
  } cases[] = {
      {0.25f, D3DCMP_LESSEQUAL, true}, {0.75f, D3DCMP_LESSEQUAL, false},
      {0.5f, D3DCMP_LESSEQUAL, true},  // equal after quantising to 24 bits
      {0.5f, D3DCMP_LESS, false},      {0.75f, D3DCMP_GREATER, true},
      {0.5f, D3DCMP_EQUAL, true},      {0.25f, D3DCMP_NEVER, false},
  };
  for (const Case& c : cases) {
    // Colour 0, depth cleared to 0.5, stored as 0.5 * 16777215 + 0.5 = 8388608 = 0x800000.
    Reset(0, 0.5f);
    Device()->SetRenderState(D3DRS_ZFUNC, c.func);
    Fan(Rect(0, 0, 2, 2, 0xFFFFFFFF, 0, 0, 1, 1, c.z));
    EXPECT_EQ(Pixel(0, 0) != 0, c.drawn) << "z " << c.z << " func " << c.func;
    const uint32_t expectedDepth =
        c.drawn ? static_cast<uint32_t>(c.z * 16777215.0f + 0.5f) : 0x800000u;
    EXPECT_EQ(DepthAt(1, 1), expectedDepth) << "z " << c.z << " func " << c.func;
  }
}

TEST_P(Raster, DepthWritesAndTestsCanBeSwitchedOff) {
  IDirect3DDevice9* d = Device();
  Reset(0, 0.5f);
  // Testing stays on and only writing is switched off.
  d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  Fan(Rect(0, 0, 2, 2, 0xFF0000FF, 0, 0, 1, 1, 0.25f));
  // The 0.25 quad was drawn but left the buffer at 0.5.
  EXPECT_EQ(DepthAt(0, 0), 0x800000u);
  Fan(Rect(0, 0, 2, 2, 0xFF00FF00, 0, 0, 1, 1, 0.4f));  // still in front of 0.5
  EXPECT_EQ(Pixel(0, 0), 0xFF00FF00u);
  // With ZENABLE off the buffer is neither read nor written, whatever ZWRITEENABLE says.
  d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  Fan(Rect(0, 0, 2, 2, 0xFFFF0000, 0, 0, 1, 1, 0.9f));  // behind, but no test
  EXPECT_EQ(Pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(DepthAt(0, 0), 0x800000u);  // and no write either
}

TEST_P(Raster, DepthInterpolatesAcrossTheTriangle) {
  // z = x / 8 at pixel centres against a buffer at 0.5: columns 0..4 pass
  // (column 4 is exactly 0.5), 5.. fail.
  Reset(0, 0.5f);
  Fan({V(0, 0, 0xFFFFFFFF, 0, 0, 0.0f), V(8, 0, 0xFFFFFFFF, 0, 0, 1.0f),
       V(8, 1, 0xFFFFFFFF, 0, 0, 1.0f), V(0, 1, 0xFFFFFFFF, 0, 0, 0.0f)});
  EXPECT_EQ(Coverage(8, 1)[0], "#####...");
  // Centre 2 has z = 2 / 8 = 0.25, stored as 0x400000.
  EXPECT_EQ(DepthAt(2, 0), static_cast<uint32_t>(0.25f * 16777215.0f + 0.5f));
}

// --- Fixed-function stages ------------------------------------------------------------

struct StageCase {
  const char* what;
  bool texture;  // stage 0 holds a 1 x 1 texture of 0x80804020
  DWORD colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
  DWORD stage1ColorOp;  // stage 1: op (TFACTOR, CURRENT), TFACTOR 0xFF808080
  DWORD diffuse;
  DWORD expected;
};

// Worked rows: ADD saturates a (0x80 + 0x90) and r likewise to 0xFF, with g 0x40 + 0x80 = 0xC0 and
// b 0x20 + 0x80 = 0xA0. MODULATE2X's r is 2 * 128 * 128 / 255 = 128.5, which plus 0.5 truncates to
// 129 = 0x81.
const StageCase kStageCases[] = {
    {"defaults, no texture: the vertex colour and alpha pass through", false, D3DTOP_MODULATE,
     D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE,
     0x00000000, 0x00000000},
    {"defaults, no texture, white", false, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT,
     D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, 0xFFFFFFFF, 0xFFFFFFFF},
    {"defaults with a texture: texture times diffuse, alpha from the texture", true,
     D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT,
     D3DTOP_DISABLE, 0x00808080, 0x80402010},  // 128*128/255 = 64.3
    {"select the diffuse", true, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2,
     D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, 0x11223344, 0x11223344},
    {"add, saturated", true, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_ADD, D3DTA_TEXTURE,
     D3DTA_DIFFUSE, D3DTOP_DISABLE, 0x90908080, 0xFFFFC0A0},
    {"modulate 2x", true, D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1,
     D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, 0xFF808080,
     0x80814020},  // r 2*128*128/255 = 128.5, g 64.3
    {"complemented diffuse", true, D3DTOP_SELECTARG1, D3DTA_DIFFUSE | D3DTA_COMPLEMENT,
     D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE | D3DTA_COMPLEMENT, D3DTA_TEXTURE,
     D3DTOP_DISABLE, 0x11223344, 0xEEDDCCBB},
    {"texture alpha replicated", true, D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE,
     D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, 0xFFFFFFFF,
     0x80808080},
    {"stage 1 modulates by the texture factor", true, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
     D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, 0xFFFFFFFF,
     0x80402010},  // 128*128/255 = 64.3, 64*128/255 = 32.1, 32*128/255 = 16.1
};

TEST_P(Raster, FixedFunctionStages) {
  for (const StageCase& c : kStageCases) {
    Reset();
    IDirect3DDevice9* d = Device();
    testcom::Ref<IDirect3DTexture9> t;
    // Without a texture nothing is bound, and the first two rows rely on an unbound stage passing
    // the vertex colour through.
    if (c.texture) {
      t.Reset(MakeTexture(D3DFMT_A8R8G8B8, 1, 1, 1, [](UINT, UINT, UINT) { return 0x80804020u; }));
      d->SetTexture(0, t.get());
    }
    d->SetTextureStageState(0, D3DTSS_COLOROP, c.colorOp);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, c.colorArg1);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, c.colorArg2);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alphaOp);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, c.alphaArg1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, c.alphaArg2);
    // Stage 1 is configured in every case. Its operation is DISABLE in all rows but the last, so
    // stage 0's result reaches the target unchanged.
    d->SetTextureStageState(1, D3DTSS_COLOROP, c.stage1ColorOp);
    d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF808080);
    Fan(Rect(0, 0, 2, 2, c.diffuse));
    // (1,1) is the last covered pixel of the 2 x 2 quad.
    EXPECT_EQ(Hex(Pixel(1, 1)), Hex(c.expected)) << c.what;
    d->SetTexture(0, nullptr);
  }
}

// Every operation and argument of the stages, on a 1 x 1 texture T =
// 0x80804020 (a 128, r 128, g 64, b 32) bound to stage 0 unless a case
// says otherwise, over a target cleared to 0x11223344 (so that a result of 0
// shows). Each channel is saturate(formula) * 255 + 0.5, truncated, with
// x / 255 for every byte x.
struct StageState {
  // One SetTextureStageState call: the stage, the state and its value.
  DWORD stage;
  D3DTEXTURESTAGESTATETYPE type;
  DWORD value;
};

struct OpCase {
  const char* rule;
  bool texture;
  DWORD diffuse, tfactor;
  // Applied in the order listed, after the texture factor; any state not listed keeps the value it
  // had after Reset.
  std::vector<StageState> states;
  DWORD expected;
};

// A worked row: RESULTARG TEMP adds the factor held in TEMP to the diffuse left in CURRENT, 0x40 +
// 0x01 = 0x41, 0x20 + 0x02 = 0x22 and 0x10 + 0x03 = 0x13, with alpha 0xFF taken from CURRENT.
const OpCase kOpCases[] = {
    // An unbound stage: whatever reads the texture passes the current
    // colour or alpha through instead.
    {"stage 0 defaults without a texture pass the vertex colour and alpha",
     false,
     0x80FF4000,
     0xFFFFFFFF,
     {},
     0x80FF4000},
    {"stage 1 without a texture passes stage 0's result",
     true,
     0xFFFFFFFF,
     0xFFFFFFFF,
     {{1, D3DTSS_COLOROP, D3DTOP_MODULATE}, {1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}},
     0x80804020},
    {"an unbound texture as MULTIPLYADD's arg0 passes the current colour",
     false,
     0x80102030,
     0xFFFFFFFF,
     {{0, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD},
      {0, D3DTSS_COLORARG0, D3DTA_TEXTURE},
      {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE},
      {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE}},
     0x80102030},
    // r 128*64/255 + 0 = 32.1, g 64*64/255 + 255*191/255 = 207.1, b 8.0 + 191 = 199.0.
    {"BLENDFACTORALPHA weighs arg1 by the texture factor's alpha",
     true,
     0xFF00FFFF,
     0x40000000,
     {{0, D3DTSS_COLOROP, D3DTOP_BLENDFACTORALPHA}, {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE}},
     0x8020CFC7},
    // r 128 + 128*127/255 = 191.75, g 64 + 63.75, b 32 + 63.75.
    {"BLENDTEXTUREALPHAPM adds arg2 times the texture's inverse alpha",
     true,
     0xFF808080,
     0xFFFFFFFF,
     {{0, D3DTSS_COLOROP, D3DTOP_BLENDTEXTUREALPHAPM}, {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE}},
     0x80C08060},
    // Stage 0 leaves alpha 0x40; stage 1 weighs white against black by it.
    {"BLENDCURRENTALPHA weighs by the alpha of the stage before",
     true,
     0xFF000000,
     0x40FFFFFF,
     {{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
      {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE},
      {0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR},
      {1, D3DTSS_COLOROP, D3DTOP_BLENDCURRENTALPHA},
      {1, D3DTSS_COLORARG1, D3DTA_TFACTOR},
      {1, D3DTSS_COLORARG2, D3DTA_CURRENT},
      {1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2},
      {1, D3DTSS_ALPHAARG2, D3DTA_CURRENT}},
     0x40404040},
    // Arg1 the factor (a 64, r 16, g 32, b 48), arg2 the diffuse 128s:
    // r 16 + 64*128/255 = 48.1.
    {"MODULATEALPHA_ADDCOLOR adds arg1 to arg2 times arg1's alpha",
     true,
     0xFF808080,
     0x40102030,
     {{0, D3DTSS_COLOROP, D3DTOP_MODULATEALPHA_ADDCOLOR},
      {0, D3DTSS_COLORARG1, D3DTA_TFACTOR},
      {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE}},
     0x80304050},
    // r 16*128/255 + 64 = 72.0, g 16.1 + 64, b 24.1 + 64.
    {"MODULATECOLOR_ADDALPHA multiplies the colours and adds arg1's alpha",
     true,
     0xFF808080,
     0x40102030,
     {{0, D3DTSS_COLOROP, D3DTOP_MODULATECOLOR_ADDALPHA},
      {0, D3DTSS_COLORARG1, D3DTA_TFACTOR},
      {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE}},
     0x80485058},
    // r 191*128/255 + 16 = 111.9.
    {"MODULATEINVALPHA_ADDCOLOR adds arg1 to arg2 times arg1's inverse alpha",
     true,
     0xFF808080,
     0x40102030,
     {{0, D3DTSS_COLOROP, D3DTOP_MODULATEINVALPHA_ADDCOLOR},
      {0, D3DTSS_COLORARG1, D3DTA_TFACTOR},
      {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE}},
     0x80708090},
    // r 239*128/255 + 64 = 184.0, g 223*128/255 + 64 = 175.9, b 207*128/255 + 64 = 167.9.
    {"MODULATEINVCOLOR_ADDALPHA adds arg1's alpha to arg2 times arg1's inverse",
     true,
     0xFF808080,
     0x40102030,
     {{0, D3DTSS_COLOROP, D3DTOP_MODULATEINVCOLOR_ADDALPHA},
      {0, D3DTSS_COLORARG1, D3DTA_TFACTOR},
      {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE}},
     0x80B8B0A8},
    // (192, 128, 128) against itself, signed: 4 * (0.2529^2 + 2 * 0.00196^2)
    // = 0.2559, 65.3 of 255; into alpha too, whatever ALPHAOP says.
    {"DOTPRODUCT3 sums the signed products into every channel, alpha too",
     true,
     0x00C08080,
     0x00C08080,
     {{0, D3DTSS_COLOROP, D3DTOP_DOTPRODUCT3},
      {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE},
      {0, D3DTSS_COLORARG2, D3DTA_TFACTOR}},
     0x41414141},
    {"DOTPRODUCT3 as the alpha operation reads the colour of its arguments",
     true,
     0x00C08080,
     0x00C08080,
     {{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
      {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE},
      {0, D3DTSS_ALPHAOP, D3DTOP_DOTPRODUCT3},
      {0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE},
      {0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR}},
     0x41C08080},
    // arg0 + arg1 * arg2: r 32 + 128*128/255 = 96.3, g 64 + 32.1, b 96 + 16.1,
    // a 16 + 128*255/255 = 144.
    {"MULTIPLYADD adds arg0 to arg1 times arg2",
     true,
     0xFF808080,
     0x10204060,
     {{0, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD},
      {0, D3DTSS_COLORARG0, D3DTA_TFACTOR},
      {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
      {0, D3DTSS_ALPHAOP, D3DTOP_MULTIPLYADD},
      {0, D3DTSS_ALPHAARG0, D3DTA_TFACTOR},
      {0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE}},
     0x90606070},
    // arg0 * arg1 + (1 - arg0) * arg2 per channel, arg0 = (192, 64, 0; a 64):
    // r 192*128/255 + 63 = 159.4, g 64*64/255 + 191 = 207.1, b 255,
    // a 64*128/255 + 191 = 223.1.
    {"LERP blends arg1 and arg2 by arg0",
     true,
     0xFFFFFFFF,
     0x40C04000,
     {{0, D3DTSS_COLOROP, D3DTOP_LERP},
      {0, D3DTSS_COLORARG0, D3DTA_TFACTOR},
      {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
      {0, D3DTSS_ALPHAOP, D3DTOP_LERP},
      {0, D3DTSS_ALPHAARG0, D3DTA_TFACTOR},
      {0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE}},
     0xDF9FCFFF},
    // Stage 0 writes the factor to TEMP and leaves CURRENT the diffuse colour;
    // stage 1 adds the two.
    {"RESULTARG TEMP keeps CURRENT and is read back as TEMP",
     true,
     0xFF010203,
     0x80402010,
     {{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
      {0, D3DTSS_COLORARG1, D3DTA_TFACTOR},
      {0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR},
      {0, D3DTSS_RESULTARG, D3DTA_TEMP},
      {1, D3DTSS_COLOROP, D3DTOP_ADD},
      {1, D3DTSS_COLORARG1, D3DTA_TEMP},
      {1, D3DTSS_COLORARG2, D3DTA_CURRENT},
      {1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2},
      {1, D3DTSS_ALPHAARG2, D3DTA_CURRENT}},
     0xFF412213},
    {"TEMP reads 0 until a stage writes it",
     true,
     0xFFFFFFFF,
     0xFFFFFFFF,
     {{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
      {0, D3DTSS_COLORARG1, D3DTA_TEMP},
      {0, D3DTSS_ALPHAARG1, D3DTA_TEMP}},
     0x00000000},
    // (255, 128, 0; a 128) times 128/255: g 128*128/255 = 64.3.
    {"CONSTANT reads the stage's D3DTSS_CONSTANT",
     true,
     0xFF808080,
     0xFFFFFFFF,
     {{0, D3DTSS_COLOROP, D3DTOP_MODULATE},
      {0, D3DTSS_COLORARG1, D3DTA_CONSTANT},
      {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
      {0, D3DTSS_ALPHAARG1, D3DTA_CONSTANT},
      {0, D3DTSS_CONSTANT, 0x80FF8000}},
     0x80804000},
    {"SPECULAR of a vertex without one reads white",
     true,
     0x00000000,
     0xFFFFFFFF,
     {{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
      {0, D3DTSS_COLORARG1, D3DTA_SPECULAR},
      {0, D3DTSS_ALPHAARG1, D3DTA_SPECULAR}},
     0xFFFFFFFF},
    // 1 - 128/255 = 127/255 in every channel.
    {"ALPHAREPLICATE then COMPLEMENT",
     true,
     0xFFFFFFFF,
     0xFFFFFFFF,
     {{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
      {0, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE | D3DTA_COMPLEMENT},
      {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT}},
     0x7F7F7F7F},
};

TEST_P(Raster, TextureStageOperationsAndArgumentsFollowTheirFormulas) {
  for (const OpCase& c : kOpCases) {
    Reset(0x11223344);
    IDirect3DDevice9* d = Device();
    testcom::Ref<IDirect3DTexture9> t;
    if (c.texture) {
      t.Reset(MakeTexture(D3DFMT_A8R8G8B8, 1, 1, 1, [](UINT, UINT, UINT) { return 0x80804020u; }));
      d->SetTexture(0, t.get());
    }
    d->SetRenderState(D3DRS_TEXTUREFACTOR, c.tfactor);
    // States are set in the case's order, so a later entry for the same stage and state wins.
    for (const StageState& s : c.states) d->SetTextureStageState(s.stage, s.type, s.value);
    // Each case must draw; a refused draw would leave the clear and fail here, naming the rule.
    EXPECT_EQ(Fan(Rect(0, 0, 2, 2, c.diffuse)), D3D_OK) << c.rule;
    EXPECT_EQ(Hex(Pixel(1, 1)), Hex(c.expected)) << c.rule;
    d->SetTexture(0, nullptr);
  }
}

TEST_P(Raster, UntexturedTranslucentQuadBlendsWithItsVertexAlpha) {
  // The default stages with nothing bound: 0x80FF4000 over 0xFF0080FF with
  // SRCALPHA / INVSRCALPHA, as in the blend table.
  IDirect3DDevice9* d = Device();
  Reset(0xFF0080FF);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  Fan(Rect(0, 0, 2, 2, 0x80FF4000));
  // r (255 * 128 + 0) / 255 = 128 and b 255 * 127 / 255 = 127, the same as the blend table's
  // SRCALPHA row.
  EXPECT_EQ(Hex(Pixel(1, 1)), Hex(0xBF80607F));
}

// Operations the rasteriser does not draw fail the draw, with
// one message naming the state and value, however often the draw is made
// (once a process: not a test of the three paths, which come after the
// refusal).
TEST(StageStates, UnimplementedOnesFailTheDrawAndSaySoOnce) {
  struct Case {
    StageState state;
    const char* named;
  } cases[] = {
      {{0, D3DTSS_COLOROP, D3DTOP_PREMODULATE}, "D3DTSS_COLOROP 17 (D3DTOP_PREMODULATE)"},
      {{0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP}, "D3DTSS_COLOROP 22 (D3DTOP_BUMPENVMAP)"},
      {{0, D3DTSS_ALPHAOP, D3DTOP_BUMPENVMAPLUMINANCE},
       "D3DTSS_ALPHAOP 23 (D3DTOP_BUMPENVMAPLUMINANCE)"},
      {{0, D3DTSS_ALPHAOP, D3DTOP_MODULATEALPHA_ADDCOLOR},
       "D3DTSS_ALPHAOP 18 (D3DTOP_MODULATEALPHA_ADDCOLOR)"},
      {{1, D3DTSS_COLOROP, D3DTOP_PREMODULATE}, "stage 1: D3DTSS_COLOROP 17"},
  };
  for (const Case& c : cases) {
    Reset();
    IDirect3DDevice9* d = Device();
    // Setting the state is accepted; the refusal comes only when drawing.
    ASSERT_EQ(d->SetTextureStageState(c.state.stage, c.state.type, c.state.value), D3D_OK)
        << c.named;
    if (c.state.stage == 1) d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    testing::internal::CaptureStderr();
    // Two identical draws under one capture: both must fail, and the message must appear only once
    // between them.
    const HRESULT first = Fan(Rect(0, 0, 2, 2));
    const HRESULT second = Fan(Rect(0, 0, 2, 2));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(first, D3DERR_INVALIDCALL) << c.named;
    EXPECT_EQ(second, D3DERR_INVALIDCALL) << c.named;
    EXPECT_NE(said.find(c.named), std::string::npos) << said;
    EXPECT_EQ(said.find(c.named), said.rfind(c.named)) << "said more than once: " << said;
    // The refused draws leave the target untouched.
    EXPECT_EQ(Pixel(1, 1), 0u) << c.named;
  }
}

TEST_P(Raster, VertexWithoutDiffuseIsWhite) {
  // No diffuse member: x, y, z, rhw and one uv pair, 24 bytes.
  struct TexturedOnly {
    float x, y, z, rhw, u, v;
  };
  testcom::Ref<IDirect3DTexture9> t(
      MakeTexture(D3DFMT_A8R8G8B8, 1, 1, 1, [](UINT, UINT, UINT) { return 0xFF336699u; }));
  const TexturedOnly v[4] = {
      {0, 0, 0, 1, 0, 0}, {2, 0, 0, 1, 1, 0}, {2, 2, 0, 1, 1, 1}, {0, 2, 0, 1, 0, 1}};
  IDirect3DDevice9* d = Device();
  d->SetTexture(0, t.get());
  // The format holds no DIFFUSE, so the vertex colour must come from the device's default.
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  d->BeginScene();
  d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(TexturedOnly));
  d->EndScene();
  EXPECT_EQ(Pixel(0, 0), 0xFF336699u);  // texture times white
  d->SetTexture(0, nullptr);
}

// --- The calls themselves -------------------------------------------------------------

// Where the documentation and Windows differ over Clear, Windows holds.
TEST_P(Raster, ClearWithRectanglesAndACountOfZeroClearsNothing) {
  Reset(0xFF102030);
  const D3DRECT r = {0, 0, 4, 4};
  // A count of 0 with a rectangle pointer clears nothing at all.
  EXPECT_EQ(Device()->Clear(0, &r, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0), D3D_OK);
  EXPECT_EQ(Pixel(1, 1), 0xFF102030u);
  // Neither the rectangle's inside nor its outside was touched.
  EXPECT_EQ(Pixel(10, 10), 0xFF102030u);
}

TEST_P(Raster, ClearWithACountAndNoRectanglesClearsTheWholeViewport) {
  D3DVIEWPORT9 vp = {2, 1, 3, 2, 0.0f, 1.0f};
  ASSERT_EQ(Device()->SetViewport(&vp), D3D_OK);
  // A count of 1 with no rectangles clears the whole viewport: the same 3 x 2 block that
  // ViewportAndTargetClip draws into.
  EXPECT_EQ(Device()->Clear(1, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0), D3D_OK);
  EXPECT_EQ(Coverage(7, 4), (std::vector<std::string>{
                                ".......",
                                "..###..",
                                "..###..",
                                ".......",
                            }));
}

// A viewport reaching past the target, or with MinZ above MaxZ, is taken (as
// Windows takes it); clears and draws stay on the target.
TEST_P(Raster, ViewportPastTheTargetIsAcceptedAndClipsToTheTarget) {
  IDirect3DDevice9* d = Device();
  // Starts at (13, 10) and reaches about 97 and 98 pixels past the target's right and bottom
  // edges.
  D3DVIEWPORT9 vp = {kWidth - 3, kHeight - 2, 100, 100, 0.0f, 1.0f};
  ASSERT_EQ(d->SetViewport(&vp), D3D_OK);
  D3DVIEWPORT9 now = {};
  ASSERT_EQ(d->GetViewport(&now), D3D_OK);
  // The stored viewport keeps the width it was given; clipping to the target happens only when
  // drawing and clearing.
  EXPECT_EQ(now.Width, 100u);
  Fan(Rect(-1000, -1000, 1000, 1000));
  // Only the 3 x 2 corner starting at (13,10) is drawn.
  for (UINT y = 0; y < kHeight; ++y)
    for (UINT x = 0; x < kWidth; ++x)
      EXPECT_EQ(Pixel(static_cast<int>(x), static_cast<int>(y)) != 0,
                x >= kWidth - 3 && y >= kHeight - 2)
          << x << "," << y;
  Reset();
  ASSERT_EQ(d->SetViewport(&vp), D3D_OK);
  EXPECT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0), D3D_OK);
  // (15,11) lies in the viewport's on-target part, and (12,11) lies one column to its left.
  EXPECT_EQ(Pixel(kWidth - 1, kHeight - 1), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(kWidth - 4, kHeight - 1), 0u);
}

TEST_P(Raster, ViewportWithMinZAboveMaxZIsAccepted) {
  D3DVIEWPORT9 vp = {0, 0, kWidth, kHeight, 0.75f, 0.25f};
  EXPECT_EQ(Device()->SetViewport(&vp), D3D_OK);
  D3DVIEWPORT9 now = {};
  ASSERT_EQ(Device()->GetViewport(&now), D3D_OK);
  EXPECT_EQ(now.MinZ, 0.75f);
  EXPECT_EQ(now.MaxZ, 0.25f);
  Fan(Rect(0, 0, 2, 2));
  EXPECT_EQ(Pixel(1, 1), 0xFFFFFFFFu);  // transformed vertices keep their own depth
}

TEST(Textures, AutomaticallyGeneratedMipmapsAreRefused) {
  // A non-null sentinel, so the test can see the refused call write null.
  IDirect3DTexture9* t = reinterpret_cast<IDirect3DTexture9*>(1);
  testing::internal::CaptureStderr();
  // Levels 0 asks for a full chain, here to be generated automatically by the device.
  EXPECT_EQ(Device()->CreateTexture(8, 8, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8,
                                    D3DPOOL_MANAGED, &t, nullptr),
            D3DERR_INVALIDCALL);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(t, nullptr);
  EXPECT_NE(said.find("D3DUSAGE_AUTOGENMIPMAP"), std::string::npos) << said;
}

TEST_P(Raster, BadDrawCallsAreRejectedAndDrawNothing) {
  IDirect3DDevice9* d = Device();
  const std::vector<Vertex> quad = Rect(0, 0, 4, 4);
  // kVertexFvf describes the 28-byte Vertex that Rect returns.
  d->SetFVF(kVertexFvf);
  EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad.data(), sizeof(Vertex)),
            D3DERR_INVALIDCALL)
      << "outside a scene";
  d->BeginScene();
  // Inside the scene now, so each later refusal comes from its own argument and not from being
  // outside a scene.
  EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, nullptr, sizeof(Vertex)), D3DERR_INVALIDCALL);
  EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad.data(), 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad.data(), 20), D3DERR_INVALIDCALL)
      << "stride below the format's 28 bytes";
  // Only triangle types are drawn; a line list is refused.
  EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_LINELIST, 1, quad.data(), sizeof(Vertex)), D3DERR_INVALIDCALL);
  EXPECT_EQ(d->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(99), 1, quad.data(), sizeof(Vertex)),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 0, quad.data(), sizeof(Vertex)), D3D_OK)
      << "nothing to draw is no error";
  d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad.data(), sizeof(Vertex)),
            D3DERR_INVALIDCALL)
      << "untransformed vertices";
  // FVF 0 describes no position at all.
  d->SetFVF(0);
  EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad.data(), sizeof(Vertex)),
            D3DERR_INVALIDCALL);
  d->EndScene();
  // None of the refused or empty calls wrote a pixel.
  EXPECT_EQ(Coverage(4, 4), (std::vector<std::string>(4, "....")));
}

TEST_P(Raster, BrokenVerticesDrawNothingAndDoNotCrash) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The fourth triangle winds the same way as the drawn one in
  // TriangleKeepsTopAndLeftEdgesButNotItsSlope and geometrically covers the whole 6 x 6 corner,
  // yet it is expected to draw nothing. The last triangle has rhw values of both signs.
  const std::vector<Vertex> cases[] = {
      {V(0, 0), V(nan, 0), V(4, 4)},
      {V(0, 0), V(inf, 0), V(4, 4)},
      {V(0, 0), V(4, 0), V(4, 4, 0xFFFFFFFF, 0, 0, 0, nan)},
      {V(-3e9f, 0), V(3e9f, 0), V(3e9f, 1e9f)},
      {V(0, 0), V(4, 0, 0xFFFFFFFF, 0, 0, 0, 1.0f), V(4, 4, 0xFFFFFFFF, 0, 0, 0, -1.0f)},
  };
  for (const std::vector<Vertex>& v : cases) {
    Reset();
    // Each broken triangle is accepted as a call and returns D3D_OK, not a refusal.
    EXPECT_EQ(Draw(D3DPT_TRIANGLELIST, 1, v), D3D_OK);
    EXPECT_EQ(Coverage(6, 6), (std::vector<std::string>(6, "......")));
  }
  // Texture coordinates out of every range only pick odd texels.
  testcom::Ref<IDirect3DTexture9> t(QuadTexture());
  Device()->SetTexture(0, t.get());
  Bilinear();
  // Corner texture coordinates of NaN, -inf, 1e30 and inf under bilinear filtering; the test asks
  // only that the draw succeeds.
  EXPECT_EQ(Fan(Rect(0, 0, 4, 4, 0xFFFFFFFF, nan, -inf, 1e30f, inf)), D3D_OK);
  Device()->SetTexture(0, nullptr);
}

TEST_P(Raster, LostDeviceDrawsSucceedAndDrawNothing) {
  StandinLoseDevice();
  // While the device is lost, a draw still returns D3D_OK but writes nothing.
  EXPECT_EQ(Fan(Rect(0, 0, 4, 4)), D3D_OK);
  EXPECT_EQ(Pixel(1, 1), 0u);
  StandinAllowDeviceReset();
  D3DPRESENT_PARAMETERS pp = Internal().presentParameters();
  // The device is reset with its own present parameters, so the tests after this one find it
  // usable again.
  ASSERT_EQ(Device()->Reset(&pp), D3D_OK);
}

TEST(PixelShaders, CreatedFromValidTokensOnlyAndGiveTheirTokensBack) {
  IDirect3DDevice9* d = Device();
  const std::vector<DWORD> good = TextureProgram();
  testcom::Ref<IDirect3DPixelShader9> created;
  ASSERT_EQ(d->CreatePixelShader(good.data(), created.Out()), D3D_OK);
  ASSERT_NE(created.get(), nullptr);
  UINT size = 0;
  // A null buffer asks only for the size, in bytes.
  EXPECT_EQ(created->GetFunction(nullptr, &size), D3D_OK);
  EXPECT_EQ(size, good.size() * sizeof(DWORD));
  std::vector<DWORD> back(good.size());
  EXPECT_EQ(created->GetFunction(back.data(), &size), D3D_OK);
  EXPECT_EQ(back, good);

  IDirect3DPixelShader9* shader = nullptr;
  // good: version, dcl t0 (3 tokens), dcl_2d s0 (3), texld (4), mul (4), mov (3), end.
  std::vector<DWORD> badOpcode = good;
  // Token 7 is texld's instruction token: it comes after the version token and two three-token
  // declarations.
  badOpcode[7] = standin::InstructionToken(0x399, 3);  // an opcode that does not exist
  std::vector<DWORD> undeclaredSampler = good;
  // Token 10 is texld's sampler source, and s1 is never declared.
  undeclaredSampler[10] = standin::SourceToken(standin::kRegSampler, 1);
  // A ps_1_4 version token followed by the end token: a version that CreatePixelShader refuses.
  const std::vector<DWORD> ps14 = {0xFFFF0104, 0x0000FFFF};
  for (const std::vector<DWORD>* bad :
       std::initializer_list<const std::vector<DWORD>*>{&badOpcode, &undeclaredSampler, &ps14}) {
    // A non-null sentinel again, so each refusal must write null into the output.
    shader = reinterpret_cast<IDirect3DPixelShader9*>(1);
    EXPECT_EQ(d->CreatePixelShader(bad->data(), &shader), D3DERR_INVALIDCALL);
    EXPECT_EQ(shader, nullptr);
  }
  // A null token pointer and a null output pointer are each refused on their own.
  EXPECT_EQ(d->CreatePixelShader(nullptr, &shader), D3DERR_INVALIDCALL);
  EXPECT_EQ(d->CreatePixelShader(good.data(), nullptr), D3DERR_INVALIDCALL);
}

}  // namespace
