// The stand-in Direct3D 9 object and device: creation, states, frames.
// Drawing and pixel shader creation live in draw.cpp.
#include "d3d9/device.h"

#include <standin.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "d3d9/raster.h"
#include "d3d9/state_rules.h"
#include "kernel32/clock.h"
#include "kernel32/exit_report.h"
#include "user32/window.h"

namespace standin {
namespace {

// The live devices, oldest first, and the one made last while it lives.
// Devices come and go on any thread; the focus listener and the test
// interface read them.
struct DeviceRegistry {
  // Guards both fields; every access to the registry takes it.
  std::mutex lock;
  std::vector<Device*> live;
  // Cleared when that device goes and not set back to an older one, so CurrentDevice can return
  // null while other devices still live.
  Device* newest = nullptr;
};

// A function-local static is built on first use, and C++ makes that first construction safe when
// several threads race to it.
DeviceRegistry& Registry() {
  static DeviceRegistry registry;
  return registry;
}

void RegisterDevice(Device* device) {
  DeviceRegistry& r = Registry();
  std::lock_guard<std::mutex> hold(r.lock);
  r.live.push_back(device);
  r.newest = device;
}

void UnregisterDevice(Device* device) {
  DeviceRegistry& r = Registry();
  std::lock_guard<std::mutex> hold(r.lock);
  // Erase-remove drops every entry holding the pointer; RegisterDevice adds each device once, from
  // CreateDevice.
  r.live.erase(std::remove(r.live.begin(), r.live.end(), device), r.live.end());
  if (r.newest == device) r.newest = nullptr;
}

bool RasterLogRequested() {
  const char* env = std::getenv("STANDIN_RASTER_LOG");
  // Only exactly "1" turns the log on; "true" or "01" do not.
  return env && std::strcmp(env, "1") == 0;
}

// One hook for every device; the user pointer is handed back unchanged on each call.
StandinPresentHook g_presentHook = nullptr;
void* g_presentHookUser = nullptr;

// STANDIN_FRAME_REPORT=1 (any value but empty or 0): when the program ends
// through ExitProcess, the stand-in says on the standard error how many
// frames its devices presented and over how long. A program run headless
// shows nothing else of what it drew, and an installed package's check
// needs to see that it did. Devices on several threads may present.
std::atomic<DWORD> g_framesPresented{0};
// The tick of the first Present by any device; it stays 0 until then.
std::atomic<DWORD> g_firstPresentTick{0};

bool FrameReportWanted() {
  const char* env = std::getenv("STANDIN_FRAME_REPORT");
  // "yes" or "00" turn the report on; only an unset variable, "" and "0" leave it off.
  return env && env[0] && std::strcmp(env, "0") != 0;
}

void ReportFrames() {
  const DWORD frames = g_framesPresented.load();
  // With no frame the span reads 0 instead of the time since tick 0; unsigned subtraction keeps
  // the span right across a GetTickCount wrap.
  const double seconds =
      frames ? static_cast<double>(GetTickCount() - g_firstPresentTick.load()) / 1000.0 : 0.0;
  std::fprintf(stderr, "standin: %lu frames presented in the %.1f s from the first to the end\n",
               static_cast<unsigned long>(frames), seconds);
}

// Float render states are stored as their bit pattern in a DWORD; memcpy copies the bits without
// breaking aliasing rules.
DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, sizeof d);
  return d;
}

bool ValidPresentParameters(const D3DPRESENT_PARAMETERS& p) {
  if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) return false;
  if (p.BackBufferWidth > kMaxBackBufferSide || p.BackBufferHeight > kMaxBackBufferSide)
    return false;
  if (p.BackBufferFormat != D3DFMT_A8R8G8B8 && p.BackBufferFormat != D3DFMT_X8R8G8B8 &&
      p.BackBufferFormat != D3DFMT_UNKNOWN)
    return false;
  // An unknown format means the display's format, which only a windowed device may ask for;
  // CreateDevice and Reset then write X8R8G8B8 in its place.
  if (p.BackBufferFormat == D3DFMT_UNKNOWN && !p.Windowed) return false;
  if (p.BackBufferCount > 3) return false;
  // Only the enumeration's values from DISCARD to COPY pass, so any swap effect above COPY is
  // refused.
  if (p.SwapEffect < D3DSWAPEFFECT_DISCARD || p.SwapEffect > D3DSWAPEFFECT_COPY) return false;
  if (p.EnableAutoDepthStencil && p.AutoDepthStencilFormat != D3DFMT_D24X8 &&
      p.AutoDepthStencilFormat != D3DFMT_D24S8 && p.AutoDepthStencilFormat != D3DFMT_D16 &&
      p.AutoDepthStencilFormat != D3DFMT_D32)
    return false;
  return true;
}

// False, with a message, when the back buffer `p` asks for would pass
// kMaxTargetBytes.
bool WithinTargetBudget(const char* call, const D3DPRESENT_PARAMETERS& p) {
  // The back buffer, the presented copy and, when asked for, the depth buffer, each 4 bytes a
  // pixel: 1920 x 1080 with depth is 1920 * 1080 * 4 * 3 = 24883200 bytes, reported as 23 MB.
  const uint64_t buffers = p.EnableAutoDepthStencil ? 3 : 2;
  // Taken in 64 bits so the product of two large sides cannot wrap before the compare.
  const uint64_t bytes = uint64_t{p.BackBufferWidth} * p.BackBufferHeight * 4 * buffers;
  if (bytes <= kMaxTargetBytes) return true;
  std::fprintf(
      stderr,
      "%s: a %u x %u back buffer%s takes %llu MB, more than the %llu MB the device gives one\n",
      call, p.BackBufferWidth, p.BackBufferHeight, p.EnableAutoDepthStencil ? " with depth" : "",
      static_cast<unsigned long long>(bytes >> 20),
      static_cast<unsigned long long>(kMaxTargetBytes >> 20));
  return false;
}

