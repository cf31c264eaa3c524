// The specialised span loops give the same bytes as the general per-pixel
// path. Each case starts from the same noisy colour and depth buffers, is
// drawn once each way, and both buffers must match exactly.
#include <gtest/gtest.h>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "d3d9/device.h"
#include "d3d9/raster.h"
#include "harness/raster_device.h"
#include "support/environment.h"
#include "support/hex.h"

using namespace rastertest;
using testsupport::Hex;

namespace {

// Odd sizes, so spans end in every remainder of the four-pixel loops.
constexpr UINT kWidth = 257;
// 131 rows is odd as well, so row counts also end unevenly.
constexpr UINT kHeight = 131;

const testing::Environment* const kDevice =
    testsupport::AddEnvironment([] { ASSERT_TRUE(RasterDevice::Start(kWidth, kHeight)); });

standin::Device& Internal() { return *static_cast<standin::Device*>(Device()); }

// A pure function of index and salt. Every Render call therefore starts from byte-identical
// buffers, and Compare can take its noise snapshot just once. The multiply and shift-XOR rounds
// spread both inputs over all 32 bits.
uint32_t Noise(uint32_t i, uint32_t salt) {
  uint32_t h = i * 2654435761u ^ salt * 40503u;
  h ^= h >> 15;
  h *= 2246822519u;
  h ^= h >> 13;
  return h;
}

// Any held clear is applied before the noise is written. Salt 1 is used for colour and salt 2 for
// depth, which is masked to 24 bits. NoteDepthWritten follows the direct writes.
void FillNoise() {
  standin::Device& d = Internal();
  standin::RenderTargets& t = d.targets();
  t.ApplyHeldClear();
  for (size_t i = 0; i < t.pixels(); ++i) {
    t.color()[i] = Noise(static_cast<uint32_t>(i), 1);
    t.depth()[i] = Noise(static_cast<uint32_t>(i), 2) & 0xFFFFFF;
  }
  t.NoteDepthWritten(0, 0, 0);
}

// Copies of the buffers as they are (a held clear not applied).
std::vector<DWORD> ColorBuffer() {
  const standin::RenderTargets& t = Internal().targets();
  return std::vector<DWORD>(t.color(), t.color() + t.pixels());
}
std::vector<DWORD> DepthBuffer() {
  const standin::RenderTargets& t = Internal().targets();
  return std::vector<DWORD>(t.depth(), t.depth() + t.pixels());
}

// Takes the low 16 bits of the noise over 65535, giving a value in [0, 1]: 0 maps to 0.0 and
// 0xFFFF to 1.0.
float Unit(uint32_t i, uint32_t salt) {
  return static_cast<float>(Noise(i, salt) & 0xFFFF) / 65535.0f;
}

// What the cases draw from.
struct Resources {
  IDirect3DTexture9* picture = nullptr;  // A8R8G8B8 300 x 170, one level
  // X8R8G8B8 300 x 170, one level, with different noise from picture.
  IDirect3DTexture9* pictureX8 = nullptr;
  IDirect3DTexture9* mipmapped = nullptr;  // A8R8G8B8 64 x 64, full chain
  IDirect3DTexture9* atlas = nullptr;      // L8 128 x 128
  IDirect3DTexture9* alphaMap = nullptr;   // A8 37 x 23
  // 256 x 128. Alpha equals the column, so all 256 alphas appear in each row.
  IDirect3DTexture9* allPairs = nullptr;   // every alpha against many colours
  IDirect3DTexture9* column = nullptr;     // 1 x 16
  IDirect3DTexture9* row = nullptr;        // 16 x 1
  // Pixel shaders built from ColorProgram, TextureProgram and TexturePlusConstantProgram.
  IDirect3DPixelShader9* color = nullptr;
  IDirect3DPixelShader9* texture = nullptr;
  IDirect3DPixelShader9* interpreted = nullptr;
};

// A function-local static, so the resources are made once and shared by every case and test.
Resources& R() {
  static Resources r;
  return r;
}

// Every test calls this. The early return on picture makes later calls create nothing.
void MakeResources() {
  Resources& r = R();
  if (r.picture) return;
  r.picture = MakeTexture(D3DFMT_A8R8G8B8, 300, 170, 1,
                          [](UINT, UINT x, UINT y) { return Noise(y * 300 + x, 3); });
  r.pictureX8 = MakeTexture(D3DFMT_X8R8G8B8, 300, 170, 1,
                            [](UINT, UINT x, UINT y) { return Noise(y * 300 + x, 4); });
  // A level count of 0 asks for the full chain. The level goes into the noise index, so each level
  // has different texels.
  r.mipmapped = MakeTexture(D3DFMT_A8R8G8B8, 64, 64, 0, [](UINT level, UINT x, UINT y) {
    return Noise(level * 10000 + y * 64 + x, 5);
  });
  r.atlas = MakeTexture(D3DFMT_L8, 128, 128, 1, [](UINT, UINT x, UINT y) {
    // Glyph-like: mostly empty, with solid and soft strokes.
    const uint32_t n = Noise(y * 128 + x, 6);
    // About a quarter of texels (low two bits zero) are empty. Of the rest, those with bit 2 set
    // are solid 255, and the others take bits 8 to 15 as a soft value.
    return (n & 3) == 0 ? 0u : (n & 4 ? 255u : (n >> 8) & 0xFF);
  });
  r.alphaMap =
      MakeTexture(D3DFMT_A8, 37, 23, 1, [](UINT, UINT x, UINT y) { return Noise(y * 37 + x, 7); });
  r.allPairs = MakeTexture(D3DFMT_A8R8G8B8, 256, 128, 1, [](UINT, UINT x, UINT y) {
    // Alpha is x (0 to 255), red is 2y (0 to 254) and green 255 - 2y. Blue is (x XOR y) & 0xFF.
    return (x << 24) | ((2 * y) << 16) | ((255 - 2 * y) << 8) | ((x ^ y) & 0xFF);
  });
  r.column = MakeTexture(D3DFMT_A8R8G8B8, 1, 16, 1, [](UINT, UINT, UINT y) { return Noise(y, 8); });
  r.row = MakeTexture(D3DFMT_A8R8G8B8, 16, 1, 1, [](UINT, UINT x, UINT) { return Noise(x, 9); });
  r.color = MakeShader(ColorProgram());
  r.texture = MakeShader(TextureProgram());
  r.interpreted = MakeShader(TexturePlusConstantProgram());
}

IDirect3DDevice9* D() { return Device(); }

// Sets factors and operation together, so a case never inherits a blend operation from an earlier
// call in the same draw.
void Blend(DWORD src, DWORD dst, DWORD op = D3DBLENDOP_ADD) {
  D()->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  D()->SetRenderState(D3DRS_SRCBLEND, src);
  D()->SetRenderState(D3DRS_DESTBLEND, dst);
  D()->SetRenderState(D3DRS_BLENDOP, op);
}

// Bilinear within a level, with point selection between mip levels. The same addressing applies to
// U and V.
void Linear(DWORD address = D3DTADDRESS_WRAP) {
  for (DWORD s : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER})
    D()->SetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(s), D3DTEXF_LINEAR);
  D()->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
  D()->SetSamplerState(0, D3DSAMP_ADDRESSU, address);
  D()->SetSamplerState(0, D3DSAMP_ADDRESSV, address);
}

