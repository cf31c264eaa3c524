// ID3DXConstantTable: the constants a compiled pixel shader reads, by name,
// with their registers and defaults.
#include "d3dx9/constant_table.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "com/ref_counted.h"

namespace standin {
namespace {

class ConstantTable final : public RefCounted<ID3DXConstantTable> {
 public:
  // The table's own data, which is also what GetBufferPointer shows: one
  // record per constant, then the names they point into.
  struct Record {
    const char* name;
    uint32_t kind;  // hlsl::ConstantInfo::Kind
    uint32_t registerIndex;
    uint32_t columns;
    uint32_t hasDefault;
    float defaultValue[4];
  };

  static ConstantTable* Create(const std::vector<hlsl::ConstantInfo>& constants) {
    size_t bytes = sizeof(Record) * constants.size();
    for (const hlsl::ConstantInfo& c : constants) bytes += c.name.size() + 1;
    ConstantTable* table = new (std::nothrow) ConstantTable;
    if (!table) return nullptr;
    table->size_ = static_cast<DWORD>(bytes);
    table->data_ = static_cast<unsigned char*>(calloc(bytes ? bytes : 1, 1));
    if (!table->data_) {
      table->Release();
      return nullptr;
    }
    table->count_ = static_cast<uint32_t>(constants.size());
    Record* records = table->records();
    char* names = reinterpret_cast<char*>(records + constants.size());
    for (size_t i = 0; i < constants.size(); ++i) {
      const hlsl::ConstantInfo& c = constants[i];
      memcpy(names, c.name.c_str(), c.name.size() + 1);
      records[i].name = names;
      records[i].kind = c.kind;
      records[i].registerIndex = c.registerIndex;
      records[i].columns = c.columns;
      records[i].hasDefault = c.hasDefault;
      memcpy(records[i].defaultValue, c.defaultValue, sizeof records[i].defaultValue);
      names += c.name.size() + 1;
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
  ~ConstantTable() override { free(data_); }

  Record* records() { return reinterpret_cast<Record*>(data_); }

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
  DWORD size_ = 0;
  uint32_t count_ = 0;
};

}  // namespace

ID3DXConstantTable* CreateConstantTable(const std::vector<hlsl::ConstantInfo>& constants) {
  return ConstantTable::Create(constants);
}

}  // namespace standin
