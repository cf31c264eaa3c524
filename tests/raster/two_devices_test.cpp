// Two devices in one process: each draws into its own targets with its own
// working memory, so that frames drawn by the two alternately (one draw on
// one device, the next on the other) or on two threads at once are exactly
// the frames each device draws alone. The devices differ in size, textures
// and constants, so that anything one leaves behind for the next draw shows
// in the other's pixels. Everything goes through the device it names: no
// test call reads "the current device".
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "d3d9/raster.h"
#include "support/com_ref.h"
#include "harness/headless_device.h"
#include "harness/raster_device.h"

using namespace rastertest;
using testcom::Ref;

namespace {

// Everything one device draws with. Each field is made on, and only used with, that scene's
// device.
struct Scene {
  UINT width = 0, height = 0;
  int variant = 0;
  Ref<IDirect3DDevice9> device;
  Ref<IDirect3DTexture9> picture;  // A8R8G8B8, bilinear over the screen
  Ref<IDirect3DTexture9> atlas;    // L8, glyphs added ONE/ONE
  Ref<IDirect3DTexture9> sprite;   // A8R8G8B8 with alpha, mipmapped
  Ref<IDirect3DPixelShader9> texturePS, colorPS, interpretedPS;
};

// The device is made first, and without it nothing else is attempted. The textures and shaders are
// then all made, and only their results are checked at the end.
bool MakeScene(UINT width, UINT height, int variant, Scene* s) {
  s->width = width;
  s->height = height;
  s->variant = variant;
  s->device.Reset(harness::StartHeadlessDevice(width, height, D3DFMT_D24X8));
  if (!s->device) return false;
  IDirect3DDevice9* d = s->device.get();
  // The salt is 0 for variant 0, so only the second device's picture is changed by it.
  const DWORD salt = static_cast<DWORD>(variant) * 0x9E3779B9u;
  s->picture.Reset(MakeTexture(d, D3DFMT_A8R8G8B8, 128, 96, 1, [salt](UINT, UINT x, UINT y) {
    return ((x * 37u) ^ (y * 11u) ^ salt) * 2654435761u;
  }));
  // For example, variant 0 at (1,2) gives (1 + 6) × 5 = 35.
  s->atlas.Reset(MakeTexture(d, D3DFMT_L8, 64, 64, 1, [variant](UINT, UINT x, UINT y) {
    return ((x + 3 * y) * static_cast<UINT>(variant + 5)) & 0xFF;
  }));
  // The low 24 bits are 0x203040 times (level + 1), so each level has its own colour; level 1 is
  // 0x406080. Alpha is the low byte of (x^y^level) × (variant + 40). For example, variant 0 at
  // (1,0) on level 0 has alpha 0x28, which is below the alpha-test reference 0x30 and so is
  // discarded.
  s->sprite.Reset(MakeTexture(d, D3DFMT_A8R8G8B8, 32, 32, 0, [variant](UINT level, UINT x, UINT y) {
    return ((x ^ y ^ level) * (variant + 40u) << 24) | (0x203040u * (level + 1));
  }));
  s->texturePS.Reset(MakeShader(d, TextureProgram()));
  s->colorPS.Reset(MakeShader(d, ColorProgram()));
  s->interpretedPS.Reset(MakeShader(d, TexturePlusConstantProgram()));
  return s->picture && s->atlas && s->sprite && s->texturePS && s->colorPS && s->interpretedPS;
}

// The FVF is set on every draw, because no step or BeginFrame sets it otherwise.
void Draw(Scene& s, D3DPRIMITIVETYPE type, UINT count, const std::vector<Vertex>& v) {
  s.device->SetFVF(kVertexFvf);
  EXPECT_EQ(s.device->DrawPrimitiveUP(type, count, v.data(), sizeof(Vertex)), D3D_OK);
}

// Only constant register c0 is written; every shader used here reads its colour from there.
void Constant(Scene& s, float r, float g, float b, float a) {
  const float c[4] = {r, g, b, a};
  s.device->SetPixelShaderConstantF(0, c, 1);
}

// One step of a frame, each one draw call (or a clear) through a different
// part of the rasteriser; `frame` moves things between frames.
struct Step {
  const char* what;
  void (*draw)(Scene& s, int frame);
};

// The steps depend on their order. The glyph step draws with the pixel shader and the linear
// filters that the picture step left bound, and the strip step draws over the depth that the
// triangle step wrote.
const Step kSteps[] = {
    {"a held clear of colour and depth",
     [](Scene& s, int frame) {
       // The clear colour moves with variant and frame; for example, variant 1 at frame 2 clears
       // to 0xFF306090, since 0x102030 × 3 = 0x306090.
       s.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER,
                       0xFF000000u | (0x102030u * static_cast<DWORD>(s.variant + frame)), 1.0f, 0);
     }},
    {"a bilinear picture over the whole screen (textured spans, stored)",
     [](Scene& s, int frame) {
       s.device->SetTexture(0, s.picture.get());
       // Linear filtering stays set for the next step; BeginFrame puts point filtering back for
       // the next frame.
       s.device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
       s.device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
       s.device->SetPixelShader(s.texturePS.get());
       Constant(s, 1.0f, 0.9f, 0.8f, 1.0f);
       const float drift = 0.01f * static_cast<float>(frame);
       Draw(s, D3DPT_TRIANGLEFAN, 2,
            Rect(0, 0, static_cast<float>(s.width), static_cast<float>(s.height), 0xFFFFFFFF,
                 0.1f + drift, 0.2f, 0.8f + drift, 0.9f));
     }},
    {"glyphs from an L8 atlas added ONE/ONE (one-channel textured spans)",
     [](Scene& s, int frame) {
       // Blending is switched off again at the end of the step, so the triangle step draws with
       // blending off.
       s.device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
       s.device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
       s.device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
       s.device->SetTexture(0, s.atlas.get());
       Constant(s, 0.5f, 1.0f, 0.25f * static_cast<float>(s.variant + 1), 1.0f);
       for (int i = 0; i < 4; ++i) {
         // The four glyphs start 40 pixels apart, at 10, 50, 90 and 130, each shifted right by the
         // frame number. Each maps 30 by 50 pixels onto 30 by 50 texels of the 64-texel atlas.
         const float x = 10.0f + 40.0f * static_cast<float>(i) + static_cast<float>(frame);
         Draw(s, D3DPT_TRIANGLEFAN, 2,
              Rect(x, 20, x + 30, 70, 0xFFFFFFFF, 0.1f * static_cast<float>(i), 0.0f,
                   0.1f * static_cast<float>(i) + 30.0f / 64.0f, 50.0f / 64.0f));
       }
       s.device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
     }},
    {"triangles at varying depth, tested and written (per-pixel depth)",
     [](Scene& s, int frame) {
       // With no shader and no texture, the fixed-function path draws the vertex colours, tested
       // against and written to depth.
       s.device->SetPixelShader(nullptr);
       s.device->SetTexture(0, nullptr);
       const float w = static_cast<float>(s.width), h = static_cast<float>(s.height);
       // The shift depends on both frame and variant, so the two devices' triangles lie in
       // different places in every frame.
       const float shift = 5.0f * static_cast<float>(frame + s.variant);
       Draw(s, D3DPT_TRIANGLELIST, 2,
            {V(shift, 10, 0xFF20C040, 0, 0, 0.2f), V(w - 10, 30 + shift, 0xFF4020C0, 0, 0, 0.9f),
             V(20, h - 10, 0xFFC04020, 0, 0, 0.5f), V(w / 2, 0, 0x80FFFFFF, 0, 0, 0.6f),
             V(w, h, 0x80FFFFFF, 0, 0, 0.1f), V(0, h - shift, 0x80FFFFFF, 0, 0, 0.4f)});
     }},
    {"a sprite alpha-tested and blended SRCALPHA/INVSRCALPHA",
     [](Scene& s, int frame) {
       s.device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
       s.device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
       // The reference is 0x30 on the first device and 0x50 on the second, so different sprite
       // texels pass on each.
       s.device->SetRenderState(D3DRS_ALPHAREF, static_cast<DWORD>(0x30 + 0x20 * s.variant));
       s.device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
       s.device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
       s.device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
       s.device->SetTexture(0, s.sprite.get());
       s.device->SetPixelShader(s.texturePS.get());
       Constant(s, 1.0f, 1.0f, 1.0f, 1.0f);
       const float x = 30.0f + 3.0f * static_cast<float>(frame);
       // The texture coordinates run from 0 to 2, so the sprite is drawn twice across the quad
       // under the default address mode.
       Draw(s, D3DPT_TRIANGLEFAN, 2, Rect(x, 40, x + 100, 140, 0xFFFFFFFF, 0, 0, 2, 2, 0.3f));
       s.device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
       s.device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
     }},
    {"a perspective strip through the shader interpreter (general path)",
     [](Scene& s, int frame) {
       s.device->SetTexture(0, s.picture.get());
       s.device->SetPixelShader(s.interpretedPS.get());
       Constant(s, 0.1f, 0.0f, 0.05f * static_cast<float>(s.variant), 0.0f);
       const float f = static_cast<float>(frame);
       Draw(s, D3DPT_TRIANGLESTRIP, 2,
            {V(60 + f, 100, 0xFFFFFFFF, 0, 0, 0.0f, 1.0f),
             V(160, 90, 0xFFFFFFFF, 1, 0, 0.0f, 0.25f), V(70, 170, 0xFFFFFFFF, 0, 1, 0.0f, 1.0f),
             V(150, 175 - f, 0xFFFFFFFF, 1, 1, 0.0f, 0.5f)});
     }},
    {"a clear of a band of depth, then a fade over it at one depth",
     [](Scene& s, int frame) {
       // The band covers the full width, from row 50 + frame down to row 120; only depth is
       // cleared there, to 0.25.
       const D3DRECT band = {0, 50 + frame, static_cast<LONG>(s.width), 120};
       s.device->Clear(1, &band, D3DCLEAR_ZBUFFER, 0, 0.25f, 0);
       s.device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
       s.device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
       s.device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
       s.device->SetPixelShader(s.colorPS.get());
       // The fade's alpha is 0.25 on the first device and 0.5 on the second.
       Constant(s, 0.0f, 0.0f, 0.0f, 0.25f + 0.25f * static_cast<float>(s.variant));
       Draw(s, D3DPT_TRIANGLEFAN, 2,
            Rect(0, 0, static_cast<float>(s.width), static_cast<float>(s.height), 0xFFFFFFFF, 0, 0,
                 1, 1, 0.5f));
       s.device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
     }},
};