// The shader's colour comes from constant 0.
void UseColorShader(float r, float g, float b, float a) {
  D()->SetPixelShader(R().color);
  SetConstant(0, r, g, b, a);
}

// Constant 0 tints the sampled texture. The defaults of 1 leave it untouched.
void UseTextureShader(IDirect3DTexture9* t, float r = 1, float g = 1, float b = 1, float a = 1) {
  D()->SetTexture(0, t);
  D()->SetPixelShader(R().texture);
  SetConstant(0, r, g, b, a);
}

// Covers the whole target. Passing u1 < u0 or v1 < v0 mirrors the picture.
void Screen(float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1) {
  Fan(Rect(0, 0, kWidth, kHeight, 0xFFFFFFFF, u0, v0, u1, v1));
}

// Glyph-like rectangles: whole-pixel positions, one texel per pixel, some
// hanging off the edges of the target.
void Glyphs() {
  // Each rectangle's origin is in [-20, width + 19] by [-20, height + 19], with width 3 to 42 and
  // height 3 to 52. Texture coordinates are in 128ths, one texel per pixel on the 128-wide atlas.
  // For example, s = 0 and w = 3 give u from 0 to 3/128.
  for (int i = 0; i < 40; ++i) {
    const int x = static_cast<int>(Noise(i, 10) % (kWidth + 40)) - 20;
    const int y = static_cast<int>(Noise(i, 11) % (kHeight + 40)) - 20;
    const int w = 3 + static_cast<int>(Noise(i, 12) % 40),
              h = 3 + static_cast<int>(Noise(i, 13) % 50);
    const int s = static_cast<int>(Noise(i, 14) % 80), t = static_cast<int>(Noise(i, 15) % 70);
    Fan(Rect(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + w),
             static_cast<float>(y + h), 0xFFFFFFFF, s / 128.0f, t / 128.0f, (s + w) / 128.0f,
             (t + h) / 128.0f));
  }
}