// Depth is kept as an integer from 0 to kMaxDepth.
constexpr DWORD kMaxDepth = RenderTargets::kMaxDepth;

// The transforms Direct3D 9 has: view, projection, the eight texture
// transforms and the 256 world matrices.
bool IsTransformState(D3DTRANSFORMSTATETYPE state) {
  const DWORD s = static_cast<DWORD>(state);
  return s == D3DTS_VIEW || s == D3DTS_PROJECTION ||
         (s >= D3DTS_TEXTURE0 && s < D3DTS_TEXTURE0 + 8) ||
         (s >= D3DTS_WORLD && s < D3DTS_WORLD + 256);
}

DWORD DepthValue(float z) {
  // The negated test also sends NaN to 0.
  if (!(z > 0.0f)) return 0;
  if (z >= 1.0f) return kMaxDepth;
  // Rounded to the nearest step, so z = 0.5 gives half of kMaxDepth.
  return static_cast<DWORD>(z * static_cast<float>(kMaxDepth) + 0.5f);
}

}  // namespace

// A 0 marks a format textures do not support, and Texture::Create refuses it.
UINT BytesPerTexel(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: return 4;
    case D3DFMT_L8:
    case D3DFMT_A8: return 1;
    default: return 0;
  }
}

Device* CurrentDevice() {
  DeviceRegistry& r = Registry();
  std::lock_guard<std::mutex> hold(r.lock);
  // The device made last, or null once that one is gone.
  return r.newest;
}

// No check is made; a null pointer stays null, which the Standin* functions below test.
Device* AsDevice(IDirect3DDevice9* device) {
  // Every device a program can hold was made by the stand-in.
  return static_cast<Device*>(device);
}

// Called by the window layer when a window gains or loses focus. Windowed devices and devices on
// other windows are skipped.
void DeviceWindowFocusChanged(HWND window, bool focused) {
  // Every full-screen device on the window: each is lost with it.
  DeviceRegistry& r = Registry();
  std::lock_guard<std::mutex> hold(r.lock);
  for (Device* d : r.live) {
    if (d->focusWindow_ != window || d->params_.Windowed) continue;
    // Losing focus loses the device and forbids a reset; regaining it only makes an already lost
    // device resettable, and Reset clears both flags.
    if (!focused) {
      d->lost_ = true;
      d->resettable_ = false;
    } else if (d->lost_) {
      d->resettable_ = true;
    }
  }
}

// --- Texture ---------------------------------------------------------------

