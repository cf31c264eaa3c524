// ID3DXConstantTable of a compiled pixel shader. It holds no device:
// SetVector and the others write through the device they are given.
#pragma once

#include <d3dx9.h>

#include <stddef.h>

namespace standin {

// The table of the compiled shader at `code` (at most `maxTokens` words),
// read from its 'CTAB' comment, with reference count 1; null when the code
// carries none or it is malformed (with the reason in `error`), or when out
// of memory.
ID3DXConstantTable* CreateConstantTableFromCode(const DWORD* code, size_t maxTokens, char* error,
                                                size_t errorSize);

}  // namespace standin
