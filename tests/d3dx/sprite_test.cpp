// The D3DX sprite's bracket: the states Begin sets, the states End puts
// back, what the flags change, and the references it holds.
#include <d3dx9.h>
#include <gtest/gtest.h>
#include <standin.h>

#include <vector>

#include "d3dx_device.h"
#include "support/com_ref.h"

namespace {

// Picks which device accessor a table row goes through: render states, texture stage 0, texture
// stage 1 or sampler 0. Get and Set both switch on it.
enum Kind { kRender, kStage0, kStage1, kSampler0 };

struct StateCase {
  const char* name;
  Kind kind;
  // The state's enum value kept as a DWORD. Get and Set cast it to the enum type that matches
  // kind.
  DWORD state;
  DWORD before;  // set on the device before Begin, expected back after End
  DWORD sprite;  // what Begin(ALPHABLEND | SORT_TEXTURE) sets
};

// Every value in `before` differs from what the sprite sets.
const StateCase kStates[] = {
    {"AlphaBlendEnable", kRender, D3DRS_ALPHABLENDENABLE, FALSE, TRUE},
    {"SrcBlend", kRender, D3DRS_SRCBLEND, D3DBLEND_ONE, D3DBLEND_SRCALPHA},
    {"DestBlend", kRender, D3DRS_DESTBLEND, D3DBLEND_ZERO, D3DBLEND_INVSRCALPHA},
    {"BlendOp", kRender, D3DRS_BLENDOP, D3DBLENDOP_MAX, D3DBLENDOP_ADD},
    {"AlphaTestEnable", kRender, D3DRS_ALPHATESTENABLE, FALSE, TRUE},
    {"AlphaFunc", kRender, D3DRS_ALPHAFUNC, D3DCMP_ALWAYS, D3DCMP_GREATER},
    {"AlphaRef", kRender, D3DRS_ALPHAREF, 0x80, 0},
    {"CullMode", kRender, D3DRS_CULLMODE, D3DCULL_CCW, D3DCULL_NONE},
    {"Lighting", kRender, D3DRS_LIGHTING, TRUE, FALSE},
    {"FillMode", kRender, D3DRS_FILLMODE, D3DFILL_WIREFRAME, D3DFILL_SOLID},
    {"ColorWriteEnable", kRender, D3DRS_COLORWRITEENABLE, 0x7, 0xF},
    {"SeparateAlphaBlend", kRender, D3DRS_SEPARATEALPHABLENDENABLE, TRUE, FALSE},
    {"StencilEnable", kRender, D3DRS_STENCILENABLE, TRUE, FALSE},
    {"FogEnable", kRender, D3DRS_FOGENABLE, TRUE, FALSE},
    {"ColorOp0", kStage0, D3DTSS_COLOROP, D3DTOP_SELECTARG1, D3DTOP_MODULATE},
    {"ColorArg2_0", kStage0, D3DTSS_COLORARG2, D3DTA_CURRENT, D3DTA_DIFFUSE},
    {"AlphaOp0", kStage0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1, D3DTOP_MODULATE},
    {"AlphaArg2_0", kStage0, D3DTSS_ALPHAARG2, D3DTA_CURRENT, D3DTA_DIFFUSE},
    {"TexCoordIndex0", kStage0, D3DTSS_TEXCOORDINDEX, 1, 0},
    {"ColorOp1", kStage1, D3DTSS_COLOROP, D3DTOP_MODULATE, D3DTOP_DISABLE},
    {"AlphaOp1", kStage1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1, D3DTOP_DISABLE},
    {"AddressU", kSampler0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP},
    {"AddressV", kSampler0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP},
    {"MagFilter", kSampler0, D3DSAMP_MAGFILTER, D3DTEXF_POINT, D3DTEXF_LINEAR},
    {"MinFilter", kSampler0, D3DSAMP_MINFILTER, D3DTEXF_POINT, D3DTEXF_LINEAR},
    {"MipFilter", kSampler0, D3DSAMP_MIPFILTER, D3DTEXF_POINT, D3DTEXF_LINEAR},
};

// Reads one row's current value from the device through the accessor its kind picks. Stage rows
// use stage 0 or 1 as the kind says, and sampler rows use sampler 0.
DWORD Get(IDirect3DDevice9* d, const StateCase& c) {
  // If the device call leaves v unwritten, this starting value comes back, and it matches neither
  // column of any table row.
  DWORD v = 0xDEADBEEF;
  switch (c.kind) {
    case kRender: d->GetRenderState(static_cast<D3DRENDERSTATETYPE>(c.state), &v); break;
    case kStage0:
      d->GetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(c.state), &v);
      break;
    case kStage1:
      d->GetTextureStageState(1, static_cast<D3DTEXTURESTAGESTATETYPE>(c.state), &v);
      break;
    case kSampler0: d->GetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(c.state), &v); break;
  }
  return v;
}

