// Hostile calls to the stand-in Direct3D 9 objects: the Direct3D object, the
// device, its surfaces (Clear), the viewport, textures and pixel shaders.
// Each table row is one call with the result Direct3D 9 documents for it;
// after a table, rejected calls have changed nothing, and nothing was
// written outside the surfaces (AddressSanitizer checks the memory, the
// tests check the pixels around the viewport).
#include <d3dx9.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "d3d9/device.h"
#include "d3d9/raster.h"
#include "d3d9/shader_program.h"
#include "harness/headless_device.h"
#include "harness/raster_device.h"
#include "hostile/hostile_device.h"
#include "hostile/hostile_table.h"
#include "support/com_ref.h"

using namespace rastertest;
using hostile::kHeight;
using hostile::kInf;
using hostile::kNaN;
using hostile::kWidth;
using hostile::Row;
using testcom::Ref;

namespace {

// Reaches the concrete standin::Device behind Device(), for state the COM interface does not
// expose, such as pipeline states, bindings and SetViewportUnchecked. The static_cast is valid
// only while Device() hands out that type.
standin::Device& Internal() { return *static_cast<standin::Device*>(Device()); }

// By default these are windowed parameters at the test surface size. When withDepth is FALSE,
// EnableAutoDepthStencil is cleared, which gives a device with no depth buffer; the stencil and
// depth rows of the Clear test depend on that.
D3DPRESENT_PARAMETERS Params(UINT width = kWidth, UINT height = kHeight,
                             D3DFORMAT depth = D3DFMT_D24X8, BOOL withDepth = TRUE) {
  D3DPRESENT_PARAMETERS pp = harness::WindowedParams(width, height, depth);
  pp.EnableAutoDepthStencil = withDepth;
  return pp;
}

// Everything a rejected call must leave as it was.
struct StateSnapshot {
  // Raw bytes of every captured state, appended in a fixed order, so two snapshots compare with a
  // single == and any changed byte fails.
  std::vector<unsigned char> bytes;
  // Each state block and binding is copied byte for byte. Bound textures and the pixel shader are
  // compared by address, not by content. inScene is copied into a local first because add needs an
  // address to read from.
  static StateSnapshot Take() {
    const standin::Device& d = Internal();
    StateSnapshot s;
    auto add = [&s](const void* p, size_t n) {
      const unsigned char* b = static_cast<const unsigned char*>(p);
      s.bytes.insert(s.bytes.end(), b, b + n);
    };
    const standin::PipelineStates& st = d.states();
    add(st.render, sizeof st.render);
    add(st.sampler, sizeof st.sampler);
    add(st.stage, sizeof st.stage);
    const standin::Bindings& bound = d.bindings();
    add(bound.textures, sizeof bound.textures);
    add(&bound.pixelShader, sizeof bound.pixelShader);
    add(&bound.fvf, sizeof bound.fvf);
    add(bound.psConstants, sizeof bound.psConstants);
    const standin::Transforms& tr = d.transforms();
    add(&tr.world, sizeof tr.world);
    add(&tr.view, sizeof tr.view);
    add(&tr.projection, sizeof tr.projection);
    add(&d.viewport(), sizeof d.viewport());
    add(&d.presentParameters(), sizeof d.presentParameters());
    const bool inScene = d.inScene();
    add(&inScene, sizeof inScene);
    return s;
  }
};

// A back buffer filled with one value, so that any write shows.
void Fill(DWORD value) {
  // The device is reset first so each caller starts from the same states, and then only the colour
  // target is cleared to the given value.
  Reset();
  Device()->Clear(0, nullptr, D3DCLEAR_TARGET, value, 1.0f, 0);
}

// Counts the back buffer pixels that differ from the given value; a result of 0 means nothing was
// drawn.
int CountNot(DWORD value) {
  int n = 0;
  for (DWORD p : BackBuffer()) n += p != value;
  return n;
}

// --- The Direct3D object ---------------------------------------------------------

TEST(HostileDirect3D, CreateDeviceRejectsBadArgumentsAndKeepsTheDevice) {
  // Only D3D_SDK_VERSION yields an object. Both 0 and all ones must give null.
  EXPECT_EQ(Direct3DCreate9(0), nullptr);
  EXPECT_EQ(Direct3DCreate9(0xFFFFFFFF), nullptr);
  Ref<IDirect3D9> d3d(Direct3DCreate9(D3D_SDK_VERSION));
  ASSERT_NE(d3d.get(), nullptr);
  // The current device pointer is kept so the end of the test can check that no failed
  // CreateDevice replaced it.
  IDirect3DDevice9* current = Device();
  HWND window = StandinMainWindow();
  auto create = [&](D3DPRESENT_PARAMETERS pp, UINT adapter = D3DADAPTER_DEFAULT,
                    D3DDEVTYPE type = D3DDEVTYPE_HAL,
                    DWORD behaviour = D3DCREATE_HARDWARE_VERTEXPROCESSING,
                    HWND focus = nullptr) -> HRESULT {
    // The out pointer starts as a non-null sentinel, so the expectation below shows whether a
    // failing call cleared it to null.
    IDirect3DDevice9* out = reinterpret_cast<IDirect3DDevice9*>(0x1);
    const HRESULT hr =
        d3d->CreateDevice(adapter, type, focus ? focus : window, behaviour, &pp, &out);
    EXPECT_EQ(out, nullptr) << "a failed CreateDevice hands out nothing";
    // If a bad row wrongly creates a device, it is released here so the device does not outlive
    // the row.
    if (hr == D3D_OK && out) out->Release();
    return hr;
  };
  // Returns default parameters with one field changed. The capture-free lambdas passed in convert
  // to this function pointer.
  auto with = [](void (*change)(D3DPRESENT_PARAMETERS&)) {
    D3DPRESENT_PARAMETERS pp = Params();
    change(pp);
    return pp;
  };
  // Each row holds a name, a call and the HRESULT that call must return.
  const std::vector<Row<HRESULT>> table = {
      {"no device pointer",
       [&] {
         D3DPRESENT_PARAMETERS pp = Params();
         return d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                  D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, nullptr);
       },
       D3DERR_INVALIDCALL},
      {"no parameters",
       [&] {
         IDirect3DDevice9* out = nullptr;
         return d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                  D3DCREATE_HARDWARE_VERTEXPROCESSING, nullptr, &out);
       },
       D3DERR_INVALIDCALL},
      {"second adapter", [&] { return create(Params(), 1); }, D3DERR_INVALIDCALL},
      {"adapter 0xFFFFFFFF", [&] { return create(Params(), 0xFFFFFFFF); }, D3DERR_INVALIDCALL},
      {"device type 0", [&] { return create(Params(), 0, static_cast<D3DDEVTYPE>(0)); },
       D3DERR_INVALIDCALL},
      {"no vertex processing", [&] { return create(Params(), 0, D3DDEVTYPE_HAL, 0); },
       D3DERR_INVALIDCALL},
      {"two vertex processings",
       [&] {
         return create(Params(), 0, D3DDEVTYPE_HAL,
                       D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING);
       },
       D3DERR_INVALIDCALL},
      {"a window that does not exist",
       [&] {
         return create(Params(), 0, D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                       reinterpret_cast<HWND>(static_cast<uintptr_t>(0xDEAD0)));
       },
       D3DERR_INVALIDCALL},
      {"width 0", [&] { return create(with([](auto& p) { p.BackBufferWidth = 0; })); },
       D3DERR_INVALIDCALL},
      {"height 0", [&] { return create(with([](auto& p) { p.BackBufferHeight = 0; })); },
       D3DERR_INVALIDCALL},
      {"width past the largest",
       [&] {
         // One past kMaxBackBufferSide, the largest side accepted.
         return create(with([](auto& p) { p.BackBufferWidth = standin::kMaxBackBufferSide + 1; }));
       },
       D3DERR_INVALIDCALL},
      {"height 0xFFFFFFFF",
       [&] { return create(with([](auto& p) { p.BackBufferHeight = 0xFFFFFFFF; })); },
       D3DERR_INVALIDCALL},
      {"both sides 0x80000000 (their product wraps)",
       [&] {
         // 0x80000000 times 0x80000000 is 2^62, which is 0 in 32 bits. A size check that
         // multiplies in 32 bits would see an empty buffer and accept it.
         return create(with([](auto& p) { p.BackBufferWidth = p.BackBufferHeight = 0x80000000u; }));
       },
       D3DERR_INVALIDCALL},
      // Within the largest side, but more than one back buffer may take.
      {"16384 x 16384",
       [&] {
         // Both sides equal kMaxBackBufferSide, so the side check passes, but the allocation is
         // refused as out of video memory. Passing FALSE leaves out the depth buffer, so only the
         // colour buffer counts.
         return create(
             Params(standin::kMaxBackBufferSide, standin::kMaxBackBufferSide, D3DFMT_D24X8, FALSE));
       },
       D3DERR_OUTOFVIDEOMEMORY},
      {"16384 x 8192 with depth", [&] { return create(Params(standin::kMaxBackBufferSide, 8192)); },
       D3DERR_OUTOFVIDEOMEMORY},
      {"format L8", [&] { return create(with([](auto& p) { p.BackBufferFormat = D3DFMT_L8; })); },
       D3DERR_INVALIDCALL},
      {"format unknown, full screen",
       [&] {
         // The row expects D3DFMT_UNKNOWN to be refused once Windowed is FALSE.
         return create(with([](auto& p) {
           p.BackBufferFormat = D3DFMT_UNKNOWN;
           p.Windowed = FALSE;
         }));
       },
       D3DERR_INVALIDCALL},
      {"four back buffers", [&] { return create(with([](auto& p) { p.BackBufferCount = 4; })); },
       D3DERR_INVALIDCALL},
      {"swap effect 0",
       [&] { return create(with([](auto& p) { p.SwapEffect = static_cast<D3DSWAPEFFECT>(0); })); },
       D3DERR_INVALIDCALL},
      {"swap effect 0x7FFFFFFF",
       [&] {
         // An enumeration value far past every defined swap effect.
         return create(
             with([](auto& p) { p.SwapEffect = static_cast<D3DSWAPEFFECT>(0x7FFFFFFF); }));
       },
       D3DERR_INVALIDCALL},
      {"depth format L8",
       [&] { return create(with([](auto& p) { p.AutoDepthStencilFormat = D3DFMT_L8; })); },
       D3DERR_INVALIDCALL},
  };
  // After the table, the rejected creations must have left the device in use untouched.
  hostile::Run(table);
  EXPECT_EQ(StandinDevice(), current) << "no failed call replaced the device";
}