HRESULT Texture::Create(Device* device, UINT width, UINT height, UINT levels, DWORD usage,
                        D3DFORMAT format, D3DPOOL pool, Texture** out) {
  // Cleared first so that every failure below leaves the caller with null.
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  const UINT bpp = BytesPerTexel(format);
  if (width == 0 || height == 0 || width > kMaxDeviceTextureSide ||
      height > kMaxDeviceTextureSide || bpp == 0)
    return D3DERR_INVALIDCALL;
  // The enumeration is signed: 0xFFFFFFFF must not pass as -1.
  if (static_cast<DWORD>(pool) > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  // A render target can only live in the default pool.
  if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  // A dynamic texture lives where the application can reach it often: never
  // managed, never a render target.
  if ((usage & D3DUSAGE_DYNAMIC) && (pool == D3DPOOL_MANAGED || (usage & D3DUSAGE_RENDERTARGET)))
    return D3DERR_INVALIDCALL;
  // Sub-levels generated by the device are not implemented (the caps do not
  // claim D3DCAPS2_CANAUTOGENMIPMAP): refused rather than left black.
  if (usage & D3DUSAGE_AUTOGENMIPMAP) {
    fprintf(
        stderr,
        "Direct3D 9 (stand-in): CreateTexture failed: D3DUSAGE_AUTOGENMIPMAP is not implemented\n");
    return D3DERR_INVALIDCALL;
  }
  // The injected failure is checked after every argument check, so a bad argument still gives
  // D3DERR_INVALIDCALL.
  if (StandinShouldFail(kStandinFailCreateTexture)) return D3DERR_OUTOFVIDEOMEMORY;

  // The full mip chain halves each side until both are 1: 256 x 64 goes 256x64, 128x32, 64x16,
  // 32x8, 16x4, 8x2, 4x1, 2x1, 1x1, nine levels.
  UINT fullChain = 1;
  for (UINT w = width, h = height; w > 1 || h > 1; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1)
    ++fullChain;
  // A count of 0 asks for the full chain; a count above it becomes 0 and is refused on the next
  // line.
  if (levels == 0 || levels > fullChain) levels = levels == 0 ? fullChain : 0;
  if (levels == 0) return D3DERR_INVALIDCALL;

  // Padding makes each row's pitch wider than width times texel size, and locks report that pitch;
  // a texture without a device gets none.
  const UINT padding = device ? device->rasterOptions().texturePitchPadding : 0;
  Texture* t = new Texture(device);
  t->format_ = format;
  t->pool_ = pool;
  t->usage_ = usage;
  t->levels_.resize(levels);
  UINT w = width, h = height;
  for (TextureLevel& level : t->levels_) {
    level.width = w;
    level.height = h;
    level.pitch = static_cast<INT>(w * bpp + padding);
    // Every level starts zero-filled, padding included.
    level.bits.assign(static_cast<size_t>(level.pitch) * h, 0);
    // The next level halves each side and never goes below 1.
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  *out = t;
  return D3D_OK;
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (!desc || level >= levels_.size()) return D3DERR_INVALIDCALL;
  desc->Format = format_;
  desc->Type = D3DRTYPE_SURFACE;
  desc->Usage = usage_;
  desc->Pool = pool_;
  desc->MultiSampleType = D3DMULTISAMPLE_NONE;
  desc->MultiSampleQuality = 0;
  desc->Width = levels_[level].width;
  desc->Height = levels_[level].height;
  return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD) {
  if (!locked || level >= levels_.size()) return D3DERR_INVALIDCALL;
  TextureLevel& l = levels_[level];
  // Video memory can be locked only when the texture was made dynamic.
  if (l.locked || (pool_ == D3DPOOL_DEFAULT && !(usage_ & D3DUSAGE_DYNAMIC)))
    return D3DERR_INVALIDCALL;
  if (StandinShouldFail(kStandinFailLockRect)) return D3DERR_INVALIDCALL;
  size_t offset = 0;
  if (rect) {
    // The rectangle must be non-empty and inside the level, with right and bottom exclusive: on a
    // 64 x 64 level, right = 64 is allowed and 65 is refused.
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
        static_cast<UINT>(rect->right) > l.width || static_cast<UINT>(rect->bottom) > l.height)
      return D3DERR_INVALIDCALL;
    // The pointer handed back starts at the rectangle's top-left texel, with the level's full
    // pitch between rows.
    offset = static_cast<size_t>(rect->top) * l.pitch +
             static_cast<size_t>(rect->left) * BytesPerTexel(format_);
  }
  // One lock per level at a time: a second LockRect fails until UnlockRect.
  l.locked = true;
  locked->Pitch = l.pitch;
  // The pointer goes into the level's own storage.
  locked->pBits = l.bits.data() + offset;
  return D3D_OK;
}

HRESULT Texture::UnlockRect(UINT level) {
  if (level >= levels_.size() || !levels_[level].locked) return D3DERR_INVALIDCALL;
  levels_[level].locked = false;
  return D3D_OK;
}

// --- Pixel shader ------------------------------------------------------------

namespace {

// Devices on several threads may make shaders at once.
std::atomic<uint64_t> g_shaderSerial{0};

}  // namespace

PixelShader::PixelShader(Device* device) : DeviceChild(device) {}
PixelShader::~PixelShader() = default;

PixelShader* PixelShader::Create(Device* device, const DWORD* function, char* error,
                                 size_t errorSize) {
  // The shader is made before decoding so the decoder can fill its program in place.
  PixelShader* created = new PixelShader(device);
  if (!DecodePixelShader(function, &created->program_, error, errorSize)) {
    // A failed shader is ended through Release, which at the starting count of one destroys it
    // through LastReleased.
    created->Release();
    return nullptr;
  }
  created->shape_ = ClassifyPixelShader(created->program_);
  // A copy of the tokens is kept so GetFunction can hand them back; the count comes from the
  // decoder.
  created->tokens_.assign(function, function + created->program_.tokenCount);
  // The counter is shared by every device, and the first shader gets 1, so 0 is never a shader's
  // serial.
  created->serial_ = g_shaderSerial.fetch_add(1, std::memory_order_relaxed) + 1;
  return created;
}

HRESULT PixelShader::GetFunction(void* data, UINT* sizeOfData) {
  if (!sizeOfData) return D3DERR_INVALIDCALL;
  const UINT bytes = static_cast<UINT>(tokens_.size() * sizeof(DWORD));
  // Null data asks only for the size, so a caller can allocate and call again.
  if (!data) {
    *sizeOfData = bytes;
    return D3D_OK;
  }
  if (*sizeOfData < bytes) return D3DERR_INVALIDCALL;
  std::memcpy(data, tokens_.data(), bytes);
  *sizeOfData = bytes;
  return D3D_OK;
}

// --- Direct3D object ---------------------------------------------------------

void FillDeviceCaps(D3DCAPS9* caps) {
  *caps = D3DCAPS9();
  D3DCAPS9& c = *caps;
  c.DeviceType = D3DDEVTYPE_HAL;
  c.AdapterOrdinal = D3DADAPTER_DEFAULT;
  // Both presentation intervals are claimed, waiting for one refresh and not waiting.
  c.PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
  c.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW |
                        D3DPMISCCAPS_CULLCCW | D3DPMISCCAPS_COLORWRITEENABLE |
                        D3DPMISCCAPS_TSSARGTEMP | D3DPMISCCAPS_BLENDOP |
                        D3DPMISCCAPS_PERSTAGECONSTANT | D3DPMISCCAPS_SEPARATEALPHABLEND;
  c.RasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_MIPMAPLODBIAS;
  const DWORD allCompares = D3DPCMPCAPS_NEVER | D3DPCMPCAPS_LESS | D3DPCMPCAPS_EQUAL |
                            D3DPCMPCAPS_LESSEQUAL | D3DPCMPCAPS_GREATER | D3DPCMPCAPS_NOTEQUAL |
                            D3DPCMPCAPS_GREATEREQUAL | D3DPCMPCAPS_ALWAYS;
  c.ZCmpCaps = c.AlphaCmpCaps = allCompares;
  const DWORD factors =
      D3DPBLENDCAPS_ZERO | D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_SRCCOLOR | D3DPBLENDCAPS_INVSRCCOLOR |
      D3DPBLENDCAPS_SRCALPHA | D3DPBLENDCAPS_INVSRCALPHA | D3DPBLENDCAPS_DESTALPHA |
      D3DPBLENDCAPS_INVDESTALPHA | D3DPBLENDCAPS_DESTCOLOR | D3DPBLENDCAPS_INVDESTCOLOR |
      D3DPBLENDCAPS_SRCALPHASAT | D3DPBLENDCAPS_BLENDFACTOR;
  // The two modes that set both factors are source modes only.
  c.SrcBlendCaps = factors | D3DPBLENDCAPS_BOTHSRCALPHA | D3DPBLENDCAPS_BOTHINVSRCALPHA;
  // Destination factors lack the two BOTH modes that source factors have.
  c.DestBlendCaps = factors;
  c.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB |
                D3DPSHADECAPS_ALPHAGOURAUDBLEND;
  // Any size, not only powers of two, mipmapped or not; no cube or volume
  // textures, no projected coordinates.
  c.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP;
  c.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                        D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR |
                        D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
  c.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                         D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV |
                         D3DPTADDRESSCAPS_MIRRORONCE;
  c.MaxTextureWidth = c.MaxTextureHeight = kMaxDeviceTextureSide;
  c.MaxTextureAspectRatio = kMaxDeviceTextureSide;
  c.MaxAnisotropy = 1;
  // The low bits of FVFCaps hold how many texture coordinate sets a vertex may carry.
  c.FVFCaps = static_cast<DWORD>(kMaxTexcoordSets);
  // Every operation but PREMODULATE and the two bump-mapping ones.
  c.TextureOpCaps = ((1u << D3DTOP_LERP) - 1) &
                    ~static_cast<DWORD>(D3DTEXOPCAPS_PREMODULATE | D3DTEXOPCAPS_BUMPENVMAP |
                                        D3DTEXOPCAPS_BUMPENVMAPLUMINANCE);
  c.MaxTextureBlendStages = kMaxStages;
  c.MaxSimultaneousTextures = kMaxStages;
  c.MaxPrimitiveCount = 1u << 20;  // DrawPrimitiveUP's limit
  c.MaxStreams = 1;
  c.MaxStreamStride = 255;
  c.VertexShaderVersion = D3DVS_VERSION(0, 0);
  // Pixel shaders up to 2.0 are claimed; vertex shaders not at all.
  c.PixelShaderVersion = D3DPS_VERSION(2, 0);
  // ps_2_0 exactly: none of ps_2_x's extras (Caps 0, no flow control), its
  // 12 temporaries and 64 + 32 instruction slots.
  c.PS20Caps.NumTemps = 12;
  c.PS20Caps.NumInstructionSlots = 96;
  c.MaxPShaderInstructionsExecuted = 96;
  c.NumSimultaneousRTs = 1;
  c.NumberOfAdaptersInGroup = 1;
}

HRESULT Direct3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* caps) {
  if (!caps || adapter != D3DADAPTER_DEFAULT) return D3DERR_INVALIDCALL;
  if (deviceType != D3DDEVTYPE_HAL && deviceType != D3DDEVTYPE_REF) return D3DERR_INVALIDCALL;
  FillDeviceCaps(caps);
  // HAL and REF report the same caps, differing only in the type field.
  caps->DeviceType = deviceType;
  return D3D_OK;
}

HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow,
                               DWORD behaviorFlags, D3DPRESENT_PARAMETERS* params,
                               IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  *device = nullptr;
  if (!params || adapter != D3DADAPTER_DEFAULT) return D3DERR_INVALIDCALL;
  if (deviceType != D3DDEVTYPE_HAL && deviceType != D3DDEVTYPE_REF) return D3DERR_INVALIDCALL;
  const DWORD vp =
      behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                       D3DCREATE_MIXED_VERTEXPROCESSING);
  // Exactly one vertex processing flag must be given; none, or two of them, is refused.
  if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && vp != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
      vp != D3DCREATE_MIXED_VERTEXPROCESSING)
    return D3DERR_INVALIDCALL;
  // A multithreaded device promises a lock around every call, which the
  // stand-in does not take: refused rather than accepted without the lock.
  if (behaviorFlags & D3DCREATE_MULTITHREADED) {
    std::fprintf(
        stderr,
        "Direct3D 9 (stand-in): CreateDevice failed: D3DCREATE_MULTITHREADED is not implemented\n");
    return D3DERR_INVALIDCALL;
  }
  // The device window falls back to the focus window, and it must be one the window layer still
  // knows.
  HWND window = params->hDeviceWindow ? params->hDeviceWindow : focusWindow;
  if (!window || !StandinWindowAlive(window)) return D3DERR_INVALIDCALL;
  if (!ValidPresentParameters(*params)) return D3DERR_INVALIDCALL;
  if (!WithinTargetBudget("IDirect3D9::CreateDevice", *params)) return D3DERR_OUTOFVIDEOMEMORY;
  if (StandinShouldFail(kStandinFailCreateDevice)) return D3DERR_NOTAVAILABLE;
  // The defaults are written back into the caller's structure so it sees the format and buffer
  // count chosen.
  if (params->BackBufferFormat == D3DFMT_UNKNOWN) params->BackBufferFormat = D3DFMT_X8R8G8B8;
  if (params->BackBufferCount == 0) params->BackBufferCount = 1;

  // The device holds a reference on the Direct3D object, taken on the next line and given back in
  // Device::LastReleased.
  Device* created = new Device(this, window, *params);
  AddRef();
  // Registered only after it is fully built, so CurrentDevice and the focus listener never see a
  // half-made device.
  RegisterDevice(created);
  *device = created;
  return D3D_OK;
}

// --- Device ------------------------------------------------------------------

Device::Device(Direct3D* owner, HWND window, const D3DPRESENT_PARAMETERS& p)
    : d3d_(owner), focusWindow_(window), params_(p), scratch_(MakeRasterScratch()) {
  targets_.Allocate(params_.BackBufferWidth, params_.BackBufferHeight,
                    params_.EnableAutoDepthStencil != FALSE);
  // The presented buffer matches the back buffer's pixel count and is black until the first
  // Present.
  presented_.assign(targets_.pixels(), 0);
  options_.logFallbacks = RasterLogRequested();
  ResetStates();
  StandinWindowSetFullscreen(focusWindow_, !params_.Windowed);
  // Set on every device creation; the listener walks the whole registry, so one serves all
  // devices.
  StandinSetWindowFocusListener(DeviceWindowFocusChanged);
  // Registered by each device made while the variable is set.
  if (FrameReportWanted()) ReportAtExit(ReportFrames);
}

