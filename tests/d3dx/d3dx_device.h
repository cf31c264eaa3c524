// One headless window and device shared by the D3DX tests, made before the
// first test.
#pragma once

#include <d3d9.h>

#include "support/com_ref.h"

constexpr UINT kTestWidth = 320;
constexpr UINT kTestHeight = 200;

IDirect3DDevice9* TestDevice();

using testcom::References;
