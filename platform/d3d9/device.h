// The stand-in Direct3D 9 objects. The device keeps its states in plain
// structs the draw path reads, and its buffers behind RenderTargets.
#pragma once

#include <d3d9.h>
#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "com/ref_counted.h"
#include "d3d9/raster.h"
#include "d3d9/render_target.h"
#include "d3d9/shader_program.h"

namespace standin {

class Device;

constexpr int kMaxRenderState = 256;
constexpr int kMaxSamplers = 16;
constexpr int kMaxSamplerState = 14;
constexpr int kMaxStages = 8;
constexpr int kMaxStageState = 33;
constexpr int kMaxPixelShaderConstants = 224;
// The largest back buffer (either side) and texture (either side) the
// device makes; the rasteriser's fixed scratch tables are sized from these.
constexpr UINT kMaxBackBufferSide = 16384;
constexpr UINT kMaxDeviceTextureSide = 8192;
// What one back buffer may take with its presented copy and its depth buffer
// (4 bytes a pixel each). 8192 x 8192 with depth (768 MB) fits; 16384 x 16384
// (2 GB and more) is refused: drawing it in software would take minutes a
// frame. A texture, at most 8192 a side and 4 bytes a texel, stays within
// 342 MB with its whole mip chain.
constexpr uint64_t kMaxTargetBytes = uint64_t{1} << 30;

// Bytes per texel of the formats the stand-in can hold, 0 for any other.
UINT BytesPerTexel(D3DFORMAT format);

struct TextureLevel {
  UINT width = 0;
  UINT height = 0;
  INT pitch = 0;
  std::vector<BYTE> bits;
  bool locked = false;
};

// What every object a device makes shares: a reference count, and one
// reference on its device that it gives back when it goes.
template <typename Interface>
class DeviceChild : public RefCounted<Interface> {
 public:
  HRESULT GetDevice(IDirect3DDevice9** out) override;

 protected:
  // Holds a reference on `device` (none for null) until the last Release.
  explicit DeviceChild(Device* device);
  ~DeviceChild() override = default;
  void LastReleased() override;

 private:
  Device* device_;
};

class Texture final : public DeviceChild<IDirect3DTexture9> {
 public:
  // Levels 0 makes the full chain down to 1 x 1, as Direct3D does.
  static HRESULT Create(Device* device, UINT width, UINT height, UINT levels, DWORD usage,
                        D3DFORMAT format, D3DPOOL pool, Texture** out);

  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD GetLevelCount() override { return levelCount(); }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(UINT level) override;

  // What the samplers read: the texel format, and mip level `i` (0 the
  // largest, below levelCount()).
  D3DFORMAT format() const { return format_; }
  UINT levelCount() const { return static_cast<UINT>(levels_.size()); }
  const TextureLevel& level(UINT i) const { return levels_[i]; }

 private:
  explicit Texture(Device* device) : DeviceChild(device) {}
  ~Texture() override = default;

  D3DFORMAT format_ = D3DFMT_UNKNOWN;
  D3DPOOL pool_ = D3DPOOL_MANAGED;
  DWORD usage_ = 0;
  std::vector<TextureLevel> levels_;
};

class PixelShader final : public DeviceChild<IDirect3DPixelShader9> {
 public:
  // Decodes `function` for `device`; null, with the decoder's reason in
  // `error`, when the device does not run it.
  static PixelShader* Create(Device* device, const DWORD* function, char* error, size_t errorSize);

  HRESULT GetFunction(void* data, UINT* sizeOfData) override;

  // The decoded program: what the general path runs.
  const ShaderProgram& program() const { return program_; }
  // What the classifier recognised in it: which span loops may draw it.
  const PixelShaderClass& shape() const { return shape_; }
  // A number no other shader of the process shares: the key of the
  // rasteriser's caches (taken from an atomic counter, as devices may make
  // shaders on several threads).
  uint64_t serial() const { return serial_; }

 private:
  explicit PixelShader(Device* device);
  ~PixelShader() override;

  std::vector<DWORD> tokens_;  // the code as given, for GetFunction
  ShaderProgram program_;
  PixelShaderClass shape_;
  uint64_t serial_ = 0;
};

// What the device does, as GetDeviceCaps reports it: exactly what the
// rasteriser draws, nothing it refuses.
void FillDeviceCaps(D3DCAPS9* caps);

class Direct3D final : public RefCounted<IDirect3D9> {
 public:
  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* caps) override;
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags,
                       D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) override;
};

// The states draws read, as plain data: set by the Set* calls, back to
// Direct3D 9's documented defaults by ResetStates.
struct PipelineStates {
  DWORD render[kMaxRenderState] = {};
  DWORD sampler[kMaxSamplers][kMaxSamplerState] = {};
  DWORD stage[kMaxStages][kMaxStageState] = {};
};