struct Case {
  const char* name;
  std::function<void()> draw;
  // Compare counts pixels whose colour differs from the noise. It expects zero when this is set
  // and more than zero otherwise.
  bool leavesFrame;  // the case is meant to change nothing (a clear fade, ZERO/ONE)
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  // Cases default to changing the frame.
  auto add = [&](const char* name, std::function<void()> draw, bool leavesFrame = false) {
    cases.push_back({name, draw, leavesFrame});
  };

  // Fades and flat colours.
  for (float alpha : {0.0f, 1.0f / 4000.0f, 0.25f, 0.5f, 0.999f, 1.0f}) {
    // Below half of 1/255, the overlay's alpha rounds to 0.
    add(
        "black fade",
        [alpha] {
          // The threshold is 0.5/255, about 0.00196. Only 0 and 1/4000 (0.00025) are expected to
          // leave the frame unchanged.
          Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
          UseColorShader(0, 0, 0, alpha);
          Screen();
        },
        alpha < 0.5f / 255.0f);
  }
  add("coloured fade", [] {
    Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    UseColorShader(0.3f, 0.6f, 0.9f, 0.45f);
    Screen();
  });
  add("every alpha over the noise", [] {
    Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    // 256 rectangles of 15 x 7 in a 16 x 16 grid of 16 x 8 cells. i = 17 lands at (16, 8), and the
    // grid ends at x 255, y 127.
    for (int i = 0; i < 256; ++i) {
      UseColorShader(i / 255.0f, 1.0f - i / 255.0f, 0.5f, i / 255.0f);
      const float x = static_cast<float>((i % 16) * 16), y = static_cast<float>((i / 16) * 8);
      Fan(Rect(x, y, x + 15, y + 7));
    }
  });
  add("opaque colour", [] {
    UseColorShader(0.1f, 0.2f, 0.3f, 0.4f);
    Screen();
  });
  const DWORD factorPairs[][2] = {
      {D3DBLEND_ONE, D3DBLEND_ONE},
      {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO},
      {D3DBLEND_BLENDFACTOR, D3DBLEND_INVBLENDFACTOR},
      {D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR},
      {D3DBLEND_ONE, D3DBLEND_SRCALPHA},
      {D3DBLEND_SRCALPHASAT, D3DBLEND_INVDESTALPHA},
      {D3DBLEND_ZERO, D3DBLEND_ONE},
  };
  for (const auto& f : factorPairs) {
    const DWORD src = f[0], dst = f[1];
    // Only ZERO/ONE leaves the destination as it was, so only that pair is expected to change
    // nothing.
    const bool keeps = src == D3DBLEND_ZERO && dst == D3DBLEND_ONE;
    add(
        "constant colour blended",
        [src, dst] {
          // Read by the BLENDFACTOR/INVBLENDFACTOR pair. It is set for every pair so the state is
          // the same in each.
          D()->SetRenderState(D3DRS_BLENDFACTOR, 0x4080C0FF);
          Blend(src, dst);
          UseColorShader(0.7f, 0.2f, 0.9f, 0.6f);
          Screen();
        },
        keeps);
    add(
        "texture blended",
        [src, dst] {
          D()->SetRenderState(D3DRS_BLENDFACTOR, 0x4080C0FF);
          Blend(src, dst);
          Linear();
          UseTextureShader(R().picture);
          Screen(0.1f, 0.2f, 0.7f, 0.9f);
        },
        keeps);
  }
  // SUBTRACT on the left square, then MIN from x = 90. The two overlap over x 90 to 100.
  add("subtract and min", [] {
    Blend(D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_SUBTRACT);
    UseColorShader(0.5f, 0.5f, 0.5f, 0.5f);
    Fan(Rect(0, 0, 100, 100));
    Blend(D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MIN);
    UseTextureShader(R().picture);
    Fan(Rect(90, 0, 257, 131, 0xFFFFFFFF, 0, 0, 1, 1));
  });
  add("constant colour behind some of the depth", [] {
    // LESS against the noisy depth, so the quad at 0.5 passes on some pixels and not others.
    D()->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    UseColorShader(0.9f, 0.1f, 0.4f, 1.0f);
    Fan(Rect(0, 0, kWidth, kHeight, 0xFFFFFFFF, 0, 0, 1, 1, 0.5f));
  });
  add("depth rows known and forgotten", [] {
    // Clears and whole-row quads leave rows at one depth; partial clears,
    // sloping depth and the alpha test make them mixed again. Each later
    // quad meets rows of both kinds.
    IDirect3DDevice9* d = D();
    // Every row at 0.5 to begin with.
    d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.5f, 0);
    UseColorShader(0.9f, 0.1f, 0.4f, 1.0f);
    // Rows 10 to 39 pass at 0.25 and are left at one depth.
    Fan(Rect(0, 10, kWidth, 40, 0xFFFFFFFF, 0, 0, 1, 1, 0.25f));
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    UseColorShader(0.1f, 0.9f, 0.4f, 1.0f);
    // Under LESS, 0.3 fails in rows 10 to 39 (at 0.25) and passes elsewhere (0.5), so rows end up
    // of both kinds.
    Fan(Rect(20, 0, 200, 60, 0xFFFFFFFF, 0, 0, 1, 1, 0.3f));
    const D3DRECT part = {50, 30, 90, 80};
    // A partial clear to 0.1 breaks rows 30 to 79 into mixed depths again.
    d->Clear(1, &part, D3DCLEAR_ZBUFFER, 0, 0.1f, 0);
    Fan(Rect(0, 20, kWidth, 90, 0xFFFFFFFF, 0, 0, 1, 1, 0.2f));
    // Depth slopes from 0 at the left to 1 at the right over rows 85 to 99.
    Fan({V(0, 85, 0xFF00FFFF, 0, 0, 0.0f), V(257, 85, 0xFF00FFFF, 0, 0, 1.0f),
         V(257, 100, 0xFF00FFFF, 0, 0, 1.0f), V(0, 100, 0xFF00FFFF, 0, 0, 0.0f)});
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
    // GREATER with the alpha test on the textured fixed-function quad. Pixels that fail the alpha
    // test keep their old depth, so rows stay mixed.
    d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    D()->SetPixelShader(nullptr);
    D()->SetTexture(0, R().picture);
    D()->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    Fan(Rect(0, 0, kWidth, kHeight, 0xFFFFFFFF, 0, 0, 1, 1, 0.4f));
    D()->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    // Back to LESSEQUAL for a last quad meeting rows of both kinds.
    D()->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    UseColorShader(0.5f, 0.5f, 0.5f, 1.0f);
    Fan(Rect(0, 0, kWidth, kHeight, 0xFFFFFFFF, 0, 0, 1, 1, 0.4f));
  });
  add("partial colour write mask", [] {
    // Only green and alpha are written, so red and blue keep the noise. The two draws overlap in
    // columns 127 to 129.
    D()->SetRenderState(D3DRS_COLORWRITEENABLE,
                        D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_ALPHA);
    UseColorShader(0.9f, 0.1f, 0.4f, 1.0f);
    Fan(Rect(0, 0, 130, 131));
    Linear();
    UseTextureShader(R().picture);
    Fan(Rect(127, 0, 257, 131));
  });

  // Pictures: the verse wallpaper and its relatives.
  for (DWORD address :
       {D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_MIRRORONCE}) {
    // u0 is nudged by a tiny fraction and u1 stretched by 0.021, so the per-pixel texel step is
    // not a simple ratio.
    add("wallpaper window", [address] {
      Linear(address);
      UseTextureShader(R().picture);
      Screen(0.25f + 1.0f / 300000.0f, 0.25f, 0.75f + 0.021f, 0.75f);
    });
    add("window across the texture's edges", [address] {
      Linear(address);
      UseTextureShader(R().picture, 0.8f, 0.6f, 1.0f, 0.5f);
      // The window runs past both edges in u and is flipped in v, so all four addressing modes
      // give different pictures.
      Screen(-0.3f, 0.8f, 1.4f, -0.2f);
    });
  }
  add("X8 picture tinted", [] {
    Linear();
    UseTextureShader(R().pictureX8, 0.5f, 1.0f, 0.25f, 1.0f);
    Screen(0.1f, 0.1f, 0.6f, 0.6f);
  });
  add("picture minified without mips", [] {
    Linear(D3DTADDRESS_CLAMP);
    UseTextureShader(R().picture);
    // About 177 x 88 pixels from 300 x 170 texels. The picture is minified with only one level to
    // draw from.
    Fan(Rect(3.5f, 2.25f, 180.7f, 90.1f));
  });
  add("mip levels chosen per triangle", [] {
    Linear(D3DTADDRESS_WRAP);
    UseTextureShader(R().mipmapped);
    for (int i = 0; i < 6; ++i) {
      // Sizes 71.3, 36.3, 18.8 and so on, over a 64-texel texture, so each quad falls to a
      // different mip level.
      const float size = 70.0f / static_cast<float>(1 << i) + 1.3f;
      Fan(Rect(40.0f * i, 10, 40.0f * i + size, 10 + size));
    }
  });
  add("linear mip filter", [] {
    Linear(D3DTADDRESS_WRAP);
    D()->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    UseTextureShader(R().mipmapped);
    // 45.3 pixels from 64 texels lies between levels, so the linear mip filter blends two of them.
    Fan(Rect(0, 0, 45.3f, 45.3f));
  });
  add("point sampled picture", [] {
    UseTextureShader(R().picture);
    // No Linear call, so filtering stays as Reset leaves it. The v range is flipped.
    Screen(0.05f, 0.9f, 0.95f, 0.1f);
  });
  add("turned half a turn", [] {
    Linear(D3DTADDRESS_CLAMP);
    UseTextureShader(R().picture);
    // Right below left and bottom above top, so the rectangle is mirrored both ways.
    Fan(Rect(250.5f, 120.25f, 10.0f, 3.0f, 0xFFFFFFFF, 0.1f, 0.1f, 0.9f, 0.9f));
  });
  add("one-texel-wide and one-texel-high textures", [] {
    Linear(D3DTADDRESS_WRAP);
    UseTextureShader(R().column);
    // Coordinates -0.5 to 1.5 wrap the single-texel direction of each texture twice.
    Fan(Rect(0, 0, 128, 131, 0xFFFFFFFF, -0.5f, -0.5f, 1.5f, 1.5f));
    UseTextureShader(R().row);
    Fan(Rect(128, 0, 257, 131, 0xFFFFFFFF, -0.5f, -0.5f, 1.5f, 1.5f));
  });
  add("rotated picture (general path both ways)", [] {
    Linear();
    UseTextureShader(R().picture);
    // Edges not aligned with the axes, so neither path can use the span loops.
    Fan({V(30, 5, 0xFFFFFFFF, 0, 0), V(240, 40, 0xFFFFFFFF, 1, 0), V(200, 125, 0xFFFFFFFF, 1, 1),
         V(10, 100, 0xFFFFFFFF, 0, 1)});
  });

  // Text.
  add("glyphs added", [] {
    Linear();
    Blend(D3DBLEND_ONE, D3DBLEND_ONE);
    // ONE/ONE blending adds the luminance glyphs onto the noise.
    UseTextureShader(R().atlas);
    Glyphs();
  });
  add("glyphs in a colour", [] {
    Linear();
    Blend(D3DBLEND_ONE, D3DBLEND_ONE);
    UseTextureShader(R().atlas, 1.0f, 0.75f, 0.1f, 1.0f);
    Glyphs();
  });
  add("glyphs without blending", [] {
    Linear();
    UseTextureShader(R().atlas);
    Glyphs();
  });
  add("alpha map over the noise", [] {
    Linear(D3DTADDRESS_CLAMP);
    Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    UseTextureShader(R().alphaMap, 1.0f, 0.5f, 0.2f, 1.0f);
    Screen();
  });
  add("every source alpha against many colours", [] {
    Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    D()->SetTexture(0, R().allPairs);
    // The colour comes straight from the texture, and the alpha stage stays as Reset leaves it.
    D()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    Fan(Rect(0, 0, 256, 128));
  });

  // Fixed function, as the sprite and the loading screen draw.
  add("sprite-like label with alpha test", [] {
    Blend(D3DBLEND_ONE, D3DBLEND_ONE);
    D()->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    // Alpha is texture alpha times the vertex's 0xC0. Texels whose product is 0x40 or below are
    // discarded.
    D()->SetRenderState(D3DRS_ALPHAREF, 0x40);
    D()->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    D()->SetTexture(0, R().picture);
    D()->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    Fan(Rect(20, 10, 220, 120, 0xC0FF8040));
  });
  add("sprite-like label alpha blended", [] {
    Linear(D3DTADDRESS_CLAMP);
    Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    D()->SetTexture(0, R().picture);
    D()->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    Fan(Rect(20.5f, 10.5f, 220.5f, 120.5f, 0xFFFFFFFF, 0.2f, 0.2f, 0.8f, 0.8f));
  });
  // Every texture-stage operation the rasteriser draws, on a textured
  // stage over a constant vertex colour (the textured loops take the
  // operations that work channel by channel) and over Gouraud colours (the
  // general path both ways), with every kind of argument in play.
  struct StageOp {
    DWORD op;
    const char* name;
  };
  static const StageOp kStageOps[] = {
      {D3DTOP_SELECTARG1, "stage op SELECTARG1"},
      {D3DTOP_SELECTARG2, "stage op SELECTARG2"},
      {D3DTOP_MODULATE, "stage op MODULATE"},
      {D3DTOP_MODULATE2X, "stage op MODULATE2X"},
      {D3DTOP_MODULATE4X, "stage op MODULATE4X"},
      {D3DTOP_ADD, "stage op ADD"},
      {D3DTOP_ADDSIGNED, "stage op ADDSIGNED"},
      {D3DTOP_ADDSIGNED2X, "stage op ADDSIGNED2X"},
      {D3DTOP_SUBTRACT, "stage op SUBTRACT"},
      {D3DTOP_ADDSMOOTH, "stage op ADDSMOOTH"},
      {D3DTOP_BLENDDIFFUSEALPHA, "stage op BLENDDIFFUSEALPHA"},
      {D3DTOP_BLENDTEXTUREALPHA, "stage op BLENDTEXTUREALPHA"},
      {D3DTOP_BLENDFACTORALPHA, "stage op BLENDFACTORALPHA"},
      {D3DTOP_BLENDTEXTUREALPHAPM, "stage op BLENDTEXTUREALPHAPM"},
      {D3DTOP_BLENDCURRENTALPHA, "stage op BLENDCURRENTALPHA"},
      {D3DTOP_MODULATEALPHA_ADDCOLOR, "stage op MODULATEALPHA_ADDCOLOR"},
      {D3DTOP_MODULATECOLOR_ADDALPHA, "stage op MODULATECOLOR_ADDALPHA"},
      {D3DTOP_MODULATEINVALPHA_ADDCOLOR, "stage op MODULATEINVALPHA_ADDCOLOR"},
      {D3DTOP_MODULATEINVCOLOR_ADDALPHA, "stage op MODULATEINVCOLOR_ADDALPHA"},
      {D3DTOP_DOTPRODUCT3, "stage op DOTPRODUCT3"},
      {D3DTOP_MULTIPLYADD, "stage op MULTIPLYADD"},
      {D3DTOP_LERP, "stage op LERP"},
  };
  for (const StageOp& s : kStageOps) {
    const DWORD op = s.op;
    // The colour-plus-alpha operations are colour operations only.
    const DWORD alphaOp =
        op >= D3DTOP_MODULATEALPHA_ADDCOLOR && op <= D3DTOP_MODULATEINVCOLOR_ADDALPHA
            ? static_cast<DWORD>(D3DTOP_MODULATE)
            : op;
    for (bool gouraud : {false, true}) {
      add(s.name, [op, alphaOp, gouraud] {
        Linear(D3DTADDRESS_CLAMP);
        Blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
        IDirect3DDevice9* d = D();
        d->SetTexture(0, R().picture);
        // Read as colour argument 0 (TFACTOR), while the stage constant is alpha argument 0.
        // Three-argument operations such as LERP and MULTIPLYADD therefore see both.
        d->SetRenderState(D3DRS_TEXTUREFACTOR, 0x60A0C040);
        d->SetTextureStageState(0, D3DTSS_CONSTANT, 0x3070B0F0);
        d->SetTextureStageState(0, D3DTSS_COLOROP, op);
        d->SetTextureStageState(0, D3DTSS_COLORARG0, D3DTA_TFACTOR);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        // The complemented diffuse is used as the second colour argument.
        d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE | D3DTA_COMPLEMENT);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, alphaOp);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG0, D3DTA_CONSTANT);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        // Vertex colours differ per corner here, which sends both runs through the general path.
        // The flat rectangle instead keeps one colour for the specialised loops.
        if (gouraud)
          Fan({V(3.5f, 2.25f, 0xFF2080F0, 0.1f, 0.2f), V(250.7f, 2.25f, 0x80F08020, 0.8f, 0.2f),
               V(250.7f, 120.1f, 0x10408060, 0.8f, 0.9f), V(3.5f, 120.1f, 0xC0C0C0C0, 0.1f, 0.9f)});
        else
          Fan(Rect(3.5f, 2.25f, 250.7f, 120.1f, 0xC08040A0, 0.1f, 0.2f, 0.8f, 0.9f));
      });
    }
  }
  add("two stages through TEMP, with the specular colour and replicated alpha", [] {
    Linear(D3DTADDRESS_CLAMP);
    IDirect3DDevice9* d = D();
    d->SetTexture(0, R().picture);
    d->SetTexture(1, R().alphaMap);
    d->SetRenderState(D3DRS_TEXTUREFACTOR, 0x60A0C040);
    // Stage 0 writes its LERP result to TEMP, not CURRENT. Stage 1 then reads TEMP as argument 0
    // and for alpha.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_LERP);
    d->SetTextureStageState(0, D3DTSS_COLORARG0, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_SPECULAR);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_TEMP);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD);
    d->SetTextureStageState(1, D3DTSS_COLORARG0, D3DTA_TEMP);
    d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE);
    d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_BLENDCURRENTALPHA);
    d->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_TEMP);
    Screen(0.1f, 0.1f, 0.9f, 0.9f);
    // Unbinds stage 1 so its texture does not stay bound after the case.
    d->SetTexture(1, nullptr);
  });
  add("loading-screen rectangles", [] {
    Fan(Rect(10, 60, 247, 75, 0xFFFFFFFF));
    // Stored without blending, so the inner bar writes transparent black over the white one.
    Fan(Rect(12, 62, 150, 73, 0x00000000));
  });
  add("Gouraud colours", [] {
    Fan({V(0, 0, 0xFF0000FF), V(257, 0, 0x8000FF00), V(257, 131, 0x40FF0000),
         V(0, 131, 0x00FFFFFF)});
  });

  // Depth and the rest.
  add("depth sloping across the picture", [] {
    Linear();
    D()->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    UseTextureShader(R().picture);
    // Depth differs at every corner, so LESS against the noise passes in irregular patches.
    Fan({V(0, 0, 0xFFFFFFFF, 0, 0, 0.0f), V(257, 0, 0xFFFFFFFF, 1, 0, 1.0f),
         V(257, 131, 0xFFFFFFFF, 1, 1, 0.3f), V(0, 131, 0xFFFFFFFF, 0, 1, 0.7f)});
  });
  add("interpreted shader", [] {
    Linear();
    D()->SetTexture(0, R().picture);
    D()->SetPixelShader(R().interpreted);
    // The negative green component checks that both paths clamp alike.
    SetConstant(0, 0.1f, -0.2f, 0.3f, 0.0f);
    Screen(0.2f, 0.3f, 0.6f, 0.7f);
  });
  add("random triangles", [] {
    Linear();
    UseTextureShader(R().picture, 1.0f, 0.9f, 0.8f, 1.0f);
    D()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    std::vector<Vertex> v;
    // 60 random vertices make 20 triangles, reaching outside the target (x -20 to 280, y -20 to
    // 150). With culling off, both windings draw.
    for (uint32_t i = 0; i < 60; ++i)
      v.push_back(
          V(Unit(i, 20) * 300 - 20, Unit(i, 21) * 170 - 20, 0xFFFFFFFF, Unit(i, 22), Unit(i, 23)));
    Draw(D3DPT_TRIANGLELIST, 20, v);
  });
  return cases;
}

