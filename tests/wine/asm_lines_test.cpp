// The canonical form of shader listings in which the Wine stage's shader
// check holds Wine's disassembly against the stand-in's own listing: the two
// spellings of one program compare equal, and a listing that says another
// program never does.
#include <gtest/gtest.h>

#include <string>

#include "asm_lines.h"

namespace {

using shadercheck::CanonicalListing;

// The stand-in's listing (harness/shader_text.h) and Wine's of the same
// instructions.
TEST(CanonicalListing, TheTwoSpellingsOfOneProgramAgree) {
  const struct {
    const char* ours;
    const char* wine;
  } cases[] = {
      {"ps_3_0\nmov oC0, c0\n", "    ps_3_0\n    mov oC0.xyzw, c0.xyzw\n"},
      {"ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\n",
       "ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0.xyzw, t0.xyzw, s0.xyzw\n"},
      {"ps_3_0\ndcl_texcoord v0.xy\n", "ps_3_0\ndcl_texcoord0 v0\n"},
      {"ps_3_0\ndcl_color1 v3\n", "ps_3_0\ndcl_specular0 v3\n"},
      {"ps_2_0\ndef c5, 0.5, -1, 2, 0.25\n",
       "ps_2_0\ndef c5 = 5.00000000e-01, -1.00000000e+00, 2.00000000e+00, 2.50000000e-01\n"},
      {"ps_2_0\nmul_sat r0.xy, -c0.w, r1.yx\n", "ps_2_0\nmul_sat r0.xy, -c0.wwww, r1.yxxx\n"},
      {"ps_3_0\nmov r0.xy, -c0.yxzw_abs\n", "ps_3_0\nmov r0.xy, -|c0.yxzw|\n"},
      {"ps_3_0\nmov r0, c0_abs.x\n", "ps_3_0\nmov r0.xyzw, |c0.xxxx| // a comment\n\n"},
      {"ps_2_0\ntexkill r0\n", "ps_2_0\ntexkill r0.xyzw\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wine);
    const auto ours = CanonicalListing(c.ours);
    EXPECT_EQ(ours, CanonicalListing(c.wine));
    for (const std::string& line : ours) EXPECT_EQ(line.find('?'), std::string::npos) << line;
  }
}

// Each pair differs in one thing the program means.
TEST(CanonicalListing, AnotherProgramNeverAgrees) {
  const struct {
    const char* what;
    const char* a;
    const char* b;
  } cases[] = {
      {"version", "ps_2_0\n", "ps_3_0\n"},
      {"opcode", "ps_2_0\nadd r0, r1, r2\n", "ps_2_0\nmul r0, r1, r2\n"},
      {"modifier", "ps_2_0\nadd r0, r1, r2\n", "ps_2_0\nadd_sat r0, r1, r2\n"},
      {"register", "ps_2_0\nmov r0, c0\n", "ps_2_0\nmov r0, c1\n"},
      {"register type", "ps_2_0\nmov r0, t0\n", "ps_2_0\nmov r0, v0\n"},
      {"write mask", "ps_2_0\nmov r0.xy, c0\n", "ps_2_0\nmov r0.xz, c0\n"},
      {"swizzle", "ps_2_0\nmov r0, c0.yzxw\n", "ps_2_0\nmov r0, c0.zxyw\n"},
      {"short swizzle", "ps_2_0\nmov r0, c0.xy\n", "ps_2_0\nmov r0, c0.xyzw\n"},
      {"negation", "ps_2_0\nmov r0, c0\n", "ps_2_0\nmov r0, -c0\n"},
      {"abs", "ps_3_0\nmov r0, c0\n", "ps_3_0\nmov r0, |c0|\n"},
      {"def value", "ps_2_0\ndef c0, 1, 2, 3, 4\n", "ps_2_0\ndef c0, 1, 2, 3, 4.5\n"},
      {"usage index", "ps_3_0\ndcl_texcoord v0\n", "ps_3_0\ndcl_texcoord1 v0\n"},
      {"usage", "ps_3_0\ndcl_color0 v0\n", "ps_3_0\ndcl_texcoord0 v0\n"},
      {"sampler type", "ps_2_0\ndcl_2d s0\n", "ps_2_0\ndcl_cube s0\n"},
      {"texld variant", "ps_2_0\ntexld r0, t0, s0\n", "ps_2_0\ntexldp r0, t0, s0\n"},
      {"operand count", "ps_2_0\nmad r0, r1, r2, r3\n", "ps_2_0\nmad r0, r1, r2\n"},
      {"one instruction more", "ps_2_0\nmov r0, c0\n", "ps_2_0\nmov r0, c0\nmov oC0, r0\n"},
  };
  for (const auto& c : cases) EXPECT_NE(CanonicalListing(c.a), CanonicalListing(c.b)) << c.what;
}

}  // namespace