// The stand-in takes no device lock, so a device that would promise one is
// refused at creation, with one message naming the flag, whatever the
// vertex processing beside it.
TEST(HostileDirect3D, CreateDeviceRefusesMultithreaded) {
  // A fresh Direct3D object for this test; its Ref releases it when the test ends.
  Ref<IDirect3D9> d3d(Direct3DCreate9(D3D_SDK_VERSION));
  ASSERT_NE(d3d.get(), nullptr);
  IDirect3DDevice9* current = Device();
  // Combined with D3DCREATE_MULTITHREADED, every vertex-processing flag must be refused in the
  // same way.
  for (DWORD vp : {D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                   D3DCREATE_MIXED_VERTEXPROCESSING}) {
    SCOPED_TRACE(vp);
    D3DPRESENT_PARAMETERS pp = Params();
    IDirect3DDevice9* out = reinterpret_cast<IDirect3DDevice9*>(0x1);
    // stderr is captured around this one call only, so the message count below covers nothing
    // else.
    testing::internal::CaptureStderr();
    const HRESULT hr = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, StandinMainWindow(),
                                         vp | D3DCREATE_MULTITHREADED, &pp, &out);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(hr, D3DERR_INVALIDCALL);
    EXPECT_EQ(out, nullptr);
    if (hr == D3D_OK && out) out->Release();
    // The second search starts one character past the first match, so it finds a repeated message
    // but not the same one again.
    const size_t at = said.find("D3DCREATE_MULTITHREADED");
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find("D3DCREATE_MULTITHREADED", at + 1), std::string::npos)
        << "one message: " << said;
  }
  EXPECT_EQ(StandinDevice(), current) << "the refused device did not replace the current one";
}

// The sizes Windows hardware commonly takes stay within the ceilings: an
// 8192 x 8192 texture with its whole mip chain, a 4096 x 4096 back buffer
// with depth.
TEST(HostileDirect3D, CommonLargeSizesStillWork) {
  // A level count of 0 asks for the full chain. For 8192 that is 8192, 4096, down to 1: thirteen
  // halvings plus the top level, 14 levels.
  IDirect3DDevice9* d = Device();
  IDirect3DTexture9* texture = nullptr;
  EXPECT_EQ(d->CreateTexture(8192, 8192, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
            D3D_OK);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->GetLevelCount(), 14u);
  texture->Release();
  // Params supplies depth by default, so this is a 4096 x 4096 back buffer with depth. The
  // viewport read back follows the new width.
  D3DPRESENT_PARAMETERS pp = Params(4096, 4096);
  EXPECT_EQ(d->Reset(&pp), D3D_OK);
  D3DVIEWPORT9 viewport = {};
  d->GetViewport(&viewport);
  EXPECT_EQ(viewport.Width, 4096u);
  // The device goes back to the default size so that later tests see kWidth x kHeight.
  pp = Params();
  EXPECT_EQ(d->Reset(&pp), D3D_OK);
  EXPECT_EQ(Internal().presentParameters().BackBufferWidth, kWidth);
}

// --- The device: states, queries, scenes, drawing, Present, Reset ---------------

