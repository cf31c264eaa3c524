// The HLSL compiler of the stand-in's D3DX (library standin_hlsl): the subset
// of HLSL that pixel shaders like the show's use, compiled to the token format
// of d3d9/shader_program.h. Independent of COM so that tests and fuzzers can
// drive it directly; D3DXCompileShader (d3dx9/compile_shader.cpp) wraps it.
//
// The language it takes, pixel shaders only (ps_2_0, ps_2_a, ps_2_b, ps_3_0):
//   source    ASCII text of known length, // and /* */ comments; no
//             preprocessor, strings or characters.
//   types     float, float1-4, half, half1-4 (as float), void; sampler,
//             sampler2D; texture, texture2D, Texture; structs of float
//             vectors with member semantics. No bool, int, double, matrices,
//             arrays or other sampler and texture kinds.
//   globals   [uniform|extern] float vectors, several a declaration, with a
//             literal default (scalar, constructor or { list }); samplers
//             with sampler_state { Texture = <t>; Min/Mag/MipFilter =
//             NONE|POINT|LINEAR|ANISOTROPIC; AddressU/V/W = WRAP|MIRROR|
//             CLAMP|BORDER|MIRRORONCE; }. A semantic on a global is a label;
//             register(), packoffset and annotations are refused.
//   functions any number defined, parameters (optionally `in`) of float or
//             struct types; only the entry point is compiled, calls to
//             functions are refused. The entry point's inputs are TEXCOORDn
//             and COLORn (POSITION/VPOS declared but never read), its output
//             one float4 COLOR0 or SV_TARGET, returned or as a struct member.
//   statements blocks, local declarations (several, with an initialiser),
//             assignments (= += -= *=) to a local, member or swizzle, and
//             return. No if, loops, discard, static or const.
//   expressions + - * (on vectors, scalars broadcast; / only between
//             literals, which fold), unary + and -, parentheses, constructors
//             floatN(...), swizzles .xyzw/.rgba, members, and tex2D(sampler,
//             float2). No comparisons, logic, casts or other intrinsics.
// Everything outside it fails with an error naming what is not supported.
// Limits (nesting, counts, the profile's registers and instructions) are in
// compiler_internal.h.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include <windows.h>

#include "d3dx9/hlsl/lexer.h"

namespace standin {
namespace hlsl {

// Whole sources larger than this are refused before lexing.
constexpr size_t kMaxSourceLength = 1u << 20;

struct ConstantInfo {
  enum Kind : uint8_t { kFloat, kSampler };
  std::string name;
  Kind kind = kFloat;
  uint32_t registerIndex = 0;  // c# or s#
  uint32_t columns = 0;        // 1 to 4 for floats, 0 for samplers
  bool hasDefault = false;
  float defaultValue[4] = {};
};

struct CompileResult {
  std::vector<DWORD> tokens;            // empty on failure
  std::vector<ConstantInfo> constants;  // only those the entry point reads
  // One line per message, "(line,column): error X3004: text" or "...: warning ...".
  std::string messages;
};

// Compiles `entry` from the first `length` bytes of `source` for `profile`
// (ps_2_0, ps_2_a, ps_2_b or ps_3_0). Returns false on any error; the first
// error ends compilation.
bool CompilePixelShaderSource(const char* source, size_t length, const char* entry,
                              const char* profile, CompileResult* result);

}  // namespace hlsl
}  // namespace standin
