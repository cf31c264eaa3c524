// Token streams as assembly text, one instruction a line, as a disassembler
// writes them ("texld r0, t0, s0", "mul_sat r0.xy, -c0.w, r1"): what the
// compiler's tests and the Wine stage's shader check (tools/shader_check)
// compare against, readably. Comments are left out.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "d3d9/shader_program.h"

namespace shadertext {

// Turns a pixel shader token stream into assembly text, one string an instruction after the
// version line. Instructions walks the stream, formats declarations and constant definitions
// itself, and hands every other instruction's tokens to Dest and Source, which build their text
// from Register plus Mask or Swizzle. Join then makes the lines one text. The register type is
// five bits: bits 28 to 30 give its low three and bits 11 and 12 its high two, while the index is
// the low 11 bits.
inline std::string Register(DWORD token, bool ps30) {
  const uint32_t type = ((token >> 28) & 7u) | ((token >> 8) & 0x18u);
  const uint32_t index = token & 0x7FF;
  const char* prefix = "?";
  switch (type) {
    case standin::kRegTemp: prefix = "r"; break;
    case standin::kRegInput: prefix = "v"; break;
    case standin::kRegConst: prefix = "c"; break;
    case standin::kRegTexture: prefix = "t"; break;
    case standin::kRegColorOut: prefix = "oC"; break;
    case standin::kRegDepthOut: return "oDepth";
    case standin::kRegSampler: prefix = "s"; break;
    default: break;
  }
  (void)ps30;
  return prefix + std::to_string(index);
}

inline std::string Mask(DWORD token) {
  const uint32_t mask = (token >> 16) & 0xF;
  // A full write mask, all four bits set, prints nothing; a mask of 0x3 prints .xy.
  if (mask == 0xF) return "";
  std::string s = ".";
  for (int c = 0; c < 4; ++c)
    if (mask & (1u << c)) s += "xyzw"[c];
  return s;
}

inline std::string Swizzle(DWORD token) {
  const uint32_t swz = (token >> 16) & 0xFF;
  // Two bits choose each component; the identity swizzle prints nothing.
  if (swz == standin::kSwizzleIdentity) return "";
  std::string s = ".";
  for (int c = 0; c < 4; ++c) s += "xyzw"[(swz >> (2 * c)) & 3];
  // A swizzle that repeats one component four times collapses to that letter, so wwww prints .w.
  if (s[1] == s[2] && s[2] == s[3] && s[3] == s[4]) s.resize(2);
  return s;
}

inline std::string Source(DWORD token, bool ps30) {
  const uint32_t mod = (token >> 24) & 0xF;
  std::string r = Register(token, ps30) + Swizzle(token);
  // Absolute value is a suffix and negation a prefix, so both together print -r0_abs.
  if (mod == standin::kSrcAbs || mod == standin::kSrcAbsNegate) r += "_abs";
  if (mod == standin::kSrcNegate || mod == standin::kSrcAbsNegate) r = "-" + r;
  return r;
}

inline std::string Dest(DWORD token, bool ps30) { return Register(token, ps30) + Mask(token); }

inline std::string Modifiers(DWORD dst) {
  std::string s;
  if (dst & standin::kResultSaturate) s += "_sat";
  if (dst & standin::kResultPartialPrecision) s += "_pp";
  return s;
}

// The instructions of the stream at `tokens` (at most `max` words), version first.
inline std::vector<std::string> Instructions(const DWORD* tokens, size_t max) {
  std::vector<std::string> out;
  if (!tokens || max == 0) return out;
  const DWORD version = tokens[0];
  // Major version sits in bits 8 to 15 and minor in the low byte; a minor of 1 is written x, as in
  // ps_2_x.
  const bool ps30 = version >= standin::kPs30Version;
  out.push_back("ps_" + std::to_string((version >> 8) & 0xFF) + "_" +
                ((version & 0xFF) == 1 ? std::string("x") : std::to_string(version & 0xFF)));
  size_t pos = 1;
  while (pos < max && tokens[pos] != standin::kShaderEndToken) {
    const DWORD token = tokens[pos];
    const uint32_t op = token & 0xFFFF;
    if (op == standin::kOpComment) {
      // A comment's word count is in bits 16 to 30, and its body is skipped along with the token.
      pos += 1 + ((token >> 16) & 0x7FFF);
      continue;
    }
    const uint32_t length = (token >> 24) & 0xF;
    // Stops when the operands would run past max: with max 5, pos 3 and length 2, the last operand
    // would be word 5, which is out of range.
    if (pos + length >= max) break;
    const DWORD* p = tokens + pos + 1;
    // A dcl reads its usage and register, a def its register and four
    // values: a shorter one (a corrupt stream) is named, never read past.
    if ((op == standin::kOpDcl && length < 2) || (op == standin::kOpDef && length < 5)) {
      out.push_back(op == standin::kOpDcl ? "dcl ?" : "def ?");
      pos += 1 + length;
      continue;
    }
    std::string line;
    if (op == standin::kOpDcl) {
      const DWORD usage = p[0];
      const uint32_t type = ((p[1] >> 28) & 7u) | ((p[1] >> 8) & 0x18u);
      if (type == standin::kRegSampler) {
        const uint32_t kind = (usage >> 27) & 0xF;
        line = kind == 2   ? "dcl_2d "
               : kind == 3 ? "dcl_cube "
               : kind == 4 ? "dcl_volume "
                           : "dcl_? ";
      } else if (ps30) {
        // Usage is in the low five bits and the usage index in bits 16 to 19; an index of 0 is
        // left out, so dcl_texcoord1 but plain dcl_color.
        const uint32_t u = usage & 0x1F, i = (usage >> 16) & 0xF;
        line = std::string(u == standin::kUsageTexcoord ? "dcl_texcoord"
                           : u == standin::kUsageColor  ? "dcl_color"
                                                        : "dcl_?") +
               (i ? std::to_string(i) : "") + " ";
      } else {
        line = "dcl ";
      }
      line += Dest(p[1], ps30);
    } else if (op == standin::kOpDef) {
      line = "def " + Dest(p[0], ps30);
      for (int k = 1; k <= 4; ++k) {
        float f;
        // Each value is copied bit for bit into a float and printed with %g.
        std::memcpy(&f, &p[k], sizeof f);
        char number[32];
        std::snprintf(number, sizeof number, ", %g", f);
        line += number;
      }
    } else {
      // Bits 16 to 23 of the token go to the name lookup along with the opcode.
      line = standin::ShaderOpcodeName(op, token & 0x00FF0000u);
      if (length > 0) {
        // texkill prints only its register and mask, with no result modifiers.
        if (op == standin::kOpTexKill) {
          line += " " + Dest(p[0], ps30);
        } else {
          line += Modifiers(p[0]) + " " + Dest(p[0], ps30);
          for (uint32_t k = 1; k < length; ++k) line += ", " + Source(p[k], ps30);
        }
      }
    }
    out.push_back(line);
    pos += 1 + length;
  }
  return out;
}

inline std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  // Every line, the last one included, ends with a newline.
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

}  // namespace shadertext
