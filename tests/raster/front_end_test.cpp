// The choice of span loop for a triangle, from the draw's state: the show's
// draws (one colour, a constant times a texture) take the specialised
// loops, and each thing those loops do not implement sends the triangle to
// the general path with its reason. paths_test holds the loops' pixels to
// the general path's; this holds the choice.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "d3d9/device.h"
#include "d3d9/front_end.h"
#include "d3d9/setup.h"
#include "d3d9/span_walk.h"
#include "d3d9/vertices.h"
#include "harness/raster_device.h"
#include "support/com_ref.h"
#include "support/environment.h"

using namespace rastertest;
using testcom::Ref;

namespace {

// The target is 64 by 48, so the triangle below, spanning x 4 to 60 and y 4 to 44, lies wholly
// inside it and is never clipped.
constexpr UINT kWidth = 64, kHeight = 48;

// Registered as a gtest environment so the raster device starts once, before any case; every case
// then shares that one device and whatever state it holds.
const testing::Environment* const kDevice =
    testsupport::AddEnvironment([] { ASSERT_TRUE(RasterDevice::Start(kWidth, kHeight)); });

// The texture and shaders are made once and shared by all cases, since only the bindings differ
// between them.
struct Resources {
  Ref<IDirect3DTexture9> texture;
  Ref<IDirect3DPixelShader9> texturePS, texturePlusConstantPS;
};

Resources& Shared() {
  static Resources r;
  // Built on first use rather than at load. Each texel is opaque, with a low byte of x * 16 + y,
  // so texel (15, 15) gives 0xFF0000FF and no two texels on the 16 by 16 grid share a value.
  if (!r.texture) {
    r.texture.Reset(MakeTexture(D3DFMT_A8R8G8B8, 16, 16, 1,
                                [](UINT, UINT x, UINT y) { return 0xFF000000u | (x * 16 + y); }));
    r.texturePS.Reset(MakeShader(TextureProgram()));
    r.texturePlusConstantPS.Reset(MakeShader(TexturePlusConstantProgram()));
  }
  return r;
}

// The first triangle of `v` (clockwise, as set-up keeps it) through set-up
// and the choice, with the device's states as they are.
standin::FrontEndChoice Choose(const std::vector<Vertex>& v) {
  // Follows the draw's own order: decode the vertex format, build the context from the device's
  // current states, fetch each vertex, set up the triangle, then choose using the device's scratch
  // space.
  standin::Device& device = *standin::AsDevice(Device());
  standin::VertexLayout layout;
  const char* reason = nullptr;
  EXPECT_TRUE(standin::DecodeVertexFormat(kVertexFvf, &layout, &reason));
  standin::DrawContext ctx;
  standin::SetupContext(device, layout, &ctx);
  standin::RasterVertex rv[3];
  for (int i = 0; i < 3; ++i)
    standin::FetchVertex(reinterpret_cast<const BYTE*>(&v[static_cast<size_t>(i)]), layout, &rv[i]);
  standin::Triangle t;
  // If set-up rejected the triangle there would be nothing to choose for, so this is checked
  // before reading the choice.
  EXPECT_TRUE(standin::SetupTriangle(ctx, rv[0], rv[1], rv[2], &t)) << "the triangle is drawn";
  return standin::ChooseFrontEnd(ctx, t, device.scratch());
}

// A clockwise triangle over most of the target, texture window (u0, v0) to
// (u1, v1) along the axes.
std::vector<Vertex> Triangle(D3DCOLOR c0 = 0xFF808080, D3DCOLOR c1 = 0xFF808080,
                             D3DCOLOR c2 = 0xFF808080, float rhw2 = 1.0f) {
  // Along the screen axes, u goes from 0 to 1 between the first two vertices and v from 0 to 1
  // between the first and third. Only the third vertex's rhw can change, which is all the
  // perspective case needs.
  return {V(4, 4, c0, 0.0f, 0.0f), V(60, 4, c1, 1.0f, 0.0f), V(4, 44, c2, 0.0f, 1.0f, 0.0f, rhw2)};
}

void UseTexturePS() {
  Device()->SetTexture(0, Shared().texture.get());
  Device()->SetPixelShader(Shared().texturePS.get());
  // Constant register 0 is given a value that is neither zero nor all ones, so the constant times
  // sample form has a real factor to multiply by.
  SetConstant(0, 1.0f, 0.5f, 0.25f, 1.0f);
}

struct Case {
  const char* what;
  // Each lambda starts from the defaults restored by Reset, so it sets only what makes its case
  // differ.
  std::function<void()> states;  // from the device's defaults
  std::vector<Vertex> vertices;
  standin::FrontEnd front;
  // A substring that the fallback text must contain, so the wording around it can change freely.
  const char* reason;  // null when a specialised loop is taken
};

// The last case swaps u and v at two vertices. Then u runs down y instead of across x, which the
// aligned loops cannot walk.
const Case kCases[] = {
    {"one colour, no texture (the show's ColorPS fades)", [] {}, Triangle(),
     standin::FrontEnd::kConstant, nullptr},
    {"a constant times a texture, point sampled (the show's TexturePS)", UseTexturePS, Triangle(),
     standin::FrontEnd::kTextured, nullptr},
    {"a constant times a texture, bilinear",
     [] {
       UseTexturePS();
       Device()->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
       Device()->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
     },
     Triangle(), standin::FrontEnd::kTextured, nullptr},
    {"one fixed-function stage modulating a texture by a constant colour",
     [] { Device()->SetTexture(0, Shared().texture.get()); }, Triangle(),
     standin::FrontEnd::kTextured, nullptr},
    {"the specialised loops switched off for the device",
     [] { standin::SetRasterFastPaths(Device(), false); }, Triangle(), standin::FrontEnd::kGeneral,
     "fast paths switched off"},
    {"rhw differing between the vertices", UseTexturePS,
     Triangle(0xFF808080, 0xFF808080, 0xFF808080, 0.5f), standin::FrontEnd::kGeneral,
     "perspective"},
    {"vertex colours varying, no texture", [] {}, Triangle(0xFF000000, 0xFFFFFFFF, 0xFF808080),
     standin::FrontEnd::kGeneral, "reads no texture"},
    {"vertex colours varying under a textured stage",
     [] { Device()->SetTexture(0, Shared().texture.get()); },
     Triangle(0xFF000000, 0xFFFFFFFF, 0xFF808080), standin::FrontEnd::kGeneral,
     "vertex colours vary"},
    {"a shader that adds a constant to the sample",
     [] {
       Device()->SetTexture(0, Shared().texture.get());
       Device()->SetPixelShader(Shared().texturePlusConstantPS.get());
     },
     Triangle(), standin::FrontEnd::kGeneral, "not a constant times one texture sample"},
    {"a second texture stage",
     [] {
       Device()->SetTexture(0, Shared().texture.get());
       Device()->SetTexture(1, Shared().texture.get());
       Device()->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
     },
     Triangle(), standin::FrontEnd::kGeneral, "not exactly one texture stage"},
    {"a stage whose alpha is replicated into the colour",
     [] {
       Device()->SetTexture(0, Shared().texture.get());
       Device()->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE);
     },
     Triangle(), standin::FrontEnd::kGeneral, "mixes channels"},
    {"border addressing",
     [] {
       UseTexturePS();
       Device()->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
     },
     Triangle(), standin::FrontEnd::kGeneral, "border addressing"},
    {"texture coordinates turned against the screen axes",
     UseTexturePS,
     {V(4, 4, 0xFF808080, 0.0f, 0.0f), V(60, 4, 0xFF808080, 0.0f, 1.0f),
      V(4, 44, 0xFF808080, 1.0f, 0.0f)},
     standin::FrontEnd::kGeneral,
     "not aligned with the screen axes"},
};