TEST(HostileDevice, RejectedCallsAnswerInvalidCallAndChangeNothing) {
  // The reset gives the snapshot below a known starting state.
  Reset();
  IDirect3DDevice9* d = Device();
  Ref<IDirect3DTexture9> texture(
      MakeTexture(D3DFMT_A8R8G8B8, 4, 4, 1, [](UINT, UINT, UINT) { return 0u; }));
  ASSERT_NE(texture.get(), nullptr);
  const std::vector<Vertex> quad = Rect(0, 0, 8, 8);
  // Holds two registers of four floats, enough for the rows that pass a count of 2. The larger
  // counts must be refused before anything is read.
  const float four[8] = {};
  // Room for eight four-float registers for the Get rows. Their out-of-range counts must be
  // refused before anything is written.
  float out[4 * 8] = {};
  D3DMATRIX matrix = {};
  DWORD value = 0;
  const RECT rect = {0, 0, 1, 1};
  // Any region at all: the call must refuse it before reading it.
  const RGNDATA* region = reinterpret_cast<const RGNDATA*>(&rect);
  // Never looked at: only null is a vertex shader here.
  int notAShader = 0;
  // The snapshot and present count are taken before the table, and both must be equal after it.
  const StateSnapshot before = StateSnapshot::Take();
  const DWORD presents = StandinPresentCount();

  const std::vector<Row<HRESULT>> table = {
      {"GetDirect3D(NULL)", [&] { return d->GetDirect3D(nullptr); }, D3DERR_INVALIDCALL},
      {"Reset(NULL)", [&] { return d->Reset(nullptr); }, D3DERR_INVALIDCALL},
      {"Reset to width 0",
       [&] {
         D3DPRESENT_PARAMETERS pp = Params(0, kHeight);
         return d->Reset(&pp);
       },
       D3DERR_INVALIDCALL},
      {"Reset past the largest back buffer",
       [&] {
         D3DPRESENT_PARAMETERS pp = Params(kWidth, standin::kMaxBackBufferSide + 1);
         return d->Reset(&pp);
       },
       D3DERR_INVALIDCALL},
      {"Reset to 16384 x 16384",
       [&] {
         D3DPRESENT_PARAMETERS pp =
             Params(standin::kMaxBackBufferSide, standin::kMaxBackBufferSide);
         return d->Reset(&pp);
       },
       D3DERR_OUTOFVIDEOMEMORY},
      {"Present of a source rectangle without D3DSWAPEFFECT_COPY",
       [&] { return d->Present(&rect, nullptr, nullptr, nullptr); }, D3DERR_INVALIDCALL},
      {"Present to a destination rectangle without D3DSWAPEFFECT_COPY",
       [&] { return d->Present(nullptr, &rect, nullptr, nullptr); }, D3DERR_INVALIDCALL},
      {"Present of a dirty region without D3DSWAPEFFECT_COPY",
       [&] { return d->Present(nullptr, nullptr, nullptr, region); }, D3DERR_INVALIDCALL},
      {"Present inside a scene",
       [&] {
         // The scene is ended whatever Present returns, so the next row starts outside a scene.
         d->BeginScene();
         const HRESULT hr = d->Present(nullptr, nullptr, nullptr, nullptr);
         d->EndScene();
         return hr;
       },
       D3DERR_INVALIDCALL},
      {"BeginScene twice",
       [&] {
         // The second BeginScene must fail. The single EndScene then closes the scene the first
         // call opened.
         d->BeginScene();
         const HRESULT hr = d->BeginScene();
         d->EndScene();
         return hr;
       },
       D3DERR_INVALIDCALL},
      {"EndScene outside a scene", [&] { return d->EndScene(); }, D3DERR_INVALIDCALL},
      {"SetTransform(NULL)", [&] { return d->SetTransform(D3DTS_VIEW, nullptr); },
       D3DERR_INVALIDCALL},
      {"SetTransform of state 0",
       [&] { return d->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(0), &matrix); },
       D3DERR_INVALIDCALL},
      {"SetTransform of state 24 (past the texture transforms)",
       [&] { return d->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(24), &matrix); },
       D3DERR_INVALIDCALL},
      {"SetTransform of state 512 (past the world matrices)",
       [&] { return d->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(512), &matrix); },
       D3DERR_INVALIDCALL},
      {"SetTransform of state 0x7FFFFFFF",
       [&] { return d->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(0x7FFFFFFF), &matrix); },
       D3DERR_INVALIDCALL},
      {"GetTransform(NULL)", [&] { return d->GetTransform(D3DTS_WORLD, nullptr); },
       D3DERR_INVALIDCALL},
      {"GetTransform of state 0x7FFFFFFF",
       [&] { return d->GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(0x7FFFFFFF), &matrix); },
       D3DERR_INVALIDCALL},
      {"SetViewport(NULL)", [&] { return d->SetViewport(nullptr); }, D3DERR_INVALIDCALL},
      {"GetViewport(NULL)", [&] { return d->GetViewport(nullptr); }, D3DERR_INVALIDCALL},
      {"SetRenderState 256",
       [&] { return d->SetRenderState(static_cast<D3DRENDERSTATETYPE>(256), 1); },
       D3DERR_INVALIDCALL},
      {"SetRenderState 0x7FFFFFFF",
       [&] { return d->SetRenderState(static_cast<D3DRENDERSTATETYPE>(0x7FFFFFFF), 1); },
       D3DERR_INVALIDCALL},
      {"GetRenderState(NULL)", [&] { return d->GetRenderState(D3DRS_ZENABLE, nullptr); },
       D3DERR_INVALIDCALL},
      {"GetRenderState 256",
       [&] { return d->GetRenderState(static_cast<D3DRENDERSTATETYPE>(256), &value); },
       D3DERR_INVALIDCALL},
      {"SetTexture stage 16", [&] { return d->SetTexture(16, texture); }, D3DERR_INVALIDCALL},
      {"SetTexture stage 0xFFFFFFFF", [&] { return d->SetTexture(0xFFFFFFFF, nullptr); },
       D3DERR_INVALIDCALL},
      {"GetTexture stage 16",
       [&] {
         IDirect3DBaseTexture9* t = nullptr;
         return d->GetTexture(16, &t);
       },
       D3DERR_INVALIDCALL},
      {"GetTexture(NULL)", [&] { return d->GetTexture(0, nullptr); }, D3DERR_INVALIDCALL},
      {"SetTextureStageState stage 8",
       [&] { return d->SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_ADD); }, D3DERR_INVALIDCALL},
      {"SetTextureStageState type 33",
       [&] { return d->SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(33), 1); },
       D3DERR_INVALIDCALL},
      {"SetTextureStageState stage 0xFFFFFFFF, type 0x7FFFFFFF",
       [&] {
         return d->SetTextureStageState(0xFFFFFFFF,
                                        static_cast<D3DTEXTURESTAGESTATETYPE>(0x7FFFFFFF), 1);
       },
       D3DERR_INVALIDCALL},
      {"GetTextureStageState(NULL)",
       [&] { return d->GetTextureStageState(0, D3DTSS_COLOROP, nullptr); }, D3DERR_INVALIDCALL},
      {"GetTextureStageState stage 8",
       [&] { return d->GetTextureStageState(8, D3DTSS_COLOROP, &value); }, D3DERR_INVALIDCALL},
      {"SetSamplerState sampler 16", [&] { return d->SetSamplerState(16, D3DSAMP_MAGFILTER, 1); },
       D3DERR_INVALIDCALL},
      {"SetSamplerState type 14",
       [&] { return d->SetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(14), 1); },
       D3DERR_INVALIDCALL},
      {"GetSamplerState(NULL)", [&] { return d->GetSamplerState(0, D3DSAMP_MAGFILTER, nullptr); },
       D3DERR_INVALIDCALL},
      {"GetSamplerState sampler 0xFFFFFFFF",
       [&] { return d->GetSamplerState(0xFFFFFFFF, D3DSAMP_MAGFILTER, &value); },
       D3DERR_INVALIDCALL},
      {"GetFVF(NULL)", [&] { return d->GetFVF(nullptr); }, D3DERR_INVALIDCALL},
      {"SetVertexShader of a shader the device never made",
       [&] { return d->SetVertexShader(reinterpret_cast<IDirect3DVertexShader9*>(&notAShader)); },
       D3DERR_INVALIDCALL},
      {"GetVertexShader(NULL)", [&] { return d->GetVertexShader(nullptr); }, D3DERR_INVALIDCALL},
      {"GetPixelShader(NULL)", [&] { return d->GetPixelShader(nullptr); }, D3DERR_INVALIDCALL},
      {"SetPixelShaderConstantF(NULL)", [&] { return d->SetPixelShaderConstantF(0, nullptr, 1); },
       D3DERR_INVALIDCALL},
      {"SetPixelShaderConstantF from register 224",
       [&] { return d->SetPixelShaderConstantF(224, four, 1); }, D3DERR_INVALIDCALL},
      {"SetPixelShaderConstantF of 2 from register 223",
       [&] { return d->SetPixelShaderConstantF(223, four, 2); }, D3DERR_INVALIDCALL},
      {"SetPixelShaderConstantF whose end wraps (1 + 0xFFFFFFFF)",
       [&] { return d->SetPixelShaderConstantF(1, four, 0xFFFFFFFF); }, D3DERR_INVALIDCALL},
      {"SetPixelShaderConstantF whose byte count wraps (0x10000000 vectors)",
       [&] { return d->SetPixelShaderConstantF(0, four, 0x10000000); }, D3DERR_INVALIDCALL},
      {"GetPixelShaderConstantF from register 0xFFFFFFFF",
       [&] { return d->GetPixelShaderConstantF(0xFFFFFFFF, out, 1); }, D3DERR_INVALIDCALL},
      {"GetPixelShaderConstantF of 225", [&] { return d->GetPixelShaderConstantF(0, out, 225); },
       D3DERR_INVALIDCALL},
      {"GetPixelShaderConstantF(NULL)", [&] { return d->GetPixelShaderConstantF(0, nullptr, 1); },
       D3DERR_INVALIDCALL},
      {"CreateTexture(NULL)",
       [&] {
         return d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, nullptr, nullptr);
       },
       D3DERR_INVALIDCALL},
      {"CreatePixelShader(NULL code)",
       [&] {
         IDirect3DPixelShader9* s = nullptr;
         return d->CreatePixelShader(nullptr, &s);
       },
       D3DERR_INVALIDCALL},
      {"CreatePixelShader(NULL out)",
       [&] { return d->CreatePixelShader(ColorProgram().data(), nullptr); }, D3DERR_INVALIDCALL},
  };
  // After every rejection, the device state bytes and the present count must match what was taken
  // before the table.
  hostile::Run(table);
  EXPECT_TRUE(StateSnapshot::Take().bytes == before.bytes) << "a rejected call changed a state";
  EXPECT_EQ(StandinPresentCount(), presents) << "a rejected Present presented";
}

