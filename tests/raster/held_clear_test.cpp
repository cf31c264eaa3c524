// A whole-surface Clear is held back until something needs it, and never
// written when the next draw overwrites every pixel; alpha-tested spans
// over rows at one depth skip the per-pixel runs. Each case runs from
// noise through the span loops (which may spare the clear) and through the
// general path (which always writes it first), and the two frames and
// depth buffers must match byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "d3d9/device.h"
#include "d3d9/raster.h"
#include "harness/raster_device.h"
#include "support/environment.h"

using namespace rastertest;

namespace {

constexpr UINT kWidth = 67;
constexpr UINT kHeight = 23;

const testing::Environment* const kDevice =
    testsupport::AddEnvironment([] { ASSERT_TRUE(RasterDevice::Start(kWidth, kHeight)); });

// Reaches the implementation behind the public device to get at its render targets. The
// static_cast does no check, so Device() must really return a standin::Device.
standin::Device& Internal() { return *static_cast<standin::Device*>(Device()); }

// Any held clear is applied first, so the noise lands in the real buffers and a pending clear
// cannot later replace it. Colour gets all 32 bits and depth only the low 24 (masked with
// 0xFFFFFF). NoteDepthWritten is called after the loop because the buffers were written directly
// and not through a draw.
void FillNoise(uint32_t salt) {
  standin::Device& d = Internal();
  standin::RenderTargets& t = d.targets();
  t.ApplyHeldClear();
  for (size_t i = 0; i < t.pixels(); ++i) {
    // The index is multiplied and the salt XORed in. The shift-XOR then folds high bits down, so
    // neighbouring pixels differ in every byte.
    uint32_t h = static_cast<uint32_t>(i) * 2654435761u ^ salt;
    h ^= h >> 13;
    t.color()[i] = h * 2246822519u;
    t.depth()[i] = (h * 3266489917u) & 0xFFFFFF;
  }
  t.NoteDepthWritten(0, 0, 0);
}

// Texture coordinates run 0 to 1 across the rectangle, and every vertex has depth z.
void Quad(float l, float t, float r, float b, D3DCOLOR c, float z) {
  Fan(Rect(l, t, r, b, c, 0, 0, 1, 1, z));
}
// Covers exactly the 67 x 23 surface, the shape that lets a held whole-surface clear be spared.
void FullQuad(D3DCOLOR c, float z) { Quad(0, 0, kWidth, kHeight, c, z); }

// Built on the first call and kept in a function-local static, so every case samples the same
// texture. Alpha is (x*29 + y*53) % 256, so texel (1, 1) has alpha 82. Red is x*7 and green y*9,
// at most 252 for the 37 x 29 size, so neither spills into the next byte.
IDirect3DTexture9* AlphaRamp() {
  static IDirect3DTexture9* t = MakeTexture(D3DFMT_A8R8G8B8, 37, 29, 1, [](UINT, UINT x, UINT y) {
    return ((x * 29 + y * 53) % 256) << 24 | (x * 7) << 16 | (y * 9) << 8 | 0x40;
  });
  return t;
}

// A fixed-function textured quad (texture times diffuse, alpha too) with
// the alpha test, over a surface cleared to depth `clearZ`, at depth z.
void AlphaTested(DWORD src, DWORD dst, DWORD func, DWORD ref, float clearZ, float z) {
  IDirect3DDevice9* d = Device();
  // Issued before any draw, so the whole-surface clear is held and the alpha-tested spans decide
  // whether it is ever written.
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204060, clearZ, 0);
  d->SetTexture(0, AlphaRamp());
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_SRCBLEND, src);
  d->SetRenderState(D3DRS_DESTBLEND, dst);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  d->SetRenderState(D3DRS_ALPHAFUNC, func);
  d->SetRenderState(D3DRS_ALPHAREF, ref);
  // The quad stops short of every edge of the 67 x 23 surface, so the clear must still show around
  // it. Texture coordinates 0.05 to 0.95 keep the linear filter inside the texture.
  Fan(Rect(3.5f, 2.25f, 61.0f, 20.5f, 0xFFFFFFFF, 0.05f, 0.1f, 0.95f, 0.9f, z));
  // Unbinds the ramp so stage 0 does not keep it into whatever draws next.
  d->SetTexture(0, nullptr);
}