struct Buffers {
  std::vector<DWORD> color;
  std::vector<uint32_t> depth;
};

enum class Path { kGeneral, kSse2, kAvx2 };

// The path switches are set before Reset and the noise, and restored to both-on after the draw.
// Later cases and tests therefore start from the default.
Buffers Render(const Case& c, Path path) {
  standin::SetRasterFastPaths(Device(), path != Path::kGeneral);
  standin::SetRasterAvx2(Device(), path == Path::kAvx2);
  Reset();
  FillNoise();
  c.draw();
  standin::SetRasterFastPaths(Device(), true);
  standin::SetRasterAvx2(Device(), true);
  return Buffers{ColorBuffer(), DepthBuffer()};
}

// The noise is captured once and reused for every case, since FillNoise writes the same bytes each
// time.
void Compare(Path path, const char* pathName) {
  MakeResources();
  Reset();
  FillNoise();
  const std::vector<DWORD> noise = ColorBuffer();
  for (const Case& c : Cases()) {
    SCOPED_TRACE(pathName);
    const Buffers fast = Render(c, path);
    const Buffers general = Render(c, Path::kGeneral);
    size_t changed = 0;
    // Counts pixels the specialised run changed from the noise, to tell whether the case drew
    // anything.
    for (size_t i = 0; i < noise.size(); ++i) changed += fast.color[i] != noise[i];
    if (c.leavesFrame)
      EXPECT_EQ(changed, 0u) << c.name << ": the case was meant to leave the frame alone";
    else
      EXPECT_GT(changed, 0u) << c.name << ": the case draws nothing";
    size_t colorDiffs = 0, depthDiffs = 0, first = SIZE_MAX;
    for (size_t i = 0; i < fast.color.size(); ++i) {
      const bool differs = fast.color[i] != general.color[i] || fast.depth[i] != general.depth[i];
      colorDiffs += fast.color[i] != general.color[i];
      depthDiffs += fast.depth[i] != general.depth[i];
      if (differs && first == SIZE_MAX) first = i;
    }
    if (first != SIZE_MAX) {
      // The first differing index becomes (x, y) by % and / kWidth. Index 300 is reported as (43,
      // 1).
      ADD_FAILURE() << c.name << ": " << colorDiffs << " colours and " << depthDiffs
                    << " depths differ; first at (" << first % kWidth << ", " << first / kWidth
                    << "): specialised " << Hex(fast.color[first]) << "/" << Hex(fast.depth[first])
                    << ", general " << Hex(general.color[first]) << "/"
                    << Hex(general.depth[first]);
    }
  }
}