// Writes one row's state through the same accessor Get reads from, so a value set here is the one
// Get reads back.
void Set(IDirect3DDevice9* d, const StateCase& c, DWORD v) {
  switch (c.kind) {
    case kRender: d->SetRenderState(static_cast<D3DRENDERSTATETYPE>(c.state), v); break;
    case kStage0:
      d->SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(c.state), v);
      break;
    case kStage1:
      d->SetTextureStageState(1, static_cast<D3DTEXTURESTAGESTATETYPE>(c.state), v);
      break;
    case kSampler0: d->SetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(c.state), v); break;
  }
}

// Creates a sprite on the device from TestDevice and puts every table row at its before value, so
// each test starts from states the sprite must change.
class SpriteStates : public testing::Test {
 protected:
  void SetUp() override {
    device_ = TestDevice();
    ASSERT_EQ(D3DXCreateSprite(device_, &sprite_), D3D_OK);
    // Done after creation so the values are on the device when Begin records them. Since every
    // before differs from its sprite value, any state End fails to put back shows up as a
    // mismatch.
    for (const StateCase& c : kStates) Set(device_, c, c.before);
  }
  // Releases the sprite and unbinds stages 0 and 1, so the device keeps no reference to a texture
  // a test bound.
  void TearDown() override {
    if (sprite_) sprite_->Release();
    device_->SetTexture(0, nullptr);
    device_->SetTexture(1, nullptr);
  }

  // Makes a 4 x 4 single-level managed texture. On failure the EXPECT records it and null is
  // returned, so callers check the pointer.
  IDirect3DTexture9* MakeTexture() {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
              D3D_OK);
    return t;
  }

  IDirect3DDevice9* device_ = nullptr;
  ID3DXSprite* sprite_ = nullptr;
};

// Begin must set every row to its sprite value, and End must restore every before value.
TEST_F(SpriteStates, BeginSetsSpriteStatesAndEndRestoresThem) {
  ASSERT_EQ(sprite_->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_SORT_TEXTURE), D3D_OK);
  for (const StateCase& c : kStates)
    EXPECT_EQ(Get(device_, c), c.sprite) << c.name << " after Begin";
  // A label changes the blend between Begin and End, as DrawLabel does.
  device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  // DestBlend was ZERO before Begin and is ONE here, so End must write back the value it saved at
  // Begin rather than keep what the device holds now.
  device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  ASSERT_EQ(sprite_->End(), D3D_OK);
  for (const StateCase& c : kStates) EXPECT_EQ(Get(device_, c), c.before) << c.name << " after End";
}

// With no flags, Begin turns alpha blending and alpha testing off even though both were on, and
// End turns blending back on.
TEST_F(SpriteStates, WithoutAlphaBlendFlagBlendingAndAlphaTestAreOff) {
  // Overrides the fixture's FALSE for these two rows so that Begin has something to turn off.
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device_->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  ASSERT_EQ(sprite_->Begin(0), D3D_OK);
  // These start values are neither TRUE nor FALSE, so a Get that writes nothing cannot pass.
  DWORD blend = 0xDEAD, test = 0xDEAD;
  device_->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
  device_->GetRenderState(D3DRS_ALPHATESTENABLE, &test);
  EXPECT_EQ(blend, static_cast<DWORD>(FALSE));
  EXPECT_EQ(test, static_cast<DWORD>(FALSE));
  ASSERT_EQ(sprite_->End(), D3D_OK);
  device_->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
  EXPECT_EQ(blend, static_cast<DWORD>(TRUE));
}

