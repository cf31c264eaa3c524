// The device's drawing calls: DrawPrimitiveUP and pixel shader creation.
#include <stdio.h>

#include "d3d9/device.h"
#include "d3d9/raster.h"
#include "d3d9/setup.h"
#include "d3d9/shader_program.h"
#include "d3d9/state_rules.h"

namespace standin {
namespace {

// More than any caps of the era allowed in one call.
constexpr UINT kMaxPrimitiveCount = 1u << 20;

// A rejected call says why once, as the debug runtime would; the same
// mistake made every frame does not flood the output.
HRESULT Reject(const char* call, const char* reason) {
  ReportOnce(call, reason);
  return D3DERR_INVALIDCALL;
}

}  // namespace

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                                UINT vertexStride) {
  const char* call = "DrawPrimitiveUP";
  if (!vertexData) return Reject(call, "no vertex data");
  if (vertexStride == 0) return Reject(call, "vertex stride 0");
  if (!inScene_) return Reject(call, "drawing outside BeginScene/EndScene");
  if (type != D3DPT_TRIANGLELIST && type != D3DPT_TRIANGLESTRIP && type != D3DPT_TRIANGLEFAN) {
    if (type == D3DPT_POINTLIST || type == D3DPT_LINELIST || type == D3DPT_LINESTRIP)
      return Reject(call, "points and lines are not drawn by the stand-in");
    return Reject(call, "unknown primitive type");
  }
  // Nothing to draw is not an error.
  if (primitiveCount == 0) return D3D_OK;
  if (primitiveCount > kMaxPrimitiveCount) return Reject(call, "too many primitives in one call");
  VertexLayout layout;
  const char* reason = nullptr;
  if (!DecodeVertexFormat(bindings_.fvf, &layout, &reason)) return Reject(call, reason);
  if (vertexStride < layout.size)
    return Reject(call, "vertex stride smaller than the vertex format");
  char message[160];
  if (!StatesImplemented(*this, message, sizeof message)) {
    // Said once, however often the draw is repeated.
    ReportOnce(call, message);
    return D3DERR_INVALIDCALL;
  }
  if (lost_) return D3D_OK;
  RasterizePrimitives(*this, type, primitiveCount, static_cast<const BYTE*>(vertexData),
                      vertexStride, layout);
  return D3D_OK;
}

HRESULT Device::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  if (!function) return Reject("CreatePixelShader", "no shader code");
  char error[200];
  PixelShader* created = PixelShader::Create(this, function, error, sizeof error);
  if (!created) {
    fprintf(stderr, "Direct3D 9 (stand-in): CreatePixelShader failed: %s\n", error);
    return D3DERR_INVALIDCALL;
  }
  *shader = created;
  return D3D_OK;
}

}  // namespace standin