// What is bound for drawing; the device holds a reference on each object.
struct Bindings {
  Texture* textures[kMaxSamplers] = {};
  PixelShader* pixelShader = nullptr;
  DWORD fvf = 0;
  float psConstants[kMaxPixelShaderConstants][4] = {};
};

struct Transforms {
  D3DMATRIX world{}, view{}, projection{};
};

class Device final : public RefCounted<IDirect3DDevice9> {
 public:
  Device(Direct3D* d3d, HWND focusWindow, const D3DPRESENT_PARAMETERS& params);

  HRESULT TestCooperativeLevel() override;
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
  HRESULT GetDirect3D(IDirect3D9** d3d) override;
  HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
  HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                  const RGNDATA* dirtyRegion) override;
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                        D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* sharedHandle) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                DWORD stencil) override;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
  HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
  HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                          UINT vertexStride) override;
  HRESULT SetFVF(DWORD fvf) override;
  HRESULT GetFVF(DWORD* fvf) override;
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
  HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override;
  HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override;
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
  HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override;
  HRESULT SetPixelShaderConstantF(UINT startRegister, const float* data,
                                  UINT vector4fCount) override;
  HRESULT GetPixelShaderConstantF(UINT startRegister, float* data, UINT vector4fCount) override;

  // Every render, sampler and texture-stage state back to Direct3D 9's
  // documented defaults; textures and shaders unbound.
  void ResetStates();

  // What the draw path reads.
  const PipelineStates& states() const { return states_; }
  const Bindings& bindings() const { return bindings_; }
  const Transforms& transforms() const { return transforms_; }
  const D3DVIEWPORT9& viewport() const { return viewport_; }
  // The first render state holding a documented value the rasteriser does
  // not implement, or -1: kept by SetRenderState, so a draw asks in O(1).
  int FirstRefusedRenderState() const;
  // Sets the viewport without SetViewport's checks: tests show with it that
  // no viewport value sends a draw or a clear outside the buffers.
  void SetViewportUnchecked(const D3DVIEWPORT9& v) { viewport_ = v; }
  RenderTargets& targets() { return targets_; }
  const RenderTargets& targets() const { return targets_; }
  // The rasteriser's working memory, made with the device.
  RasterScratch& scratch() { return *scratch_; }
  // How this device draws (raster.h).
  const RasterOptions& rasterOptions() const { return options_; }
  void SetRasterOptions(const RasterOptions& options);

  const D3DPRESENT_PARAMETERS& presentParameters() const { return params_; }
  bool inScene() const { return inScene_; }
  // What the last Present showed, kept for tests and tools.
  const DWORD* presented() const { return presented_.data(); }
  DWORD presentCount() const { return presentCount_; }
  // Lost: nothing is drawn or shown. Once the application may have the
  // display back (resettable), only Reset brings the device back.
  void Lose();
  void AllowReset();

 private:
  // It reads the window, the windowed flag and the loss below.
  friend void DeviceWindowFocusChanged(HWND window, bool focused);
  ~Device() override;
  void LastReleased() override;

  Direct3D* d3d_ = nullptr;
  HWND focusWindow_ = nullptr;
  D3DPRESENT_PARAMETERS params_{};
  PipelineStates states_;
  uint64_t refusedRender_[kMaxRenderState / 64] = {};
  Bindings bindings_;
  Transforms transforms_;
  D3DVIEWPORT9 viewport_{};
  RenderTargets targets_;
  std::unique_ptr<RasterScratch, RasterScratchDeleter> scratch_;
  RasterOptions options_;
  std::vector<DWORD> presented_;
  DWORD presentCount_ = 0;
  bool inScene_ = false;
  bool lost_ = false;
  bool resettable_ = false;
};

template <typename Interface>
DeviceChild<Interface>::DeviceChild(Device* device) : device_(device) {
  if (device_) device_->AddRef();
}

// The child goes first, then its reference on the device, which may take
// the device with it.
template <typename Interface>
void DeviceChild<Interface>::LastReleased() {
  Device* owner = device_;
  delete this;
  if (owner) owner->Release();
}

template <typename Interface>
HRESULT DeviceChild<Interface>::GetDevice(IDirect3DDevice9** out) {
  if (!out || !device_) return D3DERR_INVALIDCALL;
  device_->AddRef();
  *out = device_;
  return D3D_OK;
}

// The device made last, while it lives, or null: what the test interface's
// calls that name no device read. The registry of live devices is guarded,
// so devices may be made and released on several threads; the pointer
// itself is only as safe as the caller's knowledge that the device lives.
Device* CurrentDevice();

// The stand-in device behind an interface pointer, or null for null.
Device* AsDevice(IDirect3DDevice9* device);

// A full-screen device is lost when its window loses the focus and may be
// reset once the window has it again.
void DeviceWindowFocusChanged(HWND window, bool focused);

}  // namespace standin
