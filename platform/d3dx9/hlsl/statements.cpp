// Statements of a function body: blocks, declarations of locals,
// assignments (also compound and to swizzles and members) and return.
#include "d3dx9/hlsl/compiler_internal.h"

namespace standin {
namespace hlsl {
namespace detail {

// Parses the statements of a function body and emits masked moves into temporary registers for
// them. ParseStatement dispatches: a leading type name starts a declaration, return goes to
// ParseReturn, and anything else goes to ParseAssignment, which reads a target with ParseLvalue,
// evaluates the right side and writes it with Store. Store is where every value reaches a local's
// register, and a whole-struct copy becomes one store per member. Each statement records tempTop_
// and resets it after its store, so expression temporaries live for one statement. ParseBlockBody
// also drops the block's locals at its closing brace.
bool Compiler::ParseBlockBody(int depth) {
  if (depth > kMaxBlockDepth)
    return Error(Peek().loc, "X3000", "blocks nested too deeply (more than %d)", kMaxBlockDepth);
  // These marks are taken before the body so that locals declared and temporaries allocated inside
  // this block are discarded at its closing brace; the names become unknown and the registers are
  // reused.
  const size_t localMark = locals_.size();
  const uint16_t tempMark = tempTop_;
  ++blockDepth_;
  // The loop stops before the closing brace and leaves it to the caller; end of source reports the
  // missing brace through Expect.
  while (!Peek().Is("}")) {
    if (Peek().kind == kTokEnd) return Expect("}");
    if (!ParseStatement(depth)) return false;
  }
  --blockDepth_;
  locals_.resize(localMark);
  tempTop_ = tempMark;
  return true;
}

bool Compiler::ParseStatement(int depth) {
  const Token& t = Peek();
  // Only the first non-empty statement after a return is warned about, because warnedUnreachable_
  // stays set afterwards; a lone semicolon never triggers it.
  if (returned_ && !warnedUnreachable_ && !t.Is(";")) {
    Warning(t.loc, "X3557", "unreachable code");
    warnedUnreachable_ = true;
  }
  if (t.Is(";")) {
    Take();
    return true;
  }
  if (t.Is("{")) {
    Take();
    if (!ParseBlockBody(depth + 1)) return false;
    // ParseBlockBody returns true only with '}' as the next token, so this consumes exactly that
    // brace.
    Take();  // }
    return true;
  }
  // A parenthesis or a number may start an expression statement, which ParseAssignment rejects
  // later; any other non-identifier, an error token or end of source is reported as unexpected
  // here.
  if (t.kind != kTokIdentifier) {
    if (t.kind == kTokError || t.kind == kTokEnd || !(t.Is("(") || t.kind == kTokNumber))
      return Unexpected(Take());
    return ParseAssignment();
  }
  std::string word = Name(t);
  if (word == "return") return ParseReturn(Take());
  if (IsUnsupportedKeyword(word))
    return Error(t.loc, "X3000", "'%s' is not supported by this compiler", word.c_str());
  // A type name starts a declaration unless a local of that name hides it or '(' follows, as in
  // float4(1, 0, 0, 1); that constructor form is parsed as an expression and reported as having no
  // effect.
  if (FindLocal(word) < 0 && IsTypeToken(t) && !Peek(1).Is("(")) return ParseDeclaration();
  return ParseAssignment();
}

bool Compiler::ParseDeclaration() {
  Token typeToken = Take();
  Type type;
  if (!ParseTypeName(typeToken, &type)) return false;
  if (type.base != kTypeFloat && type.base != kTypeStruct)
    return Error(typeToken.loc, "X3000",
                 "local variables of type '%s' are not supported by this compiler",
                 TypeName(type).c_str());
  for (;;) {
    Token name;
    if (!ExpectIdentifier(&name)) return false;
    std::string n = Name(name);
    // Only locals at the current block depth are searched, so a name from an enclosing block may
    // be shadowed, but a repeat within the same block is an error.
    for (size_t i = locals_.size(); i-- > 0;) {
      if (locals_[i].depth < blockDepth_) break;
      if (locals_[i].name == n) return Error(name.loc, "X3003", "redefinition of '%s'", n.c_str());
    }
    if (IsKnownType(n) || FindStruct(n) >= 0 || n == "tex2D")
      return Error(name.loc, "X3000", "syntax error: unexpected token '%s'", n.c_str());
    if (locals_.size() >= kMaxLocals)
      return Error(name.loc, "X3000", "too many local variables (more than %zu)", kMaxLocals);
    Local local;
    local.name = n;
    local.type = type;
    local.depth = blockDepth_;
    local.loc = name.loc;
    // A struct local takes one register per member, in member order and with that member's
    // dimension, so slot i is member i; any other local takes a single register.
    if (type.base == kTypeStruct) {
      const StructDef& def = structs_[type.structIndex];
      local.slotCount = static_cast<uint32_t>(def.members.size());
      for (size_t i = 0; i < def.members.size(); ++i) {
        local.slots[i].dim = def.members[i].type.dim;
        local.slots[i].file = kFileTemp;
        if (!AllocTemp(name.loc, &local.slots[i].index)) return false;
      }
    } else {
      local.slotCount = 1;
      local.slots[0].dim = type.dim;
      local.slots[0].file = kFileTemp;
      if (!AllocTemp(name.loc, &local.slots[0].index)) return false;
    }
    // The initializer cannot see the variable it initialises.
    Local pending = local;
    // The entry is pushed with an empty name, so FindLocal cannot match it while the initializer
    // is parsed, yet Store can still reach it by index; the real name is set only after the store.
    pending.name.clear();
    locals_.push_back(pending);
    const int index = static_cast<int>(locals_.size()) - 1;
    // Temporaries allocated after this mark belong to the initializer; resetting to it frees them
    // and keeps the variable's own registers.
    const uint16_t statementTemps = tempTop_;
    if (Peek().Is(":"))
      return Error(Peek().loc, "X3000",
                   "semantics on local variables are not supported by this compiler");
    if (TakeIf("=")) {
      Location loc = Peek().loc;
      if (Peek().Is("{"))
        return Error(loc, "X3000", "initializer lists are only supported on globals");
      Value v;
      if (!ParseExpression(&v, 0)) return false;
      Lvalue lv;
      lv.local = index;
      // Slot -1 makes Store copy a struct member by member; slot 0 targets the single register of
      // any other local.
      lv.slot = type.base == kTypeStruct ? -1 : 0;
      lv.dim = type.dim;
      lv.loc = name.loc;
      if (!Store(lv, v, loc)) return false;
    }
    tempTop_ = statementTemps;
    locals_[index].name = n;
    if (TakeIf(";")) return true;
    // After a comma the loop declares another name of the same type: float a = 1, b; declares a,
    // then b, each with its own register.
    if (!Expect(",")) return false;
  }
}

bool Compiler::ParseReturn(const Token& keyword) {
  if (returnType_.base == kTypeVoid) {
    if (!Peek().Is(";"))
      return Error(Peek().loc, "X3000", "'%s': void function cannot return a value",
                   functionName_.c_str());
    Take();
    returned_ = true;
    return true;
  }
  if (Peek().Is(";"))
    return Error(keyword.loc, "X3080", "'%s': function must return a value", functionName_.c_str());
  const uint16_t mark = tempTop_;
  Location loc = Peek().loc;
  Value v;
  if (!ParseExpression(&v, 0)) return false;
  if (!Expect(";")) return false;

  // Only when isEntry_ is set, and only for the first return, is the output written; later returns
  // are still parsed and type-checked but emit nothing.
  const bool emit = isEntry_ && !returned_;
  if (returnType_.base == kTypeStruct) {
    if (v.kind != Value::kStruct || !SameType(v.type, returnType_))
      return Error(loc, "X3017", "cannot implicitly convert from '%s' to '%s'",
                   TypeName(v.type).c_str(), TypeName(returnType_).c_str());
    const StructDef& def = structs_[returnType_.structIndex];
    for (size_t i = 0; i < def.members.size(); ++i) {
      Value member = ReadSlot(v.local, static_cast<int>(i), loc);
      IrOperand src;
      // The mask covers the member's own components: a dimension of 3 gives (1 << 3) - 1 = 0x7,
      // that is x, y and z.
      if (!Use(member, static_cast<uint8_t>((1u << member.type.dim) - 1), &src)) return false;
      if (emit) {
        IrOperand dst;
        dst.file = kFileOutput;
        dst.mask = 0xF;
        if (!Emit(kOpMov, dst, src)) return false;
      }
    }
  } else {
    // A non-struct value is converted to the declared dimension first, so a returned float passes
    // through Convert in a float4 function.
    if (!Convert(&v, returnType_.dim, loc)) return false;
    IrOperand src;
    if (!Use(v, static_cast<uint8_t>((1u << returnType_.dim) - 1), &src)) return false;
    if (emit) {
      IrOperand dst;
      dst.file = kFileOutput;
      dst.mask = 0xF;
      if (!Emit(kOpMov, dst, src)) return false;
    }
  }
  returned_ = true;
  tempTop_ = mark;
  return true;
}

bool Compiler::ParseLvalue(Lvalue* out) {
  Token name;
  if (!ExpectIdentifier(&name)) return false;
  std::string n = Name(name);
  out->loc = name.loc;
  int local = FindLocal(n);
  if (local < 0) {
    // A global name is found but can never be assigned, so it gets the constness error instead of
    // undeclared identifier.
    if (FindGlobal(n) >= 0)
      return Error(name.loc, "X3025",
                   "global variables are implicitly constant, enable compatibility mode to allow "
                   "modification");
    return Error(name.loc, "X3004", "undeclared identifier '%s'", n.c_str());
  }
  const Local& l = locals_[local];
  out->local = local;
  out->slot = -1;
  Type type = l.type;
  if (type.base == kTypeStruct) {
    if (!TakeIf(".")) return true;  // the whole struct
    Token member;
    if (!ExpectIdentifier(&member)) return false;
    const StructDef& def = structs_[type.structIndex];
    std::string m = Name(member);
    for (size_t i = 0; i < def.members.size(); ++i)
      if (def.members[i].name == m) out->slot = static_cast<int>(i);
    if (out->slot < 0) return Error(member.loc, "X3018", "invalid subscript '%s'", m.c_str());
    type = def.members[out->slot].type;
  } else {
    out->slot = 0;
  }
  if (l.slots[out->slot].file != kFileTemp)
    return Error(name.loc, "X3000", "the POSITION input cannot be used in a pixel shader");
  out->dim = type.dim;
  if (TakeIf(".")) {
    Token swizzle;
    if (!ExpectIdentifier(&swizzle)) return false;
    std::string s = Name(swizzle);
    if (s.size() > 4) return Error(swizzle.loc, "X3018", "invalid subscript '%s'", s.c_str());
    uint8_t used = 0;
    // If any character comes from rgba, every character must: .rg is accepted, .xg rejected; a
    // component at or beyond the type's dimension, such as .z on a float2, is rejected too.
    const bool rgba = s.find_first_of("rgba") != std::string::npos;
    for (size_t i = 0; i < s.size(); ++i) {
      const char* set = rgba ? "rgba" : "xyzw";
      const char* p = strchr(set, s[i]);
      if (!p || s[i] == '\0' || static_cast<uint8_t>(p - set) >= type.dim)
        return Error(swizzle.loc, "X3018", "invalid subscript '%s'", s.c_str());
      uint8_t comp = static_cast<uint8_t>(p - set);
      if (used & (1u << comp))
        return Error(swizzle.loc, "X3018", "invalid l-value: component '%c' written twice", s[i]);
      used |= static_cast<uint8_t>(1u << comp);
      out->comps[i] = comp;
    }
    out->dim = static_cast<uint8_t>(s.size());
    // A swizzle cannot be followed by another member access or swizzle.
    if (Peek().Is(".")) return Error(Peek().loc, "X3018", "invalid l-value");
  }
  return true;
}

// A negative slot copies a whole struct by recursing once per member slot; otherwise the value is
// converted to lv.dim components and moved into the slot's register under a write mask.
bool Compiler::Store(const Lvalue& lv, Value value, Location loc) {
  Local& l = locals_[lv.local];
  if (lv.slot < 0) {
    if (value.kind != Value::kStruct || !SameType(value.type, l.type))
      return Error(loc, "X3017", "cannot implicitly convert from '%s' to '%s'",
                   TypeName(value.type).c_str(), TypeName(l.type).c_str());
    for (uint32_t i = 0; i < l.slotCount; ++i) {
      Value member = ReadSlot(value.local, static_cast<int>(i), loc);
      Lvalue part;
      part.local = lv.local;
      part.slot = static_cast<int>(i);
      part.dim = l.slots[i].dim;
      // An input that cannot be read is not copied: the member stays unset.
      if (l.slots[i].file != kFileTemp || member.position) continue;
      if (!Store(part, member, loc)) return false;
    }
    return true;
  }
  if (!Convert(&value, lv.dim, loc)) return false;
  Slot& slot = l.slots[lv.slot];
  IrOperand src;
  if (!Use(value, static_cast<uint8_t>((1u << lv.dim) - 1), &src)) return false;
  // Component i of the value goes to register component comps[i].
  IrOperand moved = src;
  uint8_t mask = 0;
  // Example: for .zx, comps is {2, 0} and dim 2, so register z takes the value's first component,
  // x takes its second, and the mask is 0b101 = 5.
  for (uint32_t i = 0; i < lv.dim; ++i) {
    moved.swz[lv.comps[i]] = src.swz[i];
    mask |= static_cast<uint8_t>(1u << lv.comps[i]);
  }
  IrOperand dst;
  dst.file = kFileTemp;
  dst.index = slot.index;
  dst.mask = mask;
  if (!Emit(kOpMov, dst, moved)) return false;
  // init accumulates every component ever written to this slot.
  slot.init |= mask;
  return true;
}

bool Compiler::ParseAssignment() {
  const uint16_t mark = tempTop_;
  const Token& first = Peek();
  // A statement that does not start with a variable (a call, a literal, a
  // parenthesis) can only be an expression without effect.
  if (first.kind != kTokIdentifier || FindLocal(Name(first)) < 0) {
    if (first.kind == kTokIdentifier && !Peek(1).Is("(") && FindGlobal(Name(first)) < 0) {
      Token name = Take();
      return Error(name.loc, "X3004", "undeclared identifier '%s'", Name(name).c_str());
    }
    // ParseLvalue fails on every global, so this branch always ends in the constness error.
    if (first.kind == kTokIdentifier && FindGlobal(Name(first)) >= 0 &&
        (Peek(1).Is("=") || Peek(1).Is(".") || Peek(1).Is("*=") || Peek(1).Is("+=") ||
         Peek(1).Is("-=") || Peek(1).Is("/="))) {
      Lvalue ignored;
      return ParseLvalue(&ignored);  // reports the global's constness
    }
    Location loc = first.loc;
    Value v;
    if (!ParseExpression(&v, 0)) return false;
    // An assignment operator here means a non-variable was targeted; otherwise even a well-formed
    // expression statement is an error, since nothing it computes is kept.
    if (Peek().Is("=") || Peek().Is("*=") || Peek().Is("+=") || Peek().Is("-=") || Peek().Is("/="))
      return Error(loc, "X3025", "l-value specifies const object");
    if (!Expect(";")) return false;
    return Error(loc, "X3000", "statement has no effect");
  }
  Lvalue lv;
  if (!ParseLvalue(&lv)) return false;
  Token op = Take();
  static const char* const kOps[] = {"=", "*=", "+=", "-=", "/="};
  bool known = false;
  for (const char* o : kOps) known = known || op.Is(o);
  if (!known) {
    if (op.Is(";")) return Error(lv.loc, "X3000", "statement has no effect");
    if (op.Is("++") || op.Is("--"))
      return Error(op.loc, "X3000", "operator '%.*s' is not supported by this compiler",
                   (int)op.length, op.text);
    if (op.kind == kTokError) return Unexpected(op);
    char text[80];
    DescribeToken(op, text, sizeof text);
    return Error(op.loc, "X3000", "syntax error: unexpected token %s, expected '='", text);
  }
  Location loc = Peek().loc;
  Value rhs;
  if (!ParseExpression(&rhs, 0)) return false;
  if (!op.Is("=")) {
    // Compound operators need a single slot and are rejected on a whole struct.
    if (lv.slot < 0)
      return Error(op.loc, "X3020", "operator '%.*s' cannot be applied to '%s'", (int)op.length,
                   op.text, TypeName(locals_[lv.local].type).c_str());
    Value current = ReadSlot(lv.local, lv.slot, lv.loc);
    current.type.dim = lv.dim;
    // The current value is read through the target's components, padded with the last one: .zx
    // gives the swizzle z, x, x, x.
    for (int i = 0; i < 4; ++i) current.op.swz[i] = lv.comps[i < lv.dim ? i : lv.dim - 1];
    Token binary = op;
    binary.length = 1;  // "*=" -> "*"
    Value combined;
    if (!Binary(binary, current, rhs, &combined)) return false;
    rhs = combined;
  }
  // The semicolon is checked before Store, so a malformed statement emits no move.
  if (!Expect(";")) return false;
  if (!Store(lv, rhs, loc)) return false;
  tempTop_ = mark;
  return true;
}

}  // namespace detail
}  // namespace hlsl
}  // namespace standin