struct Case {
  const char* name;
  std::function<void()> draw;
};

struct Frame {
  std::vector<DWORD> color, depth;
};

// Both runs of a case start from Reset and the same salt, so their starting buffers are identical.
// Fast paths are switched only around the draw and restored to true afterwards. The readback and
// the next case therefore see the default.
Frame RunCase(const Case& c, bool fast) {
  Reset();
  FillNoise(7);
  standin::SetRasterFastPaths(Device(), fast);
  c.draw();
  standin::SetRasterFastPaths(Device(), true);
  Frame f;
  f.color = BackBuffer();  // also writes out a clear still held back
  const standin::RenderTargets& t = Internal().targets();
  // Depth is copied after BackBuffer, whose readback has already written out any held clear.
  f.depth.assign(t.depth(), t.depth() + t.pixels());
  return f;
}

const DWORD kClear = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;

// Each lambda captures the device pointer by value as it is when Cases() runs.
std::vector<Case> Cases() {
  IDirect3DDevice9* d = Device();
  return {
      {"opaque quad in front",
       [=] {
         d->Clear(0, nullptr, kClear, 0xFF102030, 1.0f, 0);
         FullQuad(0xFF405060, 0.0f);
       }},
      {"opaque quad at the cleared depth",
       [=] {
         d->Clear(0, nullptr, kClear, 0xFF102030, 0.5f, 0);
         // At equal depth the quad passes the depth test set by Reset and covers every pixel. With
         // the Direct3D default of LESSEQUAL, the clear would be spared.
         FullQuad(0xFF405060, 0.5f);
       }},
      {"quad behind the cleared depth",
       [=] {
         // With LESS, 0.5 against a cleared 0.5 fails everywhere. Nothing is drawn, so the held
         // clear itself must reach the buffers.
         d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
         d->Clear(0, nullptr, kClear, 0xFF102030, 0.5f, 0);
         FullQuad(0xFF405060, 0.5f);
       }},
      {"depth test GREATER",
       [=] {
         // 0.75 is greater than the cleared 0.25, so under GREATER the quad passes everywhere.
         d->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
         d->Clear(0, nullptr, kClear, 0xFF102030, 0.25f, 0);
         FullQuad(0xFF405060, 0.75f);
       }},
      {"quad one pixel short",
       [=] {
         d->Clear(0, nullptr, kClear, 0xFF102030, 1.0f, 0);
         // One column (x = 66) is left uncovered, so the clear cannot be skipped entirely.
         Quad(0, 0, kWidth - 1, kHeight, 0xFF405060, 0.0f);
       }},
      {"quad beyond the surface",
       [=] {
         d->Clear(0, nullptr, kClear, 0xFF102030, 1.0f, 0);
         // Clipped to the surface, this still covers every pixel.
         Quad(-5, -3, kWidth + 9, kHeight + 2, 0xFF405060, 0.0f);
       }},
      {"quad outside the surface",
       [=] {
         d->Clear(0, nullptr, kClear, 0xFF102030, 1.0f, 0);
         // Lies wholly to the right of the surface and draws nothing, so only the clear shows.
         Quad(kWidth + 1, 0, kWidth + 9, kHeight, 0xFF405060, 0.0f);
       }},
      {"blended quad",
       [=] {
         // Blending reads the destination, so the cleared colour must be there first.
         d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
         d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
         d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
         d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
         d->Clear(0, nullptr, kClear, 0xFF102030, 1.0f, 0);
         FullQuad(0x80405060, 0.0f);
       }},
      {"ONE/ZERO blending is a store",
       [=] {
         // The blend factors stay at the Direct3D defaults ONE and ZERO, so the enabled blend
         // stores the source unchanged.
         d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
         d->Clear(0, nullptr, kClear, 0xFF102030, 1.0f, 0);
         FullQuad(0x80405060, 0.0f);
       }},
      {"alpha test",
       [=] {
         // Alpha from the diffuse colour, rising across the quad: the left
         // part fails the test.
         d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
         d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
         d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
         d->SetRenderState(D3DRS_ALPHAREF, 0x80);
         d->Clear(0, nullptr, kClear, 0xFF102030, 1.0f, 0);
         Fan({V(0, 0, 0x00405060), V(kWidth, 0, 0xFF405060), V(kWidth, kHeight, 0xFF405060),
              V(0, kHeight, 0x00405060)});
       }},
      {"colour write mask",
       [=] {
         // Only red is written. Green, blue and alpha must still come from the clear colour.
         d->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED);
         d->Clear(0, nullptr, kClear, 0xFF102030, 1.0f, 0);
         FullQuad(0xFF405060, 0.0f);
       }},
      {"depth writes off",
       [=] {
         // The quad cannot write depth, so the depth buffer must end at the cleared 1.0.
         d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
         d->Clear(0, nullptr, kClear, 0xFF102030, 1.0f, 0);
         FullQuad(0xFF405060, 0.0f);
       }},
      {"depth test off",
       [=] {
         d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
         d->Clear(0, nullptr, kClear, 0xFF102030, 0.3f, 0);
         FullQuad(0xFF405060, 0.9f);
       }},
      {"colour cleared alone, depth test against the old depth",
       [=] {
         // Depth keeps the noise, so the quad at 0.5 passes only where the noisy depth lets it.
         // The rest shows the cleared colour.
         d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0);
         FullQuad(0xFF405060, 0.5f);
       }},
      {"colour cleared alone, no depth test",
       [=] {
         d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
         d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0);
         FullQuad(0xFF405060, 0.5f);
       }},
      {"depth cleared alone",
       [=] {
         // Colour keeps the noise, and 0.2 passes against the cleared 0.6 everywhere.
         d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.6f, 0);
         FullQuad(0xFF405060, 0.2f);
       }},
      {"sloping depth",
       [=] {
         d->Clear(0, nullptr, kClear, 0xFF102030, 1.0f, 0);
         Fan({V(0, 0, 0xFF405060, 0, 0, 0.0f), V(kWidth, 0, 0xFF405060, 0, 0, 0.5f),
              V(kWidth, kHeight, 0xFF405060, 0, 0, 0.5f), V(0, kHeight, 0xFF405060, 0, 0, 0.0f)});
       }},
      {"triangle list",
       [=] {
         d->Clear(0, nullptr, kClear, 0xFF102030, 1.0f, 0);
         Draw(D3DPT_TRIANGLELIST, 2,
              {V(0, 0), V(kWidth, 0), V(kWidth, kHeight), V(0, 0), V(kWidth, kHeight),
               V(0, kHeight)});
       }},
      {"viewport smaller than the surface",
       [=] {
         // Clear fills only the viewport, 62 x 20 at (2, 1), so it is not whole-surface. The full
         // viewport is restored before the quad is drawn.
         D3DVIEWPORT9 vp = {2, 1, kWidth - 5, kHeight - 3, 0.0f, 1.0f};
         d->SetViewport(&vp);
         d->Clear(0, nullptr, kClear, 0xFF102030, 1.0f, 0);
         vp = {0, 0, kWidth, kHeight, 0.0f, 1.0f};
         d->SetViewport(&vp);
         FullQuad(0xFF405060, 0.0f);
       }},
      {"clear of a rectangle on a held clear",
       [=] {
         d->Clear(0, nullptr, kClear, 0xFF102030, 1.0f, 0);
         const D3DRECT r = {3, 2, 20, 9};
         // A rectangle clear on a held whole clear. The second clear's colour and 0.25 depth must
         // lie over the first inside the rectangle.
         d->Clear(1, &r, kClear, 0xFF0000FF, 0.25f, 0);
         Quad(0, 0, 30, 12, 0xFF405060, 0.5f);
       }},
      {"second whole clear replaces the first",
       [=] {
         d->Clear(0, nullptr, kClear, 0xFF102030, 0.2f, 0);
         // Only colour is replaced. The 0.2 depth from the first clear remains, so the quad at 0.5
         // fails and the second colour shows.
         d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF445566, 1.0f, 0);
         Quad(0, 0, 30, 12, 0xFF405060, 0.5f);
       }},
      {"spared clear, then depth tested against the quad's",
       [=] {
         // Rows at depth 0 before the clear; the quad puts them back there
         // without writing, and a later quad behind them must fail.
         FullQuad(0xFF000000, 0.0f);
         d->Clear(0, nullptr, kClear, 0xFF102030, 1.0f, 0);
         // Spares the clear and leaves every row at depth 0, the same value the first quad already
         // wrote.
         FullQuad(0xFF405060, 0.0f);
         // 0.5 against depth 0 must fail everywhere.
         Quad(5, 5, 40, 15, 0xFFFFFFFF, 0.5f);
         // Depth 0 against 0 passes under LESSEQUAL, so this green quad shows.
         Quad(10, 0, 60, 10, 0xFF00FF00, 0.0f);
       }},
      {"clear, present, clear, draw",
       [=] {
         d->Clear(0, nullptr, kClear, 0xFF102030, 1.0f, 0);
         FullQuad(0xFF405060, 0.0f);
         // Present between two clears. The second clear must not be mixed up with the first.
         d->Present(nullptr, nullptr, nullptr, nullptr);
         d->Clear(0, nullptr, kClear, 0xFF203040, 1.0f, 0);
         Quad(0, 0, 30, 12, 0xFF405060, 0.5f);
       }},
      {"nothing drawn after the clear", [=] { d->Clear(0, nullptr, kClear, 0xFF102030, 0.7f, 0); }},
      // Alpha-tested spans over rows at one depth (the label's sprite).
      {"alpha-tested additive quad, depth unchanged",
       [=] { AlphaTested(D3DBLEND_ONE, D3DBLEND_ONE, D3DCMP_GREATER, 0, 0.0f, 0.0f); }},
      {"alpha-tested additive quad, LESSEQUAL 0x80",
       [=] { AlphaTested(D3DBLEND_ONE, D3DBLEND_ONE, D3DCMP_LESSEQUAL, 0x80, 0.0f, 0.0f); }},
      {"alpha-tested additive quad writing depth",
       [=] { AlphaTested(D3DBLEND_ONE, D3DBLEND_ONE, D3DCMP_GREATER, 0x10, 1.0f, 0.5f); }},
      {"alpha-tested additive quad behind",
       [=] { AlphaTested(D3DBLEND_ONE, D3DBLEND_ONE, D3DCMP_GREATER, 0, 0.25f, 0.5f); }},
      {"alpha-tested blended quad",
       [=] {
         // NOTEQUAL 0xFF with SRCALPHA/INVSRCALPHA blending. Every passing pixel reads the cleared
         // destination.
         AlphaTested(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DCMP_NOTEQUAL, 0xFF, 0.0f, 0.0f);
       }},
      {"alpha-tested stored quad",
       [=] { AlphaTested(D3DBLEND_ONE, D3DBLEND_ZERO, D3DCMP_GREATEREQUAL, 0x30, 0.0f, 0.0f); }},
  };
}

