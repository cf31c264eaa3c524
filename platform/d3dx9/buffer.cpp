// ID3DXBuffer: a block of bytes D3DX hands out (compiled code, messages).
#include "d3dx9/buffer.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "com/ref_counted.h"

namespace standin {
namespace {

// Owns a calloc'd block of size_ bytes, which is freed when the last reference goes.
class Buffer final : public RefCounted<ID3DXBuffer> {
 public:
  // A zero size allocates nothing and leaves data_ null.
  explicit Buffer(DWORD size) : size_(size), data_(size ? calloc(size, 1) : nullptr) {}
  // False only when calloc failed for a nonzero size.
  bool ok() const { return size_ == 0 || data_ != nullptr; }

  LPVOID GetBufferPointer() override { return data_; }
  DWORD GetBufferSize() override { return size_; }

 private:
  // Private, so the object ends only through Release.
  ~Buffer() override { free(data_); }
  DWORD size_;
  void* data_;
};

}  // namespace

HRESULT CreateD3DXBuffer(DWORD size, LPD3DXBUFFER* out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  Buffer* buffer = new (std::nothrow) Buffer(size);
  if (!buffer) return E_OUTOFMEMORY;
  if (!buffer->ok()) {
    // The destructor is private, so Release rather than delete disposes of the object.
    buffer->Release();
    return E_OUTOFMEMORY;
  }
  *out = buffer;
  return D3D_OK;
}

HRESULT CreateD3DXTextBuffer(const char* text, LPD3DXBUFFER* out) {
  if (!text) {
    if (out) *out = nullptr;
    return D3DERR_INVALIDCALL;
  }
  const size_t length = strlen(text);
  // The +1 keeps the terminating NUL, so GetBufferSize counts it.
  HRESULT hr = CreateD3DXBuffer(static_cast<DWORD>(length + 1), out);
  if (SUCCEEDED(hr)) memcpy((*out)->GetBufferPointer(), text, length + 1);
  return hr;
}

}  // namespace standin