// With DONOTSAVESTATE, Begin still sets the sprite states but End puts nothing back, so every row
// keeps its sprite value.
TEST_F(SpriteStates, DoNotSaveStateLeavesSpriteStates) {
  ASSERT_EQ(sprite_->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_DONOTSAVESTATE), D3D_OK);
  ASSERT_EQ(sprite_->End(), D3D_OK);
  for (const StateCase& c : kStates) EXPECT_EQ(Get(device_, c), c.sprite) << c.name;
}

// With DONOTMODIFY_RENDERSTATE, Begin changes no row even with ALPHABLEND given, and every row
// stays at before on both sides of End.
TEST_F(SpriteStates, DoNotModifyLeavesStatesAlone) {
  ASSERT_EQ(sprite_->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_DONOTMODIFY_RENDERSTATE), D3D_OK);
  for (const StateCase& c : kStates) EXPECT_EQ(Get(device_, c), c.before) << c.name;
  ASSERT_EQ(sprite_->End(), D3D_OK);
  for (const StateCase& c : kStates) EXPECT_EQ(Get(device_, c), c.before) << c.name;
}

// The textures bound before Begin are bound again after End, the FVF too,
// and every reference the sprite took is given back.
TEST_F(SpriteStates, TexturesFvfAndReferencesAreRestored) {
  // Three separate textures: two stay bound to stages 0 and 1 around the bracket, and the third is
  // drawn inside it.
  testcom::Ref<IDirect3DTexture9> first(MakeTexture());
  testcom::Ref<IDirect3DTexture9> second(MakeTexture());
  testcom::Ref<IDirect3DTexture9> drawn(MakeTexture());
  ASSERT_TRUE(first && second && drawn);
  device_->SetTexture(0, first.get());
  device_->SetTexture(1, second.get());
  device_->SetFVF(D3DFVF_XYZ);
  // The counts are taken after binding, so the references the device holds for stages 0 and 1 are
  // part of the baseline.
  const ULONG firstRefs = References(first.get()), secondRefs = References(second.get());
  const ULONG drawnRefs = References(drawn.get());

  ASSERT_EQ(sprite_->Begin(D3DXSPRITE_ALPHABLEND), D3D_OK);
  const D3DXVECTOR3 at = {5.0f, 6.0f, 0.0f};
  // Draws at (5, 6, 0) with colour 0xFFFFFFFF, with no source rectangle and no centre.
  ASSERT_EQ(sprite_->Draw(drawn.get(), nullptr, nullptr, &at, 0xFFFFFFFF), D3D_OK);
  EXPECT_EQ(References(drawn.get()), drawnRefs + 1);  // held while batched
  ASSERT_EQ(sprite_->End(), D3D_OK);

  testcom::Ref<IDirect3DBaseTexture9> bound;
  // GetTexture adds a reference to the texture it returns, so bound owns one reference after each
  // call.
  device_->GetTexture(0, bound.Out());
  EXPECT_EQ(bound.get(), static_cast<IDirect3DBaseTexture9*>(first.get()));
  device_->GetTexture(1, bound.Out());
  EXPECT_EQ(bound.get(), static_cast<IDirect3DBaseTexture9*>(second.get()));
  // Drops the reference GetTexture added. Without this, second's count below would be one above
  // secondRefs.
  bound.Reset();
  DWORD fvf = 0;
  device_->GetFVF(&fvf);
  EXPECT_EQ(fvf, static_cast<DWORD>(D3DFVF_XYZ));
  // Equal counts show that End gave back every reference the sprite took on the bound and drawn
  // textures.
  EXPECT_EQ(References(first.get()), firstRefs);
  EXPECT_EQ(References(second.get()), secondRefs);
  EXPECT_EQ(References(drawn.get()), drawnRefs);

  // Unbinds both stages before the Ref objects release their textures at scope end.
  device_->SetTexture(0, nullptr);
  device_->SetTexture(1, nullptr);
}