Device::~Device() {
  // First, so that no other thread finds a device being taken apart.
  UnregisterDevice(this);
  // These references were taken by SetTexture and SetPixelShader.
  for (Texture*& t : bindings_.textures)
    if (t) t->Release(), t = nullptr;
  if (bindings_.pixelShader) bindings_.pixelShader->Release();
}

void Device::SetRasterOptions(const RasterOptions& options) {
  options_ = options;
  // The AVX2 choice is passed on to the render targets as well as kept.
  targets_.SetAvx2(options.avx2);
}

// Returns every state, binding, transform and the viewport to Direct3D 9's defaults; used by the
// constructor and by Reset.
void Device::ResetStates() {
  states_ = PipelineStates();
  // Every render state starts with a value the device accepts.
  for (uint64_t& word : refusedRender_) word = 0;
  DWORD* rs = states_.render;
  // The depth test is on by default only when the device was made with a depth buffer.
  rs[D3DRS_ZENABLE] = params_.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_ZWRITEENABLE] = TRUE;
  rs[D3DRS_LASTPIXEL] = TRUE;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_FOGEND] = FloatBits(1.0f);
  rs[D3DRS_FOGDENSITY] = FloatBits(1.0f);
  rs[D3DRS_STENCILFAIL] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILZFAIL] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_STENCILMASK] = 0xFFFFFFFF;
  rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
  rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
  rs[D3DRS_CLIPPING] = TRUE;
  rs[D3DRS_LIGHTING] = TRUE;
  rs[D3DRS_COLORVERTEX] = TRUE;
  rs[D3DRS_LOCALVIEWER] = TRUE;
  rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
  rs[D3DRS_POINTSIZE_MIN] = FloatBits(1.0f);
  rs[D3DRS_POINTSCALE_A] = FloatBits(1.0f);
  rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
  rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
  rs[D3DRS_POINTSIZE_MAX] = FloatBits(64.0f);
  rs[D3DRS_COLORWRITEENABLE] = 0xF;
  rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
  rs[D3DRS_MAXTESSELLATIONLEVEL] = FloatBits(1.0f);
  rs[D3DRS_MINTESSELLATIONLEVEL] = FloatBits(1.0f);
  rs[D3DRS_ADAPTIVETESS_W] = FloatBits(1.0f);
  rs[D3DRS_CCW_STENCILFAIL] = D3DSTENCILOP_KEEP;
  rs[D3DRS_CCW_STENCILZFAIL] = D3DSTENCILOP_KEEP;
  rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_COLORWRITEENABLE1] = 0xF;
  rs[D3DRS_COLORWRITEENABLE2] = 0xF;
  rs[D3DRS_COLORWRITEENABLE3] = 0xF;
  rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
  rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
  rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;

  for (auto& s : states_.sampler) {
    s[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
    s[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
    s[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    s[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
    s[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    s[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    s[D3DSAMP_MAXANISOTROPY] = 1;
  }
  for (int stage = 0; stage < kMaxStages; ++stage) {
    DWORD* ts = states_.stage[stage];
    // Only stage 0 is active by default: it modulates the texture by the diffuse colour, and the
    // rest are disabled.
    ts[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    ts[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    ts[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    ts[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    ts[D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(stage);
    ts[D3DTSS_COLORARG0] = D3DTA_CURRENT;
    ts[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
    ts[D3DTSS_RESULTARG] = D3DTA_CURRENT;
  }
  // Bound objects are released before the assignment below, which would otherwise drop their
  // pointers without giving back the references.
  for (Texture*& t : bindings_.textures)
    if (t) t->Release(), t = nullptr;
  if (bindings_.pixelShader) bindings_.pixelShader->Release(), bindings_.pixelShader = nullptr;
  bindings_ = Bindings();
  D3DMATRIX identity{};
  identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
  transforms_.world = transforms_.view = transforms_.projection = identity;
  // The viewport covers the whole target with depth from 0 to 1.
  viewport_ = D3DVIEWPORT9{0, 0, targets_.width(), targets_.height(), 0.0f, 1.0f};
}

// The device goes first, then its reference on the Direct3D object.
void Device::LastReleased() {
  // Kept before the delete because d3d_ is a member; releasing afterwards means the Direct3D
  // object outlives the device's destructor.
  Direct3D* owner = d3d_;
  delete this;
  if (owner) owner->Release();
}

void Device::Lose() {
  lost_ = true;
  resettable_ = false;
}

void Device::AllowReset() {
  if (lost_) resettable_ = true;
}

HRESULT Device::TestCooperativeLevel() {
  if (!lost_) return D3D_OK;
  // OK while the device works; DEVICELOST while it must wait; DEVICENOTRESET once Reset may be
  // called.
  return resettable_ ? D3DERR_DEVICENOTRESET : D3DERR_DEVICELOST;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps) {
  if (!caps) return D3DERR_INVALIDCALL;
  FillDeviceCaps(caps);
  return D3D_OK;
}

HRESULT Device::GetDirect3D(IDirect3D9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  // Taken as a COM getter does: the caller releases it.
  d3d_->AddRef();
  *out = d3d_;
  return D3D_OK;
}

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* p) {
  // A lost device can be reset only after AllowReset or regaining focus.
  if (lost_ && !resettable_) return D3DERR_DEVICELOST;
  if (!p || !ValidPresentParameters(*p)) return D3DERR_INVALIDCALL;
  if (!WithinTargetBudget("IDirect3DDevice9::Reset", *p)) return D3DERR_OUTOFVIDEOMEMORY;
  if (p->BackBufferFormat == D3DFMT_UNKNOWN) p->BackBufferFormat = D3DFMT_X8R8G8B8;
  if (p->BackBufferCount == 0) p->BackBufferCount = 1;
  // A pending whole-surface clear is written out first, so none stays held across the change of
  // parameters.
  targets_.ApplyHeldClear();
  params_ = *p;
  // The buffers are replaced only when their size or the presence of depth changes; otherwise
  // their contents are kept.
  if (params_.BackBufferWidth != targets_.width() ||
      params_.BackBufferHeight != targets_.height() ||
      targets_.hasDepth() != static_cast<bool>(params_.EnableAutoDepthStencil)) {
    targets_.Allocate(params_.BackBufferWidth, params_.BackBufferHeight,
                      params_.EnableAutoDepthStencil != FALSE);
    presented_.assign(targets_.pixels(), 0);
  }
  ResetStates();
  // Reset also ends an open scene and clears both lost flags.
  inScene_ = false;
  lost_ = false;
  resettable_ = false;
  StandinWindowSetFullscreen(focusWindow_, !params_.Windowed);
  return D3D_OK;
}

HRESULT Device::Present(const RECT* sourceRect, const RECT* destRect, HWND,
                        const RGNDATA* dirtyRegion) {
  // Parts of a frame can be shown only by a swap chain that copies.
  if ((sourceRect || destRect || dirtyRegion) && params_.SwapEffect != D3DSWAPEFFECT_COPY)
    return D3DERR_INVALIDCALL;
  // Present is refused between BeginScene and EndScene.
  if (inScene_) return D3DERR_INVALIDCALL;
  if (lost_) return D3DERR_DEVICELOST;
  // Discard semantics: after Present the back buffer's contents are
  // undefined, so the buffers can trade places instead of being copied.
  targets_.ApplyHeldClear();
  // The buffers trade places: the presented buffer takes the new frame, and the back buffer takes
  // the old front contents.
  targets_.SwapColor(presented_);
  ++presentCount_;
  // fetch_add returns the count before this call, so only the very first Present of any device
  // records the tick.
  if (g_framesPresented.fetch_add(1) == 0) g_firstPresentTick.store(GetTickCount());
  StandinWindowPresent(focusWindow_, presented_.data(), targets_.width(), targets_.height());
  StandinClockAfterPresent();
  // The hook gets the frame's zero-based index within this device.
  if (g_presentHook) g_presentHook(presentCount_ - 1, g_presentHookUser);
  return D3D_OK;
}

HRESULT Device::CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DTexture9** out, HANDLE* sharedHandle) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // Shared handles are refused.
  if (sharedHandle) return D3DERR_INVALIDCALL;
  Texture* t = nullptr;
  // Create leaves t null on any failure, so *out is null then too.
  const HRESULT hr = Texture::Create(this, w, h, levels, usage, format, pool, &t);
  *out = t;
  return hr;
}

HRESULT Device::BeginScene() {
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  return D3D_OK;
}

HRESULT Device::EndScene() {
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  return D3D_OK;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                      DWORD) {
  if ((flags & D3DCLEAR_ZBUFFER) && !targets_.hasDepth()) return D3DERR_INVALIDCALL;
  // The stencil is part of a depth buffer, and only D24S8 has one here.
  if ((flags & D3DCLEAR_STENCIL) &&
      (!targets_.hasDepth() || params_.AutoDepthStencilFormat != D3DFMT_D24S8))
    return D3DERR_INVALIDCALL;
  // The negated range test also refuses NaN.
  if (!(z >= 0.0f && z <= 1.0f)) return D3DERR_INVALIDCALL;  // NaN too
  // The documentation calls a count without rectangles, and rectangles
  // without a count, invalid; Windows takes both, and programs rely on it:
  // rectangles with a count of 0 clear nothing, a count with no rectangles
  // clears the whole viewport.
  if (count == 0 && rects) return D3D_OK;
  if (!rects) count = 0;
  // A lost device accepts the call after the checks above and clears nothing.
  if (lost_) return D3D_OK;
  const DWORD depth = DepthValue(z);
  const UINT width = targets_.width(), height = targets_.height();
  const bool target = (flags & D3DCLEAR_TARGET) != 0, zbuffer = (flags & D3DCLEAR_ZBUFFER) != 0;
  // The viewport may reach past the surface (SetViewport takes that, as
  // Windows does): the sums are taken wide and clamped to the surface, so
  // that no viewport can move a fill off the buffers.
  const D3DVIEWPORT9& viewport = viewport_;
  const LONG vx0 = static_cast<LONG>(std::min<uint64_t>(viewport.X, width));
  const LONG vy0 = static_cast<LONG>(std::min<uint64_t>(viewport.Y, height));
  // For a viewport at X = 1000 with Width = 2000 on a 1280-wide target, vx0 = 1000 and vx1 =
  // min(3000, 1280) = 1280.
  const LONG vx1 =
      static_cast<LONG>(std::min<uint64_t>(uint64_t{viewport.X} + viewport.Width, width));
  const LONG vy1 =
      static_cast<LONG>(std::min<uint64_t>(uint64_t{viewport.Y} + viewport.Height, height));
  // Only a whole-surface clear, with no rectangles and a viewport covering the surface, is held
  // rather than written.
  if (count == 0 && vx0 == 0 && vy0 == 0 && static_cast<UINT>(vx1) == width &&
      static_cast<UINT>(vy1) == height) {
    // The whole surface: written when something needs it, or never when a
    // draw covers it first. A later whole clear replaces an earlier one.
    targets_.HoldClear(target, color, zbuffer, depth);
    return D3D_OK;
  }
  // A part of the surface lands on top of the whole one.
  targets_.ApplyHeldClear();
  const D3DRECT whole{vx0, vy0, vx1, vy1};
  const DWORD n = count ? count : 1;
  for (DWORD i = 0; i < n; ++i) {
    // With no rectangles the clipped viewport is the one area filled.
    const D3DRECT& r = count ? rects[i] : whole;
    const LONG x0 = std::max(r.x1, vx0), y0 = std::max(r.y1, vy0);
    const LONG x1 = std::min(r.x2, vx1), y1 = std::min(r.y2, vy1);
    // Each rectangle is cut to the clipped viewport, with x2 and y2 exclusive; one left empty is
    // skipped.
    if (x0 >= x1 || y0 >= y1) continue;
    targets_.Fill(x0, y0, x1, y1, target, color, zbuffer, depth);
  }
  if (zbuffer) {
    // Whole rows at one depth are worth telling the rasteriser.
    const bool wholeRows = count == 0 && vx0 == 0 && static_cast<UINT>(vx1) == width;
    // A partial clear passes an empty row range of 0 to 0.
    targets_.NoteDepthWritten(wholeRows ? static_cast<UINT>(vy0) : 0,
                              wholeRows ? static_cast<UINT>(vy1) : 0, depth);
  }
  return D3D_OK;
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* m) {
  if (!m || !IsTransformState(state)) return D3DERR_INVALIDCALL;
  switch (state) {
    case D3DTS_WORLD: transforms_.world = *m; return D3D_OK;
    case D3DTS_VIEW: transforms_.view = *m; return D3D_OK;
    case D3DTS_PROJECTION: transforms_.projection = *m; return D3D_OK;
    // The texture transforms and world matrices past the first are accepted and not kept.
    default: return D3D_OK;  // nothing here draws with the others
  }
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* m) {
  if (!m) return D3DERR_INVALIDCALL;
  switch (state) {
    case D3DTS_WORLD: *m = transforms_.world; return D3D_OK;
    case D3DTS_VIEW: *m = transforms_.view; return D3D_OK;
    case D3DTS_PROJECTION: *m = transforms_.projection; return D3D_OK;
    // Those same transforms cannot be read back, though setting them succeeded.
    default: return D3DERR_INVALIDCALL;
  }
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* v) {
  if (!v || v->Width == 0 || v->Height == 0) return D3DERR_INVALIDCALL;
  // The documentation refuses a viewport outside the render target and a
  // depth range that runs backwards; Windows accepts both. Drawing and
  // clearing clip to the viewport and the surface together, so a viewport
  // past the edges (or one whose sums wrap in 32 bits) never writes outside
  // the buffers. Each depth bound must still lie in [0, 1] (NaN does not).
  if (!(v->MinZ >= 0.0f && v->MinZ <= 1.0f && v->MaxZ >= 0.0f && v->MaxZ <= 1.0f))
    return D3DERR_INVALIDCALL;
  viewport_ = *v;
  return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* v) {
  if (!v) return D3DERR_INVALIDCALL;
  *v = viewport_;
  return D3D_OK;
}

namespace {

// A value that is none of the state's documented ones is refused at the
// call, as Direct3D 9 allows for an invalid argument; the state keeps its
// value.
HRESULT RefuseUndocumented(const char* call, const char* kind, DWORD index, const char* name,
                           DWORD value) {
  char message[160];
  if (name)
    snprintf(message, sizeof message, "%s %lu (%s) cannot be 0x%lX", kind,
             static_cast<unsigned long>(index), name, static_cast<unsigned long>(value));
  else
    snprintf(message, sizeof message, "%s %lu is not a Direct3D 9 state", kind,
             static_cast<unsigned long>(index));
  ReportOnce(call, message);
  return D3DERR_INVALIDCALL;
}

}  // namespace

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  const DWORD s = static_cast<DWORD>(state);
  if (s >= kMaxRenderState) return D3DERR_INVALIDCALL;
  const StateSupport support = RenderStateSupport(s, value);
  if (support == StateSupport::kUndocumented)
    return RefuseUndocumented("SetRenderState", "render state", s, RenderStateName(s), value);
  states_.render[s] = value;
  // One bit per state across the 64-bit words: state 137 is bit 9 of word 2.
  const uint64_t bit = uint64_t{1} << (s % 64);
  // A refused value is still stored, so GetRenderState returns it, but flagged; setting a
  // supported value clears the flag.
  if (support == StateSupport::kRefused)
    refusedRender_[s / 64] |= bit;
  else
    refusedRender_[s / 64] &= ~bit;
  return D3D_OK;
}

int Device::FirstRefusedRenderState() const {
  for (int word = 0; word < kMaxRenderState / 64; ++word)
    if (refusedRender_[word]) return word * 64 + __builtin_ctzll(refusedRender_[word]);
  return -1;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (!value || static_cast<DWORD>(state) >= kMaxRenderState) return D3DERR_INVALIDCALL;
  *value = states_.render[state];
  return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** out) {
  if (!out || stage >= kMaxSamplers) return D3DERR_INVALIDCALL;
  *out = bindings_.textures[stage];
  // Taken as COM getters do, for the caller to release; an empty stage gives null and succeeds.
  if (*out) (*out)->AddRef();
  return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  if (stage >= kMaxSamplers) return D3DERR_INVALIDCALL;
  // Every texture this device can see was made by the stand-in.
  Texture* t = static_cast<Texture*>(static_cast<IDirect3DTexture9*>(texture));
  // The new texture is taken before the old is released, so setting the same texture again never
  // lets its count reach zero in between.
  if (t) t->AddRef();
  if (bindings_.textures[stage]) bindings_.textures[stage]->Release();
  bindings_.textures[stage] = t;
  return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (!value || stage >= kMaxStages || static_cast<DWORD>(type) >= kMaxStageState)
    return D3DERR_INVALIDCALL;
  *value = states_.stage[stage][type];
  return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  if (stage >= kMaxStages || static_cast<DWORD>(type) >= kMaxStageState) return D3DERR_INVALIDCALL;
  // Only values outside the documented ones are refused; any other is stored as given.
  if (TextureStageStateSupport(type, value) == StateSupport::kUndocumented)
    return RefuseUndocumented("SetTextureStageState", "texture-stage state", type,
                              TextureStageStateName(type), value);
  states_.stage[stage][type] = value;
  return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
  if (!value || sampler >= kMaxSamplers || static_cast<DWORD>(type) >= kMaxSamplerState)
    return D3DERR_INVALIDCALL;
  *value = states_.sampler[sampler][type];
  return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  if (sampler >= kMaxSamplers || static_cast<DWORD>(type) >= kMaxSamplerState)
    return D3DERR_INVALIDCALL;
  if (SamplerStateSupport(type, value) == StateSupport::kUndocumented)
    return RefuseUndocumented("SetSamplerState", "sampler state", type, SamplerStateName(type),
                              value);
  states_.sampler[sampler][type] = value;
  return D3D_OK;
}

HRESULT Device::SetFVF(DWORD value) {
  bindings_.fvf = value;
  return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* value) {
  if (!value) return D3DERR_INVALIDCALL;
  *value = bindings_.fvf;
  return D3D_OK;
}

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* shader) {
  // No vertex shader can be created here; only null is meaningful.
  return shader ? D3DERR_INVALIDCALL : D3D_OK;
}

HRESULT Device::GetVertexShader(IDirect3DVertexShader9** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  return D3D_OK;
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader) {
  PixelShader* ps = static_cast<PixelShader*>(shader);
  // Same order as SetTexture, for the same reason.
  if (ps) ps->AddRef();
  if (bindings_.pixelShader) bindings_.pixelShader->Release();
  bindings_.pixelShader = ps;
  return D3D_OK;
}

HRESULT Device::GetPixelShader(IDirect3DPixelShader9** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = bindings_.pixelShader;
  if (bindings_.pixelShader) bindings_.pixelShader->AddRef();
  return D3D_OK;
}

HRESULT Device::SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
  // The count is compared with the room left rather than summed with start, so a huge count cannot
  // wrap past the check.
  if (!data || start >= kMaxPixelShaderConstants || count > kMaxPixelShaderConstants - start)
    return D3DERR_INVALIDCALL;
  // Each constant register holds four floats.
  std::memcpy(bindings_.psConstants[start], data, sizeof(float) * 4 * count);
  return D3D_OK;
}

HRESULT Device::GetPixelShaderConstantF(UINT start, float* data, UINT count) {
  if (!data || start >= kMaxPixelShaderConstants || count > kMaxPixelShaderConstants - start)
    return D3DERR_INVALIDCALL;
  std::memcpy(data, bindings_.psConstants[start], sizeof(float) * 4 * count);
  return D3D_OK;
}

}  // namespace standin

using standin::CurrentDevice;

IDirect3D9* WINAPI Direct3DCreate9(UINT sdkVersion) {
  // Any other SDK version gets null.
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  if (StandinShouldFail(kStandinFailDirect3DCreate)) return nullptr;
  return new standin::Direct3D();
}

bool StandinDeviceLastFrame(IDirect3DDevice9* device, StandinFrame* frame) {
  standin::Device* d = standin::AsDevice(device);
  // False before the device's first Present; the frame points into the device's own presented
  // buffer.
  if (!frame || !d || d->presentCount() == 0) return false;
  *frame = StandinFrame{d->presented(), d->targets().width(), d->targets().height()};
  return true;
}

bool StandinDeviceBackBuffer(IDirect3DDevice9* device, StandinFrame* frame) {
  standin::Device* d = standin::AsDevice(device);
  if (!frame || !d) return false;
  // A held clear is written first so the returned pixels show it.
  d->targets().ApplyHeldClear();
  *frame = StandinFrame{d->targets().color(), d->targets().width(), d->targets().height()};
  return true;
}

bool StandinDeviceDepthBuffer(IDirect3DDevice9* device, StandinFrame* frame) {
  standin::Device* d = standin::AsDevice(device);
  if (!frame || !d || !d->targets().hasDepth()) return false;
  d->targets().ApplyHeldClear();
  *frame = StandinFrame{reinterpret_cast<const DWORD*>(d->targets().depth()), d->targets().width(),
                        d->targets().height()};
  return true;
}

bool StandinLastFrame(StandinFrame* frame) {
  // Both act on the newest device and fail when there is none.
  return StandinDeviceLastFrame(CurrentDevice(), frame);
}

bool StandinBackBuffer(StandinFrame* frame) {
  return StandinDeviceBackBuffer(CurrentDevice(), frame);
}

DWORD StandinPresentCount() {
  standin::Device* d = CurrentDevice();
  return d ? d->presentCount() : 0;
}

void StandinSetPresentHook(StandinPresentHook hook, void* user) {
  standin::g_presentHook = hook;
  standin::g_presentHookUser = user;
}

IDirect3DDevice9* StandinDevice() { return CurrentDevice(); }

void StandinSetTexturePitchPadding(IDirect3DDevice9* device, UINT bytes) {
  standin::Device* d = standin::AsDevice(device);
  if (!d) return;
  standin::RasterOptions options = d->rasterOptions();
  options.texturePitchPadding = bytes;
  // The padding reaches only textures created afterwards, since Texture::Create reads it then.
  d->SetRasterOptions(options);
}

void StandinLoseDevice() {
  // Only the newest device is lost; others are left as they are.
  if (standin::Device* d = CurrentDevice()) d->Lose();
}

void StandinAllowDeviceReset() {
  if (standin::Device* d = CurrentDevice()) d->AllowReset();
}