TEST(HostileDevice, DrawPrimitiveUPRejectsBadCountsStridesAndTypes) {
  // The surface starts all black, so any pixel written by a rejected draw shows up in CountNot.
  Fill(0x00000000);
  IDirect3DDevice9* d = Device();
  const std::vector<Vertex> quad = Rect(0, 0, kWidth, kHeight, 0xFFFFFFFF);
  const void* v = quad.data();
  // Sets the test vertex format and wraps the call in a scene, so each row tests exactly one fault
  // rather than a missing scene or format.
  auto inScene = [d](const std::function<HRESULT()>& call) {
    d->SetFVF(kVertexFvf);
    d->BeginScene();
    const HRESULT hr = call();
    d->EndScene();
    return hr;
  };
  const std::vector<Row<HRESULT>> table = {
      {"outside a scene",
       [&] { return d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(Vertex)); },
       D3DERR_INVALIDCALL},
      {"no vertices",
       [&] {
         // The other rows treat 28 as a valid stride; 27 is one byte short of it.
         return inScene([&] { return d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, nullptr, 28); });
       },
       D3DERR_INVALIDCALL},
      {"stride 0",
       [&] { return inScene([&] { return d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, 0); }); },
       D3DERR_INVALIDCALL},
      {"stride below the vertex format",
       [&] { return inScene([&] { return d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, 27); }); },
       D3DERR_INVALIDCALL},
      {"0xFFFFFFFF triangles (count x 3 x stride wraps)",
       [&] {
         // A triangle list of 0xFFFFFFFF primitives needs three times that many vertices, and that
         // vertex count times the stride overflows 32 bits.
         return inScene([&] { return d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 0xFFFFFFFF, v, 28); });
       },
       D3DERR_INVALIDCALL},
      {"0x55555556 triangles (count x 3 wraps in 32 bits)",
       [&] {
         // 0x55555556 times 3 is 0x100000002, which is 2 in 32 bits. A check that multiplied in 32
         // bits would read only two vertices and accept the call.
         return inScene([&] { return d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 0x55555556, v, 28); });
       },
       D3DERR_INVALIDCALL},
      {"primitive type 0",
       [&] {
         return inScene(
             [&] { return d->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(0), 1, v, 28); });
       },
       D3DERR_INVALIDCALL},
      {"primitive type 0x7FFFFFFF",
       [&] {
         return inScene([&] {
           return d->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(0x7FFFFFFF), 1, v, 28);
         });
       },
       D3DERR_INVALIDCALL},
      {"vertex format with untransformed positions",
       [&] {
         return inScene([&] {
           // This format is set inside the scene after inScene has set kVertexFvf, so the draw
           // sees it. The next row's inScene sets kVertexFvf again.
           d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
           return d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, 28);
         });
       },
       D3DERR_INVALIDCALL},
      {"vertex format 0xFFFFFFFF",
       [&] {
         return inScene([&] {
           d->SetFVF(0xFFFFFFFF);
           return d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, 28);
         });
       },
       D3DERR_INVALIDCALL},
      {"no primitives",
       [&] { return inScene([&] { return d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 0, v, 28); }); },
       D3D_OK},
  };
  hostile::Run(table);
  // None of the rejected rows, nor the call with no primitives, may have changed a pixel.
  EXPECT_EQ(CountNot(0x00000000), 0) << "a rejected draw drew";

  // Vertices no application should send are drawn as far as they can be,
  // and never outside the surface: positions past any guard band, NaN and
  // infinite values, texture coordinates at the ends of float.
  Ref<IDirect3DTexture9> texture(MakeTexture(D3DFMT_A8R8G8B8, 8, 8, 1, [](UINT, UINT x, UINT y) {
    // For an 8 x 8 texture, x * 32 and y * 32 are at most 224, so each stays inside its own byte
    // and every texel has a distinct colour.
    return 0xFF000000u | (x * 32) << 8 | (y * 32);
  }));
  ASSERT_NE(texture.get(), nullptr);
  d->SetTexture(0, texture);
  // Linear filtering makes extreme texture coordinates go through the filter's neighbour weights
  // as well as the texel lookup.
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  const float big = 3e38f;
  // Takes the corners by value so that a brace list of V calls becomes a vector for Fan.
  auto fan = [](std::vector<Vertex> corners) { return Fan(corners); };
  const std::vector<Row<HRESULT>> vertices = {
      {"corners at +-3e38", [&] { return fan(Rect(-big, -big, big, big)); }, D3D_OK},
      {"a NaN corner",
       [&] {
         return fan({V(0, 0), V(kNaN, 0), V(40, 40), V(0, 40)});
       },
       D3D_OK},
      {"an infinite corner",
       [&] {
         return fan({V(0, 0), V(kInf, 0), V(40, 40), V(0, 40)});
       },
       D3D_OK},
      {"texture coordinates of +-3e38",
       [&] { return fan(Rect(-10, -10, 100, 100, 0xFFFFFFFF, -big, -big, big, big)); }, D3D_OK},
      {"NaN texture coordinates",
       [&] { return fan(Rect(0, 0, 30, 30, 0xFFFFFFFF, kNaN, kNaN, kNaN, kNaN)); }, D3D_OK},
      {"rhw 0 and NaN (perspective)",
       [&] {
         return fan({V(0, 0, 0xFFFFFFFF, 0, 0, 0, 0.0f), V(40, 0, 0xFFFFFFFF, 1, 0, 0, kNaN),
                     V(40, 40, 0xFFFFFFFF, 1, 1, 0, 1.0f), V(0, 40, 0xFFFFFFFF, 0, 1, 0, 1e-30f)});
       },
       D3D_OK},
      {"depth NaN and +-3e38",
       [&] {
         return fan({V(0, 0, 0xFFFFFFFF, 0, 0, kNaN), V(40, 0, 0xFFFFFFFF, 1, 0, big),
                     V(40, 40, 0xFFFFFFFF, 1, 1, -big), V(0, 40, 0xFFFFFFFF, 0, 1, 0.5f)});
       },
       D3D_OK},
      {"a sliver one 256th of a pixel high across the surface",
       [&] { return fan(Rect(-1e6f, 10.0f, 1e6f, 10.0f + 1.0f / 256.0f)); }, D3D_OK},
  };
  // Each of these rows must return D3D_OK and stay on the surface; memory checking catches any
  // write past it.
  hostile::Run(vertices);
  // The texture is unbound before its Ref releases it, so the device keeps no binding to it after
  // the test.
  d->SetTexture(0, nullptr);
}

// --- Surfaces: Clear -------------------------------------------------------------