TEST(SpecialisedLoops, Sse2GivesTheSameBytesAsTheGeneralPath) { Compare(Path::kSse2, "SSE2"); }

TEST(SpecialisedLoops, Avx2GivesTheSameBytesAsTheGeneralPath) {
  // Without AVX2 the AVX2 run would be the same as the SSE2 one, so the test is skipped.
  if (!standin::RasterHasAvx2()) GTEST_SKIP() << "the processor has no AVX2";
  Compare(Path::kAvx2, "AVX2");
}

#if defined(__x86_64__)
// XGETBV with ECX = 1 reads which parts of the vector state are in use: bit
// 2 the upper halves of YMM0-15, bit 6 the upper halves of ZMM0-15.
bool CanReadStateInUse() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  // Returns false when CPUID leaf 0xD is unavailable. Bit 2 of EAX says whether XGETBV accepts ECX
  // = 1.
  return __get_cpuid_count(0xD, 1, &a, &b, &c, &d) && (a & 4u);
}

// Mask 0x44 takes bits 2 and 6 together. Either set means some upper half is in use.
__attribute__((target("xsave"))) bool UpperHalvesInUse() { return (_xgetbv(1) & 0x44u) != 0; }

// VZEROUPPER marks the upper halves of every YMM register as clear.
__attribute__((target("avx"))) void ClearUpperHalves() { _mm256_zeroupper(); }

// An AVX2 loop must clear the upper halves before it hands back (or hands
// its tail to an SSE2 loop): left in use, every legacy SSE instruction after
// it in the thread (the SSE2 span loops, the film's colour conversion) runs
// several times slower on processors that merge them.
TEST(SpecialisedLoops, Avx2LoopsLeaveTheUpperHalvesClear) {
  if (!standin::RasterHasAvx2()) GTEST_SKIP() << "the processor has no AVX2";
  if (!CanReadStateInUse()) GTEST_SKIP() << "the processor cannot say which vector state is in use";
  MakeResources();
  for (const Case& c : Cases()) {
    Reset();
    FillNoise();
    // Cleared before each draw, so a set bit afterwards can only come from that case's draw. The
    // draw runs with the paths Render left on, AVX2 included.
    ClearUpperHalves();
    c.draw();
    EXPECT_FALSE(UpperHalvesInUse()) << c.name;
  }
}
#endif

}  // namespace
