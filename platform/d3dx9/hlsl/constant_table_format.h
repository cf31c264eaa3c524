// The constant table as D3DX keeps it in a compiled shader: a comment block
// whose first word is the FourCC 'CTAB', then a D3DXSHADER_CONSTANTTABLE
// header, its D3DXSHADER_CONSTANTINFO records and the names, type records,
// default values and strings they point to (offsets from the header's
// start, little-endian):
//   header       Size (28), Creator, Version, Constants, ConstantInfo, Flags, Target
//   constantinfo Name, RegisterSet/RegisterIndex, RegisterCount/Reserved, TypeInfo,
//                DefaultValue (20 bytes each)
//   typeinfo     Class/Type, Rows/Columns, Elements/StructMembers, StructMemberInfo
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include <windows.h>

#include "d3dx9/hlsl/compiler.h"

namespace standin {
namespace hlsl {

constexpr DWORD kConstantTableFourCC = 0x42415443;  // 'C' 'T' 'A' 'B'

// Register sets, classes and types of the records.
constexpr uint16_t kRegisterSetFloat4 = 2, kRegisterSetSampler = 3;
constexpr uint16_t kClassScalar = 0, kClassVector = 1, kClassObject = 4;
constexpr uint16_t kTypeFloatParameter = 3, kTypeSampler2DParameter = 12;

// The whole comment block (its comment token first) describing `constants`.
void WriteConstantTable(const std::vector<ConstantInfo>& constants, DWORD version,
                        const char* target, std::vector<DWORD>* comment);

// Finds the 'CTAB' comment of the token stream at `code` (at most
// `maxTokens` words, up to the end token) and reads its float4 and sampler
// constants. `table` and `tableBytes` give the table itself (after the
// FourCC). False with a reason in `error` when there is none or it is
// malformed.
bool ReadConstantTable(const DWORD* code, size_t maxTokens, std::vector<ConstantInfo>* constants,
                       const uint8_t** table, size_t* tableBytes, char* error, size_t errorSize);

}  // namespace hlsl
}  // namespace standin
