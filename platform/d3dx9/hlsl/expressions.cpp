// Expressions: operators by precedence, names, member and swizzle access,
// constructors, tex2D and the folding of literal operands.
#include "d3dx9/hlsl/compiler_internal.h"

#include <math.h>
#include <string.h>

#include <algorithm>

namespace standin {
namespace hlsl {
namespace detail {

// The top of the expression grammar. After a full additive expression, a following comparison,
// logical, bitwise or modulo operator gets an "unsupported" error instead of a generic syntax
// error.
bool Compiler::ParseExpression(Value* out, int depth) {
  if (!ParseAdditive(out, depth)) return false;
  const Token& t = Peek();
  static const char* const kUnsupported[] = {"<", ">", "<=", ">=", "==", "!=", "&&", "||",
                                             "?", "&", "|",  "^",  "<<", ">>", "%"};
  for (const char* op : kUnsupported)
    if (t.Is(op))
      return Error(t.loc, "X3000", "operator '%s' is not supported by this compiler", op);
  return true;
}

// Left-associative: "a - b + c" folds (a - b) first and then adds c. Each step goes through
// Binary, which folds literals or emits code.
bool Compiler::ParseAdditive(Value* out, int depth) {
  if (!ParseMultiplicative(out, depth)) return false;
  while (Peek().Is("+") || Peek().Is("-")) {
    Token op = Take();
    Value rhs;
    if (!ParseMultiplicative(&rhs, depth)) return false;
    Value combined;
    if (!Binary(op, *out, rhs, &combined)) return false;
    *out = combined;
  }
  return true;
}

// Called from ParseAdditive, so * and / bind tighter than + and -. The loop folds left to right in
// the same way.
bool Compiler::ParseMultiplicative(Value* out, int depth) {
  if (!ParseUnary(out, depth)) return false;
  while (Peek().Is("*") || Peek().Is("/")) {
    Token op = Take();
    Value rhs;
    if (!ParseUnary(&rhs, depth)) return false;
    Value combined;
    if (!Binary(op, *out, rhs, &combined)) return false;
    *out = combined;
  }
  return true;
}

// depth grows with each nested unary sign, with each parenthesis and with each argument, which
// bounds recursion. Minus on a literal negates all four lanes; on a register it toggles the
// operand's neg flag, so "- -x" cancels out. Plus only checks that the value is numeric.
bool Compiler::ParseUnary(Value* out, int depth) {
  if (depth >= kMaxExpressionDepth)
    return Error(Peek().loc, "X3000", "expression nested too deeply (more than %d levels)",
                 kMaxExpressionDepth);
  const Token& t = Peek();
  if (t.Is("-") || t.Is("+")) {
    Token op = Take();
    if (!ParseUnary(out, depth + 1)) return false;
    if (!IsNumeric(out->type))
      return Error(op.loc, "X3020", "operator '%c' cannot be applied to '%s'", op.text[0],
                   TypeName(out->type).c_str());
    if (op.Is("-")) {
      if (out->kind == Value::kLiteral)
        for (float& f : out->lit) f = -f;
      else
        out->op.neg = !out->op.neg;
    }
    // The value's location moves to the sign, so later errors point at the start of the whole
    // operand.
    out->loc = op.loc;
    return true;
  }
  if (t.Is("!") || t.Is("~") || t.Is("++") || t.Is("--"))
    return Error(t.loc, "X3000", "operator '%.*s' is not supported by this compiler", (int)t.length,
                 t.text);
  return ParsePostfix(out, depth);
}

// Applies ".name" suffixes left to right. For example, "In.uv.xy" first selects the member uv and
// then swizzles it.
bool Compiler::ParsePostfix(Value* out, int depth) {
  if (!ParsePrimary(out, depth)) return false;
  for (;;) {
    if (Peek().Is(".")) {
      Take();
      Token name;
      if (!ExpectIdentifier(&name)) return false;
      if (!Subscript(out, name)) return false;
    } else if (Peek().Is("[") || Peek().Is("++") || Peek().Is("--")) {
      return Error(Peek().loc, "X3000", "operator '%.*s' is not supported by this compiler",
                   (int)Peek().length, Peek().text);
    } else {
      return true;
    }
  }
}

// Builds a register value for one slot of a local. A slot left without a register (an unreadable
// POSITION input) is marked position; this method does not raise the error itself.
Value Compiler::ReadSlot(int local, int slot, Location loc) {
  const Local& l = locals_[local];
  const Slot& s = l.slots[slot];
  Value v;
  v.kind = Value::kReg;
  v.type.base = kTypeFloat;
  v.type.dim = s.dim;
  v.op.file = s.file;
  v.op.index = s.index;
  v.local = local;
  v.slot = slot;
  v.position = s.file == kFileNone;
  v.loc = loc;
  return v;
}

// On a struct value it selects a member through ReadSlot. Otherwise it applies a swizzle of up to
// four letters from a single set. Each letter must name a component below the current dim, so ".z"
// on a float2 fails.
bool Compiler::Subscript(Value* v, const Token& name) {
  std::string n = Name(name);
  if (v->kind == Value::kStruct) {
    const StructDef& def = structs_[v->type.structIndex];
    for (size_t i = 0; i < def.members.size(); ++i) {
      if (def.members[i].name == n) {
        Location loc = v->loc;
        *v = ReadSlot(v->local, static_cast<int>(i), loc);
        if (v->position)
          return Error(name.loc, "X4502",
                       "'%s.%s': the POSITION input cannot be read in a pixel shader",
                       locals_[v->local].name.c_str(), n.c_str());
        return true;
      }
    }
    return Error(name.loc, "X3018", "invalid subscript '%s'", n.c_str());
  }
  if (!IsNumeric(v->type) || n.size() > 4)
    return Error(name.loc, "X3018", "invalid subscript '%s'", n.c_str());
  // Any of r, g, b or a selects the colour set for the whole swizzle. A mix such as "xg" then
  // fails because x is not in "rgba".
  const bool rgba = n.find_first_of("rgba") != std::string::npos;
  const char* set = rgba ? "rgba" : "xyzw";
  uint8_t comps[4];
  for (size_t i = 0; i < n.size(); ++i) {
    const char* p = strchr(set, n[i]);
    if (!p || static_cast<uint8_t>(p - set) >= v->type.dim)
      return Error(name.loc, "X3018", "invalid subscript '%s'", n.c_str());
    comps[i] = static_cast<uint8_t>(p - set);
  }
  const uint8_t dim = static_cast<uint8_t>(n.size());
  if (v->kind == Value::kLiteral) {
    float lit[4];
    // Composes with the existing lanes and repeats the last selected component. For example, ".y"
    // on the literal (1,2,3,4) gives 2 in all four lanes and dim 1.
    for (int i = 0; i < 4; ++i) lit[i] = v->lit[comps[i < dim ? i : dim - 1]];
    memcpy(v->lit, lit, sizeof lit);
  } else {
    uint8_t swz[4];
    // A swizzle applied to a swizzle: for example, if swz is (y,x,z,w), then ".y" picks x.
    for (int i = 0; i < 4; ++i) swz[i] = v->op.swz[comps[i < dim ? i : dim - 1]];
    memcpy(v->op.swz, swz, sizeof swz);
  }
  v->type.dim = dim;
  return true;
}

// Precondition: the current token is "(". An empty list is accepted. The limit is checked before
// push_back, so at most kMaxArguments arguments are stored.
bool Compiler::ParseArguments(std::vector<Value>* args, int depth) {
  Take();  // (
  if (TakeIf(")")) return true;
  for (;;) {
    Value v;
    if (!ParseExpression(&v, depth + 1)) return false;
    if (args->size() >= kMaxArguments)
      return Error(v.loc, "X3000", "too many arguments (more than %zu)", kMaxArguments);
    args->push_back(v);
    if (TakeIf(")")) return true;
    if (!Expect(",")) return false;
  }
}

// Resolves a primary in this order: number, parenthesis, local, global, type constructor, tex2D,
// then a specific error. A number becomes a scalar literal whose value fills all four lanes.
bool Compiler::ParsePrimary(Value* out, int depth) {
  Token t = Take();
  out->loc = t.loc;
  if (t.kind == kTokNumber) {
    out->kind = Value::kLiteral;
    out->type.base = kTypeFloat;
    out->type.dim = 1;
    for (float& f : out->lit) f = t.number;
    return true;
  }
  if (t.Is("(")) {
    // A type name followed directly by ")" is treated as a cast and rejected.
    if (IsTypeToken(Peek()) && Peek(1).Is(")"))
      return Error(t.loc, "X3000", "casts are not supported by this compiler");
    if (!ParseExpression(out, depth + 1)) return false;
    out->loc = t.loc;
    return Expect(")");
  }
  if (t.kind != kTokIdentifier) return Unexpected(t);

  const std::string name = Name(t);
  int local = FindLocal(name);
  if (local >= 0) {
    const Local& l = locals_[local];
    if (l.type.base == kTypeStruct) {
      out->kind = Value::kStruct;
      out->type = l.type;
      out->local = local;
      return true;
    }
    *out = ReadSlot(local, 0, t.loc);
    if (out->position)
      return Error(t.loc, "X4502", "'%s': the POSITION input cannot be read in a pixel shader",
                   name.c_str());
    return true;
  }
  int global = FindGlobal(name);
  if (global >= 0) {
    const Global& g = globals_[global];
    out->type = g.type;
    out->global = global;
    if (g.type.base == kTypeSampler) {
      out->kind = Value::kSampler;
    } else if (g.type.base == kTypeTexture) {
      out->kind = Value::kTexture;
    } else {
      // Outside a function (in a global's initializer) a numeric global cannot be referenced; only
      // literals are allowed there.
      if (!inFunction_) return Error(t.loc, "X3000", "initializer must be a literal constant");
      out->kind = Value::kReg;
      out->op.file = kIrGlobalConst;
      out->op.index = static_cast<uint16_t>(global);
    }
    return true;
  }
  const bool call = Peek().Is("(");
  Type type = BuiltinType(name);
  // A type name must be called like a constructor, and only builtin float types can be
  // constructed.
  if (type.dim != 0xFF || FindStruct(name) >= 0 || IsUnsupportedTypeName(name)) {
    if (!call) return Unexpected(t);
    if (type.dim == 0xFF || type.base != kTypeFloat)
      return Error(t.loc, "X3000", "constructors of type '%s' are not supported by this compiler",
                   name.c_str());
    std::vector<Value> args;
    if (!ParseArguments(&args, depth)) return false;
    return Construct(type, t, args, out);
  }
  if (name == "tex2D" && call) {
    std::vector<Value> args;
    if (!ParseArguments(&args, depth)) return false;
    return Tex2D(t, args, out);
  }
  if (IsFunction(name) || (name == functionName_ && inFunction_))
    return Error(t.loc, "X3000",
                 "calls to user-defined functions are not supported by this compiler");
  if (call && IsIntrinsic(name))
    return Error(t.loc, "X3000", "intrinsic function '%s' is not supported by this compiler",
                 name.c_str());
  if (IsUnsupportedKeyword(name))
    return Error(t.loc, "X3000", "'%s' is not supported by this compiler", name.c_str());
  if (name == "return" || name == "struct" || name == "sampler_state") return Unexpected(t);
  return Error(t.loc, "X3004", "undeclared identifier '%s'", name.c_str());
}

// The argument components must add up exactly to the type's size. For example, float4(v.xy, 0, 1)
// gives 2+1+1 = 4. If all arguments are literals, the constructor folds to a literal. Otherwise
// one temp is filled with one masked mov per argument.
bool Compiler::Construct(const Type& type, const Token& name, std::vector<Value>& args,
                         Value* out) {
  uint32_t total = 0;
  bool allLiteral = true;
  for (const Value& a : args) {
    if (!IsNumeric(a.type))
      return Error(a.loc, "X3017", "cannot convert from '%s' to a component of '%s'",
                   TypeName(a.type).c_str(), TypeName(type).c_str());
    total += a.type.dim;
    allLiteral = allLiteral && a.kind == Value::kLiteral;
  }
  if (total != type.dim)
    return Error(name.loc, "X3014", "incorrect number of arguments to numeric-type constructor");
  out->type = type;
  out->loc = name.loc;
  if (allLiteral) {
    out->kind = Value::kLiteral;
    uint32_t c = 0;
    for (const Value& a : args)
      for (uint32_t i = 0; i < a.type.dim; ++i) out->lit[c++] = a.lit[i];
    // Pads the unused lanes with the last real component. For example, float2(1,2) stores 1,2,2,2.
    for (; c < 4; ++c) out->lit[c] = out->lit[type.dim - 1];
    return true;
  }
  uint16_t temp = 0;
  if (!AllocTemp(name.loc, &temp)) return false;
  uint32_t pos = 0;
  for (const Value& a : args) {
    IrOperand src;
    if (!Use(a, static_cast<uint8_t>((1u << a.type.dim) - 1), &src)) return false;
    IrOperand placed = src;
    IrOperand dst;
    dst.file = kFileTemp;
    dst.index = temp;
    for (uint32_t i = 0; i < a.type.dim; ++i) {
      // Shifts the source swizzle so that argument component i lands in destination lane pos+i.
      // For example, the 0 in float4(v.xy, 0, 1) writes lane z, with mask 0b0100 and swz[2] =
      // src.swz[0].
      placed.swz[pos + i] = src.swz[i];
      dst.mask |= static_cast<uint8_t>(1u << (pos + i));
    }
    if (!Emit(kOpMov, dst, placed)) return false;
    pos += a.type.dim;
  }
  out->kind = Value::kReg;
  out->op = IrOperand();
  out->op.file = kFileTemp;
  out->op.index = temp;
  return true;
}

// Requires exactly two arguments: a sampler global, then coordinates with at least two components.
// A float3 is accepted; a scalar is not. The sample is a float4 in a temp, and the sampler operand
// is numbered by the sampler's index in globals_.
bool Compiler::Tex2D(const Token& name, std::vector<Value>& args, Value* out) {
  if (args.size() != 2)
    return Error(name.loc, "X3013", "'tex2D': no matching %zu parameter intrinsic function",
                 args.size());
  if (args[0].kind != Value::kSampler)
    return Error(args[0].loc, "X3017", "'tex2D': cannot convert from '%s' to 'sampler2D'",
                 TypeName(args[0].type).c_str());
  Value coords = args[1];
  if (!IsNumeric(coords.type) || coords.type.dim < 2)
    return Error(coords.loc, "X3017", "'tex2D': cannot implicitly convert from '%s' to 'float2'",
                 TypeName(coords.type).c_str());
  if (!Convert(&coords, 2, coords.loc)) return false;
  IrOperand uv;
  if (!Use(coords, 0x3, &uv)) return false;
  uint16_t temp = 0;
  if (!ResultTemp(coords, Value(), name.loc, &temp)) return false;
  IrOperand dst, sampler;
  dst.file = kFileTemp;
  dst.index = temp;
  dst.mask = 0xF;
  sampler.file = kIrGlobalSampler;
  sampler.index = static_cast<uint16_t>(args[0].global);
  if (!Emit(kOpTexld, dst, uv, sampler)) return false;
  *out = Value();
  out->kind = Value::kReg;
  out->type.base = kTypeFloat;
  out->type.dim = 4;
  out->op.file = kFileTemp;
  out->op.index = temp;
  out->loc = name.loc;
  return true;
}

// Result size: a scalar paired with a vector takes the vector's size, because Convert broadcasts
// the scalar. Two vectors take the smaller size and get a warning; for example, float4 + float2
// gives a float2. Two literals fold, and anything else emits a mul or an add.
bool Compiler::Binary(const Token& op, Value a, Value b, Value* out) {
  const char symbol = op.text[0];
  if (!IsNumeric(a.type) || !IsNumeric(b.type))
    return Error(op.loc, "X3020", "type mismatch: operator '%c' cannot be applied to '%s' and '%s'",
                 symbol, TypeName(a.type).c_str(), TypeName(b.type).c_str());
  uint8_t dim;
  if (a.type.dim == 1)
    dim = b.type.dim;
  else if (b.type.dim == 1)
    dim = a.type.dim;
  else
    dim = std::min(a.type.dim, b.type.dim);
  if (a.type.dim > 1 && b.type.dim > 1 && a.type.dim != b.type.dim)
    Warning(op.loc, "X3206", "implicit truncation of vector type");
  // Truncation already reported: shorten quietly; Convert broadcasts scalars.
  if (a.type.dim > dim) a.type.dim = dim;
  if (b.type.dim > dim) b.type.dim = dim;
  if (!Convert(&a, dim, op.loc) || !Convert(&b, dim, op.loc)) return false;

  *out = Value();
  out->type.base = kTypeFloat;
  out->type.dim = dim;
  out->loc = a.loc;
  if (a.kind == Value::kLiteral && b.kind == Value::kLiteral) {
    out->kind = Value::kLiteral;
    // All four lanes are folded, not only dim of them. Any infinite or NaN lane, for example from
    // 1/0, fails.
    for (int c = 0; c < 4; ++c) {
      float x = a.lit[c], y = b.lit[c], r;
      switch (symbol) {
        case '*': r = x * y; break;
        case '+': r = x + y; break;
        case '-': r = x - y; break;
        default: r = x / y; break;
      }
      if (!isfinite(r))
        return Error(op.loc, "X3000",
                     "constant expression out of range (overflow or division by zero)");
      out->lit[c] = r;
    }
    return true;
  }
  // Division is allowed only between literals, where it folds; there is no divide instruction to
  // emit here.
  if (symbol == '/') return Error(op.loc, "X3000", "division is not supported by this compiler");
  // Subtraction becomes addition of the negated operand. b's lanes are negated if it is a literal;
  // otherwise its neg flag is toggled, so a - (-x) becomes a + x.
  if (symbol == '-') {
    if (b.kind == Value::kLiteral)
      for (float& f : b.lit) f = -f;
    else
      b.op.neg = !b.op.neg;
  }
  // One bit per result component. For example, dim 3 gives 0b0111, used both to read the operands
  // and as the write mask.
  const uint8_t mask = static_cast<uint8_t>((1u << dim) - 1);
  IrOperand x, y;
  if (!Use(a, mask, &x) || !Use(b, mask, &y)) return false;
  uint16_t temp = 0;
  if (!ResultTemp(a, b, op.loc, &temp)) return false;
  IrOperand dst;
  dst.file = kFileTemp;
  dst.index = temp;
  dst.mask = mask;
  if (!Emit(symbol == '*' ? kOpMul : kOpAdd, dst, x, y)) return false;
  out->kind = Value::kReg;
  out->op.file = kFileTemp;
  out->op.index = temp;
  return true;
}

}  // namespace detail
}  // namespace hlsl
}  // namespace standin