// With DO_NOT_ADDREF_TEXTURE, drawing takes no reference on the texture, either while batched or
// after End.
TEST_F(SpriteStates, DoNotAddRefTextureTakesNoReference) {
  testcom::Ref<IDirect3DTexture9> drawn(MakeTexture());
  ASSERT_NE(drawn.get(), nullptr);
  const ULONG refs = References(drawn.get());
  ASSERT_EQ(sprite_->Begin(D3DXSPRITE_DO_NOT_ADDREF_TEXTURE), D3D_OK);
  ASSERT_EQ(sprite_->Draw(drawn.get(), nullptr, nullptr, nullptr, 0xFFFFFFFF), D3D_OK);
  EXPECT_EQ(References(drawn.get()), refs);
  ASSERT_EQ(sprite_->End(), D3D_OK);
  EXPECT_EQ(References(drawn.get()), refs);
}

// End, Flush and Draw all fail before Begin. Inside the bracket, a second Begin fails and so does
// a Draw with a null texture.
TEST_F(SpriteStates, CallsOutOfOrderFail) {
  testcom::Ref<IDirect3DTexture9> drawn(MakeTexture());
  ASSERT_NE(drawn.get(), nullptr);
  EXPECT_EQ(sprite_->End(), D3DERR_INVALIDCALL);
  EXPECT_EQ(sprite_->Flush(), D3DERR_INVALIDCALL);
  EXPECT_EQ(sprite_->Draw(drawn.get(), nullptr, nullptr, nullptr, 0xFFFFFFFF), D3DERR_INVALIDCALL);
  ASSERT_EQ(sprite_->Begin(0), D3D_OK);
  EXPECT_EQ(sprite_->Begin(0), D3DERR_INVALIDCALL);
  EXPECT_EQ(sprite_->Draw(nullptr, nullptr, nullptr, nullptr, 0xFFFFFFFF), D3DERR_INVALIDCALL);
  // Succeeds because the failed second Begin and the null Draw left the first Begin's bracket
  // open.
  EXPECT_EQ(sprite_->End(), D3D_OK);
  EXPECT_EQ(sprite_->Begin(0x400), D3DERR_INVALIDCALL);  // not a sprite flag
}

// A transform set outside a bracket survives Begin and End and reads back unchanged.
TEST_F(SpriteStates, TransformIsKeptAcrossBatches) {
  D3DXMATRIX scale, got;
  D3DXMatrixScaling(&scale, 0.5f, 0.5f, 0.5f);
  ASSERT_EQ(sprite_->SetTransform(&scale), D3D_OK);
  ASSERT_EQ(sprite_->Begin(0), D3D_OK);
  ASSERT_EQ(sprite_->End(), D3D_OK);
  ASSERT_EQ(sprite_->GetTransform(&got), D3D_OK);
  // Scaling by 0.5 puts 0.5 on the first three diagonal entries and leaves the w entry at 1.
  EXPECT_EQ(got(0, 0), 0.5f);
  EXPECT_EQ(got(3, 3), 1.0f);
  EXPECT_EQ(sprite_->SetTransform(nullptr), D3DERR_INVALIDCALL);
}

// Creating a sprite adds exactly one reference to the device, which is removed when the sprite is
// released. Creating one with a null device fails and writes null into the output.
TEST(SpriteCreation, HoldsTheDeviceAndFailsCleanly) {
  const ULONG before = References(TestDevice());
  testcom::Ref<ID3DXSprite> held;
  ASSERT_EQ(D3DXCreateSprite(TestDevice(), held.Out()), D3D_OK);
  EXPECT_EQ(References(TestDevice()), before + 1);
  held.Reset();
  EXPECT_EQ(References(TestDevice()), before);
  // The output starts non-null so the test can see that the failed call writes null into it.
  ID3DXSprite* sprite = reinterpret_cast<ID3DXSprite*>(0x1);
  EXPECT_EQ(D3DXCreateSprite(nullptr, &sprite), D3DERR_INVALIDCALL);
  EXPECT_EQ(sprite, nullptr);
}

}  // namespace
