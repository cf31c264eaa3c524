/*
 * Decodes a pixel shader token stream (a ps_2_0 or ps_3_0 version token) into a ShaderProgram of
 * flat instructions, runs such a program for one pixel, and recognises programs whose colour is a
 * constant or a constant times one texture sample. Decoder::Run walks the tokens and passes dcl
 * and def to Declaration and Definition, which are allowed only before the first instruction.
 * Every other token goes to Instruction, which checks operands through Dest and Source against the
 * DecodeState bookkeeping: which temporaries are written, which inputs are declared, and how many
 * slots are used. Matrix instructions become one dp3 or dp4 per row, and sincos loses its series
 * constants, so RunPixelShader and ClassifyPixelShader only ever see the table's simpler
 * operations. RunPixelShader depends on the decoder's read-before-write checks for its uncleared
 * temporaries.
 */
#include "d3d9/shader_program.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace standin {
namespace {

// Formats a message into `error` when a buffer is given and always returns false, so callers can
// write `return Fail(...)`; DecodePixelShader uses it before any Decoder exists.
bool Fail(char* error, size_t errorSize, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
bool Fail(char* error, size_t errorSize, const char* format, ...) {
  if (error && errorSize > 0) {
    va_list args;
    va_start(args, format);
    vsnprintf(error, errorSize, format, args);
    va_end(args);
  }
  return false;
}

// How an instruction reads its sources.
enum ReadKind : uint8_t {
  kReadPerComponent,  // component k of the result from component k of the sources
  kReadScalar,        // one component, named by a replicate swizzle
  // Reads x, y and z of the source whatever the write mask is; Instruction turns this into the
  // read mask 0x7.
  kReadDot3,
  // Reads all four components (read mask 0xF).
  kReadDot4,
  // Reads x and y only (read mask 0x3), as dp2add's first two sources do.
  kReadDot2,
};

// One row per accepted opcode. Instruction checks that the parameter count is 1 + sources, adds
// slots to the texture or arithmetic total, and builds each source's read mask from read[k].
struct OpInfo {
  uint16_t op;
  const char* name;
  uint8_t sources;  // ps_2_0's count (sincos has one in ps_3_0)
  uint8_t slots;    // instruction slots in ps_2_0
  bool texture;     // counts against the texture slots
  ReadKind read[3];
};

// Opcodes missing here are refused by Instruction. texkill lists no sources because its single
// operand arrives as a destination-style token and is handled separately. The two Dot4 entries of
// sincos are overridden to read nothing.
const OpInfo kOps[] = {
    {kOpNop, "nop", 0, 1, false, {}},
    {kOpMov, "mov", 1, 1, false, {kReadPerComponent}},
    {kOpAdd, "add", 2, 1, false, {kReadPerComponent, kReadPerComponent}},
    {kOpSub, "sub", 2, 1, false, {kReadPerComponent, kReadPerComponent}},
    {kOpMad, "mad", 3, 1, false, {kReadPerComponent, kReadPerComponent, kReadPerComponent}},
    {kOpMul, "mul", 2, 1, false, {kReadPerComponent, kReadPerComponent}},
    {kOpRcp, "rcp", 1, 1, false, {kReadScalar}},
    {kOpRsq, "rsq", 1, 1, false, {kReadScalar}},
    {kOpDp3, "dp3", 2, 1, false, {kReadDot3, kReadDot3}},
    {kOpDp4, "dp4", 2, 1, false, {kReadDot4, kReadDot4}},
    {kOpMin, "min", 2, 1, false, {kReadPerComponent, kReadPerComponent}},
    {kOpMax, "max", 2, 1, false, {kReadPerComponent, kReadPerComponent}},
    {kOpExp, "exp", 1, 1, false, {kReadScalar}},
    {kOpLog, "log", 1, 1, false, {kReadScalar}},
    {kOpLrp, "lrp", 3, 2, false, {kReadPerComponent, kReadPerComponent, kReadPerComponent}},
    {kOpFrc, "frc", 1, 1, false, {kReadPerComponent}},
    {kOpM4x4, "m4x4", 2, 4, false, {kReadDot4, kReadDot4}},
    {kOpM4x3, "m4x3", 2, 3, false, {kReadDot4, kReadDot4}},
    {kOpM3x4, "m3x4", 2, 4, false, {kReadDot3, kReadDot3}},
    {kOpM3x3, "m3x3", 2, 3, false, {kReadDot3, kReadDot3}},
    {kOpM3x2, "m3x2", 2, 2, false, {kReadDot3, kReadDot3}},
    {kOpPow, "pow", 2, 3, false, {kReadScalar, kReadScalar}},
    {kOpCrs, "crs", 2, 2, false, {kReadDot3, kReadDot3}},
    {kOpAbs, "abs", 1, 1, false, {kReadPerComponent}},
    {kOpNrm, "nrm", 1, 3, false, {kReadDot4}},
    {kOpSinCos, "sincos", 3, 8, false, {kReadScalar, kReadDot4, kReadDot4}},
    {kOpTexKill, "texkill", 0, 1, true, {}},
    {kOpTexld, "texld", 2, 1, true, {kReadDot4, kReadDot4}},
    {kOpCmp, "cmp", 3, 1, false, {kReadPerComponent, kReadPerComponent, kReadPerComponent}},
    {kOpDp2Add, "dp2add", 3, 2, false, {kReadDot2, kReadDot2, kReadScalar}},
};

// Linear search. It returns null for any opcode not in kOps, and Instruction then turns to
// OtherOpName for a readable refusal.
const OpInfo* FindOp(uint32_t op) {
  for (const OpInfo& info : kOps)
    if (info.op == op) return &info;
  return nullptr;
}

// Instructions of later or earlier shader models, named so that the refusal says what it was.
const char* OtherOpName(uint32_t op) {
  switch (op) {
    case 12: return "slt";
    case 13: return "sge";
    case 16: return "lit";
    case 17: return "dst";
    case 25: return "call";
    case 26: return "callnz";
    case 27: return "loop";
    case 28: return "ret";
    case 29: return "endloop";
    case 30: return "label";
    case 34: return "sgn";
    case 38: return "rep";
    case 39: return "endrep";
    case 40: return "if";
    case 41: return "ifc";
    case 42: return "else";
    case 43: return "endif";
    case 44: return "break";
    case 45: return "breakc";
    case 46: return "mova";
    case 47: return "defb";
    case 48: return "defi";
    case 64: return "texcoord";
    case 67: return "texbem";
    case 78: return "expp";
    case 79: return "logp";
    case 80: return "cnd";
    case 89: return "bem";
    case 91: return "dsx";
    case 92: return "dsy";
    case 93: return "texldd";
    case 94: return "setp";
    case 95: return "texldl";
    case 96: return "breakp";
    // Unnamed opcodes from 64 to 87 get a generic name. Null means Instruction reports a bare
    // "unknown opcode".
    default: return (op >= 64 && op <= 87) ? "a ps_1_x texture instruction" : nullptr;
  }
}

// A swizzle byte holds four 2-bit selectors with component 0 in the low bits, so a replicate has
// all four equal. For example 0x55 is 01 01 01 01, which selects y for every component.
bool IsReplicate(uint32_t swizzle) {
  return swizzle == 0x00 || swizzle == 0x55 || swizzle == 0xAA || swizzle == 0xFF;
}

// ps_2_0 has no arbitrary swizzle: the identity, the four replicates and
// three rotations. Only the components the instruction reads count (what
// .xyxx holds in z and w does not matter to a write of .xy, and compilers
// fill those places as they like).
bool SwizzleInPs20(uint32_t swizzle, uint32_t readMask) {
  // The eight patterns a ps_2_0 source may use: the identity, the four replicates and three
  // rotations.
  static const uint32_t kLegal[] = {kSwizzleIdentity,
                                    0x00,
                                    0x55,
                                    0xAA,
                                    0xFF,
                                    MakeSwizzle(1, 2, 0, 3),
                                    MakeSwizzle(2, 0, 1, 3),
                                    MakeSwizzle(3, 2, 1, 0)};
  // A pattern matches when every read component selects the same source component it would. With
  // read mask .xy, the swizzle .xyxx therefore matches the identity, and a read mask of 0 matches
  // anything.
  for (uint32_t legal : kLegal) {
    bool agrees = true;
    for (int c = 0; c < 4; ++c)
      if ((readMask & (1u << c)) && ((swizzle >> (2 * c)) & 3) != ((legal >> (2 * c)) & 3))
        agrees = false;
    if (agrees) return true;
  }
  return false;
}

// Whether `swizzle` reads the components in `readMask` in place.
bool InPlace(uint32_t swizzle, uint32_t readMask) {
  for (uint32_t c = 0; c < 4; ++c)
    if ((readMask & (1u << c)) && ((swizzle >> (2 * c)) & 3) != c) return false;
  return true;
}

const char* kComponentNames = "xyzw";

// `out` needs room for four letters and the terminator. Mask 0x5 gives "xz", and mask 0 gives an
// empty string.
void MaskText(uint32_t mask, char out[5]) {
  int n = 0;
  for (int c = 0; c < 4; ++c)
    if (mask & (1u << c)) out[n++] = kComponentNames[c];
  out[n] = '\0';
}

// Register counts for the version being decoded, set by Run: ps_2_0 has 12 r#, 32 c#, 8 t# and 2
// v#; ps_3_0 has 32 r#, 224 c#, no t# and 10 v#. ps30 switches on ps_3_0's rules throughout.
struct Limits {
  uint32_t temps, constants, textures, inputs;
  bool ps30;
};

// Bookkeeping for one decode, zeroed when the Decoder is built. tempWritten and outputWritten hold
// component masks that grow through MarkWritten, and outputWrites counts ps_2_0's oC writes.
struct DecodeState {
  Limits lim;
  bool codeStarted = false;
  uint8_t tempWritten[kMaxShaderTemps] = {};
  uint8_t outputWritten[kMaxShaderOutputs] = {};
  uint8_t outputWrites[kMaxShaderOutputs] = {};
  // Set by def, so that later reads of that c# go to the program's literals rather than to the
  // application's constants.
  bool literal[kMaxShaderConstants] = {};
  // Declared inputs: t# and v# of ps_2_0 (mask by register), v# of ps_3_0
  // (mask, file and index by register).
  uint8_t textureDcl[kMaxShaderTexcoords] = {};
  uint8_t colorDcl[kMaxShaderColors] = {};
  // Sized for ps_3_0's v0-v9; Declaration and Source check the index against lim.inputs before
  // they use these.
  uint8_t inputDcl[10] = {};
  uint8_t inputFile[10] = {};
  uint8_t inputIndex[10] = {};
  bool samplerDcl[kMaxShaderSamplers] = {};
  // Summed per instruction from OpInfo::slots and checked against the version's limits once the
  // end token is reached.
  uint32_t arithmeticSlots = 0, textureSlots = 0;
};

struct Reg {
  uint32_t type;
  uint32_t index;
};

// The register type is split across the token. Bits 28-30 give its low three bits, and bits 11-12,
// shifted down by 8, give bits 3-4. The index is the low 11 bits, so it can be up to 0x7FF, and
// callers check it before indexing any array.
Reg RegisterOf(DWORD token) {
  return Reg{((token >> 28) & 7u) | ((token >> 8) & 0x18u), token & 0x7FFu};
}

// Decodes one stream into the referenced program, filling it as it goes. Its DecodeState is fresh
// only once, so each stream needs a new Decoder and a single Run.
class Decoder {
 public:
  Decoder(const DWORD* tokens, size_t maxTokens, ShaderProgram* program, char* error, size_t size)
      : tokens_(tokens), maxTokens_(maxTokens), p_(*program), error_(error), errorSize_(size) {}

  bool Run();

 private:
  bool Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool CheckParameter(DWORD token, uint32_t at);
  bool Dest(DWORD token, uint32_t at, const OpInfo& info, ShaderInstruction* ins);
  bool Source(DWORD token, uint32_t at, uint32_t readMask, ShaderOperand* out, bool allowSampler);
  bool Declaration(const DWORD* params, uint32_t at);
  bool Definition(const DWORD* params, uint32_t at);
  bool Instruction(uint32_t op, DWORD controls, const DWORD* params, uint32_t length, uint32_t at);
  bool Push(const ShaderInstruction& ins);
  void MarkWritten(const ShaderOperand& dst);

  const DWORD* tokens_;
  size_t maxTokens_;
  ShaderProgram& p_;
  char* error_;
  size_t errorSize_;
  DecodeState s_;
};

// Same as Fail, using the stored buffer. Every failure returns at once, so the buffer holds the
// first error met.
bool Decoder::Error(const char* format, ...) {
  if (error_ && errorSize_ > 0) {
    va_list args;
    va_start(args, format);
    vsnprintf(error_, errorSize_, format, args);
    va_end(args);
  }
  return false;
}

// Parameter tokens must have bit 31 set. Relative addressing (bit 13) is refused and bits 14-15
// must be zero.
bool Decoder::CheckParameter(DWORD token, uint32_t at) {
  if (!(token & 0x80000000u))
    return Error("token %u: 0x%08x is not a parameter token (bit 31 clear)", at, token);
  if (token & (1u << 13))
    return Error("token %u: relative addressing is not available to pixel shaders here", at);
  if (token & 0xC000u) return Error("token %u: reserved bits 14-15 set in 0x%08x", at, token);
  return true;
}

// Counts pushed instructions, so a matrix instruction uses one entry per row against
// kMaxShaderInstructions.
bool Decoder::Push(const ShaderInstruction& ins) {
  if (p_.instructionCount >= kMaxShaderInstructions)
    return Error("more than %u instructions", kMaxShaderInstructions);
  p_.instructions[p_.instructionCount++] = ins;
  return true;
}

// Only r# and oC# writes are tracked. Callers run this after all sources are checked, so an
// instruction that reads its own destination still needs those components written earlier.
void Decoder::MarkWritten(const ShaderOperand& dst) {
  if (dst.file == kFileTemp)
    s_.tempWritten[dst.index] |= dst.mask;
  else if (dst.file == kFileOutput)
    s_.outputWritten[dst.index] |= dst.mask;
}

// Bits 16-19 hold the write mask, bits 20-23 the modifiers and bits 24-27 the shift, which must be
// zero. Bit 0 of the modifiers is _sat, bit 1 is accepted and changes nothing here, and bits 2-3
// are refused.
bool Decoder::Dest(DWORD token, uint32_t at, const OpInfo& info, ShaderInstruction* ins) {
  if (!CheckParameter(token, at)) return false;
  const Reg reg = RegisterOf(token);
  const uint32_t mask = (token >> 16) & 0xF;
  const uint32_t modifiers = (token >> 20) & 0xF;
  if ((token >> 24) & 0xF) return Error("token %u: a result shift exists in ps_1_x only", at);
  if (modifiers & 4) return Error("token %u: _centroid is not implemented", at);
  if (modifiers & 8) return Error("token %u: unknown result modifier 0x%x", at, modifiers);
  if (mask == 0) return Error("token %u: empty write mask", at);
  ShaderOperand& d = ins->dst;
  d.mask = static_cast<uint8_t>(mask);
  d.index = static_cast<uint8_t>(reg.index);
  ins->saturate = (modifiers & 1) != 0;
  switch (reg.type) {
    case kRegTemp:
      if (reg.index >= s_.lim.temps)
        return Error("token %u: r%u is beyond the %u temporaries", at, reg.index, s_.lim.temps);
      d.file = kFileTemp;
      return true;
    case kRegColorOut: {
      if (reg.index >= kMaxShaderOutputs)
        return Error("token %u: oC%u does not exist", at, reg.index);
      d.file = kFileOutput;
      if (!s_.lim.ps30) {
        if (info.op != kOpMov)
          return Error("token %u: ps_2_0 writes oC%u with mov only", at, reg.index);
        if (mask != 0xF || modifiers)
          return Error("token %u: ps_2_0 writes oC%u whole, without a mask or modifier", at,
                       reg.index);
        // The post-increment lets the first write see 0 and pass, while any second mov to the same
        // oC# fails.
        if (s_.outputWrites[reg.index]++)
          return Error("token %u: ps_2_0 writes oC%u once only", at, reg.index);
      }
      return true;
    }
    case kRegDepthOut: return Error("token %u: writing oDepth is not implemented", at);
    default:
      return Error("token %u: register type %u cannot be written by %s", at, reg.type, info.name);
  }
}

// Bits 16-23 hold the swizzle and bits 24-27 the source modifier. readMask names the result
// components the instruction reads, so the checks below look only at the source components those
// positions fetch.
bool Decoder::Source(DWORD token, uint32_t at, uint32_t readMask, ShaderOperand* out,
                     bool allowSampler) {
  if (!CheckParameter(token, at)) return false;
  const Reg reg = RegisterOf(token);
  const uint32_t swizzle = (token >> 16) & 0xFF;
  const uint32_t modifier = (token >> 24) & 0xF;
  switch (modifier) {
    case kSrcNone: break;
    case kSrcNegate: out->negate = true; break;
    case kSrcAbs:
    case kSrcAbsNegate:
      if (!s_.lim.ps30) return Error("token %u: the abs source modifier is not in ps_2_0", at);
      out->abs = true;
      out->negate = modifier == kSrcAbsNegate;
      break;
    default:
      return Error("token %u: source modifier %u is not available after ps_1_x", at, modifier);
  }
  if (!s_.lim.ps30 && !SwizzleInPs20(swizzle, readMask))
    return Error("token %u: swizzle 0x%02x is not one of ps_2_0's (no arbitrary swizzle)", at,
                 swizzle);
  // needed is readMask mapped through the swizzle. Read mask .xy with swizzle .yyyy gives needed =
  // y only, so r0.y must be written but r0.x need not be.
  uint32_t needed = 0;
  for (int c = 0; c < 4; ++c) {
    out->swizzle[c] = static_cast<uint8_t>((swizzle >> (2 * c)) & 3);
    if (readMask & (1u << c)) needed |= 1u << out->swizzle[c];
  }
  out->index = static_cast<uint8_t>(reg.index);
  char comps[5];
  switch (reg.type) {
    case kRegTemp:
      if (reg.index >= s_.lim.temps)
        return Error("token %u: r%u is beyond the %u temporaries", at, reg.index, s_.lim.temps);
      if ((s_.tempWritten[reg.index] & needed) != needed) {
        MaskText(needed & ~s_.tempWritten[reg.index], comps);
        return Error("token %u: r%u.%s read before it is written", at, reg.index, comps);
      }
      out->file = kFileTemp;
      return true;
    case kRegConst:
      if (reg.index >= s_.lim.constants)
        return Error("token %u: c%u is beyond the %u constants", at, reg.index, s_.lim.constants);
      // A c# given by def becomes a literal, and only the other constants raise constantCount.
      // That count is therefore one past the highest c# the application must supply.
      out->file = s_.literal[reg.index] ? kFileLiteral : kFileConst;
      if (out->file == kFileConst && reg.index + 1 > p_.constantCount)
        p_.constantCount = reg.index + 1;
      return true;
    case kRegTexture:
      if (s_.lim.ps30) return Error("token %u: t# registers do not exist in ps_3_0", at);
      if (reg.index >= s_.lim.textures) return Error("token %u: t%u does not exist", at, reg.index);
      if ((s_.textureDcl[reg.index] & needed) != needed)
        return Error("token %u: t%u read beyond its declaration (dcl)", at, reg.index);
      out->file = kFileTexcoord;
      p_.texcoordMask |= 1u << reg.index;
      return true;
    case kRegInput: {
      if (reg.index >= s_.lim.inputs) return Error("token %u: v%u does not exist", at, reg.index);
      // In ps_3_0, v# stands for whatever its dcl named (a texcoord set or colour, and its index).
      // In ps_2_0, v0-v1 are always the colours.
      const uint8_t declared = s_.lim.ps30 ? s_.inputDcl[reg.index] : s_.colorDcl[reg.index];
      if ((declared & needed) != needed)
        return Error("token %u: v%u read beyond its declaration (dcl)", at, reg.index);
      out->file = s_.lim.ps30 ? s_.inputFile[reg.index] : static_cast<uint8_t>(kFileColor);
      out->index = s_.lim.ps30 ? s_.inputIndex[reg.index] : static_cast<uint8_t>(reg.index);
      if (out->file == kFileTexcoord)
        p_.texcoordMask |= 1u << out->index;
      else
        p_.colorMask |= 1u << out->index;
      return true;
    }
    case kRegSampler:
      if (!allowSampler) return Error("token %u: s%u is read by texld only", at, reg.index);
      if (reg.index >= kMaxShaderSamplers || !s_.samplerDcl[reg.index])
        return Error("token %u: s%u is not declared (dcl_2d)", at, reg.index);
      // A swizzle check on samplers cannot come from SwizzleInPs20, because texld passes a read
      // mask of 0, which matches any swizzle.
      if (swizzle != kSwizzleIdentity || modifier)
        return Error("token %u: a sampler takes no swizzle or modifier", at);
      out->file = kFileSampler;
      p_.samplerMask |= 1u << reg.index;
      return true;
    case kRegMisc: return Error("token %u: vPos and vFace are not implemented", at);
    default: return Error("token %u: register type %u cannot be read here", at, reg.type);
  }
}

// params[0] is the usage token (bit 31 set) and params[1] the register token. Of the modifier bits
// only bit 1 is allowed, and every register may be declared once.
bool Decoder::Declaration(const DWORD* params, uint32_t at) {
  const DWORD usage = params[0];
  const DWORD dst = params[1];
  if (!(usage & 0x80000000u)) return Error("token %u: dcl needs its declaration token", at);
  if (!CheckParameter(dst, at + 1)) return false;
  const Reg reg = RegisterOf(dst);
  const uint32_t mask = (dst >> 16) & 0xF;
  const uint32_t modifiers = (dst >> 20) & 0xF;
  if (modifiers & ~2u)
    return Error("token %u: dcl with modifier 0x%x is not implemented", at + 1, modifiers);
  if (dst & 0x0F000000u) return Error("token %u: dcl with a shift", at + 1);
  if (mask == 0) return Error("token %u: dcl with an empty mask", at + 1);
  if (reg.type == kRegSampler) {
    if (reg.index >= kMaxShaderSamplers)
      return Error("token %u: s%u does not exist", at + 1, reg.index);
    // For samplers, the usage token's bits 27-30 give the texture type and its other low bits must
    // be zero; only 2D is accepted.
    if (usage & 0x07FFFFFFu)
      return Error("token %u: reserved bits set in a sampler declaration", at);
    const DWORD kind = usage & 0x78000000u;
    if (kind == kSamplerTypeCube || kind == kSamplerTypeVolume)
      return Error("token %u: cube and volume samplers are not implemented", at);
    if (kind != kSamplerType2D) return Error("token %u: unknown sampler type %u", at, kind >> 27);
    if (mask != 0xF) return Error("token %u: a sampler is declared whole", at + 1);
    if (s_.samplerDcl[reg.index]) return Error("token %u: s%u declared twice", at + 1, reg.index);
    s_.samplerDcl[reg.index] = true;
    return true;
  }
  if (!s_.lim.ps30) {
    // ps_2_0 declarations carry no usage, so the token must equal kDclToken exactly. The mask
    // stored here is what Source later checks reads against.
    if (usage != kDclToken) return Error("token %u: ps_2_0 declares t# and v# without a usage", at);
    uint8_t* slot;
    if (reg.type == kRegTexture && reg.index < s_.lim.textures)
      slot = &s_.textureDcl[reg.index];
    else if (reg.type == kRegInput && reg.index < s_.lim.inputs)
      slot = &s_.colorDcl[reg.index];
    else
      return Error("token %u: ps_2_0 declares t0-t7, v0-v1 and s0-s15 only", at + 1);
    if (*slot) return Error("token %u: register declared twice", at + 1);
    *slot = static_cast<uint8_t>(mask);
    return true;
  }
  if (reg.type == kRegMisc) return Error("token %u: vPos and vFace are not implemented", at + 1);
  if (reg.type != kRegInput || reg.index >= s_.lim.inputs)
    return Error("token %u: ps_3_0 declares v0-v9 and s0-s15 only", at + 1);
  if (usage & 0x7FF0FFE0u) return Error("token %u: reserved bits set in an input declaration", at);
  // The usage kind is in bits 0-4 and its index in bits 16-19. For example, texcoord with index 3
  // maps this v# onto coordinate set 3.
  const uint32_t kind = usage & 0x1F, index = (usage >> 16) & 0xF;
  if (s_.inputDcl[reg.index]) return Error("token %u: v%u declared twice", at + 1, reg.index);
  if (kind == kUsageTexcoord && index < kMaxShaderTexcoords) {
    s_.inputFile[reg.index] = kFileTexcoord;
  } else if (kind == kUsageColor && index < kMaxShaderColors) {
    s_.inputFile[reg.index] = kFileColor;
  } else {
    return Error(
        "token %u: input usage %u index %u is not implemented (texcoord0-7 and color0-1 are)", at,
        kind, index);
  }
  // Refuses a second v# for the same file and index. inputDcl of this register is still zero at
  // this point (checked above), so the loop cannot match the register against itself.
  for (uint32_t other = 0; other < s_.lim.inputs; ++other)
    if (s_.inputDcl[other] && s_.inputFile[other] == s_.inputFile[reg.index] &&
        s_.inputIndex[other] == index)
      return Error("token %u: the same input is declared twice", at);
  s_.inputIndex[reg.index] = static_cast<uint8_t>(index);
  s_.inputDcl[reg.index] = static_cast<uint8_t>(mask);
  return true;
}

// params[0] names the register and params[1..4] hold the four values, copied as raw bits into
// literals. Run allows def only before the first instruction, so each later read already sees the
// literal flag.
bool Decoder::Definition(const DWORD* params, uint32_t at) {
  const DWORD dst = params[0];
  if (!CheckParameter(dst, at)) return false;
  const Reg reg = RegisterOf(dst);
  if (reg.type != kRegConst) return Error("token %u: def defines c# registers only", at);
  if (reg.index >= s_.lim.constants)
    return Error("token %u: c%u is beyond the %u constants", at, reg.index, s_.lim.constants);
  // The mask must be .xyzw, and bits 20-27 (modifiers and shift) must be zero.
  if (((dst >> 16) & 0xF) != 0xF || (dst & 0x0FF00000u))
    return Error("token %u: def writes the whole register", at);
  if (s_.literal[reg.index]) return Error("token %u: c%u defined twice", at, reg.index);
  s_.literal[reg.index] = true;
  memcpy(p_.literals[reg.index], params + 1, sizeof p_.literals[reg.index]);
  return true;
}

// Checks one instruction. params holds `length` tokens, the destination first and then the
// sources. It appends one ShaderInstruction to the program, or one per row for a matrix
// instruction.
bool Decoder::Instruction(uint32_t op, DWORD controls, const DWORD* params, uint32_t length,
                          uint32_t at) {
  const OpInfo* found = FindOp(op);
  if (!found) {
    const char* other = OtherOpName(op);
    if (other)
      return Error("token %u: %s is outside what the stand-in runs (ps_2_0's instructions)", at,
                   other);
    return Error("token %u: unknown opcode %u", at, op);
  }
  const OpInfo& info = *found;
  // Only texld may carry controls, and only the projected or biased form; controls is the token's
  // bits 16-23 left in place.
  if (controls && !(op == kOpTexld && (controls == kTexldProject || controls == kTexldBias)))
    return Error("token %u: %s with controls 0x%x", at, info.name, controls >> 16);
  uint32_t sources = info.sources;
  if (op == kOpSinCos && s_.lim.ps30) sources = 1;
  // One destination token plus the sources. nop has none, and texkill's single token counts as its
  // destination (sources is 0).
  const uint32_t expected = op == kOpNop ? 0 : 1 + sources;
  if (length != expected)
    return Error("token %u: %s with %u parameter tokens, expected %u", at, info.name, length,
                 expected);
  // Set before the nop return, so even a nop ends the declarations. nop's slot is counted, but
  // nothing is pushed for it.
  s_.codeStarted = true;
  if (info.texture)
    s_.textureSlots += info.slots;
  else
    s_.arithmeticSlots += info.slots;
  if (op == kOpNop) return true;

  ShaderInstruction ins;
  ins.op = static_cast<uint16_t>(op);
  ins.controls = static_cast<uint8_t>(controls >> 16);
  char mask[5];

  if (op == kOpTexKill) {
    // The one operand is written as a destination token; the pixel goes when
    // any component it names is below zero.
    const DWORD t = params[0];
    if (!CheckParameter(t, at + 1)) return false;
    if (t & 0x0FF00000u) return Error("token %u: texkill takes no modifier", at + 1);
    const uint32_t m = (t >> 16) & 0xF;
    if (!m) return Error("token %u: texkill with an empty mask", at + 1);
    const Reg reg = RegisterOf(t);
    if (reg.type != kRegTemp && !(reg.type == kRegTexture && !s_.lim.ps30) &&
        !(reg.type == kRegInput && s_.lim.ps30))
      return Error("token %u: texkill reads r#%s", at + 1, s_.lim.ps30 ? " or v#" : " or t#");
    // The texkill token is rebuilt as a source. It keeps bit 31, the register type and the index,
    // drops mask and modifier bits, and forces the identity swizzle. Its components must then be
    // written or declared like any read. dst.mask keeps the tested components, and the destination
    // file stays untouched because RunPixelShader never writes for texkill.
    if (!Source((t & 0xF000FFFFu) | (kSwizzleIdentity << 16), at + 1, m, &ins.src[0], false))
      return false;
    ins.dst.mask = static_cast<uint8_t>(m);
    p_.kills = true;
    return Push(ins);
  }

  if (!Dest(params[0], at + 1, info, &ins)) return false;
  const uint8_t dmask = ins.dst.mask;

  if (op == kOpTexld) {
    if (ins.dst.file != kFileTemp) return Error("token %u: texld writes r# only", at + 1);
    if (ins.saturate) return Error("token %u: texld takes no _sat", at + 1);
    if (!s_.lim.ps30 && dmask != 0xF)
      return Error("token %u: ps_2_0's texld writes the whole register", at + 1);
    const DWORD coord = params[1];
    const Reg creg = RegisterOf(coord);
    // 0xB is x, y and w. The w component is read only by the projected or biased forms.
    const uint32_t readMask = controls ? 0xB : 0x3;  // u, v, and w when it divides or biases
    if (!s_.lim.ps30) {
      if (creg.type != kRegTemp && creg.type != kRegTexture)
        return Error("token %u: ps_2_0's texld reads its coordinates from t# or r#", at + 2);
      if (!InPlace((coord >> 16) & 0xFF, readMask) || ((coord >> 24) & 0xF))
        return Error("token %u: ps_2_0's texld takes no swizzle or modifier on its coordinates",
                     at + 2);
    }
    if (!Source(coord, at + 2, readMask, &ins.src[0], false)) return false;
    // The sampler operand has read mask 0, so only its declaration, its register type and its
    // identity swizzle are checked.
    if (!Source(params[2], at + 3, 0, &ins.src[1], true)) return false;
    if (ins.src[1].file != kFileSampler)
      return Error("token %u: texld samples an s# register", at + 3);
    MarkWritten(ins.dst);
    return Push(ins);
  }

  // Which components of each source the instruction reads.
  uint32_t reads[3] = {};
  for (uint32_t k = 0; k < sources; ++k) {
    switch (info.read[k]) {
      case kReadPerComponent: reads[k] = dmask; break;
      // A scalar source reads through component x. Because a replicate swizzle is required, needed
      // becomes the replicated component: rcp r0.x, c1.wwww needs c1.w.
      case kReadScalar: reads[k] = 1; break;
      case kReadDot2: reads[k] = 0x3; break;
      case kReadDot3: reads[k] = 0x7; break;
      case kReadDot4: reads[k] = 0xF; break;
    }
  }
  // nrm's w result is a.w times the scale, so w is read only when w is written.
  if (op == kOpNrm) reads[0] = 0x7 | (dmask & 8);
  // sincos's two ps_2_0 constant sources are read for nothing. They still pass through Source for
  // the register and range checks, and they raise constantCount.
  if (op == kOpSinCos) reads[1] = reads[2] = 0;

  for (uint32_t k = 0; k < sources; ++k) {
    const DWORD token = params[1 + k];
    if (info.read[k] == kReadScalar && op != kOpSinCos && !IsReplicate((token >> 16) & 0xFF))
      return Error("token %u: %s reads one component: its source needs a replicate swizzle",
                   at + 2 + k, info.name);
    if (op == kOpSinCos && k == 0 && !IsReplicate((token >> 16) & 0xFF))
      return Error("token %u: sincos reads one component: its source needs a replicate swizzle",
                   at + 2);
    // For a matrix instruction, src[1] is checked here as its first row; the later rows are
    // checked in the row loop.
    if (!Source(token, at + 2 + k, reads[k], &ins.src[k], false)) return false;
  }

  switch (op) {
    case kOpCrs:
      // crs refuses a w result and a destination that is also one of its temporaries.
      if (dmask & 8) return Error("token %u: crs writes x, y and z only", at + 1);
      if (ins.dst.file == kFileTemp)
        for (uint32_t k = 0; k < 2; ++k)
          if (ins.src[k].file == kFileTemp && ins.src[k].index == ins.dst.index)
            return Error("token %u: crs writes a register it reads", at + 1);
      break;
    case kOpSinCos:
      if (ins.dst.file != kFileTemp || (dmask & ~3u))
        return Error("token %u: sincos writes r#.x, .y or .xy", at + 1);
      if (!s_.lim.ps30 && (ins.src[1].file != kFileConst && ins.src[1].file != kFileLiteral))
        return Error("token %u: ps_2_0's sincos takes its series constants from c#", at + 3);
      if (!s_.lim.ps30 && (ins.src[2].file != kFileConst && ins.src[2].file != kFileLiteral))
        return Error("token %u: ps_2_0's sincos takes its series constants from c#", at + 4);
      // RunPixelShader computes cosf and sinf directly, so the series operands are cleared. Any
      // constantCount they raised stays.
      ins.src[1] = ins.src[2] = ShaderOperand();  // the results are exact here
      break;
    default: break;
  }

  // The matrix instructions are one dot product per written component, with
  // consecutive registers for the rows.
  uint32_t rows = 0, width = 0;
  switch (op) {
    case kOpM4x4:
      rows = 4;
      width = 4;
      break;
    case kOpM4x3:
      rows = 3;
      width = 4;
      break;
    case kOpM3x4:
      rows = 4;
      width = 3;
      break;
    case kOpM3x3:
      rows = 3;
      width = 3;
      break;
    case kOpM3x2:
      rows = 2;
      width = 3;
      break;
    default: break;
  }
  if (rows) {
    // The write mask must cover exactly the rows: m3x2 has 2 rows, so full is 0x3 and the write
    // must be .xy.
    const uint32_t full = (1u << rows) - 1;
    if (dmask != full) {
      MaskText(full, mask);
      return Error("token %u: %s writes .%s", at + 1, info.name, mask);
    }
    const DWORD matrix = params[2];
    const Reg mreg = RegisterOf(matrix);
    if (((matrix >> 16) & 0xFF) != kSwizzleIdentity || ((matrix >> 24) & 0xF))
      return Error("token %u: %s takes no swizzle or modifier on its matrix", at + 3, info.name);
    if (mreg.type != kRegConst && mreg.type != kRegTemp)
      return Error("token %u: %s reads its matrix from c# or r#", at + 3, info.name);
    // src[0] is one register and src[1] spans `rows` registers. So m3x3 r1, r0, r1 is refused,
    // because r1 falls in the matrix's r1-r3.
    for (uint32_t k = 0; k < 2; ++k)
      if (ins.dst.file == kFileTemp && ins.src[k].file == kFileTemp &&
          ins.dst.index >= ins.src[k].index && ins.dst.index < ins.src[k].index + (k ? rows : 1))
        return Error("token %u: %s writes a register it reads", at + 1, info.name);
    // Each row becomes a dot product whose result goes to that row's component. m4x3 r2, t0, c4
    // gives dp4 r2.x, t0, c4; dp4 r2.y, t0, c5; dp4 r2.z, t0, c6.
    ShaderInstruction dot = ins;
    dot.op = static_cast<uint16_t>(width == 4 ? kOpDp4 : kOpDp3);
    for (uint32_t row = 0; row < rows; ++row) {
      if (row > 0) {
        // Keeps the row token's other bits and replaces the index with the next row's register.
        // Source then checks that register's range or write state.
        const DWORD rowToken = (matrix & ~0x7FFu) | ((mreg.index + row) & 0x7FFu);
        if (mreg.index + row > 0x7FF)
          return Error("token %u: %s's matrix runs past the registers", at + 3, info.name);
        if (!Source(rowToken, at + 3, width == 4 ? 0xF : 0x7, &dot.src[1], false)) return false;
      }
      dot.dst.mask = static_cast<uint8_t>(1u << row);
      if (!Push(dot)) return false;
    }
    // Marked only after every row is pushed, so no row can count as a write that later rows read.
    MarkWritten(ins.dst);
    return true;
  }
  MarkWritten(ins.dst);
  return Push(ins);
}

// Clears the message first, so a successful decode leaves an empty string. The program's fields
// are reset only after the version token has been accepted.
bool Decoder::Run() {
  if (error_ && errorSize_ > 0) error_[0] = '\0';
  if (!tokens_ || maxTokens_ == 0) return Error("no shader tokens");
  const DWORD version = tokens_[0];
  if (version == kPs20Version) {
    s_.lim = Limits{12, 32, 8, 2, false};
  } else if (version == kPs30Version) {
    s_.lim = Limits{32, 224, 0, 10, true};
  } else if ((version >> 16) == 0xFFFF) {
    return Error(
        "pixel shader version %u.%u is not implemented (ps_2_0 is, and ps_3_0 within ps_2_0's "
        "instructions)",
        (version >> 8) & 0xFF, version & 0xFF);
  } else if ((version >> 16) == 0xFFFE) {
    return Error("a vertex shader (version token 0x%08x) is not a pixel shader", version);
  } else {
    return Error("not a shader (version token 0x%08x)", version);
  }
  p_.version = version;
  p_.instructionCount = 0;
  p_.texcoordMask = p_.colorMask = p_.samplerMask = 0;
  p_.constantCount = 0;
  p_.kills = false;
  memset(p_.literals, 0, sizeof p_.literals);

  // The stream is read no further than kMaxShaderTokens, even when the caller allows more.
  const size_t limit = maxTokens_ < kMaxShaderTokens ? maxTokens_ : kMaxShaderTokens;
  uint32_t pos = 1;
  for (;;) {
    if (pos >= limit) return Error("no end token within %u tokens", static_cast<unsigned>(limit));
    const DWORD token = tokens_[pos];
    if (token == kShaderEndToken) break;
    const uint32_t op = token & 0xFFFF;
    if (op == kOpComment) {
      if (token & 0x80000000u) return Error("token %u: comment token with bit 31 set", pos);
      // A comment's length in words is in bits 16-30. The check keeps its words inside the limit,
      // with room after them for at least one more token.
      const uint32_t words = (token >> 16) & 0x7FFF;
      if (words >= limit - pos)
        return Error("token %u: comment of %u words runs past the stream", pos, words);
      pos += 1 + words;
      continue;
    }
    if (op == kOpEnd) return Error("token %u: end token with other bits set (0x%08x)", pos, token);
    if (token & 0x80000000u)
      return Error("token %u: 0x%08x is not an instruction token", pos, token);
    if (token & (1u << 28))
      return Error("token %u: predicated instructions are not implemented", pos);
    if (token & (1u << 30)) return Error("token %u: co-issue exists in ps_1_x only", pos);
    if (token & (1u << 29)) return Error("token %u: reserved bit 29 set", pos);
    // The parameter count is in bits 24-27 and the controls in bits 16-23. The check below keeps
    // the parameters inside the limit, with room for a following token.
    const uint32_t length = (token >> 24) & 0xF;
    const DWORD controls = token & 0x00FF0000u;
    if (length >= limit - pos) return Error("token %u: instruction runs past the stream", pos);
    const DWORD* params = tokens_ + pos + 1;
    if (op == kOpDcl || op == kOpDef) {
      if (controls) return Error("token %u: %s with controls", pos, op == kOpDcl ? "dcl" : "def");
      if (length != (op == kOpDcl ? 2u : 5u))
        return Error("token %u: %s with %u parameter tokens", pos, op == kOpDcl ? "dcl" : "def",
                     length);
      if (s_.codeStarted)
        return Error("token %u: %s after the first instruction", pos, op == kOpDcl ? "dcl" : "def");
      if (!(op == kOpDcl ? Declaration(params, pos + 1) : Definition(params, pos + 1)))
        return false;
    } else if (!Instruction(op, controls, params, length, pos)) {
      return false;
    }
    pos += 1 + length;
  }
  // Includes the end token.
  p_.tokenCount = pos + 1;

  // ps_3_0 counts one total of 512 slots; ps_2_0 counts 64 arithmetic and 32 texture slots
  // separately. Matrix instructions count their table slots (m4x4 is 4).
  if (s_.lim.ps30) {
    if (s_.arithmeticSlots + s_.textureSlots > 512)
      return Error("%u instruction slots, ps_3_0 has 512", s_.arithmeticSlots + s_.textureSlots);
  } else {
    if (s_.arithmeticSlots > 64)
      return Error("%u arithmetic slots, ps_2_0 has 64", s_.arithmeticSlots);
    if (s_.textureSlots > 32) return Error("%u texture slots, ps_2_0 has 32", s_.textureSlots);
  }
  // oC0 must end fully written, and each further oC# needs the one before it. oC2, for example,
  // needs oC1.
  if (s_.outputWritten[0] != 0xF)
    return Error("oC0 not completely written (mask 0x%x)", s_.outputWritten[0]);
  for (uint32_t k = 1; k < kMaxShaderOutputs; ++k)
    if (s_.outputWritten[k] && !s_.outputWritten[k - 1])
      return Error("oC%u written without oC%u", k, k - 1);
  return true;
}

}  // namespace

// Names an opcode for messages. texld's projected and biased controls get their own names, and an
// opcode known nowhere gives "?".
const char* ShaderOpcodeName(uint32_t opcode, DWORD controls) {
  if (opcode == kOpTexld)
    return controls == kTexldProject ? "texldp" : controls == kTexldBias ? "texldb" : "texld";
  if (opcode == kOpDcl) return "dcl";
  if (opcode == kOpDef) return "def";
  const OpInfo* info = FindOp(opcode);
  if (info) return info->name;
  const char* other = OtherOpName(opcode);
  return other ? other : "?";
}

// When the version token is accepted but a later token fails, *out is left partly filled, so use
// it only when this returns true.
bool DecodePixelShader(const DWORD* tokens, size_t maxTokens, ShaderProgram* out, char* error,
                       size_t errorSize) {
  if (!out) return Fail(error, errorSize, "no program to decode into");
  Decoder decoder(tokens, maxTokens, out, error, errorSize);
  return decoder.Run();
}

namespace {

// The swizzle is applied first, then abs, then negate, so abs with negate gives -|x|. The default
// case serves literals; sampler operands are never read here.
inline void ReadSource(const ShaderOperand& op, const float (*temps)[4],
                       const float (*constants)[4], const PixelShaderInputs& inputs,
                       const ShaderProgram& program, float out[4]) {
  const float* reg;
  switch (op.file) {
    case kFileTemp: reg = temps[op.index]; break;
    case kFileConst: reg = constants[op.index]; break;
    case kFileTexcoord: reg = inputs.texcoord[op.index]; break;
    case kFileColor: reg = inputs.color[op.index]; break;
    default: reg = program.literals[op.index]; break;
  }
  out[0] = reg[op.swizzle[0]];
  out[1] = reg[op.swizzle[1]];
  out[2] = reg[op.swizzle[2]];
  out[3] = reg[op.swizzle[3]];
  if (op.abs)
    for (int c = 0; c < 4; ++c) out[c] = fabsf(out[c]);
  if (op.negate)
    for (int c = 0; c < 4; ++c) out[c] = -out[c];
}

// Both comparisons are false for NaN, which is why it lands on 0.
inline float Saturate01(float v) {
  // NaN saturates to 0.
  return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

}  // namespace

// Returns false when a texkill discards the pixel, and outColor is then left untouched. Otherwise
// oC0's four components are copied out, and Run guarantees all four were written.
bool RunPixelShader(const ShaderProgram& program, const float (*constants)[4],
                    const PixelShaderInputs& inputs, SampleFunction sample, void* sampleContext,
                    float outColor[4]) {
  // The decoder has proved that every temporary component is written before
  // it is read, so the registers need no clearing.
  float temps[kMaxShaderTemps][4];
  float output[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (uint32_t i = 0; i < program.instructionCount; ++i) {
    const ShaderInstruction& ins = program.instructions[i];
    float a[4], b[4], c[4], result[4];
    auto read = [&](int k, float* v) {
      ReadSource(ins.src[k], temps, constants, inputs, program, v);
    };
    switch (ins.op) {
      case kOpMov: read(0, result); break;
      case kOpAdd:
        read(0, a);
        read(1, b);
        for (int k = 0; k < 4; ++k) result[k] = a[k] + b[k];
        break;
      case kOpSub:
        read(0, a);
        read(1, b);
        for (int k = 0; k < 4; ++k) result[k] = a[k] - b[k];
        break;
      case kOpMul:
        read(0, a);
        read(1, b);
        for (int k = 0; k < 4; ++k) result[k] = a[k] * b[k];
        break;
      case kOpMad:
        read(0, a);
        read(1, b);
        read(2, c);
        for (int k = 0; k < 4; ++k) result[k] = a[k] * b[k] + c[k];
        break;
      case kOpMin:
        read(0, a);
        read(1, b);
        // When a is NaN the comparison is false and b is taken; max below behaves the same, and
        // with its >= ties go to a.
        for (int k = 0; k < 4; ++k) result[k] = a[k] < b[k] ? a[k] : b[k];
        break;
      case kOpMax:
        read(0, a);
        read(1, b);
        for (int k = 0; k < 4; ++k) result[k] = a[k] >= b[k] ? a[k] : b[k];
        break;
      case kOpAbs:
        read(0, a);
        for (int k = 0; k < 4; ++k) result[k] = fabsf(a[k]);
        break;
      case kOpFrc:
        read(0, a);
        for (int k = 0; k < 4; ++k) result[k] = a[k] - floorf(a[k]);
        break;
      case kOpRcp:
        read(0, a);
        result[0] = result[1] = result[2] = result[3] = 1.0f / a[0];
        break;
      case kOpRsq: {
        read(0, a);
        const float x = fabsf(a[0]);
        // rsq and log work on |x|, and pow on |a|. rcp of 0 gives infinity by IEEE float division.
        result[0] = result[1] = result[2] = result[3] = 1.0f / sqrtf(x);
        break;
      }
      case kOpExp:
        read(0, a);
        result[0] = result[1] = result[2] = result[3] = exp2f(a[0]);
        break;
      case kOpLog:
        read(0, a);
        result[0] = result[1] = result[2] = result[3] = log2f(fabsf(a[0]));
        break;
      case kOpPow:
        read(0, a);
        read(1, b);
        result[0] = result[1] = result[2] = result[3] = powf(fabsf(a[0]), b[0]);
        break;
      case kOpDp3:
        read(0, a);
        read(1, b);
        result[0] = result[1] = result[2] = result[3] = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
        break;
      case kOpDp4:
        read(0, a);
        read(1, b);
        result[0] = result[1] = result[2] = result[3] =
            a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
        break;
      case kOpDp2Add:
        read(0, a);
        read(1, b);
        read(2, c);
        result[0] = result[1] = result[2] = result[3] = a[0] * b[0] + a[1] * b[1] + c[0];
        break;
      case kOpLrp:
        read(0, a);
        read(1, b);
        read(2, c);
        for (int k = 0; k < 4; ++k) result[k] = a[k] * (b[k] - c[k]) + c[k];
        break;
      case kOpCmp:
        read(0, a);
        read(1, b);
        read(2, c);
        // -0.0 counts as not negative and selects b; NaN selects c.
        for (int k = 0; k < 4; ++k) result[k] = a[k] >= 0.0f ? b[k] : c[k];
        break;
      case kOpCrs:
        read(0, a);
        read(1, b);
        result[0] = a[1] * b[2] - a[2] * b[1];
        result[1] = a[2] * b[0] - a[0] * b[2];
        result[2] = a[0] * b[1] - a[1] * b[0];
        result[3] = 0.0f;
        break;
      case kOpNrm: {
        read(0, a);
        const float len2 = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
        const float f = 1.0f / sqrtf(len2);
        for (int k = 0; k < 4; ++k) result[k] = a[k] * f;
        break;
      }
      case kOpSinCos:
        read(0, a);
        result[0] = cosf(a[0]);
        result[1] = sinf(a[0]);
        result[2] = result[3] = 0.0f;
        break;
      case kOpTexKill:
        read(0, a);
        for (int k = 0; k < 4; ++k)
          if ((ins.dst.mask & (1u << k)) && a[k] < 0.0f) return false;
        // Skips saturation and the register write, which texkill does not have.
        continue;
      // The decoder pushes only opcodes from kOps, never nop, and expands the matrix opcodes, so
      // only texld reaches this case.
      default: {  // kOpTexld
        read(0, a);
        float bias = 0.0f;
        // ins.controls is the token's bits 16-23 shifted down: 1 is the projected form and 2 the
        // biased form, which passes w as the bias.
        if (ins.controls == 1) {
          // Projected: u, v (and the rest) divided by w.
          const float w = a[3];
          for (int k = 0; k < 3; ++k) a[k] = a[k] / w;
        } else if (ins.controls == 2) {
          bias = a[3];
        }
        // Receives the sampler number, the coordinates (already divided when projected) and the
        // bias, and fills all four result components.
        sample(sampleContext, ins.src[1].index, a, bias, result);
        break;
      }
    }
    if (ins.saturate)
      for (int k = 0; k < 4; ++k) result[k] = Saturate01(result[k]);
    float* dst;
    if (ins.dst.file == kFileTemp)
      dst = temps[ins.dst.index];
    else if (ins.dst.index == 0)
      dst = output;
    else
      continue;  // oC1-oC3: there is one render target, and a write with none behind it is ignored
    // Only the masked components change. For example, dp3 r0.x writes its dot product into r0.x
    // alone.
    for (int k = 0; k < 4; ++k)
      if (ins.dst.mask & (1u << k)) dst[k] = result[k];
  }
  for (int k = 0; k < 4; ++k) outColor[k] = output[k];
  return true;
}

namespace {

// What one register component holds, as far as the classifier can tell.
struct Term {
  enum Kind : uint8_t { kUnknown, kConst, kSample, kProduct } kind = kUnknown;
  uint8_t constant = 0;   // c# (kConst, kProduct)
  uint8_t constComp = 0;  // its component
  uint8_t sampler = 0;    // s# (kSample, kProduct)
  uint8_t texcoord = 0;   // coordinate set read as .xy (kSample, kProduct)
  uint8_t channel = 0;    // component of the sample
};

// Any modifier makes the value unknown, as do literals, inputs and samplers. Only application
// constants and earlier temporaries carry a known term.
Term ReadTerm(const ShaderOperand& op, int c, const Term (*temps)[4]) {
  Term t;
  if (op.negate || op.abs) return t;
  if (op.file == kFileConst) {
    t.kind = Term::kConst;
    t.constant = op.index;
    t.constComp = op.swizzle[c];
  } else if (op.file == kFileTemp) {
    t = temps[op.index][op.swizzle[c]];
  }
  return t;
}

// Multiplication is ordered so that constant times sample and sample times constant both give
// kProduct. Any other pairing, such as two constants or a product times a constant, gives
// kUnknown.
Term Multiply(Term a, Term b) {
  if (a.kind == Term::kSample && b.kind == Term::kConst) {
    Term t = a;
    a = b;
    b = t;
  }
  Term t;
  if (a.kind == Term::kConst && b.kind == Term::kSample) {
    t = b;
    t.kind = Term::kProduct;
    t.constant = a.constant;
    t.constComp = a.constComp;
  }
  return t;
}

}  // namespace

// True when texld's coordinates come straight from a coordinate set as .xy in place, with w in
// place as well for texldp. z is not checked.
bool TexldReadsACoordinateSet(const ShaderInstruction& ins) {
  const ShaderOperand& uv = ins.src[0];
  return uv.file == kFileTexcoord && !uv.negate && !uv.abs && uv.swizzle[0] == 0 &&
         uv.swizzle[1] == 1 && (ins.controls != 1 || uv.swizzle[3] == 3);  // 1: texldp
}

// A program that kills gets the default-constructed result. Temporaries start as kUnknown through
// Term's initialisers.
PixelShaderClass ClassifyPixelShader(const ShaderProgram& program) {
  PixelShaderClass result;
  if (program.kills) return result;
  Term temps[kMaxShaderTemps][4];
  Term output[4];
  for (uint32_t i = 0; i < program.instructionCount; ++i) {
    const ShaderInstruction& ins = program.instructions[i];
    Term terms[4];
    for (int c = 0; c < 4; ++c) {
      // A saturated write, or a component the mask leaves out, keeps its term kUnknown.
      if (!(ins.dst.mask & (1u << c)) || ins.saturate) continue;
      switch (ins.op) {
        case kOpMov: terms[c] = ReadTerm(ins.src[0], c, temps); break;
        case kOpMul:
          terms[c] = Multiply(ReadTerm(ins.src[0], c, temps), ReadTerm(ins.src[1], c, temps));
          break;
        case kOpTexld: {
          // Only a plain texld whose coordinates come straight from a set can become a sample
          // term; the projected and biased forms stay unknown.
          if (ins.controls == 0 && TexldReadsACoordinateSet(ins)) {
            terms[c].kind = Term::kSample;
            terms[c].sampler = ins.src[1].index;
            terms[c].texcoord = ins.src[0].index;
            terms[c].channel = static_cast<uint8_t>(c);
          }
          break;
        }
        default: break;  // anything else: unknown
      }
    }
    Term* dst;
    if (ins.dst.file == kFileTemp)
      dst = temps[ins.dst.index];
    else if (ins.dst.index == 0)
      dst = output;
    else
      continue;
    for (int c = 0; c < 4; ++c)
      if (ins.dst.mask & (1u << c)) dst[c] = terms[c];
  }

  // Checks that each output component c is component c of one constant, or component c of that
  // constant times channel c of one sample. texld r0, t0, s0; mul r1, c2, r0; mov oC0, r1 gives
  // the constant-times-texture pattern with constant 2, sampler 0 and coordinate set 0.
  const Term& first = output[0];
  bool constant = true, product = true;
  for (int c = 0; c < 4; ++c) {
    const Term& t = output[c];
    constant =
        constant && t.kind == Term::kConst && t.constComp == c && t.constant == first.constant;
    product = product && t.kind == Term::kProduct && t.constComp == c && t.channel == c &&
              t.constant == first.constant && t.sampler == first.sampler &&
              t.texcoord == first.texcoord;
  }
  if (constant) {
    result.pattern = kPatternConstant;
    result.constant = first.constant;
  } else if (product) {
    result.pattern = kPatternConstantTimesTexture;
    result.constant = first.constant;
    result.sampler = first.sampler;
    result.texcoord = first.texcoord;
  }
  return result;
}

}  // namespace standin