// The fast run may spare or skip the clear, while the general run always writes it first. Any
// mismatch names the case.
TEST(HeldClear, SparedOrWrittenTheFramesMatchTheClearWrittenFirst) {
  for (const Case& c : Cases()) {
    const Frame fast = RunCase(c, true);
    const Frame general = RunCase(c, false);
    EXPECT_EQ(fast.color, general.color) << c.name;
    EXPECT_EQ(fast.depth, general.depth) << c.name;
  }
}

// A clear still held at Present must appear in the presented frame. Every pixel is compared with
// the clear colour.
TEST(HeldClear, ClearedFrameIsWhatPresentShows) {
  Reset();
  FillNoise(3);
  Device()->Clear(0, nullptr, kClear, 0xFF123456, 0.5f, 0);
  ASSERT_EQ(Device()->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  StandinFrame f;
  ASSERT_TRUE(StandinLastFrame(&f));
  for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i) ASSERT_EQ(f.pixels[i], 0xFF123456u) << i;
}

// The clear is spared because the opaque quad covers all.
TEST(HeldClear, SparedClearLeavesTheQuadsDepth) {
  Reset();
  FillNoise(5);
  Device()->Clear(0, nullptr, kClear, 0xFF102030, 1.0f, 0);
  FullQuad(0xFF405060, 0.5f);
  // The quad colour shows where the clear never did.
  EXPECT_EQ(Pixel(3, 4), 0xFF405060u);
  const standin::RenderTargets& t = Internal().targets();
  // 0.5 in the 24-bit depth buffer: 0.5 × 16777215 = 8388607.5, which rounds to 8388608 =
  // 0x800000. Every pixel must hold the quad's depth, not the cleared 1.0.
  for (size_t i = 0; i < t.pixels(); ++i) ASSERT_EQ(t.depth()[i], 0x800000u);
}

}  // namespace
