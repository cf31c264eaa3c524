// D3DXCompileShader: the HLSL compiler of d3dx9/hlsl behind D3DX's
// interface, its code and messages in buffers and its constants in a table.
#include <string.h>

#include <string>

#include <d3dx9.h>

#include "d3dx9/buffer.h"
#include "d3dx9/constant_table.h"
#include "d3dx9/hlsl/compiler.h"

using standin::CreateD3DXBuffer;
using standin::CreateD3DXTextBuffer;

HRESULT WINAPI D3DXCompileShader(LPCSTR srcData, UINT srcDataLen, const D3DXMACRO* defines,
                                 LPD3DXINCLUDE /*include: only #include would use it*/,
                                 LPCSTR functionName, LPCSTR profile, DWORD /*flags*/,
                                 LPD3DXBUFFER* shader, LPD3DXBUFFER* errorMsgs,
                                 LPD3DXCONSTANTTABLE* constantTable) {
  // All outputs are cleared first, so every early return leaves them null.
  if (shader) *shader = nullptr;
  if (errorMsgs) *errorMsgs = nullptr;
  if (constantTable) *constantTable = nullptr;

  // Puts the text in a new message buffer only when the caller asked for one and there is text,
  // then returns hr.
  auto fail = [&](HRESULT hr, const std::string& text) {
    if (errorMsgs && !text.empty()) CreateD3DXTextBuffer(text.c_str(), errorMsgs);
    return hr;
  };
  if (!srcData && srcDataLen > 0)
    return fail(D3DERR_INVALIDCALL,
                "error: no source data but a length of " + std::to_string(srcDataLen) + " bytes\n");
  // A define list whose first Name is null counts as empty and is accepted.
  if (defines && defines[0].Name)
    return fail(D3DERR_INVALIDCALL,
                "error: macro definitions are not supported by this compiler\n");

  standin::hlsl::CompileResult result;
  // A null source with length 0 compiles the empty string.
  const bool ok = standin::hlsl::CompilePixelShaderSource(srcData ? srcData : "", srcDataLen,
                                                          functionName, profile, &result);
  if (!ok) return fail(E_FAIL, result.messages);

  LPD3DXBUFFER code = nullptr;
  LPD3DXCONSTANTTABLE table = nullptr;
  if (shader) {
    const DWORD bytes = static_cast<DWORD>(result.tokens.size() * sizeof(DWORD));
    if (FAILED(CreateD3DXBuffer(bytes, &code)))
      return fail(E_OUTOFMEMORY, "error: out of memory\n");
    memcpy(code->GetBufferPointer(), result.tokens.data(), bytes);
  }
  if (constantTable) {
    // Pre-filled so the message still reads "out of memory" if creation fails without writing a
    // reason.
    char reason[160] = "out of memory";
    table = standin::CreateConstantTableFromCode(result.tokens.data(), result.tokens.size(), reason,
                                                 sizeof reason);
    if (!table) {
      // The code buffer is not handed out yet, so it is released here to avoid leaking it.
      if (code) code->Release();
      return fail(E_OUTOFMEMORY, std::string("error: no constant table: ") + reason + "\n");
    }
  }
  // Warnings of a successful compile still reach the caller.
  if (errorMsgs && !result.messages.empty())
    CreateD3DXTextBuffer(result.messages.c_str(), errorMsgs);
  // Outputs are set only after every step has succeeded, so a failure never returns one part
  // without the other.
  if (shader) *shader = code;
  if (constantTable) *constantTable = table;
  return D3D_OK;
}
