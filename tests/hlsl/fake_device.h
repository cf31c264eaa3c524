// A device that only records what D3DX and the show's shader code ask of it:
// pixel shader constants and created shaders. Everything else fails.
#pragma once

#include <d3d9.h>

#include <cstring>
#include <vector>

class FakeShader final : public IDirect3DPixelShader9 {
 public:
  // Copies the count tokens into the shader's own vector, so they outlive the caller's buffer.
  // CreatePixelShader passes a count that includes the end token.
  explicit FakeShader(const DWORD* code, size_t count) : tokens(code, code + count) {}
  ULONG AddRef() override { return ++refs; }
  // refs starts at 1 for the reference that CreatePixelShader hands out. The release that brings
  // it to zero deletes the object.
  ULONG Release() override {
    ULONG left = --refs;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
  HRESULT GetFunction(void*, UINT*) override { return E_NOTIMPL; }
  std::vector<DWORD> tokens;
  ULONG refs = 1;

 private:
  // Private, so a shader can be destroyed only through Release and cannot be declared on the
  // stack.
  ~FakeShader() = default;
};

// Implements only pixel shader creation and float constant writes; every other method shown
// returns E_NOTIMPL, so any caller that needs more gets a failure.
class FakeDevice final : public IDirect3DDevice9 {
 public:
  // One SetPixelShaderConstantF call as it arrived: the first register, the first four floats of
  // the data, and the register count the caller gave.
  struct ConstantWrite {
    UINT start;
    float value[4];
    UINT count;
  };

  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }  // lives on the test's stack
  HRESULT TestCooperativeLevel() override { return E_NOTIMPL; }
  HRESULT GetDeviceCaps(D3DCAPS9*) override { return E_NOTIMPL; }
  HRESULT GetDirect3D(IDirect3D9**) override { return E_NOTIMPL; }
  HRESULT Reset(D3DPRESENT_PARAMETERS*) override { return E_NOTIMPL; }
  HRESULT Present(const RECT*, const RECT*, HWND, const RGNDATA*) override { return E_NOTIMPL; }
  HRESULT CreateTexture(UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DTexture9**,
                        HANDLE*) override {
    return E_NOTIMPL;
  }
  HRESULT BeginScene() override { return E_NOTIMPL; }
  HRESULT EndScene() override { return E_NOTIMPL; }
  HRESULT Clear(DWORD, const D3DRECT*, DWORD, D3DCOLOR, float, DWORD) override { return E_NOTIMPL; }
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { return E_NOTIMPL; }
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override { return E_NOTIMPL; }
  HRESULT SetViewport(const D3DVIEWPORT9*) override { return E_NOTIMPL; }
  HRESULT GetViewport(D3DVIEWPORT9*) override { return E_NOTIMPL; }
  HRESULT SetRenderState(D3DRENDERSTATETYPE, DWORD) override { return E_NOTIMPL; }
  HRESULT GetRenderState(D3DRENDERSTATETYPE, DWORD*) override { return E_NOTIMPL; }
  HRESULT GetTexture(DWORD, IDirect3DBaseTexture9**) override { return E_NOTIMPL; }
  HRESULT SetTexture(DWORD, IDirect3DBaseTexture9*) override { return E_NOTIMPL; }
  HRESULT GetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT SetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT GetSamplerState(DWORD, D3DSAMPLERSTATETYPE, DWORD*) override { return E_NOTIMPL; }
  HRESULT SetSamplerState(DWORD, D3DSAMPLERSTATETYPE, DWORD) override { return E_NOTIMPL; }
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE, UINT, const void*, UINT) override { return E_NOTIMPL; }
  HRESULT SetFVF(DWORD) override { return E_NOTIMPL; }
  HRESULT GetFVF(DWORD*) override { return E_NOTIMPL; }
  HRESULT SetVertexShader(IDirect3DVertexShader9*) override { return E_NOTIMPL; }
  HRESULT GetVertexShader(IDirect3DVertexShader9**) override { return E_NOTIMPL; }
  HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override {
    // The stream ends with its end token; comments are skipped by their
    // size and instructions by their length, as their content may hold any word.
    size_t count = 1;
    // Starts at 1, past the version token. Each step skips a token and its payload. A comment
    // token's size is in bits 16 to 30, so CommentToken(3), 0x0003FFFE, skips 4 words. Any other
    // token's length is in bits 24 to 27, so mov's 0x02000001 skips 3 words.
    while (function[count] != 0x0000FFFF) {
      const DWORD token = function[count];
      count += 1 + ((token & 0xFFFF) == 0xFFFE ? (token >> 16) & 0x7FFF : (token >> 24) & 0xF);
    }
    // count + 1 keeps the end token in the copy. The pointer kept in created and the one returned
    // are the same object, sharing its single reference.
    created.push_back(new FakeShader(function, count + 1));
    *shader = created.back();
    return D3D_OK;
  }
  HRESULT SetPixelShader(IDirect3DPixelShader9*) override { return E_NOTIMPL; }
  HRESULT GetPixelShader(IDirect3DPixelShader9**) override { return E_NOTIMPL; }
  HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) override {
    ConstantWrite w{start, {}, count};
    // Only the first four floats go into writes, whatever count says.
    std::memcpy(w.value, data, sizeof w.value);
    writes.push_back(w);
    // constants holds the latest four floats sent to each start register below 224. Writes at 224
    // and above appear only in writes.
    if (start < 224) std::memcpy(constants[start], data, sizeof constants[start]);
    return D3D_OK;
  }
  HRESULT GetPixelShaderConstantF(UINT, float*, UINT) override { return E_NOTIMPL; }

  ULONG refs = 1;
  std::vector<ConstantWrite> writes;
  std::vector<FakeShader*> created;
  // Every register reads as zero until it is written.
  float constants[224][4] = {};
};