constexpr int kFrames = 3;

struct Frame {
  std::vector<DWORD> color, depth;
};

// Every state a step sets, at its Direct3D 9 default: each frame starts
// from these, whatever the last frame (or the other device) left.
struct RenderStateDefault {
  D3DRENDERSTATETYPE state;
  DWORD value;
};
// These are exactly the render states the steps set. Resetting them keeps a frame's first step
// from seeing the values left by the last step of the previous frame.
const RenderStateDefault kDefaults[] = {
    {D3DRS_ALPHABLENDENABLE, FALSE},  {D3DRS_SRCBLEND, D3DBLEND_ONE},
    {D3DRS_DESTBLEND, D3DBLEND_ZERO}, {D3DRS_ALPHATESTENABLE, FALSE},
    {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS}, {D3DRS_ALPHAREF, 0},
};

// Everything a step changes is put back here: the states, the filters, the texture, the shader and
// c0. Colour and depth stay as they are, and the first step clears them.
void BeginFrame(Scene& s) {
  // Back to the default states; the buffers stay as they are.
  for (const RenderStateDefault& d : kDefaults) s.device->SetRenderState(d.state, d.value);
  s.device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  s.device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  s.device->SetTexture(0, nullptr);
  s.device->SetPixelShader(nullptr);
  Constant(s, 0.0f, 0.0f, 0.0f, 0.0f);
  s.device->BeginScene();
}

