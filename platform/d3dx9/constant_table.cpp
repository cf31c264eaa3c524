// ID3DXConstantTable: the constants a compiled pixel shader reads, by name,
// with their registers and defaults, as its code's 'CTAB' comment lists them.
#include "d3dx9/constant_table.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <vector>

#include "d3dx9/hlsl/constant_table_format.h"

#include "com/ref_counted.h"

namespace standin {
namespace {

class ConstantTable final : public RefCounted<ID3DXConstantTable> {
 public:
  // One record per constant; the names point into the table's own copy of
  // the 'CTAB' data, which is also what GetBufferPointer shows, as D3DX does.
  struct Record {
    const char* name;
    uint32_t kind;  // hlsl::ConstantInfo::Kind
    uint32_t registerIndex;
    uint32_t columns;
    uint32_t hasDefault;
    float defaultValue[4];
  };

  static ConstantTable* Create(const DWORD* code, size_t maxTokens, char* error, size_t errorSize) {
    std::vector<hlsl::ConstantInfo> constants;
    const uint8_t* data = nullptr;
    size_t bytes = 0;
    if (!hlsl::ReadConstantTable(code, maxTokens, &constants, &data, &bytes, error, errorSize))
      return nullptr;
    ConstantTable* table = new (std::nothrow) ConstantTable;
    if (!table) return nullptr;
    table->size_ = static_cast<DWORD>(bytes);
    table->data_ = static_cast<unsigned char*>(malloc(bytes ? bytes : 1));
    table->records_ = static_cast<Record*>(calloc(constants.size() + 1, sizeof(Record)));
    if (!table->data_ || !table->records_) {
      table->Release();
      return nullptr;
    }
    memcpy(table->data_, data, bytes);
    table->count_ = static_cast<uint32_t>(constants.size());
    // The reader has checked that every name lies NUL-terminated inside the
    // table: find each again in the copy.
    uint32_t infoAt;
    memcpy(&infoAt, data + 16, sizeof infoAt);
    for (size_t i = 0; i < constants.size(); ++i) {
      const hlsl::ConstantInfo& c = constants[i];
      Record& r = table->records_[i];
      uint32_t nameAt;
      memcpy(&nameAt, data + infoAt + 20 * i, sizeof nameAt);
      r.name = reinterpret_cast<const char*>(table->data_ + nameAt);
      r.kind = c.kind;
      r.registerIndex = c.registerIndex;
      r.columns = c.columns;
      r.hasDefault = c.hasDefault;
      memcpy(r.defaultValue, c.defaultValue, sizeof r.defaultValue);
    }
    return table;
  }

  LPVOID GetBufferPointer() override { return data_; }
  DWORD GetBufferSize() override { return size_; }

  // Handles are the table's own copies of the names, so a handle is also a
  // valid name and both kinds go through Find.
  D3DXHANDLE GetConstantByName(D3DXHANDLE parent, LPCSTR name) override {
    if (parent || !name) return nullptr;  // no struct constants here
    const Record* r = Find(name);
    return r ? r->name : nullptr;
  }

  UINT GetSamplerIndex(D3DXHANDLE handle) override {
    const Record* r = Find(handle);
    if (!r || r->kind != hlsl::ConstantInfo::kSampler) return static_cast<UINT>(-1);
    return r->registerIndex;
  }

  HRESULT SetDefaults(LPDIRECT3DDEVICE9 device) override {
    if (!device) return D3DERR_INVALIDCALL;
    for (uint32_t i = 0; i < count_; ++i) {
      const Record& r = records()[i];
      if (r.kind == hlsl::ConstantInfo::kFloat && r.hasDefault) {
        HRESULT hr = device->SetPixelShaderConstantF(r.registerIndex, r.defaultValue, 1);
        if (FAILED(hr)) return hr;
      }
    }
    return D3D_OK;
  }

  HRESULT SetFloat(LPDIRECT3DDEVICE9 device, D3DXHANDLE handle, FLOAT value) override {
    const float v[4] = {value, 0.0f, 0.0f, 0.0f};
    return SetRegister(device, handle, v);
  }

  HRESULT SetVector(LPDIRECT3DDEVICE9 device, D3DXHANDLE handle,
                    const D3DXVECTOR4* vector) override {
    if (!vector) return D3DERR_INVALIDCALL;
    const float v[4] = {vector->x, vector->y, vector->z, vector->w};
    return SetRegister(device, handle, v);
  }

 private:
  ConstantTable() = default;
  ~ConstantTable() override {
    free(data_);
    free(records_);
  }

  Record* records() { return records_; }

  const Record* Find(D3DXHANDLE handle) {
    if (!handle) return nullptr;
    for (uint32_t i = 0; i < count_; ++i) {
      const Record& r = records()[i];
      if (r.name == handle || strcmp(r.name, handle) == 0) return &r;
    }
    return nullptr;
  }

  HRESULT SetRegister(LPDIRECT3DDEVICE9 device, D3DXHANDLE handle, const float v[4]) {
    if (!device) return D3DERR_INVALIDCALL;
    const Record* r = Find(handle);
    if (!r || r->kind != hlsl::ConstantInfo::kFloat) return D3DERR_INVALIDCALL;
    return device->SetPixelShaderConstantF(r->registerIndex, v, 1);
  }

  unsigned char* data_ = nullptr;
  Record* records_ = nullptr;
  DWORD size_ = 0;
  uint32_t count_ = 0;
};

}  // namespace

ID3DXConstantTable* CreateConstantTableFromCode(const DWORD* code, size_t maxTokens, char* error,
                                                size_t errorSize) {
  return ConstantTable::Create(code, maxTokens, error, errorSize);
}

}  // namespace standin
