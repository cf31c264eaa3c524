// ID3DXConstantTable of a compiled pixel shader. It holds no device:
// SetVector and the others write through the device they are given.
#pragma once

#include <d3dx9.h>

#include <vector>

#include "d3dx9/hlsl/compiler.h"

namespace standin {

// A table of `constants` with reference count 1, or null when out of memory.
ID3DXConstantTable* CreateConstantTable(const std::vector<hlsl::ConstantInfo>& constants);

}  // namespace standin
