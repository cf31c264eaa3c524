// Code generation: conversions between vector sizes, operands, temporaries,
// emitting instructions, and finishing the entry point (optimise, number the
// registers, check the profile's limits, serialise, decode as a last guard).
#include "d3dx9/hlsl/compiler_internal.h"

#include <string.h>

#include "d3dx9/hlsl/constant_table_format.h"

namespace standin {
namespace hlsl {
namespace detail {

// Scalars widen by copying component 0 into all four slots, so a float used as a float3 reads (x,
// x, x); wider vectors narrow by lowering `dim` alone, with warning X3206. Any other size change,
// such as float2 to float4, and any non-numeric value fail with X3017. The message always names
// the target as float or floatN of the wanted size.
bool Compiler::Convert(Value* v, uint8_t dim, Location loc) {
  if (!IsNumeric(v->type)) {
    Type target;
    target.base = kTypeFloat;
    target.dim = dim;
    return Error(loc, "X3017", "cannot implicitly convert from '%s' to '%s'",
                 TypeName(v->type).c_str(), TypeName(target).c_str());
  }
  if (v->type.dim == dim) return true;
  if (v->type.dim == 1) {
    // A literal 2.0 becomes (2, 2, 2, 2); a register operand gets the swizzle (x, x, x, x). Both
    // stay correct for any later component read.
    if (v->kind == Value::kLiteral)
      for (float& f : v->lit) f = v->lit[0];
    else
      for (uint8_t& s : v->op.swz) s = v->op.swz[0];
    v->type.dim = dim;
    return true;
  }
  // The swizzle is left as it is; only the components below the new `dim` count from here on.
  if (v->type.dim > dim) {
    Warning(loc, "X3206", "implicit truncation of vector type");
    v->type.dim = dim;
    return true;
  }
  Type target;
  target.base = kTypeFloat;
  target.dim = dim;
  return Error(loc, "X3017", "cannot implicitly convert from '%s' to '%s'",
               TypeName(v->type).c_str(), TypeName(target).c_str());
}

// Stores each distinct four-float value once in `literals_` and returns an operand that names its
// slot there. That list is what FinishEntry passes to AllocateIr. The match is bitwise through
// memcmp, so values that compare equal as floats but differ in bits take separate slots.
bool Compiler::LiteralOperand(const float values[4], Location loc, IrOperand* out) {
  size_t i = 0;
  for (; i < literals_.size(); ++i)
    if (memcmp(literals_[i].v, values, sizeof literals_[i].v) == 0) break;
  if (i == literals_.size()) {
    // The limit applies only to a value not yet stored, so a repeated value still succeeds when
    // the pool is full.
    if (literals_.size() >= kMaxLiterals)
      return Error(loc, "X5589", "too many literal constants (more than %u)", kMaxLiterals);
    LiteralValue lit;
    memcpy(lit.v, values, sizeof lit.v);
    literals_.push_back(lit);
  }
  *out = IrOperand();
  out->file = kFileLiteral;
  out->index = static_cast<uint16_t>(i);
  return true;
}

// Turns a Value into a source operand: literals go through the literal pool, and register values
// are returned as they are, with no write mask. A value read from a local variable first has its
// initialised components checked against what the read needs.
bool Compiler::Use(const Value& v, uint8_t readMask, IrOperand* out) {
  if (v.kind == Value::kLiteral) {
    float values[4];
    memcpy(values, v.lit, sizeof values);
    // -0.0 and 0.0 read the same; one register serves both.
    for (float& f : values)
      if (f == 0.0f) f = 0.0f;
    return LiteralOperand(values, v.loc, out);
  }
  if (v.kind != Value::kReg)
    return Error(v.loc, "X3017", "cannot use '%s' as a value", TypeName(v.type).c_str());
  if (v.local >= 0 && v.slot >= 0) {
    const Local& l = locals_[v.local];
    const Slot& s = l.slots[v.slot];
    // The read mask selects operand components, and the swizzle maps each of them to a variable
    // component. Example: mask 0b0011 with swizzle (z, w, …) needs bits 2 and 3, so `needed` is
    // 0b1100, and both must be set in `init`.
    uint8_t needed = 0;
    for (int c = 0; c < 4; ++c)
      if (readMask & (1u << c)) needed |= static_cast<uint8_t>(1u << v.op.swz[c]);
    if ((s.init & needed) != needed)
      return Error(v.loc, "X4000", "variable '%s' used without having been completely initialized",
                   l.name.c_str());
  }
  *out = v.op;
  out->mask = 0;
  return true;
}

// Numbers temporaries upward and never hands one back; reuse happens only through ResultTemp.
bool Compiler::AllocTemp(Location loc, uint16_t* index) {
  if (tempTop_ >= kMaxIrTemps)
    return Error(loc, "X5608", "too many temporary values (more than %u)", kMaxIrTemps);
  *index = tempTop_++;
  return true;
}

// An intermediate result is read once, by the instruction that consumes it,
// so that instruction may write its own result there: long expressions then
// need no more temporaries than their nesting.
bool Compiler::ResultTemp(const Value& a, const Value& b, Location loc, uint16_t* index) {
  for (const Value* v : {&a, &b}) {
    // Only an unnamed temporary, with `local` < 0, is taken over. A local variable's register may
    // be read again later and must not be overwritten.
    if (v->kind == Value::kReg && v->op.file == kFileTemp && v->local < 0) {
      *index = v->op.index;
      return true;
    }
  }
  return AllocTemp(loc, index);
}

bool Compiler::Emit(uint8_t op, const IrOperand& dst, const IrOperand& a, const IrOperand& b) {
  // Code outside the entry point, or after its return, is still parsed and type-checked but not
  // stored, so the length limit below applies only to kept code.
  if (returned_ || !isEntry_) return true;  // checked, but no code kept
  if (code_.size() >= kMaxIrInstructions)
    return Error(Peek().loc, "X5608", "program too long (more than %u instructions)",
                 kMaxIrInstructions);
  IrInstr ins;
  ins.op = op;
  ins.dst = dst;
  ins.src[0] = a;
  ins.src[1] = b;
  code_.push_back(ins);
  return true;
}

// The stages run in a fixed order: optimise, fit temporaries to the target, number registers,
// check the profile's limits, record constants, serialise, and decode again. Limits are checked
// after optimisation, so removed code does not count against them.
bool Compiler::FinishEntry(Location loc) {
  OptimizeIr(&code_);
  // The third argument is true for targets below ps_3_0.
  if (!Legalize(&code_, &tempTop_, profile_.version < kPs30Version))
    return Error(loc, "X5608", "too many temporary values (more than %u)", kMaxIrTemps);

  IrAllocation allocation;
  AllocateIr(&code_, literals_, &allocation);
  uint32_t textureSlots = 0;
  // Texture slots are counted from texld instructions in the IR; the rest of the allocated
  // instruction count is arithmetic.
  for (const IrInstr& ins : code_) textureSlots += ins.op == kOpTexld;
  const uint32_t arithmeticSlots = allocation.instructionCount - textureSlots;
  // A profile with a separate texture-slot budget (non-zero) gets arithmetic and texture slots
  // checked apart. Otherwise all instructions share one budget.
  if (profile_.textureSlots) {
    if (arithmeticSlots > profile_.instructions)
      return Error(loc, "X5608",
                   "'%s': the program needs %u arithmetic instruction slots, %s has %u", entry_,
                   arithmeticSlots, profile_.name, profile_.instructions);
    if (textureSlots > profile_.textureSlots)
      return Error(loc, "X5608", "'%s': the program needs %u texture instruction slots, %s has %u",
                   entry_, textureSlots, profile_.name, profile_.textureSlots);
  } else if (allocation.instructionCount > profile_.instructions) {
    return Error(loc, "X5608", "'%s': the program needs %u instruction slots, %s has %u", entry_,
                 allocation.instructionCount, profile_.name, profile_.instructions);
  }
  if (allocation.tempCount > profile_.temps)
    return Error(loc, "X5608", "'%s': the program needs %u temporary registers, %s has %u", entry_,
                 allocation.tempCount, profile_.name, profile_.temps);
  // Literals are kept in constant registers too, so they count against the same limit as the
  // uniforms.
  const uint32_t constantRegisters =
      static_cast<uint32_t>(allocation.constants.size() + allocation.literals.size());
  if (constantRegisters > profile_.constants)
    return Error(loc, "X5608", "'%s': the program needs %u constant registers, %s has %u", entry_,
                 constantRegisters, profile_.name, profile_.constants);
  if (allocation.samplers.size() > kMaxShaderSamplers)
    return Error(loc, "X5608", "'%s': the program uses more than %u samplers", entry_,
                 kMaxShaderSamplers);

  // Uniforms are described in allocation order, and the i-th gets register i. Samplers below are
  // numbered from 0 in their own space.
  for (size_t i = 0; i < allocation.constants.size(); ++i) {
    const Global& g = globals_[allocation.constants[i]];
    ConstantInfo info;
    info.name = g.name;
    info.kind = ConstantInfo::kFloat;
    info.registerIndex = static_cast<uint32_t>(i);
    info.columns = g.type.dim;
    info.hasDefault = g.hasDefault;
    memcpy(info.defaultValue, g.defaultValue, sizeof info.defaultValue);
    result_->constants.push_back(info);
  }
  for (size_t i = 0; i < allocation.samplers.size(); ++i) {
    ConstantInfo info;
    info.name = globals_[allocation.samplers[i]].name;
    info.kind = ConstantInfo::kSampler;
    info.registerIndex = static_cast<uint32_t>(i);
    result_->constants.push_back(info);
  }

  // The constant table is built from these descriptions and serialised with the code into
  // `result_->tokens`.
  std::vector<DWORD> table;
  WriteConstantTable(result_->constants, profile_.version, profile_.name, &table);
  SerializeIr(code_, allocation, profile_.version, table, &result_->tokens);

  // The decoder is the device's gatekeeper; our own output must pass it.
  // (ps_2_a and ps_2_b programs obey ps_2_0's rules but for their limits,
  // which the device does not run.)
  if (profile_.version == kPs20Version || profile_.version == kPs30Version) {
    // Only the verdict is kept; the decoded program is thrown away.
    ShaderProgram* check = new ShaderProgram;
    char reason[200];
    const bool valid = DecodePixelShader(result_->tokens.data(), result_->tokens.size(), check,
                                         reason, sizeof reason);
    delete check;
    if (!valid) {
      // Cleared so that a failed compile leaves no code behind.
      result_->tokens.clear();
      return Error(loc, "X0000", "internal compiler error: generated code is invalid (%s)", reason);
    }
  }
  return true;
}

}  // namespace detail
}  // namespace hlsl
}  // namespace standin