// Both buffers are read through the scene's own device, so a leak between devices shows in either
// buffer.
Frame EndFrame(Scene& s) {
  s.device->EndScene();
  return Frame{BackBuffer(s.device.get()), DepthBuffer(s.device.get())};
}

// All steps of one frame run before the next frame begins; the frames are returned in order.
std::vector<Frame> Alone(Scene& s) {
  std::vector<Frame> frames;
  for (int f = 0; f < kFrames; ++f) {
    BeginFrame(s);
    for (const Step& step : kSteps) step.draw(s, f);
    frames.push_back(EndFrame(s));
  }
  return frames;
}

// The two devices take turns step by step, not draw by draw: the glyph step's four draws run
// together on one device before the other's turn.
void Alternately(Scene& a, Scene& b, std::vector<Frame>* framesA, std::vector<Frame>* framesB) {
  for (int f = 0; f < kFrames; ++f) {
    BeginFrame(a);
    BeginFrame(b);
    for (const Step& step : kSteps) {
      step.draw(a, f);
      step.draw(b, f);
    }
    framesA->push_back(EndFrame(a));
    framesB->push_back(EndFrame(b));
  }
}

// A mismatch in frame count stops the comparison, since frames could not then be paired.
void ExpectSame(const std::vector<Frame>& got, const std::vector<Frame>& alone, const char* which) {
  SCOPED_TRACE(which);
  ASSERT_EQ(got.size(), alone.size());
  for (size_t f = 0; f < got.size(); ++f) {
    SCOPED_TRACE(testing::Message() << "frame " << f);
    EXPECT_TRUE(got[f].color == alone[f].color);
    EXPECT_TRUE(got[f].depth == alone[f].depth);
  }
}