TEST(HostileSurface, ClearAnswersAsDocumentedAndStaysInTheViewport) {
  IDirect3DDevice9* d = Device();
  const D3DRECT whole = {0, 0, static_cast<LONG>(kWidth), static_cast<LONG>(kHeight)};
  // This rectangle spans the whole int range. The expected pixels treat it as clipped to the
  // viewport, which clears all of the viewport.
  const D3DRECT everything = {INT_MIN, INT_MIN, INT_MAX, INT_MAX};
  // Left is greater than right and top is greater than bottom. The expected pixels treat this as
  // clearing nothing.
  const D3DRECT inverted = {INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  // Lies wholly to the left of and above the surface, so there is nothing to clear.
  const D3DRECT outside = {-100, -100, -1, -1};
  // The device is reset with the given depth format and automatic depth on or off. The
  // full-surface Clear that follows relies on Reset leaving the viewport over the whole surface.
  auto withDepth = [d](D3DFORMAT format, BOOL enabled) {
    D3DPRESENT_PARAMETERS pp = Params(kWidth, kHeight, format, enabled);
    return d->Reset(&pp);
  };
  // One Clear call: the depth configuration to reset into, the rectangle arguments, the flags, the
  // z value and the HRESULT the call must return.
  struct Case {
    const char* what;
    D3DFORMAT depth;
    BOOL withDepth;
    DWORD count;
    const D3DRECT* rects;
    DWORD flags;
    float z;
    HRESULT expected;
  };
  // The "z 1.5" row clears only the target yet must still be refused, so z is checked even when
  // the depth buffer is not being cleared.
  const Case cases[] = {
      // The documentation calls these two invalid; Windows clears the whole
      // viewport for the first and nothing for the second.
      {"a count without rectangles", D3DFMT_D24X8, TRUE, 1, nullptr, D3DCLEAR_TARGET, 1.0f, D3D_OK},
      {"rectangles without a count", D3DFMT_D24X8, TRUE, 0, &whole, D3DCLEAR_TARGET, 1.0f, D3D_OK},
      {"z NaN", D3DFMT_D24X8, TRUE, 0, nullptr, D3DCLEAR_ZBUFFER, kNaN, D3DERR_INVALIDCALL},
      {"z -infinity", D3DFMT_D24X8, TRUE, 0, nullptr, D3DCLEAR_ZBUFFER, -kInf, D3DERR_INVALIDCALL},
      {"z 1.5", D3DFMT_D24X8, TRUE, 0, nullptr, D3DCLEAR_TARGET, 1.5f, D3DERR_INVALIDCALL},
      {"the stencil of D24X8, which has none", D3DFMT_D24X8, TRUE, 0, nullptr, D3DCLEAR_STENCIL,
       1.0f, D3DERR_INVALIDCALL},
      {"the stencil with the target, on D24X8", D3DFMT_D24X8, TRUE, 0, nullptr,
       D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 1.0f, D3DERR_INVALIDCALL},
      {"the stencil without a depth buffer", D3DFMT_D24X8, FALSE, 0, nullptr, D3DCLEAR_STENCIL,
       1.0f, D3DERR_INVALIDCALL},
      {"the depth without a depth buffer", D3DFMT_D24X8, FALSE, 0, nullptr, D3DCLEAR_ZBUFFER, 1.0f,
       D3DERR_INVALIDCALL},
      {"the stencil of D24S8", D3DFMT_D24S8, TRUE, 0, nullptr, D3DCLEAR_STENCIL | D3DCLEAR_TARGET,
       1.0f, D3D_OK},
      {"a rectangle spanning INT_MIN..INT_MAX", D3DFMT_D24X8, TRUE, 1, &everything,
       D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0.5f, D3D_OK},
      {"an inverted rectangle spanning INT_MAX..INT_MIN", D3DFMT_D24X8, TRUE, 1, &inverted,
       D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0.5f, D3D_OK},
      {"a rectangle before the surface", D3DFMT_D24X8, TRUE, 1, &outside, D3DCLEAR_TARGET, 0.5f,
       D3D_OK},
  };
  // A viewport inside the surface: whatever the rectangles, only it changes.
  const D3DVIEWPORT9 inner = {8, 6, 16, 12, 0.0f, 1.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own Reset, so a depth-less case does not leak into the next one.
    ASSERT_EQ(withDepth(c.depth, c.withDepth), D3D_OK);
    // The whole surface is set to a known background before the inner viewport narrows where Clear
    // may write.
    ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET, 0x11111111, 1.0f, 0), D3D_OK);
    ASSERT_EQ(d->SetViewport(&inner), D3D_OK);
    EXPECT_EQ(d->Clear(c.count, c.rects, c.flags, 0xFFFF00FF, c.z, 0), c.expected);
    // Whether the clear colour must fill the viewport. For "a count without rectangles", the
    // result is D3D_OK, TARGET is set and the rectangles are null, so it is true. For "rectangles
    // without a count", count is 0 and rectangles are given, so it is false. Zero-only and
    // stencil-only clears are false because TARGET is not set.
    const bool coversViewport = c.expected == D3D_OK && (c.flags & D3DCLEAR_TARGET) &&
                                c.rects != &inverted && c.rects != &outside &&
                                !(c.count == 0 && c.rects);
    // Every pixel is checked. Inside the inner viewport the clear colour must appear exactly when
    // coversViewport is true; everywhere else the background must remain.
    for (UINT y = 0; y < kHeight; ++y)
      for (UINT x = 0; x < kWidth; ++x) {
        const bool inside =
            x >= inner.X && x < inner.X + inner.Width && y >= inner.Y && y < inner.Y + inner.Height;
        const DWORD expected = inside && coversViewport ? 0xFFFF00FF : 0x11111111;
        ASSERT_EQ(Pixel(static_cast<int>(x), static_cast<int>(y)), expected) << x << "," << y;
      }
  }
  // Leaves the device with D24X8 depth, the configuration Params uses by default.
  ASSERT_EQ(withDepth(D3DFMT_D24X8, TRUE), D3D_OK);
}

// --- The viewport ------------------------------------------------------------------

// Viewports with no area or a depth bound outside [0, 1]: refused.
struct BadViewport {
  // A name for the trace, and the viewport passed to SetViewport.
  const char* what;
  D3DVIEWPORT9 viewport;
};
// Each row must return D3DERR_INVALIDCALL and leave the earlier viewport in force.
const BadViewport kBadViewports[] = {
    {"width 0", {0, 0, 0, kHeight, 0.0f, 1.0f}},
    {"height 0", {0, 0, kWidth, 0, 0.0f, 1.0f}},
    {"MinZ NaN", {0, 0, kWidth, kHeight, kNaN, 1.0f}},
    {"MaxZ NaN", {0, 0, kWidth, kHeight, 0.0f, kNaN}},
    {"MinZ below 0", {0, 0, kWidth, kHeight, -0.5f, 1.0f}},
    {"MaxZ above 1", {0, 0, kWidth, kHeight, 0.0f, 2.0f}},
    {"MaxZ infinite", {0, 0, kWidth, kHeight, 0.0f, kInf}},
};

// Viewports that wrap in 32 bits (the first five), end past the surface,
// or run their depth range backwards: the documentation refuses them,
// Windows takes them, and so does the stand-in. Nothing is written outside
// the surface.
const BadViewport kOutsideViewports[] = {
    {"X + Width wraps (0xFFFFFFF0 + 0x20)", {0xFFFFFFF0u, 0, 0x20, kHeight, 0.0f, 1.0f}},
    {"Y + Height wraps (0xFFFFFFF0 + 0x20)", {0, 0xFFFFFFF0u, kWidth, 0x20, 0.0f, 1.0f}},
    {"X = Width = 0x80000000", {0x80000000u, 0, 0x80000000u, kHeight, 0.0f, 1.0f}},
    {"Y = Height = 0x80000000", {0, 0x80000000u, kWidth, 0x80000000u, 0.0f, 1.0f}},
    {"X and Y 0xFFFFFFFF, size 1", {0xFFFFFFFFu, 0xFFFFFFFFu, 1, 1, 0.0f, 1.0f}},
    {"one column past the right edge", {1, 0, kWidth, kHeight, 0.0f, 1.0f}},
    {"one row past the bottom", {0, 1, kWidth, kHeight, 0.0f, 1.0f}},
    {"starting on the right edge", {kWidth, 0, 1, 1, 0.0f, 1.0f}},
    {"MinZ > MaxZ", {0, 0, kWidth, kHeight, 0.75f, 0.25f}},
};

// Clear, a quad over the whole surface and a sprite drawn in object space
// (through the viewport): every pixel of the viewport's part of the surface
// is written, and no other.
void DrawThroughTheViewport(IDirect3DDevice9* d, ID3DXSprite* sprite, IDirect3DTexture9* white,
                            const D3DVIEWPORT9& vp) {
  // The clear covers the viewport. The fan spanning -100 to 1000 and the sprite at -2, -2 reach
  // past its edges, so clipping decides which pixels they write.
  EXPECT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
  EXPECT_EQ(Fan(Rect(-100, -100, 1000, 1000, 0xFF00FF00)), D3D_OK);
  d->BeginScene();
  ASSERT_EQ(sprite->Begin(D3DXSPRITE_OBJECTSPACE), D3D_OK);
  const D3DXVECTOR3 position = {-2.0f, -2.0f, 0.5f};
  EXPECT_EQ(sprite->Draw(white, nullptr, nullptr, &position, 0xFFFFFFFF), D3D_OK);
  EXPECT_EQ(sprite->End(), D3D_OK);
  d->EndScene();
  int outside = 0, inside = 0;
  for (UINT y = 0; y < kHeight; ++y)
    for (UINT x = 0; x < kWidth; ++x) {
      // The ends are summed in 64 bits so X + Width cannot wrap. With X 0xFFFFFFF0 and Width 0x20
      // the end is 0x100000010, not 0x10, so no pixel counts as inside.
      const bool in = x >= vp.X && uint64_t{x} < uint64_t{vp.X} + vp.Width && y >= vp.Y &&
                      uint64_t{y} < uint64_t{vp.Y} + vp.Height;
      const DWORD p = Pixel(static_cast<int>(x), static_cast<int>(y));
      // Outside pixels must still hold the background. Inside pixels must have been changed by at
      // least the clear.
      if (!in) outside += p != 0x11111111;
      if (in) inside += p == 0x11111111;
    }
  EXPECT_EQ(outside, 0) << "pixels written outside the viewport";
  EXPECT_EQ(inside, 0) << "pixels of the viewport left unwritten";
}

