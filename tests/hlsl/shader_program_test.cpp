// Direct3D 9's pixel shader token format as the stand-in reads it: the
// encoding of each kind of token, what validation refuses, each
// instruction's result, the modifiers, and the classifier of the two common
// programs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "d3d9/shader_program.h"

using namespace standin;

namespace {

// Builds a token vector that begins with a version token. Each builder returns *this so calls
// chain. Finish appends the end token to a copy, so t keeps growing, and s.t.size() + 1 is the
// finished length.
struct Stream {
  std::vector<DWORD> t;
  explicit Stream(DWORD version = kPs20Version) : t{version} {}

  // The instruction token's length field is the operand count. Op(kOpMov, {kOut, R(0)}) writes
  // 0x02000001 and then its two operands. controls lands in bits 16 and up, as texldp's 0x03010042
  // shows.
  Stream& Op(uint32_t op, std::initializer_list<DWORD> operands, DWORD controls = 0) {
    t.push_back(InstructionToken(op, static_cast<uint32_t>(operands.size()), controls));
    t.insert(t.end(), operands);
    return *this;
  }
  // Five parameters: the c# destination and four floats. memcpy copies each float's bits into a
  // DWORD without reinterpreting the pointer.
  Stream& Def(uint32_t c, float x, float y, float z, float w) {
    t.push_back(InstructionToken(kOpDef, 5));
    t.push_back(DestToken(kRegConst, c));
    for (float f : {x, y, z, w}) {
      DWORD bits;
      std::memcpy(&bits, &f, sizeof bits);
      t.push_back(bits);
    }
    return *this;
  }
  // Two parameters: the usage or sampler-type token first, then the declared register with its
  // write mask.
  Stream& Dcl(uint32_t type, uint32_t index, uint32_t mask = 0xF, DWORD usage = kDclToken) {
    return Op(kOpDcl, {usage, DestToken(type, index, mask)});
  }
  Stream& Sampler(uint32_t index) {
    return Dcl(kRegSampler, index, 0xF, kDclToken | kSamplerType2D);
  }
  std::vector<DWORD> Finish() const {
    std::vector<DWORD> out = t;
    out.push_back(kShaderEndToken);
    return out;
  }
};

// Source tokens default to the identity swizzle and no modifier. Destination tokens default to the
// full mask 0xF and no result modifier.
DWORD R(uint32_t i, uint32_t swizzle = kSwizzleIdentity, uint32_t mod = kSrcNone) {
  return SourceToken(kRegTemp, i, swizzle, mod);
}
DWORD C(uint32_t i, uint32_t swizzle = kSwizzleIdentity, uint32_t mod = kSrcNone) {
  return SourceToken(kRegConst, i, swizzle, mod);
}
DWORD T(uint32_t i) { return SourceToken(kRegTexture, i); }
DWORD S(uint32_t i) { return SourceToken(kRegSampler, i); }
DWORD Rd(uint32_t i, uint32_t mask = 0xF, DWORD mods = 0) {
  return DestToken(kRegTemp, i, mask, mods);
}
const DWORD kOut = DestToken(kRegColorOut, 0);
// Replicate swizzles: each component reads x, y or w.
const uint32_t kXXXX = MakeSwizzle(0, 0, 0, 0), kYYYY = MakeSwizzle(1, 1, 1, 1);
const uint32_t kWWWW = MakeSwizzle(3, 3, 3, 3);

// oC0 = c0 * sample(s0, t0), as the show's TexturePS compiles for ps_2_0.
std::vector<DWORD> ModulateProgram() {
  // The refusal cases edit this program's words by index, so any change in its order or length
  // moves every one of their targets.
  return Stream()
      .Dcl(kRegTexture, 0, 0x3)
      .Sampler(0)
      .Op(kOpTexld, {Rd(0), T(0), S(0)})
      .Op(kOpMul, {Rd(0), C(0), R(0)})
      .Op(kOpMov, {kOut, R(0)})
      .Finish();
}

// The error buffer starts as "untouched", so a test can see whether DecodePixelShader wrote it.
// One test expects "" after success, so a successful decode must clear it. Returns null on
// failure; error is set in both cases.
std::unique_ptr<ShaderProgram> Decode(const std::vector<DWORD>& tokens, std::string* error) {
  auto program = std::make_unique<ShaderProgram>();
  char text[200] = "untouched";
  const bool ok = DecodePixelShader(tokens.data(), tokens.size(), program.get(), text, sizeof text);
  *error = text;
  return ok ? std::move(program) : nullptr;
}

// Tokens as Direct3D 9's documentation and every assembler write them.
TEST(ShaderTokenEncoding, ParameterTokensSplitTheRegisterTypeAcrossBits28To30And11To12) {
  // Worked splits: oC0 is type 8, so bits 28 to 30 hold 0 and bit 11 holds the 1, which gives
  // 0x800F0800. s0 is type 10, giving 0xA00F0800 with 2 in bits 28 to 30 and bit 11 set. In
  // -c0.yyyy, bits 24 to 27 hold modifier 1 and the swizzle byte is 0x55.
  const struct {
    const char* text;
    DWORD token, expected;
  } cases[] = {
      {"ps_2_0", kPs20Version, 0xFFFF0200},
      {"end", kShaderEndToken, 0x0000FFFF},
      {"mov (1 + 1 parameters)", InstructionToken(kOpMov, 2), 0x02000001},
      {"texld", InstructionToken(kOpTexld, 3), 0x03000042},
      {"texldp", InstructionToken(kOpTexld, 3, kTexldProject), 0x03010042},
      {"texldb", InstructionToken(kOpTexld, 3, kTexldBias), 0x03020042},
      {"dcl", InstructionToken(kOpDcl, 2), 0x0200001F},
      {"def", InstructionToken(kOpDef, 5), 0x05000051},
      {"oC0 (type 8: bit 11)", kOut, 0x800F0800},
      {"r0", R(0), 0x80E40000},
      {"c3", C(3), 0xA0E40003},
      {"t0.xy as declared", DestToken(kRegTexture, 0, 0x3), 0xB0030000},
      {"v1", SourceToken(kRegInput, 1), 0x90E40001},
      {"s0 (type 10: bits 29 and 11)", DestToken(kRegSampler, 0), 0xA00F0800},
      {"dcl_2d", kDclToken | kSamplerType2D, 0x90000000},
      {"dcl_texcoord3", DclUsageToken(kUsageTexcoord, 3), 0x80030005},
      {"-c0.yyyy", C(0, kYYYY, kSrcNegate), 0xA1550000},
      {"r2.x_sat", Rd(2, 0x1, kResultSaturate), 0x80110002},
      {"r2_pp", Rd(2, 0xF, kResultPartialPrecision), 0x802F0002},
      {"a comment of 3 words", CommentToken(3), 0x0003FFFE},
  };
  for (const auto& c : cases) EXPECT_EQ(c.token, c.expected) << c.text;
}

TEST(ShaderTokenDecode, ReadsDeclarationsDefinitionsCommentsAndReportsWhatItReads) {
  std::string error;
  Stream s;
  s.t.push_back(CommentToken(2));
  s.t.push_back(0x42415443);  // a comment's content is not looked at
  // The comment's size of 2 covers this word as well, so an end-token value inside a comment must
  // be skipped and not end the stream.
  s.t.push_back(kShaderEndToken);
  auto p = Decode(s.Def(5, 0.5f, 1.0f, 2.0f, -1.0f)
                      .Dcl(kRegTexture, 2, 0x3)
                      .Dcl(kRegInput, 1)
                      .Sampler(7)
                      .Op(kOpTexld, {Rd(3), T(2), S(7)})
                      .Op(kOpMul, {Rd(3, 0x7), R(3), C(9)})
                      .Op(kOpAdd, {Rd(3, 0x8), R(3), C(5)})
                      .Op(kOpAdd, {Rd(4), R(3), SourceToken(kRegInput, 1)})
                      .Op(kOpMov, {kOut, R(4)})
                      .Finish(),
                  &error);
  ASSERT_TRUE(p) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(p->version, kPs20Version);
  EXPECT_EQ(p->instructionCount, 5u);  // def and dcl are not instructions
  // tokenCount includes the end token that Finish added and s.t does not hold.
  EXPECT_EQ(p->tokenCount, s.t.size() + 1);
  // One bit per register used: t2 sets bit 2, v1 bit 1 of colorMask, and s7 bit 7.
  EXPECT_EQ(p->texcoordMask, 1u << 2);
  EXPECT_EQ(p->colorMask, 1u << 1);
  EXPECT_EQ(p->samplerMask, 1u << 7);
  // One past the highest application constant read. c5 is supplied by def, so only c9 counts,
  // which gives 10.
  EXPECT_EQ(p->constantCount, 10u);  // c9; c5 is the program's own
  // instructions[2] is the add reading c5, so its source comes from the program's literals and not
  // the application's constants.
  EXPECT_EQ(p->instructions[2].src[1].file, kFileLiteral);
  EXPECT_EQ(p->literals[5][3], -1.0f);
}

TEST(ShaderTokenDecode, StopsAtTheEndTokenAndReadsNothingAfterIt) {
  std::vector<DWORD> tokens = Stream().Op(kOpMov, {kOut, C(0)}).Finish();
  tokens.push_back(0xDEADBEEF);  // whatever follows is not the shader's
  std::string error;
  auto p = Decode(tokens, &error);
  ASSERT_TRUE(p) << error;
  // 5 tokens: the version, mov, its two parameters and the end token.
  EXPECT_EQ(p->tokenCount, 5u);
}

// In ps_3_0 texture coordinates arrive in v# registers tagged by usage. This program also uses abs
// and a non-identity swizzle, which the refusal cases show ps_2_0 rejects.
TEST(ShaderTokenDecode, Ps30ProgramsOfPs20InstructionsReadDeclaredInputs) {
  // What the show's TexturePS is for ps_3_0: the coordinates in v0 declared as texcoord0.
  std::string error;
  auto p = Decode(Stream(kPs30Version)
                      .Dcl(kRegInput, 0, 0x3, DclUsageToken(kUsageTexcoord, 0))
                      .Dcl(kRegInput, 1, 0xF, DclUsageToken(kUsageColor, 1))
                      .Sampler(0)
                      .Op(kOpTexld, {Rd(0), SourceToken(kRegInput, 0), S(0)})
                      .Op(kOpMul, {Rd(0, 0x7), R(0),
                                   SourceToken(kRegInput, 1, MakeSwizzle(2, 1, 0, 3), kSrcAbs)})
                      .Op(kOpMul, {kOut, R(0), C(200)})
                      .Finish(),
                  &error);
  ASSERT_TRUE(p) << error;
  // The masks follow the usage index (texcoord0, color1), not the register number.
  EXPECT_EQ(p->texcoordMask, 1u);
  EXPECT_EQ(p->colorMask, 2u);
  EXPECT_EQ(p->instructions[0].src[0].file, kFileTexcoord);
  EXPECT_EQ(p->instructions[1].src[1].file, kFileColor);
  EXPECT_TRUE(p->instructions[1].src[1].abs);
  // c200 is accepted here, where ps_2_0 stops at 32.
  EXPECT_EQ(p->constantCount, 201u);
}

struct RefusalCase {
  const char* name;
  std::vector<DWORD> tokens;
  const char* reason;  // a fragment of the message
};

// Builds each refusal either by changing words of ModulateProgram or as a new Stream. Each case
// names a fragment of the expected message.
std::vector<RefusalCase> RefusalCases() {
  std::vector<RefusalCase> cases;
  const std::vector<DWORD> good = ModulateProgram();
  // good: [0] version, [1-3] dcl t0, [4-6] dcl s0, [7-10] texld, [11-14] mul, [15-17] mov, [18] end
  auto edit = [&](const char* name, const char* reason, auto change) {
    std::vector<DWORD> t = good;
    change(t);
    cases.push_back({name, t, reason});
  };
  auto program = [&](const char* name, const char* reason, const Stream& s) {
    cases.push_back({name, s.Finish(), reason});
  };
  // The stream.
  edit("ps_1_4", "version 1.4 is not implemented", [](auto& t) { t[0] = 0xFFFF0104; });
  edit("ps_2_x", "version 2.1 is not implemented", [](auto& t) { t[0] = 0xFFFF0201; });
  edit("a vertex shader", "vertex shader", [](auto& t) { t[0] = 0xFFFE0200; });
  edit("no version token", "not a shader", [](auto& t) { t[0] = 0x12345678; });
  edit("no end token", "no end token", [](auto& t) { t.pop_back(); });
  // Keeps words 0 to 12: mul's token and its destination but not its two sources, and no end
  // token.
  edit("an instruction cut by the end", "runs past", [](auto& t) { t.resize(13); });
  // t[15] is mov's instruction token. A comment of 100 words runs far past the 19-word stream.
  edit("a comment running past the end", "comment", [](auto& t) { t[15] = CommentToken(100); });
  edit("an end token with bits set", "end token with other bits",
       [](auto& t) { t[18] = 0x0001FFFF; });
  // Instruction tokens.
  edit("unknown opcode", "unknown opcode", [](auto& t) { t[11] = InstructionToken(200, 3); });
  edit("an instruction of ps_3_0", "dsx is outside",
       [](auto& t) { t[15] = InstructionToken(91, 2); });
  edit("flow control", "if is outside", [](auto& t) { t[15] = InstructionToken(40, 2); });
  edit("a ps_1_x instruction", "texbem is outside",
       [](auto& t) { t[15] = InstructionToken(67, 2); });
  edit("wrong length", "2 parameter tokens, expected 3",
       [](auto& t) { t[11] = InstructionToken(kOpMul, 2); });
  // Bits 28, 30 and 31 of an instruction token are tested one at a time on mul's token.
  edit("predicated", "predicated", [](auto& t) { t[11] |= 1u << 28; });
  edit("co-issued", "co-issue", [](auto& t) { t[11] |= 1u << 30; });
  edit("bit 31 of an instruction", "not an instruction token",
       [](auto& t) { t[11] |= 0x80000000u; });
  edit("controls on mul", "controls", [](auto& t) { t[11] |= 1u << 16; });
  // texld takes controls 0, kTexldProject and kTexldBias; 3 sets both bits at once and is refused.
  edit("texld control 3", "controls", [](auto& t) { t[7] |= 3u << 16; });
  // Parameter tokens.
  edit("bit 31 clear", "not a parameter token", [](auto& t) { t[12] &= 0x7FFFFFFFu; });
  edit("relative addressing", "relative addressing", [](auto& t) { t[13] |= 1u << 13; });
  edit("reserved bits 14-15", "reserved bits", [](auto& t) { t[13] |= 1u << 14; });
  edit("result shift", "shift", [](auto& t) { t[12] |= 1u << 24; });
  edit("centroid", "_centroid", [](auto& t) { t[12] |= kResultCentroid; });
  edit("empty write mask", "empty write mask", [](auto& t) { t[12] = Rd(0, 0); });
  edit("ps_1_x source modifier (bias)", "modifier 2", [](auto& t) { t[13] |= 2u << 24; });
  // ps_2_0 refuses abs, although ps_3_0 accepts it in the test above.
  edit("abs in ps_2_0", "abs source modifier", [](auto& t) { t[13] |= kSrcAbs << 24; });
  edit("arbitrary swizzle in ps_2_0", "no arbitrary swizzle",
       [](auto& t) { t[13] = C(0, MakeSwizzle(1, 0, 2, 3)); });
  // With the mask .xy only x and y of the swizzle are read, and .yx is still a swap.
  edit("arbitrary in the components read", "no arbitrary swizzle", [](auto& t) {
    t[12] = Rd(0, 0x3);  // mul r0.xy, c0.yx..
    t[13] = C(0, MakeSwizzle(1, 0, 0, 0));
  });
  // Registers and their limits.
  edit("c32", "beyond the 32 constants", [](auto& t) { t[13] = C(32); });
  edit("r12", "beyond the 12 temporaries", [](auto& t) { t[12] = Rd(12); });
  // t[9] is texld's coordinate, t[6] the dcl's sampler, t[16] mov's destination and t[14] mul's
  // second source.
  edit("t8", "t8 does not exist", [](auto& t) { t[9] = T(8); });
  edit("v2", "v2 does not exist", [](auto& t) { t[13] = SourceToken(kRegInput, 2); });
  edit("s16", "s16 does not exist", [](auto& t) { t[6] = DestToken(kRegSampler, 16); });
  edit("oC4", "oC4 does not exist", [](auto& t) { t[16] = DestToken(kRegColorOut, 4); });
  edit("oDepth", "oDepth is not implemented", [](auto& t) { t[16] = DestToken(kRegDepthOut, 0); });
  edit("write to a constant", "cannot be written",
       [](auto& t) { t[12] = DestToken(kRegConst, 0); });
  edit("read of an output", "cannot be read",
       [](auto& t) { t[13] = SourceToken(kRegColorOut, 0); });
  edit("sampler read by mul", "read by texld only", [](auto& t) { t[13] = S(0); });
  edit("temporary read before written", "r1.xyzw read before it is written",
       [](auto& t) { t[14] = R(1); });
  // t[3] is the declared register of dcl t0. Declaring .x only, or declaring t1, leaves texld's
  // read of t0.xy outside what was declared.
  edit("texcoord beyond its declaration", "beyond its declaration",
       [](auto& t) { t[3] = DestToken(kRegTexture, 0, 0x1); });
  edit("undeclared texcoord", "beyond its declaration",
       [](auto& t) { t[3] = DestToken(kRegTexture, 1, 0x3); });
  // t[10] is texld's sampler operand and t[5] the dcl s0 sampler-type token.
  edit("undeclared sampler", "not declared", [](auto& t) { t[10] = S(1); });
  edit("cube sampler", "cube and volume samplers are not implemented",
       [](auto& t) { t[5] = kDclToken | kSamplerTypeCube; });
  // Inserting the dcl before mov puts it after texld and mul.
  edit("dcl after code", "dcl after the first instruction", [](auto& t) {
    t.insert(t.begin() + 15,
             {InstructionToken(kOpDcl, 2), kDclToken, DestToken(kRegTexture, 3, 0x3)});
  });
  // The output in ps_2_0.
  edit("oC0 written by mul", "with mov only", [](auto& t) {
    t[12] = kOut;
    t.erase(t.begin() + 15, t.begin() + 18);
  });
  edit("oC0 with a mask", "whole, without a mask",
       [](auto& t) { t[16] = DestToken(kRegColorOut, 0, 0x7); });
  edit("oC0 saturated", "whole, without a mask or modifier",
       [](auto& t) { t[16] |= kResultSaturate; });
  // Erasing mov leaves r0 unused and oC0 never written.
  edit("oC0 never written", "oC0 not completely written",
       [](auto& t) { t.erase(t.begin() + 15, t.begin() + 18); });
  program("oC0 written twice", "once only",
          Stream().Op(kOpMov, {kOut, C(0)}).Op(kOpMov, {kOut, C(1)}));
  program("oC2 without oC1", "oC2 written without oC1",
          Stream().Op(kOpMov, {kOut, C(0)}).Op(kOpMov, {DestToken(kRegColorOut, 2), C(0)}));
  // Instruction rules.
  program("texld writing part of r#", "writes the whole register",
          Stream()
              .Dcl(kRegTexture, 0, 0x3)
              .Sampler(0)
              .Op(kOpTexld, {Rd(0, 0x3), T(0), S(0)})
              .Op(kOpMov, {kOut, R(0)}));
  program("texld from a constant", "from t# or r#",
          Stream().Sampler(0).Op(kOpTexld, {Rd(0), C(0), S(0)}).Op(kOpMov, {kOut, R(0)}));
  program("texld with a swizzle", "no swizzle or modifier on its coordinates",
          Stream()
              .Dcl(kRegTexture, 0)
              .Sampler(0)
              .Op(kOpTexld, {Rd(0), SourceToken(kRegTexture, 0, kWWWW), S(0)})
              .Op(kOpMov, {kOut, R(0)}));
  program("texld _sat", "texld takes no _sat",
          Stream()
              .Dcl(kRegTexture, 0, 0x3)
              .Sampler(0)
              .Op(kOpTexld, {Rd(0, 0xF, kResultSaturate), T(0), S(0)})
              .Op(kOpMov, {kOut, R(0)}));
  // rcp takes a scalar, so its source needs a replicate swizzle. dp2add's third source likewise.
  program("rcp of a vector", "replicate swizzle",
          Stream().Op(kOpRcp, {Rd(0), C(0)}).Op(kOpMov, {kOut, R(0)}));
  program("dp2add's addend not replicated", "replicate swizzle",
          Stream().Op(kOpDp2Add, {Rd(0), C(0), C(1), C(2)}).Op(kOpMov, {kOut, R(0)}));
  // Rd(0) has the full mask, which includes w.
  program("crs into w", "crs writes x, y and z only",
          Stream().Op(kOpCrs, {Rd(0), C(0), C(1)}).Op(kOpMov, {kOut, R(0)}));
  program("crs onto its own input", "crs writes a register it reads",
          Stream()
              .Op(kOpMov, {Rd(0), C(0)})
              .Op(kOpCrs, {Rd(0, 0x7), R(0), C(1)})
              .Op(kOpMov, {kOut, R(0)}));
  program("m3x3 with the wrong mask", "m3x3 writes .xyz",
          Stream().Op(kOpM3x3, {Rd(0), C(0), C(1)}).Op(kOpMov, {kOut, R(0)}));
  // m4x4 reads four consecutive registers from its second source, so C(30) reaches c33.
  program("m4x4 past the constants", "beyond the 32 constants",
          Stream().Op(kOpM4x4, {Rd(0), C(0), C(30)}).Op(kOpMov, {kOut, R(0)}));
  program("m3x3 onto its own input", "writes a register it reads",
          Stream()
              .Op(kOpMov, {Rd(0), C(0)})
              .Op(kOpM3x3, {Rd(0, 0x7), R(0), C(1)})
              .Op(kOpMov, {Rd(0, 0x8), C(0)})
              .Op(kOpMov, {kOut, R(0)}));
  // In ps_2_0 sincos carries two extra constant operands, four parameters in all; the ps_3_0 form
  // with two parameters fails on its length.
  program("sincos into z", "sincos writes r#.x, .y or .xy",
          Stream().Op(kOpSinCos, {Rd(0, 0x4), C(0, kXXXX), C(1), C(2)}).Op(kOpMov, {kOut, R(0)}));
  program("sincos with the ps_3_0 form in ps_2_0", "expected 4",
          Stream().Op(kOpSinCos, {Rd(0, 0x3), C(0, kXXXX)}).Op(kOpMov, {kOut, R(0)}));
  program("def of a temporary", "def defines c# registers only",
          Stream().Op(kOpDef, {Rd(0), 0, 0, 0, 0}).Op(kOpMov, {kOut, C(0)}));
  program("c0 defined twice", "defined twice",
          Stream().Def(0, 1, 1, 1, 1).Def(0, 2, 2, 2, 2).Op(kOpMov, {kOut, C(0)}));
  // Slot limits: 64 arithmetic and 32 texture slots.
  {
    Stream s;
    for (int i = 0; i < 64; ++i) s.Op(kOpMov, {Rd(0), C(0)});
    cases.push_back({"65 arithmetic slots", s.Op(kOpMov, {kOut, R(0)}).Finish(),
                     "65 arithmetic slots, ps_2_0 has 64"});
    Stream u;
    u.Dcl(kRegTexture, 0, 0x3).Sampler(0);
    for (int i = 0; i < 33; ++i) u.Op(kOpTexld, {Rd(0), T(0), S(0)});
    cases.push_back({"33 texture slots", u.Op(kOpMov, {kOut, R(0)}).Finish(),
                     "33 texture slots, ps_2_0 has 32"});
    Stream m;
    for (int i = 0; i < 8; ++i)
      m.Op(kOpSinCos, {Rd(0, 0x3), C(0, kXXXX), C(1), C(2)});  // 8 slots each
    cases.push_back(
        {"sincos counts 8 slots", m.Op(kOpMov, {kOut, C(0)}).Finish(), "65 arithmetic slots"});
  }
  // ps_3_0's own rules.
  program("t# in ps_3_0", "t# registers do not exist in ps_3_0",
          Stream(kPs30Version).Op(kOpMov, {kOut, T(0)}));
  program("undeclared v# in ps_3_0", "beyond its declaration",
          Stream(kPs30Version).Op(kOpMov, {kOut, SourceToken(kRegInput, 0)}));
  // A kRegMisc register declared with usage 0 index 0 is refused by the message that names vPos
  // and vFace.
  program("vPos", "vPos and vFace are not implemented",
          Stream(kPs30Version).Dcl(kRegMisc, 0, 0x3, DclUsageToken(0, 0)).Op(kOpMov, {kOut, C(0)}));
  program(
      "a fog input", "usage 11 index 0 is not implemented",
      Stream(kPs30Version).Dcl(kRegInput, 0, 0x1, DclUsageToken(11, 0)).Op(kOpMov, {kOut, C(0)}));
  // ps_3_0 raises the limits to 224 constants and 32 temporaries, so the first register past each
  // is refused.
  program("c224 in ps_3_0", "beyond the 224 constants",
          Stream(kPs30Version).Op(kOpMov, {kOut, C(224)}));
  program("r32 in ps_3_0", "beyond the 32 temporaries",
          Stream(kPs30Version).Op(kOpMov, {Rd(32), C(0)}));
  return cases;
}

// Each case must be refused, and its message must contain the case's fragment anywhere in it.
TEST(ShaderTokenDecode, RefusesMalformedStreamsAndWhatIsOutsidePs20) {
  for (const RefusalCase& c : RefusalCases()) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(Decode(c.tokens, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// mov into .xy reads only x and y of .xyxx, and a 2D texld reads only x and y of its coordinate,
// so both count as identity.
TEST(ShaderTokenDecode, Ps20SwizzlesCountOnlyTheComponentsRead) {
  // .xyxx under a write of .xy is the identity where it matters, as is the
  // texld coordinate r0.xyxx of a 2D sample (compilers write both).
  std::string error;
  EXPECT_TRUE(
      Decode(Stream()
                 .Dcl(kRegTexture, 0, 0x3)
                 .Sampler(0)
                 .Op(kOpMov, {Rd(0, 0x3), SourceToken(kRegTexture, 0, MakeSwizzle(0, 1, 0, 0))})
                 .Op(kOpTexld, {Rd(1), R(0, MakeSwizzle(0, 1, 0, 0)), S(0)})
                 .Op(kOpMov, {kOut, R(1)})
                 .Finish(),
             &error))
      << error;
  // texldp reads w as well: there the coordinates must be in place.
  EXPECT_FALSE(Decode(Stream()
                          .Dcl(kRegTexture, 0)
                          .Sampler(0)
                          .Op(kOpMov, {Rd(0), T(0)})
                          .Op(kOpTexld, {Rd(1), R(0, MakeSwizzle(0, 1, 0, 0)), S(0)}, kTexldProject)
                          .Op(kOpMov, {kOut, R(1)})
                          .Finish(),
                      &error));
  // texldp divides by w, so .xyxx would feed x as the divisor and the swizzle is refused.
  EXPECT_NE(error.find("no swizzle or modifier on its coordinates"), std::string::npos) << error;
}

// 32 texlds use every texture slot. 63 adds plus the final mov use every arithmetic slot, so texld
// and dcl count against no arithmetic slot.
TEST(ShaderTokenDecode, SlotLimitsAdmitExactlyPs20sCounts) {
  Stream s;
  s.Dcl(kRegTexture, 0, 0x3).Sampler(0);
  for (int i = 0; i < 32; ++i) s.Op(kOpTexld, {Rd(0), T(0), S(0)});
  for (int i = 0; i < 63; ++i) s.Op(kOpAdd, {Rd(0), R(0), C(0)});
  std::string error;
  EXPECT_TRUE(Decode(s.Op(kOpMov, {kOut, R(0)}).Finish(), &error)) << error;
}

// Calls the four-argument form. A null stream with a null error buffer is refused without writing
// anything.
TEST(ShaderTokenDecode, NullInputsAndTinyErrorBuffer) {
  ShaderProgram program;
  EXPECT_FALSE(DecodePixelShader(nullptr, &program, nullptr, 0));
  std::vector<DWORD> bad{0, 0};
  char one[1] = {'x'};
  // A stream that starts with 0 is no shader. With a one-byte buffer the message shrinks to its
  // terminator, overwriting the 'x'.
  EXPECT_FALSE(DecodePixelShader(bad.data(), bad.size(), &program, one, sizeof one));
  EXPECT_EQ(one[0], '\0');
}

// Sampling stand-in: a colour made from the coordinates, and a log.
struct SampleLog {
  // The starting values 99 and -99 show whether a sample happened and what it set.
  int calls = 0;
  uint32_t sampler = 99;
  float coords[4] = {};
  float bias = -99;
};
// The colour depends on the coordinates, (u, v, 0.5, 1 - u), so a test can read the coordinates
// back from oC0.
void FakeSample(void* context, uint32_t sampler, const float coords[4], float bias, float rgba[4]) {
  SampleLog* log = static_cast<SampleLog*>(context);
  ++log->calls;
  log->sampler = sampler;
  std::memcpy(log->coords, coords, sizeof log->coords);
  log->bias = bias;
  rgba[0] = coords[0];
  rgba[1] = coords[1];
  rgba[2] = 0.5f;
  rgba[3] = 1.0f - coords[0];
}

struct Outcome {
  // Stays false if decoding failed, because RunPixelShader is then never called.
  bool live = false;
  float out[4] = {};
  SampleLog log;
};

// Decodes, then runs once with the given registers. live is RunPixelShader's result, which the
// texkill cases show is false when the pixel is discarded.
Outcome Execute(const std::vector<DWORD>& tokens, const float (*constants)[4],
                const PixelShaderInputs& inputs) {
  std::string error;
  auto p = Decode(tokens, &error);
  Outcome run;
  EXPECT_TRUE(p) << error;
  if (p) run.live = RunPixelShader(*p, constants, inputs, FakeSample, &run.log, run.out);
  return run;
}

// sources is how many of c0, c1 and c2 the instruction reads, each with its own swizzle. mask is
// the destination mask, full by default.
struct OpCase {
  const char* name;
  uint32_t op;
  uint32_t sources;
  uint32_t swizzles[3];
  float a[4], b[4], c[4];
  float expected[4];
  uint32_t mask = 0xF;
};

const uint32_t kId = kSwizzleIdentity;
// rcp of zero and log of zero are expected to give infinities.
const float kInf = INFINITY;

// Each instruction on c0, c1, c2 into r0, then moved to oC0.
const OpCase kOpCases[] = {
    {"mov", kOpMov, 1, {kId}, {1, -2, 3, -4}, {}, {}, {1, -2, 3, -4}},
    {"add", kOpAdd, 2, {kId, kId}, {1, 2, 3, 4}, {0.5f, -2, 10, 0}, {}, {1.5f, 0, 13, 4}},
    {"sub", kOpSub, 2, {kId, kId}, {1, 2, 3, 4}, {0.5f, -2, 10, 0}, {}, {0.5f, 4, -7, 4}},
    {"mul", kOpMul, 2, {kId, kId}, {1, 2, 3, 4}, {0.5f, -2, 10, 0}, {}, {0.5f, -4, 30, 0}},
    {"mad",
     kOpMad,
     3,
     {kId, kId, kId},
     {1, 2, 3, 4},
     {2, 3, 4, 5},
     {1, -1, 0.5f, 0},
     {3, 5, 12.5f, 20}},
    {"min", kOpMin, 2, {kId, kId}, {1, -2, 3, 0}, {0, -1, 4, -0.0f}, {}, {0, -2, 3, -0.0f}},
    {"max", kOpMax, 2, {kId, kId}, {1, -2, 3, 0}, {0, -1, 4, -1}, {}, {1, -1, 4, 0}},
    {"abs", kOpAbs, 1, {kId}, {-1.5f, 2, -0.0f, -3}, {}, {}, {1.5f, 2, 0, 3}},
    {"frc", kOpFrc, 1, {kId}, {1.25f, -1.25f, 3, -0.5f}, {}, {}, {0.25f, 0.75f, 0, 0.5f}},
    {"rcp", kOpRcp, 1, {kYYYY}, {9, 4, 0, 0}, {}, {}, {0.25f, 0.25f, 0.25f, 0.25f}},
    {"rcp of zero", kOpRcp, 1, {kXXXX}, {0, 4, 0, 0}, {}, {}, {kInf, kInf, kInf, kInf}},
    {"rsq of a negative", kOpRsq, 1, {kWWWW}, {0, 0, 0, -16}, {}, {}, {0.25f, 0.25f, 0.25f, 0.25f}},
    {"exp", kOpExp, 1, {kXXXX}, {3, 0, 0, 0}, {}, {}, {8, 8, 8, 8}},
    {"log of a negative", kOpLog, 1, {kXXXX}, {-8, 0, 0, 0}, {}, {}, {3, 3, 3, 3}},
    {"log of zero", kOpLog, 1, {kXXXX}, {0, 0, 0, 0}, {}, {}, {-kInf, -kInf, -kInf, -kInf}},
    {"pow of a negative base",
     kOpPow,
     2,
     {kXXXX, kYYYY},
     {-2, 0, 0, 0},
     {0, 3, 0, 0},
     {},
     {8, 8, 8, 8}},
    {"dp3", kOpDp3, 2, {kId, kId}, {1, 2, 3, 100}, {4, 5, 6, 100}, {}, {32, 32, 32, 32}},
    {"dp4", kOpDp4, 2, {kId, kId}, {1, 2, 3, 4}, {4, 5, 6, 7}, {}, {60, 60, 60, 60}},
    {"dp2add",
     kOpDp2Add,
     3,
     {kId, kId, kWWWW},
     {1, 2, 50, 50},
     {3, 4, 50, 50},
     {0, 0, 0, 0.5f},
     {11.5f, 11.5f, 11.5f, 11.5f}},
    {"lrp",
     kOpLrp,
     3,
     {kId, kId, kId},
     {0, 1, 0.25f, 2},
     {10, 10, 10, 10},
     {2, 2, 2, 2},
     {2, 10, 4, 18}},
    {"cmp (zero counts as not negative)",
     kOpCmp,
     3,
     {kId, kId, kId},
     {0, -1, 1, -0.0f},
     {1, 1, 1, 1},
     {2, 2, 2, 2},
     {1, 2, 1, 1}},
    {"crs", kOpCrs, 2, {kId, kId}, {1, 0, 0, 0}, {0, 1, 0, 0}, {}, {0, 0, 1, 0}, 0x7},
    {"nrm", kOpNrm, 1, {kId}, {3, 0, 4, 10}, {}, {}, {0.6f, 0, 0.8f, 2}},
};

// Worked cases: lrp gives c0*(c1 - c2) + c2, so x = 0*8 + 2 = 2 and w = 2*8 + 2 = 18. cmp picks c1
// where c0 >= 0, and -0 counts as not negative. rsq and log use the absolute value: 1/sqrt(16) =
// 0.25 and log2 8 = 3. pow(-2, 3) gives 8. nrm divides all four components by the length of xyz:
// (3, 0, 4, 10)/5.
TEST(ShaderInstructions, EachComputesItsDocumentedResult) {
  for (const OpCase& c : kOpCases) {
    SCOPED_TRACE(c.name);
    // Registers start at zero, so c3 is zero for the fill below.
    float constants[kMaxShaderConstants][4] = {};
    std::memcpy(constants[0], c.a, sizeof c.a);
    std::memcpy(constants[1], c.b, sizeof c.b);
    std::memcpy(constants[2], c.c, sizeof c.c);
    Stream s;
    s.t.push_back(InstructionToken(c.op, 1 + c.sources));
    s.t.push_back(Rd(0, c.mask));
    for (uint32_t k = 0; k < c.sources; ++k) s.t.push_back(C(k, c.swizzles[k]));
    // Components outside the mask are filled from c3. Without this, the final mov would read parts
    // of r0 never written, which decoding refuses.
    if (c.mask != 0xF) s.Op(kOpMov, {Rd(0, 0xF & ~c.mask), C(3)});  // c3 is 0
    const Outcome run =
        Execute(s.Op(kOpMov, {kOut, R(0)}).Finish(), constants, PixelShaderInputs{});
    for (int k = 0; k < 4; ++k) {
      // Infinities are compared exactly; finite results use EXPECT_FLOAT_EQ's tolerance.
      if (std::isinf(c.expected[k]))
        EXPECT_EQ(run.out[k], c.expected[k]) << k;
      else
        EXPECT_FLOAT_EQ(run.out[k], c.expected[k]) << k;
    }
  }
}

// Row k is the register after the second source, so m4x4 into r1 gives dot4(c0, c1..c4). With
// c1..c3 the identity rows and c4 all ones, w = 1 + 2 + 3 + 4 = 10, and m3x4's w = 1 + 2 + 3 = 6.
TEST(ShaderInstructions, MatrixProductsTakeConsecutiveRegistersAsRows) {
  float constants[kMaxShaderConstants][4] = {
      {1, 2, 3, 4}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 1, 1, 1}};
  const struct {
    uint32_t op, mask;
    float expected[4];
  } cases[] = {
      {kOpM4x4, 0xF, {1, 2, 3, 10}}, {kOpM4x3, 0x7, {1, 2, 3, 0}}, {kOpM3x4, 0xF, {1, 2, 3, 6}},
      {kOpM3x3, 0x7, {1, 2, 3, 0}},  {kOpM3x2, 0x3, {1, 2, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ShaderOpcodeName(c.op));
    Stream s;
    // Fills the components the product leaves unwritten from c5, which is zero.
    if (c.mask != 0xF) s.Op(kOpMov, {Rd(1, 0xF & ~c.mask), C(5)});  // c5 is 0
    s.Op(c.op, {Rd(1, c.mask), C(0), C(1)});
    const Outcome run =
        Execute(s.Op(kOpMov, {kOut, R(1)}).Finish(), constants, PixelShaderInputs{});
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(run.out[k], c.expected[k]) << k;
  }
}

TEST(ShaderInstructions, SinCosWritesCosineToXAndSineToY) {
  float constants[kMaxShaderConstants][4] = {{1.0f, 0, 0, 0}};
  // z and w come from c1 first, so every component of r0 is written before oC0 reads it.
  const Outcome run = Execute(Stream()
                                  .Op(kOpMov, {Rd(0, 0xC), C(1)})
                                  .Op(kOpSinCos, {Rd(0, 0x3), C(0, kXXXX), C(2), C(3)})
                                  .Op(kOpMov, {kOut, R(0)})
                                  .Finish(),
                              constants, PixelShaderInputs{});
  EXPECT_NEAR(run.out[0], std::cos(1.0f), 1e-6f);
  EXPECT_NEAR(run.out[1], std::sin(1.0f), 1e-6f);
  // The ps_3_0 form has no extra operands. Here it writes only .y, and x is filled from c1
  // afterwards.
  const Outcome ps30 = Execute(Stream(kPs30Version)
                                   .Op(kOpMov, {Rd(0, 0xC), C(1)})
                                   .Op(kOpSinCos, {Rd(0, 0x2), C(0, kXXXX)})
                                   .Op(kOpMov, {Rd(0, 0x1), C(1)})
                                   .Op(kOpMov, {kOut, R(0)})
                                   .Finish(),
                               constants, PixelShaderInputs{});
  EXPECT_NEAR(ps30.out[1], std::sin(1.0f), 1e-6f);
}

TEST(ShaderModifiers, NegateAbsSaturatePartialPrecisionAndMasks) {
  // With c0 = (-0.5, 0.25, 2, -3): _sat gives (0, 0.25, 1, 0). Adding c1 first gives (0.5, 1.25,
  // 3, -2), clamped to (0.5, 1, 1, 0). Mask 0x5 takes x and z from c0 over c1's ones. def c1
  // replaces the application's (1, 1, 1, 1).
  float constants[kMaxShaderConstants][4] = {{-0.5f, 0.25f, 2.0f, -3.0f}, {1, 1, 1, 1}};
  const struct {
    const char* name;
    std::vector<DWORD> tokens;
    float expected[4];
  } cases[] = {
      {"negate",
       Stream().Op(kOpMov, {Rd(0), C(0, kId, kSrcNegate)}).Op(kOpMov, {kOut, R(0)}).Finish(),
       {0.5f, -0.25f, -2, 3}},
      {"abs (ps_3_0)",
       Stream(kPs30Version).Op(kOpMov, {kOut, C(0, kId, kSrcAbs)}).Finish(),
       {0.5f, 0.25f, 2, 3}},
      {"negated abs (ps_3_0)",
       Stream(kPs30Version).Op(kOpMov, {kOut, C(0, kId, kSrcAbsNegate)}).Finish(),
       {-0.5f, -0.25f, -2, -3}},
      {"_sat clamps to 0..1",
       Stream().Op(kOpMov, {Rd(0, 0xF, kResultSaturate), C(0)}).Op(kOpMov, {kOut, R(0)}).Finish(),
       {0, 0.25f, 1, 0}},
      {"_sat after the operation",
       Stream()
           .Op(kOpAdd, {Rd(0, 0xF, kResultSaturate), C(0), C(1)})
           .Op(kOpMov, {kOut, R(0)})
           .Finish(),
       {0.5f, 1, 1, 0}},
      {"_pp changes nothing here",
       Stream()
           .Op(kOpMov, {Rd(0, 0xF, kResultPartialPrecision), C(0)})
           .Op(kOpMov, {kOut, R(0)})
           .Finish(),
       {-0.5f, 0.25f, 2, -3}},
      {"write mask keeps the other components",
       Stream()
           .Op(kOpMov, {Rd(0), C(1)})
           .Op(kOpMov, {Rd(0, 0x5), C(0)})
           .Op(kOpMov, {kOut, R(0)})
           .Finish(),
       {-0.5f, 1, 2, 1}},
      {"replicate swizzle",
       Stream().Op(kOpMov, {Rd(0), C(0, kWWWW)}).Op(kOpMov, {kOut, R(0)}).Finish(),
       {-3, -3, -3, -3}},
      {"rotation .yzxw",
       Stream()
           .Op(kOpMov, {Rd(0), C(0, MakeSwizzle(1, 2, 0, 3))})
           .Op(kOpMov, {kOut, R(0)})
           .Finish(),
       {0.25f, 2, -0.5f, -3}},
      {"reversal .wzyx",
       Stream()
           .Op(kOpMov, {Rd(0), C(0, MakeSwizzle(3, 2, 1, 0))})
           .Op(kOpMov, {kOut, R(0)})
           .Finish(),
       {-3, 2, 0.25f, -0.5f}},
      {"a literal overrides the application's constant",
       Stream().Def(1, 7, 8, 9, 10).Op(kOpMov, {kOut, C(1)}).Finish(),
       {7, 8, 9, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome run = Execute(c.tokens, constants, PixelShaderInputs{});
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(run.out[k], c.expected[k]) << k;
  }
}

TEST(ShaderTextureInstructions, TexldTexldpTexldbAndTexkill) {
  float constants[kMaxShaderConstants][4] = {{0, 0, 0, 0}};
  PixelShaderInputs inputs{};
  // w = 2 makes the projection and the bias visible.
  const float t0[4] = {0.5f, 0.25f, 0.75f, 2.0f};
  std::memcpy(inputs.texcoord[0], t0, sizeof t0);
  auto sample = [&](DWORD controls) {
    return Execute(Stream()
                       .Dcl(kRegTexture, 0)
                       .Sampler(3)
                       .Op(kOpTexld, {Rd(0), T(0), S(3)}, controls)
                       .Op(kOpMov, {kOut, R(0)})
                       .Finish(),
                   constants, inputs);
  };
  const Outcome plain = sample(0);
  EXPECT_EQ(plain.log.calls, 1);
  EXPECT_EQ(plain.log.sampler, 3u);
  EXPECT_EQ(plain.log.coords[0], 0.5f);
  EXPECT_EQ(plain.log.bias, 0.0f);
  EXPECT_EQ(plain.out[0], 0.5f);
  // texldp divides the coordinates by w: 0.5 / 2 and 0.25 / 2.
  const Outcome projected = sample(kTexldProject);
  EXPECT_EQ(projected.log.coords[0], 0.25f);  // divided by w
  EXPECT_EQ(projected.log.coords[1], 0.125f);
  // texldb keeps the coordinates and passes w as the bias.
  const Outcome biased = sample(kTexldBias);
  EXPECT_EQ(biased.log.coords[0], 0.5f);
  EXPECT_EQ(biased.log.bias, 2.0f);  // w

  // texkill discards when any component its mask names is negative.
  const struct {
    const char* name;
    float value[4];
    uint32_t mask;
    bool live;
  } kills[] = {
      {"all positive", {1, 0, 2, 3}, 0xF, true},
      {"x negative", {-0.01f, 1, 1, 1}, 0xF, false},
      {"w negative but not tested", {1, 1, 1, -1}, 0x7, true},
      {"negative zero is not below zero", {-0.0f, 0, 0, 0}, 0xF, true},
  };
  for (const auto& k : kills) {
    SCOPED_TRACE(k.name);
    // Overwrites c0 for each kill case, and Execute reads the same array.
    std::memcpy(constants[0], k.value, sizeof k.value);
    const Outcome run = Execute(Stream()
                                    .Op(kOpMov, {Rd(0), C(0)})
                                    .Op(kOpTexKill, {Rd(0, k.mask)})
                                    .Op(kOpMov, {kOut, R(0)})
                                    .Finish(),
                                constants, inputs);
    EXPECT_EQ(run.live, k.live);
  }
}

// constant is the register the recognised pattern reads. sampler and texcoord matter only for the
// product pattern.
struct ClassCase {
  const char* name;
  std::vector<DWORD> tokens;
  PixelShaderPattern pattern;
  uint32_t constant, sampler, texcoord;
};

// Only a plain mov of c#, directly or through a temporary, or a plain texld multiplied by c#, is
// recognised. Each variant below adds one thing: a modifier, a swizzle, a literal, an add, a
// projection or a texkill, and it falls to kPatternGeneral.
TEST(ShaderProgramClassify, RecognisesTheTwoCommonProgramsOnly) {
  const std::vector<ClassCase> cases = {
      {"constant", Stream().Op(kOpMov, {kOut, C(7)}).Finish(), kPatternConstant, 7, 0, 0},
      {"constant through a temporary",
       Stream().Op(kOpMov, {Rd(4), C(1)}).Op(kOpMov, {kOut, R(4)}).Finish(), kPatternConstant, 1, 0,
       0},
      {"constant times texture", ModulateProgram(), kPatternConstantTimesTexture, 0, 0, 0},
      {"texture times constant, ps_3_0",
       Stream(kPs30Version)
           .Dcl(kRegInput, 2, 0x3, DclUsageToken(kUsageTexcoord, 3))
           .Sampler(6)
           .Op(kOpTexld, {Rd(2), SourceToken(kRegInput, 2), S(6)})
           .Op(kOpMul, {kOut, R(2), C(4)})
           .Finish(),
       kPatternConstantTimesTexture, 4, 6, 3},
      {"negated constant", Stream().Op(kOpMov, {kOut, C(0, kId, kSrcNegate)}).Finish(),
       kPatternGeneral, 0, 0, 0},
      {"saturated constant",
       Stream().Op(kOpMov, {Rd(0, 0xF, kResultSaturate), C(0)}).Op(kOpMov, {kOut, R(0)}).Finish(),
       kPatternGeneral, 0, 0, 0},
      {"rotated constant",
       Stream()
           .Op(kOpMov, {Rd(0), C(0, MakeSwizzle(1, 2, 0, 3))})
           .Op(kOpMov, {kOut, R(0)})
           .Finish(),
       kPatternGeneral, 0, 0, 0},
      {"literal colour", Stream().Def(0, 1, 1, 1, 1).Op(kOpMov, {kOut, C(0)}).Finish(),
       kPatternGeneral, 0, 0, 0},
      {"sum instead of product",
       Stream()
           .Dcl(kRegTexture, 0, 0x3)
           .Sampler(0)
           .Op(kOpTexld, {Rd(0), T(0), S(0)})
           .Op(kOpAdd, {Rd(0), C(0), R(0)})
           .Op(kOpMov, {kOut, R(0)})
           .Finish(),
       kPatternGeneral, 0, 0, 0},
      {"projected sample",
       Stream()
           .Dcl(kRegTexture, 0)
           .Sampler(0)
           .Op(kOpTexld, {Rd(0), T(0), S(0)}, kTexldProject)
           .Op(kOpMul, {Rd(0), C(0), R(0)})
           .Op(kOpMov, {kOut, R(0)})
           .Finish(),
       kPatternGeneral, 0, 0, 0},
      {"a texkill",
       Stream().Op(kOpMov, {Rd(0), C(0)}).Op(kOpTexKill, {Rd(0)}).Op(kOpMov, {kOut, R(0)}).Finish(),
       kPatternGeneral, 0, 0, 0},
  };
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    auto p = Decode(c.tokens, &error);
    ASSERT_TRUE(p) << error;
    const PixelShaderClass k = ClassifyPixelShader(*p);
    EXPECT_EQ(k.pattern, c.pattern);
    // Fields other than pattern are compared only for recognised patterns. In the ps_3_0 product,
    // texcoord is the usage index 3, not register v2.
    if (c.pattern != kPatternGeneral) {
      EXPECT_EQ(k.constant, c.constant);
    }
    if (c.pattern == kPatternConstantTimesTexture) {
      EXPECT_EQ(k.sampler, c.sampler);
      EXPECT_EQ(k.texcoord, c.texcoord);
    }
  }
}

}  // namespace
