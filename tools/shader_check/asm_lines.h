// Shader assembly lines in one canonical form, so that two disassemblers'
// listings of the same program compare line by line: the stand-in's own
// (harness/shader_text.h: full masks and identity swizzles left out, a
// replicated component written once) and D3DX's (every mask and swizzle
// written out, indented, with comments).
#pragma once

#include <string>
#include <vector>

namespace shadercheck {

// The instructions of a listing in canonical form, the version line first:
// comments and blank lines dropped, lower case, single spaces; every
// destination with its write mask (.xyzw when none is written), every source
// with a four-component swizzle ("c0" is c0.xyzw, "c0.x" c0.xxxx, "r0.xy"
// r0.xyyy, as the assembler reads them) and its modifiers as "-" and "abs()"
// ("-r0_abs.x", "-r0.x_abs" and "-|r0.x|" alike); def's register and numbers,
// the numbers as floats, after a comma or an "="; dcl with the usage index
// written out ("dcl_texcoord" is dcl_texcoord0; Wine's "dcl_specularN" is
// dcl_color<N+1>, colour usage index N+1) and without the register's mask,
// which Wine's listing does not show.
std::vector<std::string> CanonicalListing(const std::string& text);

}  // namespace shadercheck