// The scenes are shared by every test in the suite. Each test's reference frames are drawn again
// in SetUp, so they reflect whatever the previous test left on the devices.
class TwoDevices : public testing::Test {
 protected:
  // The sizes differ, 200 by 150 against 170 by 190, so a write through the wrong device's target
  // size shows as wrong pixels. If the first scene fails, && skips making the second.
  static void SetUpTestSuite() {
    StandinSetHeadless(true);
    a_ = new Scene();
    b_ = new Scene();
    made_ = MakeScene(200, 150, 0, a_) && MakeScene(170, 190, 1, b_);
  }
  // A scene that was never made is skipped. All sixteen stages are unbound, not just stage 0.
  static void TearDownTestSuite() {
    // A device holds what is bound to it, and each of those holds the
    // device: unbind first, as a program does before its last Release.
    for (Scene* s : {a_, b_}) {
      if (!s || !s->device) continue;
      for (DWORD stage = 0; stage < 16; ++stage) s->device->SetTexture(stage, nullptr);
      s->device->SetPixelShader(nullptr);
    }
    delete a_;
    delete b_;
  }
  // Every test stops here if the scenes were not made.
  void SetUp() override {
    ASSERT_TRUE(made_);
    aloneA_ = Alone(*a_);
    aloneB_ = Alone(*b_);
  }

  static Scene* a_;
  static Scene* b_;
  static bool made_;
  std::vector<Frame> aloneA_, aloneB_;
};
Scene* TwoDevices::a_ = nullptr;
Scene* TwoDevices::b_ = nullptr;
bool TwoDevices::made_ = false;

TEST_F(TwoDevices, TheFramesDifferBetweenTheDevices) {
  // Otherwise nothing below could tell the devices' pixels apart.
  ASSERT_EQ(aloneA_.size(), static_cast<size_t>(kFrames));
  // The first device's frames are 200 × 150 pixels, and each frame has one depth value per colour
  // pixel.
  ASSERT_EQ(aloneA_[0].color.size(), size_t{200} * 150);
  ASSERT_EQ(aloneA_[0].depth.size(), aloneA_[0].color.size());
  // Different sizes make any mix-up of the two devices' targets detectable.
  EXPECT_NE(aloneA_[0].color.size(), aloneB_[0].color.size());
  // Frames 0 and 1 must differ; otherwise a frame left over from an earlier draw could pass as the
  // right one.
  EXPECT_FALSE(aloneA_[0].color == aloneA_[1].color);
}

TEST_F(TwoDevices, DrawingAlternatelyGivesTheFramesOfEachAlone) {
  std::vector<Frame> a, b;
  Alternately(*a_, *b_, &a, &b);
  ExpectSame(a, aloneA_, "first device");
  ExpectSame(b, aloneB_, "second device");
}