TEST(HostileViewport, EmptyViewportsAndDepthBoundsOutsideTheRangeAreRejected) {
  IDirect3DDevice9* d = Device();
  Ref<ID3DXSprite> sprite;
  ASSERT_EQ(D3DXCreateSprite(d, sprite.Out()), D3D_OK);
  Ref<IDirect3DTexture9> white(
      MakeTexture(D3DFMT_A8R8G8B8, 4, 4, 1, [](UINT, UINT, UINT) { return 0xFFFFFFFFu; }));
  ASSERT_NE(white.get(), nullptr);
  const D3DVIEWPORT9 inner = {8, 6, 16, 12, 0.0f, 1.0f};
  // Fill resets the device, so each row starts from a whole-surface viewport before inner is set.
  for (const BadViewport& bad : kBadViewports) {
    SCOPED_TRACE(bad.what);
    Fill(0x11111111);
    ASSERT_EQ(d->SetViewport(&inner), D3D_OK);
    EXPECT_EQ(d->SetViewport(&bad.viewport), D3DERR_INVALIDCALL);
    D3DVIEWPORT9 now = {};
    ASSERT_EQ(d->GetViewport(&now), D3D_OK);
    // The memcmp compares every field, floats included, bit for bit.
    EXPECT_EQ(std::memcmp(&now, &inner, sizeof now), 0) << "the viewport in force stays";
    DrawThroughTheViewport(d, sprite, white, inner);
  }
  // The reset leaves the whole-surface viewport for the next test.
  Reset();
}

TEST(HostileViewport, ViewportsPastTheSurfaceAreTakenAndDrawingStaysOnIt) {
  IDirect3DDevice9* d = Device();
  Ref<ID3DXSprite> sprite;
  ASSERT_EQ(D3DXCreateSprite(d, sprite.Out()), D3D_OK);
  Ref<IDirect3DTexture9> white(
      MakeTexture(D3DFMT_A8R8G8B8, 4, 4, 1, [](UINT, UINT, UINT) { return 0xFFFFFFFFu; }));
  ASSERT_NE(white.get(), nullptr);
  for (const BadViewport& outside : kOutsideViewports) {
    SCOPED_TRACE(outside.what);
    Fill(0x11111111);
    // These viewports are accepted, and the next two lines check they read back exactly as given,
    // with no clamping.
    EXPECT_EQ(d->SetViewport(&outside.viewport), D3D_OK);
    D3DVIEWPORT9 now = {};
    ASSERT_EQ(d->GetViewport(&now), D3D_OK);
    EXPECT_EQ(std::memcmp(&now, &outside.viewport, sizeof now), 0);
    DrawThroughTheViewport(d, sprite, white, outside.viewport);
  }
  Reset();
}

TEST(HostileViewport, ViewportsOnTheSurfaceAreAccepted) {
  IDirect3DDevice9* d = Device();
  const std::vector<Row<HRESULT>> accepted = {
      {"the last column",
       [&] {
         // A one-pixel-wide viewport that ends exactly on the right edge.
         D3DVIEWPORT9 v = {kWidth - 1, 0, 1, kHeight, 0.0f, 1.0f};
         return d->SetViewport(&v);
       },
       D3D_OK},
      {"the last row",
       [&] {
         D3DVIEWPORT9 v = {0, kHeight - 1, kWidth, 1, 0.0f, 1.0f};
         return d->SetViewport(&v);
       },
       D3D_OK},
      {"MinZ = MaxZ = 1 (everything at the back)",
       [&] {
         // A zero-length depth range is accepted at either end.
         D3DVIEWPORT9 v = {0, 0, kWidth, kHeight, 1.0f, 1.0f};
         return d->SetViewport(&v);
       },
       D3D_OK},
      {"MinZ = MaxZ = 0 (everything in front)",
       [&] {
         D3DVIEWPORT9 v = {0, 0, kWidth, kHeight, 0.0f, 0.0f};
         return d->SetViewport(&v);
       },
       D3D_OK},
  };
  // Each of the four viewports must be accepted with D3D_OK.
  hostile::Run(accepted);
  Reset();
}

// A wrapped viewport in the device (SetViewport takes it, as Windows
// does): Clear and the rasteriser keep to the surface on every path.
TEST(HostileViewport, AWrappedViewportInTheDeviceWritesNothingOutsideTheSurface) {
  IDirect3DDevice9* d = Device();
  Ref<ID3DXSprite> sprite;
  ASSERT_EQ(D3DXCreateSprite(d, sprite.Out()), D3D_OK);
  Ref<IDirect3DTexture9> white(
      MakeTexture(D3DFMT_A8R8G8B8, 4, 4, 1, [](UINT, UINT, UINT) { return 0xFFFFFFFFu; }));
  ASSERT_NE(white.get(), nullptr);
  // The first five entries of kOutsideViewports are the ones whose ends wrap in 32 bits.
  for (int i = 0; i < 5; ++i) {
    const BadViewport& bad = kOutsideViewports[i];
    SCOPED_TRACE(bad.what);
    // Each wrapped viewport is tried with the rasteriser's fast paths on and then off, so both
    // paths are checked.
    for (bool fast : {true, false}) {
      standin::SetRasterFastPaths(Device(), fast);
      Fill(0x11111111);
      // The viewport is placed on the device object directly rather than through the SetViewport
      // interface call.
      Internal().SetViewportUnchecked(bad.viewport);
      // The zero-only clear and the full-int-range rectangle both go through the viewport clipping
      // in Clear.
      EXPECT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 0.0f, 0),
                D3D_OK);
      const D3DRECT everything = {INT_MIN, INT_MIN, INT_MAX, INT_MAX};
      EXPECT_EQ(d->Clear(1, &everything, D3DCLEAR_TARGET, 0xFF0000FF, 0.0f, 0), D3D_OK);
      EXPECT_EQ(Fan(Rect(-100, -100, 1000, 1000, 0xFF00FF00)), D3D_OK);
      EXPECT_EQ(Draw(D3DPT_TRIANGLELIST, 1, {V(-50, -50), V(500, -50), V(-50, 500)}), D3D_OK);
      d->BeginScene();
      ASSERT_EQ(sprite->Begin(D3DXSPRITE_OBJECTSPACE), D3D_OK);
      const D3DXVECTOR3 position = {-2.0f, -2.0f, 0.5f};
      EXPECT_EQ(sprite->Draw(white, nullptr, nullptr, &position, 0xFFFFFFFF), D3D_OK);
      EXPECT_EQ(sprite->End(), D3D_OK);
      d->EndScene();
      // Each of these viewports lies wholly off the surface once its
      // ends are taken without wrapping: nothing is drawn.
      EXPECT_EQ(CountNot(0x11111111), 0);
    }
  }
  // The fast paths are switched back on so that later tests run with them.
  standin::SetRasterFastPaths(Device(), true);
  Reset();
}

// --- Textures ------------------------------------------------------------------------

