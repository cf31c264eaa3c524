// Pixel shaders of the stand-in: Direct3D 9's shader token format, its
// validation, a reference interpreter and a classifier for the programs the
// rasteriser draws with specialised span loops.
//
// Token stream (32-bit little-endian words), as CreatePixelShader takes it
// and GetFunction gives it back:
//   version token   0xFFFF0200 (ps_2_0) or 0xFFFF0300 (ps_3_0)
//   instructions    an instruction token and its parameter tokens
//   comments        0xFFFE | size << 16, then `size` words of any content
//   end token       0x0000FFFF
//
// Instruction token: bits 0-15 opcode, 16-23 opcode controls (texld:
// 1 projected, 2 biased), 24-27 the number of tokens that follow, 28
// predicated, 30 co-issue, 31 zero.
//
// Parameter token (bit 31 always set): bits 0-10 register number, the
// register type in bits 28-30 (low three bits) and 11-12 (high two), bit 13
// relative addressing.
//   destination: bits 16-19 write mask, 20-23 result modifier (1 _sat,
//                2 _pp, 4 _centroid), 24-27 shift (ps_1_x only)
//   source:      bits 16-23 swizzle (two bits per component, x first),
//                24-27 source modifier (1 negate, 11 abs, 12 negated abs...)
//
// What the stand-in runs: ps_2_0 entirely (its registers, instruction set,
// swizzles, modifiers and slot limits), and ps_3_0 programs made of ps_2_0's
// instructions (ps_3_0's register files, arbitrary swizzles, abs, output
// masks); ps_3_0's flow control, predication, gradients and the rest are
// refused. Every refusal names its reason.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <windows.h>