class FrontEnd : public testing::TestWithParam<Case> {
 protected:
  // The device is shared across cases, so the fast-path switch, all eight texture stages and the
  // shader are put back here. Otherwise a failing case could leak its state into the next one.
  void TearDown() override {
    standin::SetRasterFastPaths(Device(), true);
    for (DWORD stage = 0; stage < 8; ++stage) Device()->SetTexture(stage, nullptr);
    Device()->SetPixelShader(nullptr);
  }
};

TEST_P(FrontEnd, ChoosesTheLoopAndSaysWhyItFellBack) {
  const Case& c = GetParam();
  Reset();
  c.states();
  const standin::FrontEndChoice choice = Choose(c.vertices);
  // Cast to int so that a mismatch prints as numbers.
  EXPECT_EQ(static_cast<int>(choice.front), static_cast<int>(c.front));
  if (!c.reason) {
    EXPECT_EQ(choice.fallback, nullptr) << choice.fallback;
  } else {
    // Stops the case here so that strstr is never given a null pointer.
    ASSERT_NE(choice.fallback, nullptr);
    EXPECT_NE(std::strstr(choice.fallback, c.reason), nullptr) << choice.fallback;
  }
}

INSTANTIATE_TEST_SUITE_P(Draws, FrontEnd, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& test) {
                           // The descriptions contain spaces and punctuation, which gtest does not
                           // allow in names, so each case is named by its index instead.
                           return "Case" + std::to_string(test.index);
                         });

}  // namespace