TEST_F(TwoDevices, DrawingOnTwoThreadsAtOnceGivesTheFramesOfEachAlone) {
  std::vector<Frame> a, b;
  // Each thread writes only its own vector and draws only on its own device; the vectors are read
  // only after both joins.
  std::thread first([&] { a = Alone(*a_); });
  std::thread second([&] { b = Alone(*b_); });
  first.join();
  second.join();
  ExpectSame(a, aloneA_, "first device");
  ExpectSame(b, aloneB_, "second device");
}

TEST_F(TwoDevices, EachDeviceKeepsItsOwnPaths) {
  // One device on the general path and one on the specialised loops, on two
  // threads at once: each option is its device's, and the paths agree.
  standin::SetRasterFastPaths(a_->device.get(), false);
  standin::SetRasterAvx2(b_->device.get(), false);
  std::vector<Frame> a, b;
  std::thread first([&] { a = Alone(*a_); });
  std::thread second([&] { b = Alone(*b_); });
  first.join();
  second.join();
  standin::SetRasterFastPaths(a_->device.get(), true);
  standin::SetRasterAvx2(b_->device.get(), true);
  ExpectSame(a, aloneA_, "first device, general path");
  ExpectSame(b, aloneB_, "second device, without AVX2");
}

TEST_F(TwoDevices, MakingShadersAndRefusedCallsOnTwoThreadsAtOnce) {
  // What devices share (the shaders' serial numbers, the table of refusals
  // said once) is safe to reach from two threads; each new shader still
  // draws as its device's own.
  auto churn = [](Scene* s, std::vector<uint64_t>* failures) {
    for (int i = 0; i < 200; ++i) {
      Ref<IDirect3DPixelShader9> shader(MakeShader(s->device.get(), ColorProgram()));
      if (!shader) failures->push_back(1);
      IDirect3DPixelShader9* none = nullptr;
      if (s->device->CreatePixelShader(nullptr, &none) != D3DERR_INVALIDCALL)
        failures->push_back(2);
      // A draw with null vertex data must be refused on every round.
      if (s->device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nullptr, sizeof(Vertex)) !=
          D3DERR_INVALIDCALL)
        failures->push_back(3);
    }
  };
  std::vector<uint64_t> failuresA, failuresB;
  std::thread first([&] { churn(a_, &failuresA); });
  std::thread second([&] { churn(b_, &failuresB); });
  first.join();
  second.join();
  EXPECT_TRUE(failuresA.empty());
  EXPECT_TRUE(failuresB.empty());
  std::vector<Frame> a, b;
  // Drawing afterwards checks that shaders made and released during the churn left each device
  // drawing as it did alone.
  Alternately(*a_, *b_, &a, &b);
  ExpectSame(a, aloneA_, "first device");
  ExpectSame(b, aloneB_, "second device");
}

TEST_F(TwoDevices, TexturePitchPaddingIsTheDevicesOwn) {
  // The padding applies when a texture is created. It is turned back to 0 once both textures
  // exist, so later tests get unpadded textures.
  StandinSetTexturePitchPadding(a_->device.get(), 12);
  Ref<IDirect3DTexture9> padded, plain;
  ASSERT_EQ(a_->device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, padded.Out(),
                                      nullptr),
            D3D_OK);
  ASSERT_EQ(
      b_->device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, plain.Out(), nullptr),
      D3D_OK);
  StandinSetTexturePitchPadding(a_->device.get(), 0);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(padded->LockRect(0, &locked, nullptr, 0), D3D_OK);
  // 8 texels × 4 bytes + 12 bytes of padding gives a pitch of 44 bytes; the other device's texture
  // keeps the plain 32.
  EXPECT_EQ(locked.Pitch, 8 * 4 + 12);
  padded->UnlockRect(0);
  ASSERT_EQ(plain->LockRect(0, &locked, nullptr, 0), D3D_OK);
  EXPECT_EQ(locked.Pitch, 8 * 4);
  plain->UnlockRect(0);
}

}  // namespace