namespace standin {

constexpr DWORD kPs20Version = 0xFFFF0200;
constexpr DWORD kPs30Version = 0xFFFF0300;
constexpr DWORD kShaderEndToken = 0x0000FFFF;

// Opcodes (the D3DSIO_ numbers) of the instructions a pixel shader here may use.
enum ShaderOpcode : uint32_t {
  kOpNop = 0,
  kOpMov = 1,
  kOpAdd = 2,
  kOpSub = 3,
  kOpMad = 4,
  kOpMul = 5,
  kOpRcp = 6,
  kOpRsq = 7,
  kOpDp3 = 8,
  kOpDp4 = 9,
  kOpMin = 10,
  kOpMax = 11,
  kOpExp = 14,
  kOpLog = 15,
  kOpLrp = 18,
  kOpFrc = 19,
  kOpM4x4 = 20,
  kOpM4x3 = 21,
  kOpM3x4 = 22,
  kOpM3x3 = 23,
  kOpM3x2 = 24,
  kOpDcl = 31,
  kOpPow = 32,
  kOpCrs = 33,
  kOpAbs = 35,
  kOpNrm = 36,
  kOpSinCos = 37,
  kOpTexKill = 65,
  kOpTexld = 66,
  kOpDef = 81,
  kOpCmp = 88,
  kOpDp2Add = 90,
  kOpComment = 0xFFFE,
  kOpEnd = 0xFFFF,
};

// Register types (D3DSPR_).
enum ShaderRegisterType : uint32_t {
  kRegTemp = 0,      // r#
  kRegInput = 1,     // v#
  kRegConst = 2,     // c#
  kRegTexture = 3,   // t# (ps_2_0)
  kRegColorOut = 8,  // oC#
  kRegDepthOut = 9,  // oDepth
  kRegSampler = 10,  // s#
  kRegMisc = 17,     // vPos, vFace (ps_3_0)
};

constexpr DWORD kTexldProject = 1u << 16;  // texldp
constexpr DWORD kTexldBias = 2u << 16;     // texldb

// Source modifiers (bits 24-27 of a source token).
enum ShaderSourceModifier : uint32_t {
  kSrcNone = 0,
  kSrcNegate = 1,
  kSrcAbs = 11,        // ps_3_0
  kSrcAbsNegate = 12,  // ps_3_0
};

// Result modifiers (in place in a destination token).
constexpr DWORD kResultSaturate = 1u << 20;
constexpr DWORD kResultPartialPrecision = 2u << 20;
constexpr DWORD kResultCentroid = 4u << 20;

// The declaration token of dcl: a sampler's texture type in bits 27-30, an
// input's usage in bits 0-4 and usage index in bits 16-19 (ps_3_0).
constexpr DWORD kDclToken = 0x80000000u;
constexpr DWORD kSamplerType2D = 2u << 27;
constexpr DWORD kSamplerTypeCube = 3u << 27;
constexpr DWORD kSamplerTypeVolume = 4u << 27;
constexpr uint32_t kUsageTexcoord = 5;
constexpr uint32_t kUsageColor = 10;
inline DWORD DclUsageToken(uint32_t usage, uint32_t index) {
  return kDclToken | usage | (index << 16);
}

constexpr uint32_t kSwizzleIdentity = 0xE4;  // x y z w

// Swizzle from four component numbers (0 = x ... 3 = w).
inline uint32_t MakeSwizzle(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
  return x | (y << 2) | (z << 4) | (w << 6);
}
inline DWORD InstructionToken(uint32_t opcode, uint32_t length, DWORD controls = 0) {
  return opcode | controls | (length << 24);
}
inline DWORD RegisterBits(uint32_t type, uint32_t index) {
  return 0x80000000u | ((type & 7u) << 28) | ((type & 0x18u) << 8) | (index & 0x7FFu);
}
inline DWORD DestToken(uint32_t type, uint32_t index, uint32_t mask = 0xF, DWORD modifiers = 0) {
  return RegisterBits(type, index) | (mask << 16) | modifiers;
}
inline DWORD SourceToken(uint32_t type, uint32_t index, uint32_t swizzle = kSwizzleIdentity,
                         uint32_t modifier = kSrcNone) {
  return RegisterBits(type, index) | (swizzle << 16) | (modifier << 24);
}
inline DWORD CommentToken(uint32_t words) { return kOpComment | (words << 16); }

// A stream with no end token within this many words is refused.
constexpr uint32_t kMaxShaderTokens = 16384;
// Instructions kept by the decoder (declarations not counted); ps_3_0's
// minimum of 512 slots bounds what any accepted program holds.
constexpr uint32_t kMaxShaderInstructions = 512;

// The register files as large as the largest profile accepted.
constexpr uint32_t kMaxShaderTemps = 32;
constexpr uint32_t kMaxShaderConstants = 224;
constexpr uint32_t kMaxShaderTexcoords = 8;
constexpr uint32_t kMaxShaderColors = 2;
constexpr uint32_t kMaxShaderSamplers = 16;
constexpr uint32_t kMaxShaderOutputs = 4;

// Register files of decoded operands: inputs by meaning, whichever register
// carried them (t# in ps_2_0, a declared v# in ps_3_0).
enum ShaderFile : uint8_t {
  kFileNone = 0,
  kFileTemp = 1,      // r#
  kFileConst = 2,     // c# set by the application
  kFileTexcoord = 3,  // texture coordinate set #
  kFileColor = 4,     // diffuse (0) and specular (1) colour
  kFileSampler = 5,   // s#
  kFileOutput = 6,    // oC#
  kFileLiteral = 7,   // c# given by the program's def
};

struct ShaderOperand {
  uint8_t file = kFileNone;
  uint8_t index = 0;
  uint8_t mask = 0;         // destinations
  uint8_t swizzle[4] = {};  // sources: component read for each of x, y, z, w
  bool negate = false;      // sources
  bool abs = false;         // sources (applied before negate)
};

struct ShaderInstruction {
  uint16_t op = 0;
  uint8_t controls = 0;  // texld: 0, 1 (projected) or 2 (biased)
  bool saturate = false;
  ShaderOperand dst;
  ShaderOperand src[3];  // texld: coordinates and sampler
};

struct ShaderProgram {
  DWORD version = 0;
  uint32_t tokenCount = 0;  // of the stream, end token included
  uint32_t instructionCount = 0;
  ShaderInstruction instructions[kMaxShaderInstructions];
  float literals[kMaxShaderConstants][4] = {};
  // What the program reads, so that the caller interpolates and binds only that.
  uint32_t texcoordMask = 0;   // bit k: coordinate set k
  uint32_t colorMask = 0;      // bit k: colour k
  uint32_t samplerMask = 0;    // bit k: s# k
  uint32_t constantCount = 0;  // one past the highest application c# read, 0 when none
  bool kills = false;          // has texkill
};

// Validates the token stream that starts at `tokens` and decodes it into
// `out`. Reads at most `maxTokens` words (and never past the end token).
// On failure `error` holds a one-line reason (if errorSize > 0).
bool DecodePixelShader(const DWORD* tokens, size_t maxTokens, ShaderProgram* out, char* error,
                       size_t errorSize);
inline bool DecodePixelShader(const DWORD* tokens, ShaderProgram* out, char* error,
                              size_t errorSize) {
  return DecodePixelShader(tokens, kMaxShaderTokens, out, error, errorSize);
}

struct PixelShaderInputs {
  float texcoord[kMaxShaderTexcoords][4];
  float color[kMaxShaderColors][4];
};

// Samples sampler `sampler` at coords (u = coords[0], v = coords[1]) into
// rgba, with the device's filter and address states; `lodBias` is added to
// the level of detail (texldb), 0 otherwise.
typedef void (*SampleFunction)(void* context, uint32_t sampler, const float coords[4],
                               float lodBias, float rgba[4]);

// Runs a decoded program for one pixel. `constants` must hold at least
// program.constantCount registers; only the inputs the program reads (its
// masks) need be set. Returns false when texkill discards the pixel.
// Allocates nothing.
bool RunPixelShader(const ShaderProgram& program, const float (*constants)[4],
                    const PixelShaderInputs& inputs, SampleFunction sample, void* sampleContext,
                    float outColor[4]);

// The two programs worth drawing without the interpreter.
enum PixelShaderPattern {
  kPatternGeneral,               // anything else: run the interpreter
  kPatternConstant,              // output = c[constant]
  kPatternConstantTimesTexture,  // output = c[constant] * sample(s[sampler], t[texcoord].xy)
};

struct PixelShaderClass {
  PixelShaderPattern pattern = kPatternGeneral;
  uint32_t constant = 0;
  uint32_t sampler = 0;
  uint32_t texcoord = 0;
};

// Follows the program symbolically, so any sequence of moves and products
// that amounts to one of the patterns is recognised, whatever the registers
// in between.
PixelShaderClass ClassifyPixelShader(const ShaderProgram& program);

// Whether a texld's coordinates are a coordinate set as interpolated (u and v
// in place; for texldp, w too): only then does the stand-in have their
// screen derivatives, from which Direct3D chooses the level and between the
// minification and magnification filters.
bool TexldReadsACoordinateSet(const ShaderInstruction& ins);

// The instruction's assembly name ("texldp", "mad"...), for messages.
const char* ShaderOpcodeName(uint32_t opcode, DWORD controls = 0);

}  // namespace standin