TEST(HostileTexture, CreateTextureRejectsBadSizesLevelsFormatsAndPools) {
  IDirect3DDevice9* d = Device();
  auto create = [d](UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool) {
    // Non-null sentinel, so the check below sees whether a failed call cleared it.
    IDirect3DTexture9* t = reinterpret_cast<IDirect3DTexture9*>(0x1);
    const HRESULT hr = d->CreateTexture(w, h, levels, usage, format, pool, &t, nullptr);
    // The returned pointer must be null exactly when the call failed.
    EXPECT_EQ(t == nullptr, FAILED(hr)) << "a failed call hands out null, a good one a texture";
    if (SUCCEEDED(hr) && t) t->Release();
    return hr;
  };
  constexpr UINT kMax = standin::kMaxDeviceTextureSide;
  const D3DFORMAT argb = D3DFMT_A8R8G8B8;
  // In the wrap rows, 0x80000000 squared is 2^62 texels, and 0x40000000 x 4 x 4 bytes is 2^34
  // bytes. Both are 0 in 32 bits, so a check in 32 bits would see nothing to allocate.
  const std::vector<Row<HRESULT>> table = {
      {"width 0", [&] { return create(0, 4, 1, 0, argb, D3DPOOL_MANAGED); }, D3DERR_INVALIDCALL},
      {"height 0", [&] { return create(4, 0, 1, 0, argb, D3DPOOL_MANAGED); }, D3DERR_INVALIDCALL},
      {"width past the largest", [&] { return create(kMax + 1, 4, 1, 0, argb, D3DPOOL_MANAGED); },
       D3DERR_INVALIDCALL},
      {"height 0xFFFFFFFF", [&] { return create(4, 0xFFFFFFFF, 1, 0, argb, D3DPOOL_MANAGED); },
       D3DERR_INVALIDCALL},
      {"0x80000000 x 0x80000000 (the texel count wraps)",
       [&] { return create(0x80000000u, 0x80000000u, 1, 0, argb, D3DPOOL_MANAGED); },
       D3DERR_INVALIDCALL},
      {"0x40000000 x 4 at 4 bytes (the byte count wraps)",
       [&] { return create(0x40000000u, 4, 1, 0, argb, D3DPOOL_MANAGED); }, D3DERR_INVALIDCALL},
      {"more levels than the chain has", [&] { return create(4, 4, 4, 0, argb, D3DPOOL_MANAGED); },
       D3DERR_INVALIDCALL},
      {"levels 0xFFFFFFFF", [&] { return create(4, 4, 0xFFFFFFFF, 0, argb, D3DPOOL_MANAGED); },
       D3DERR_INVALIDCALL},
      {"format unknown", [&] { return create(4, 4, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED); },
       D3DERR_INVALIDCALL},
      {"a depth format", [&] { return create(4, 4, 1, 0, D3DFMT_D24X8, D3DPOOL_MANAGED); },
       D3DERR_INVALIDCALL},
      {"format 0x7FFFFFFF",
       [&] { return create(4, 4, 1, 0, static_cast<D3DFORMAT>(0x7FFFFFFF), D3DPOOL_MANAGED); },
       D3DERR_INVALIDCALL},
      {"pool 4", [&] { return create(4, 4, 1, 0, argb, static_cast<D3DPOOL>(4)); },
       D3DERR_INVALIDCALL},
      {"pool 0x7FFFFFFF",
       [&] { return create(4, 4, 1, 0, argb, static_cast<D3DPOOL>(0x7FFFFFFF)); },
       D3DERR_INVALIDCALL},
      {"a managed render target",
       [&] { return create(4, 4, 1, D3DUSAGE_RENDERTARGET, argb, D3DPOOL_MANAGED); },
       D3DERR_INVALIDCALL},
      {"a managed dynamic texture",
       [&] { return create(4, 4, 1, D3DUSAGE_DYNAMIC, argb, D3DPOOL_MANAGED); },
       D3DERR_INVALIDCALL},
      {"a dynamic render target",
       [&] {
         return create(4, 4, 1, D3DUSAGE_DYNAMIC | D3DUSAGE_RENDERTARGET, argb, D3DPOOL_DEFAULT);
       },
       D3DERR_INVALIDCALL},
      {"a shared handle",
       [&] {
         // A non-null place for a shared handle is passed in, and the row expects the call to be
         // refused. The texture pointer must come back null.
         IDirect3DTexture9* t = reinterpret_cast<IDirect3DTexture9*>(0x1);
         HANDLE shared = nullptr;
         const HRESULT hr = d->CreateTexture(4, 4, 1, 0, argb, D3DPOOL_MANAGED, &t, &shared);
         EXPECT_EQ(t, nullptr);
         return hr;
       },
       D3DERR_INVALIDCALL},
      {"1 x 1 with the full chain (one level)",
       [&] { return create(1, 1, 0, 0, argb, D3DPOOL_MANAGED); }, D3D_OK},
      {"the longest side, one texel high",
       [&] { return create(kMax, 1, 0, 0, D3DFMT_A8, D3DPOOL_SCRATCH); }, D3D_OK},
  };
  hostile::Run(table);
}

TEST(HostileTexture, LockUnlockAndDescribeOnlyWhatExists) {
  IDirect3DDevice9* d = Device();
  // 8 x 4, two levels: 8 x 4 and 4 x 2.
  Ref<IDirect3DTexture9> t;
  // The texture has two levels: level 0 is 8 x 4 and level 1 is 4 x 2.
  ASSERT_EQ(d->CreateTexture(8, 4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, t.Out(), nullptr),
            D3D_OK);
  Ref<IDirect3DTexture9> video;
  ASSERT_EQ(d->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                             video.Out(), nullptr),
            D3D_OK);
  Ref<IDirect3DTexture9> dynamic;
  ASSERT_EQ(d->CreateTexture(4, 4, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                             dynamic.Out(), nullptr),
            D3D_OK);
  D3DSURFACE_DESC desc;
  D3DLOCKED_RECT locked;
  // Locks a rectangle, writes its last texel (outside the level, that is
  // what AddressSanitizer reports) and unlocks.
  auto lockRect = [&](UINT level, RECT r) {
    // The last texel is at (height - 1) * Pitch + 4 * (width - 1), with 4 bytes per A8R8G8B8
    // texel. For {7, 3, 8, 4} that offset is 0, the texel at (7, 3). An out-of-range rectangle
    // that was wrongly accepted makes this write land outside the level.
    const HRESULT hr = t->LockRect(level, &locked, &r, 0);
    if (hr == D3D_OK) {
      BYTE* last = static_cast<BYTE*>(locked.pBits) +
                   static_cast<size_t>(r.bottom - r.top - 1) * locked.Pitch +
                   4 * static_cast<size_t>(r.right - r.left - 1);
      std::memset(last, 0xAB, 4);
      t->UnlockRect(level);
    }
    return hr;
  };
  const std::vector<Row<HRESULT>> table = {
      {"GetLevelDesc of the missing level 2", [&] { return t->GetLevelDesc(2, &desc); },
       D3DERR_INVALIDCALL},
      {"GetLevelDesc of level 0xFFFFFFFF", [&] { return t->GetLevelDesc(0xFFFFFFFF, &desc); },
       D3DERR_INVALIDCALL},
      {"GetLevelDesc(NULL)", [&] { return t->GetLevelDesc(0, nullptr); }, D3DERR_INVALIDCALL},
      {"GetDevice(NULL)", [&] { return t->GetDevice(nullptr); }, D3DERR_INVALIDCALL},
      {"LockRect of the missing level 2", [&] { return t->LockRect(2, &locked, nullptr, 0); },
       D3DERR_INVALIDCALL},
      {"LockRect of level 0xFFFFFFFF", [&] { return t->LockRect(0xFFFFFFFF, &locked, nullptr, 0); },
       D3DERR_INVALIDCALL},
      {"LockRect(NULL)", [&] { return t->LockRect(0, nullptr, nullptr, 0); }, D3DERR_INVALIDCALL},
      {"LockRect left of the level",
       [&] {
         return lockRect(0, {-1, 0, 1, 1});
       },
       D3DERR_INVALIDCALL},
      {"LockRect past the right edge",
       [&] {
         return lockRect(0, {0, 0, 9, 1});
       },
       D3DERR_INVALIDCALL},
      {"LockRect past the bottom",
       [&] {
         return lockRect(0, {0, 0, 1, 5});
       },
       D3DERR_INVALIDCALL},
      {"LockRect past the right edge of level 1",
       [&] {
         return lockRect(1, {0, 0, 5, 1});
       },
       D3DERR_INVALIDCALL},
      {"LockRect empty",
       [&] {
         return lockRect(0, {4, 0, 4, 1});
       },
       D3DERR_INVALIDCALL},
      {"LockRect inverted",
       [&] {
         return lockRect(0, {5, 0, 4, 1});
       },
       D3DERR_INVALIDCALL},
      {"LockRect INT_MIN..INT_MAX",
       [&] {
         return lockRect(0, {INT_MIN, INT_MIN, INT_MAX, INT_MAX});
       },
       D3DERR_INVALIDCALL},
      {"LockRect 0..INT_MAX",
       [&] {
         return lockRect(0, {0, 0, INT_MAX, 1});
       },
       D3DERR_INVALIDCALL},
      {"LockRect of the last texel",
       [&] {
         // This is the very last texel of the 8 x 4 level, the furthest in-range lock.
         return lockRect(0, {7, 3, 8, 4});
       },
       D3D_OK},
      {"LockRect of the last texel of level 1",
       [&] {
         // Level 1 is 4 x 2, so {3, 1, 4, 2} is its last texel.
         return lockRect(1, {3, 1, 4, 2});
       },
       D3D_OK},
      {"LockRect of a locked level",
       [&] {
         // The first lock must succeed and the second must fail. Only one unlock follows, matching
         // the single successful lock.
         EXPECT_EQ(t->LockRect(1, &locked, nullptr, 0), D3D_OK);
         const HRESULT hr = t->LockRect(1, &locked, nullptr, 0);
         t->UnlockRect(1);
         return hr;
       },
       D3DERR_INVALIDCALL},
      {"UnlockRect of a level not locked", [&] { return t->UnlockRect(0); }, D3DERR_INVALIDCALL},
      {"UnlockRect twice",
       [&] {
         // A lock and its matching unlock succeed, so only the extra unlock is the fault under
         // test.
         EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
         EXPECT_EQ(t->UnlockRect(0), D3D_OK);
         return t->UnlockRect(0);
       },
       D3DERR_INVALIDCALL},
      {"UnlockRect of the missing level 2", [&] { return t->UnlockRect(2); }, D3DERR_INVALIDCALL},
      {"UnlockRect of level 0xFFFFFFFF", [&] { return t->UnlockRect(0xFFFFFFFF); },
       D3DERR_INVALIDCALL},
      {"LockRect of a render target in video memory",
       [&] { return video->LockRect(0, &locked, nullptr, 0); }, D3DERR_INVALIDCALL},
      {"LockRect of a dynamic texture in video memory",
       [&] {
         // A dynamic texture in the default pool can be locked with DISCARD, unlike the render
         // target above.
         const HRESULT hr = dynamic->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD);
         dynamic->UnlockRect(0);
         return hr;
       },
       D3D_OK},
  };
  hostile::Run(table);
  // The rejected calls must not have changed the level count.
  EXPECT_EQ(t->GetLevelCount(), 2u);
}

// --- Pixel shaders -------------------------------------------------------------------

TEST(HostilePixelShader, BadTokenStreamsAndGetFunctionBuffers) {
  using standin::DestToken;
  using standin::InstructionToken;
  using standin::SourceToken;
  IDirect3DDevice9* d = Device();
  auto create = [d](std::vector<DWORD> tokens) {
    // Non-null sentinel, so the check below sees whether a failed call cleared it.
    IDirect3DPixelShader9* s = reinterpret_cast<IDirect3DPixelShader9*>(0x1);
    const HRESULT hr = d->CreatePixelShader(tokens.data(), &s);
    EXPECT_EQ(s == nullptr, FAILED(hr));
    if (SUCCEEDED(hr) && s) s->Release();
    return hr;
  };
  const DWORD out = DestToken(standin::kRegColorOut, 0);
  const DWORD c0 = SourceToken(standin::kRegConst, 0);
  // Wraps the body in a ps 2.0 version token and the end token, so each row changes only the body.
  auto program = [](std::initializer_list<DWORD> body) {
    std::vector<DWORD> t = {standin::kPs20Version};
    t.insert(t.end(), body);
    t.push_back(standin::kShaderEndToken);
    return t;
  };
  // The known-good program: the last table row creates it, and GetFunction below reads it back.
  const std::vector<DWORD> good = ColorProgram();
  const std::vector<Row<HRESULT>> table = {
      {"only the end token", [&] { return create({standin::kShaderEndToken}); },
       D3DERR_INVALIDCALL},
      {"a vertex shader's version",
       [&] {
         return create({0xFFFE0200, standin::kShaderEndToken});
       },
       D3DERR_INVALIDCALL},
      {"a length field of 15 running into the end",
       [&] {
         return create(program({InstructionToken(standin::kOpMov, 15), out, c0}));
       },
       D3DERR_INVALIDCALL},
      {"a comment of 0x7FFF words running past the end",
       [&] { return create(program({standin::CommentToken(0x7FFF)})); }, D3DERR_INVALIDCALL},
      {"unknown instruction", [&] { return create(program({InstructionToken(0x7FFF, 0)})); },
       D3DERR_INVALIDCALL},
      {"temporary register 2047",
       [&] {
         return create(program(
             {InstructionToken(standin::kOpMov, 2), DestToken(standin::kRegTemp, 2047), c0}));
       },
       D3DERR_INVALIDCALL},
      {"constant register 2047",
       [&] {
         return create(program(
             {InstructionToken(standin::kOpMov, 2), out, SourceToken(standin::kRegConst, 2047)}));
       },
       D3DERR_INVALIDCALL},
      {"sampler 2047 declared",
       [&] {
         return create(program({InstructionToken(standin::kOpDcl, 2),
                                standin::kDclToken | standin::kSamplerType2D,
                                DestToken(standin::kRegSampler, 2047),
                                InstructionToken(standin::kOpMov, 2), out, c0}));
       },
       D3DERR_INVALIDCALL},
      {"register type 31",
       [&] {
         return create(program({InstructionToken(standin::kOpMov, 2), out, SourceToken(31, 0)}));
       },
       D3DERR_INVALIDCALL},
      {"the good program", [&] { return create(good); }, D3D_OK},
  };
  hostile::Run(table);

  Ref<IDirect3DPixelShader9> shader;
  ASSERT_EQ(d->CreatePixelShader(good.data(), shader.Out()), D3D_OK);
  // The size of the good program in bytes. The buffer has one spare DWORD and is filled with
  // 0xCCCCCCCC, so a refused call or an overrun shows up as a changed word.
  const UINT bytes = static_cast<UINT>(good.size() * sizeof(DWORD));
  std::vector<DWORD> buffer(good.size() + 1, 0xCCCCCCCC);
  UINT size = 0;
  const std::vector<Row<HRESULT>> functions = {
      {"GetFunction(NULL, NULL)", [&] { return shader->GetFunction(nullptr, nullptr); },
       D3DERR_INVALIDCALL},
      {"GetFunction(buffer, NULL)", [&] { return shader->GetFunction(buffer.data(), nullptr); },
       D3DERR_INVALIDCALL},
      {"GetFunction of the size",
       [&] {
         size = 0;
         return shader->GetFunction(nullptr, &size);
       },
       D3D_OK},
      {"GetFunction into a buffer one DWORD short",
       [&] {
         // One DWORD short: for a program of n DWORDs this passes 4n - 4 bytes, which must be
         // refused without a partial copy.
         size = bytes - 4;
         return shader->GetFunction(buffer.data(), &size);
       },
       D3DERR_INVALIDCALL},
      {"GetFunction into a buffer of 0 bytes",
       [&] {
         size = 0;
         return shader->GetFunction(buffer.data(), &size);
       },
       D3DERR_INVALIDCALL},
      {"GetFunction(NULL) of the device", [&] { return shader->GetDevice(nullptr); },
       D3DERR_INVALIDCALL},
  };
  hostile::Run(functions);
  // No refused GetFunction may have written even the first word of the buffer.
  EXPECT_EQ(buffer[0], 0xCCCCCCCCu) << "a refused GetFunction wrote into the buffer";
  // An exact-size buffer must succeed and report the same size back.
  size = bytes;
  EXPECT_EQ(shader->GetFunction(buffer.data(), &size), D3D_OK);
  EXPECT_EQ(size, bytes);
  // The spare word past the program must still hold the fill value.
  EXPECT_EQ(buffer.back(), 0xCCCCCCCCu) << "GetFunction wrote past the program";
}

}  // namespace
