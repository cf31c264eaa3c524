// Top level: structs, globals with their defaults and sampler states,
// functions with their parameters and the entry point's inputs and outputs.
#include "d3dx9/hlsl/compiler_internal.h"

#include <string.h>

namespace standin {
namespace hlsl {
namespace detail {

// Parses top-level declarations one at a time until the end token and stops at the first one that
// fails. Only after the whole input is read does it check that some function matched entry_. That
// error uses a default-constructed Location because it belongs to no single token.
bool Compiler::Run() {
  for (;;) {
    const Token& t = Peek();
    if (t.kind == kTokEnd) break;
    if (!ParseTopLevel()) return false;
  }
  if (!entryFound_) {
    Location start;
    return Error(start, "X3501", "'%s': entrypoint not found", entry_);
  }
  return true;
}

// Returns true for an identifier that names a builtin type, a struct declared so far, or a type
// this compiler knows but rejects. ParsePrimary uses it to spot a cast such as "(float)x".
bool Compiler::IsTypeToken(const Token& token) {
  if (token.kind != kTokIdentifier) return false;
  std::string name = Name(token);
  return IsKnownType(name) || FindStruct(name) >= 0 || IsUnsupportedTypeName(name);
}

// BuiltinType marks an unknown name with dim 0xFF, so the order is: builtin type, then declared
// struct (dim 0 plus its index), then one of three errors. The errors say whether the name is a
// rejected type, a rejected keyword or unknown.
bool Compiler::ParseTypeName(const Token& token, Type* type) {
  if (token.kind != kTokIdentifier) return Unexpected(token);
  std::string name = Name(token);
  Type t = BuiltinType(name);
  if (t.dim != 0xFF) {
    *type = t;
    return true;
  }
  int s = FindStruct(name);
  if (s >= 0) {
    type->base = kTypeStruct;
    type->dim = 0;
    type->structIndex = s;
    return true;
  }
  if (IsUnsupportedTypeName(name))
    return Error(token.loc, "X3000", "type '%s' is not supported by this compiler", name.c_str());
  if (IsUnsupportedKeyword(name))
    return Error(token.loc, "X3000", "'%s' is not supported by this compiler", name.c_str());
  return Error(token.loc, "X3000", "unrecognized identifier '%s'", name.c_str());
}

// A top-level name must not clash with any global, struct or function declared earlier. It also
// must not be a type name or a word the parser treats as a keyword, such as tex2D or
// sampler_state. Locals are not checked here because locals_ belongs to the function being parsed.
bool Compiler::CheckNewGlobalName(const Token& name) {
  std::string n = Name(name);
  if (FindGlobal(n) >= 0 || FindStruct(n) >= 0 || IsFunction(n))
    return Error(name.loc, "X3003", "redefinition of '%s'", n.c_str());
  if (IsKnownType(n) || IsUnsupportedTypeName(n) || n == "tex2D" || n == "sampler_state" ||
      n == "return" || n == "register" || n == "uniform" || n == "extern" || n == "in" ||
      IsUnsupportedKeyword(n))
    return Error(name.loc, "X3000", "syntax error: unexpected token '%s'", n.c_str());
  return true;
}

// Dispatches one declaration. "struct" goes to ParseStruct. Otherwise a type and a name are read,
// and a "(" after the name makes it a function; anything else is a global declarator list.
bool Compiler::ParseTopLevel() {
  // A stray ";" at top level is an empty declaration and is skipped.
  if (TakeIf(";")) return true;
  Token first = Peek();
  if (first.kind != kTokIdentifier) return Unexpected(Take());
  std::string word = Name(first);
  if (word == "struct") {
    Take();
    return ParseStruct();
  }
  // The uniform and extern qualifiers are consumed and have no further effect; the token after
  // them must still be the type name.
  if (word == "uniform" || word == "extern") {
    Take();
    first = Peek();
    if (first.kind != kTokIdentifier) return Unexpected(Take());
  }
  // Consumes the type token that first refers to, whether or not a qualifier came before it.
  Take();
  Type type;
  if (!ParseTypeName(first, &type)) return false;
  Token name;
  if (!ExpectIdentifier(&name)) return false;
  if (Peek().Is("(")) return ParseFunction(type, name);
  return ParseGlobal(type, name);
}

// The struct is appended to structs_ only after its closing "};". FindStruct therefore cannot find
// it while its own members are parsed, so a struct cannot contain itself. Members must be numeric
// types and their names must be unique within the struct.
bool Compiler::ParseStruct() {
  Token name;
  if (!ExpectIdentifier(&name)) return false;
  if (!CheckNewGlobalName(name)) return false;
  // Checked before any member is parsed, so structs_ never grows beyond kMaxStructs.
  if (structs_.size() >= kMaxStructs)
    return Error(name.loc, "X3000", "too many structs (more than %zu)", kMaxStructs);
  StructDef def;
  def.name = Name(name);
  if (!Expect("{")) return false;
  while (!Peek().Is("}")) {
    Token typeToken = Take();
    if (typeToken.kind != kTokIdentifier) return Unexpected(typeToken);
    Member m;
    if (!ParseTypeName(typeToken, &m.type)) return false;
    if (!IsNumeric(m.type))
      return Error(typeToken.loc, "X3000",
                   "struct member of type '%s' is not supported by this compiler (only float "
                   "vectors)",
                   TypeName(m.type).c_str());
    Token memberName;
    if (!ExpectIdentifier(&memberName)) return false;
    m.name = Name(memberName);
    for (const Member& other : def.members)
      if (other.name == m.name)
        return Error(memberName.loc, "X3003", "redefinition of '%s'", m.name.c_str());
    // The check runs before push_back, so a struct holds at most kMaxMembers members. That bound
    // also fits the per-parameter slot numbering in DeclareParameter.
    if (def.members.size() >= kMaxMembers)
      return Error(memberName.loc, "X3000", "too many struct members (more than %zu)", kMaxMembers);
    // A member semantic is optional. ParseSemantic expects the ":" to still be the current token.
    if (Peek().Is(":") && !ParseSemantic(&m.semantic)) return false;
    if (!Expect(";")) return false;
    def.members.push_back(m);
  }
  Take();  // }
  if (!Expect(";")) return false;
  structs_.push_back(def);
  return true;
}

// Precondition: the current token is ":". Trailing decimal digits are split off as the index. For
// example, "TEXCOORD12" gives base "TEXCOORD" and index 12, and "COLOR" gives index 0. Bases are
// compared without regard to case. An unknown base becomes kSemOther instead of an error, so each
// caller decides which kinds it accepts.
bool Compiler::ParseSemantic(Semantic* semantic) {
  Take();  // :
  Token t;
  if (!ExpectIdentifier(&t)) return false;
  std::string text = Name(t);
  if (text == "register" || text == "packoffset")
    return Error(t.loc, "X3000", "'%s' bindings are not supported by this compiler", text.c_str());
  // Scans back from the end over digits; digits stops at the first character that is not a digit.
  size_t digits = text.size();
  while (digits > 0 && text[digits - 1] >= '0' && text[digits - 1] <= '9') --digits;
  std::string base = text.substr(0, digits);
  std::string number = text.substr(digits);
  // Allowing at most two digits keeps the index in 0..99, so atoi cannot overflow. "TEXCOORD123"
  // is rejected here.
  if (number.size() > 2)
    return Error(t.loc, "X3000", "invalid semantic index in '%s'", text.c_str());
  semantic->present = true;
  semantic->text = text;
  semantic->loc = t.loc;
  semantic->index = number.empty() ? 0 : static_cast<uint32_t>(atoi(number.c_str()));
  if (EqualsNoCase(base, "POSITION") || EqualsNoCase(base, "SV_POSITION") ||
      EqualsNoCase(base, "VPOS"))
    semantic->kind = kSemPosition;
  else if (EqualsNoCase(base, "TEXCOORD"))
    semantic->kind = kSemTexcoord;
  else if (EqualsNoCase(base, "COLOR"))
    semantic->kind = kSemColor;
  else if (EqualsNoCase(base, "SV_TARGET"))
    semantic->kind = kSemTarget;
  else if (EqualsNoCase(base, "DEPTH") || EqualsNoCase(base, "SV_DEPTH"))
    semantic->kind = kSemDepth;
  else if (EqualsNoCase(base, "VFACE") || EqualsNoCase(base, "SV_ISFRONTFACE"))
    semantic->kind = kSemFace;
  else
    semantic->kind = kSemOther;
  return true;
}

// Handles a declarator list such as "float a, b = 1;". Every name shares the first type, and each
// name is checked, stored and optionally initialised in turn.
bool Compiler::ParseGlobal(const Type& firstType, const Token& firstName) {
  Type type = firstType;
  Token name = firstName;
  for (;;) {
    if (!CheckNewGlobalName(name)) return false;
    // Void and struct globals are rejected; float, sampler and texture globals continue.
    if (type.base == kTypeVoid || type.base == kTypeStruct)
      return Error(name.loc, "X3000", "global '%s' of type '%s' is not supported by this compiler",
                   Name(name).c_str(), TypeName(type).c_str());
    if (globals_.size() >= kMaxGlobals)
      return Error(name.loc, "X3000", "too many globals (more than %zu)", kMaxGlobals);
    Global g;
    g.name = Name(name);
    g.type = type;
    g.loc = name.loc;
    // Parsed only to check its syntax and then discarded.
    if (Peek().Is(":")) {
      Semantic ignored;  // a semantic on a global is only a label
      if (!ParseSemantic(&ignored)) return false;
    }
    if (Peek().Is("<"))
      return Error(Peek().loc, "X3000", "annotations are not supported by this compiler");
    // Pushed before the initializer is read, so ParseConstantInitializer can write the default
    // into globals_.back().
    globals_.push_back(g);
    // Each type has its own initializer rule: a sampler needs a sampler_state block, a texture
    // cannot be initialised, and a numeric global takes a literal default.
    if (TakeIf("=")) {
      if (type.base == kTypeSampler) {
        if (!ParseSamplerState(name)) return false;
      } else if (type.base == kTypeTexture) {
        return Error(Peek().loc, "X3000", "a texture cannot be initialised");
      } else if (!ParseConstantInitializer(type, &globals_.back())) {
        return false;
      }
    }
    // A ";" ends the list; otherwise a "," must follow, and then another name of the same type.
    if (TakeIf(";")) return true;
    if (!Expect(",")) return false;
    if (!ExpectIdentifier(&name)) return false;
  }
}

// Precondition: "=" has been consumed. Checks each "key = value;" entry of the block. Texture must
// name a texture global that is already declared, optionally wrapped in () or <>. Filter and
// address keys accept only their listed words, in any case. The ";" after the closing brace is
// left for ParseGlobal.
bool Compiler::ParseSamplerState(const Token& samplerName) {
  Token keyword = Take();
  if (!keyword.Is("sampler_state")) {
    // An error token from the lexer is reported as such rather than with the sampler_state
    // message.
    if (keyword.kind == kTokError) return Unexpected(keyword);
    return Error(keyword.loc, "X3000",
                 "sampler '%s' must be initialised with sampler_state { ... }",
                 Name(samplerName).c_str());
  }
  if (!Expect("{")) return false;
  while (!Peek().Is("}")) {
    Token state;
    if (!ExpectIdentifier(&state)) return false;
    std::string key = Name(state);
    if (!Expect("=")) return false;
    if (EqualsNoCase(key, "Texture")) {
      // The closing bracket depends on the opening one, and a bare name needs none. For example,
      // "Texture = <tex>;" expects ">".
      const char* close = nullptr;
      if (TakeIf("("))
        close = ")";
      else if (TakeIf("<"))
        close = ">";
      Token tex;
      if (!ExpectIdentifier(&tex)) return false;
      int g = FindGlobal(Name(tex));
      if (g < 0) return Error(tex.loc, "X3004", "undeclared identifier '%s'", Name(tex).c_str());
      if (globals_[g].type.base != kTypeTexture)
        return Error(tex.loc, "X3017", "'%s' is not a texture", Name(tex).c_str());
      // The closing bracket is checked only after the name has been resolved, so an unknown
      // texture is reported first.
      if (close && !Expect(close)) return false;
    } else {
      static const char* const kFilters[] = {"NONE", "POINT", "LINEAR", "ANISOTROPIC"};
      static const char* const kAddresses[] = {"WRAP", "MIRROR", "CLAMP", "BORDER", "MIRRORONCE"};
      const char* const* values = nullptr;
      size_t count = 0;
      // The key selects which list of words is valid. Any other key, for example MaxAnisotropy, is
      // rejected.
      if (EqualsNoCase(key, "MipFilter") || EqualsNoCase(key, "MinFilter") ||
          EqualsNoCase(key, "MagFilter")) {
        values = kFilters;
        count = 4;
      } else if (EqualsNoCase(key, "AddressU") || EqualsNoCase(key, "AddressV") ||
                 EqualsNoCase(key, "AddressW")) {
        values = kAddresses;
        count = 5;
      } else {
        return Error(state.loc, "X3000", "unknown or unsupported sampler state '%s'", key.c_str());
      }
      Token value = Take();
      bool known = false;
      // A value that is not an identifier, such as a number, never matches. Otherwise the loop ORs
      // a comparison against each listed word.
      if (value.kind == kTokIdentifier)
        for (size_t i = 0; i < count; ++i) known = known || EqualsNoCase(Name(value), values[i]);
      if (!known) {
        if (value.kind == kTokError) return Unexpected(value);
        // DescribeToken writes the token's description into this fixed 80-byte buffer, which is
        // then used in the message.
        char text[80];
        DescribeToken(value, text, sizeof text);
        return Error(value.loc, "X3000", "invalid value %s for sampler state '%s'", text,
                     key.c_str());
      }
    }
    if (!Expect(";")) return false;
  }
  Take();  // }
  return true;
}

// A global's default: literals only, as a scalar, a constructor or a brace list.
bool Compiler::ParseConstantInitializer(const Type& type, Global* global) {
  // The location of the initializer's first token; both "too few" and conversion errors are
  // reported there.
  Location loc = Peek().loc;
  // Starts at zero, and all four floats are copied into defaultValue. Components beyond type.dim
  // therefore hold 0 in the brace form.
  float values[4] = {};
  uint32_t count = 0;
  // In a brace list, the components of every literal item are appended one after another. For
  // example, {float2(1,2), 3} fills a float3 with 1, 2, 3.
  if (TakeIf("{")) {
    for (;;) {
      Value v;
      Location itemLoc = Peek().loc;
      if (!ParseExpression(&v, 0)) return false;
      if (v.kind != Value::kLiteral)
        return Error(itemLoc, "X3000", "initializer of '%s' must be a literal constant",
                     global->name.c_str());
      for (uint32_t c = 0; c < v.type.dim; ++c) {
        // "count >= 4" keeps the index inside values. "count >= type.dim" rejects an extra
        // component even when it sits inside a vector item.
        if (count >= 4 || count >= type.dim)
          return Error(itemLoc, "X3000", "too many initializers for '%s'", global->name.c_str());
        values[count++] = v.lit[c];
      }
      if (TakeIf("}")) break;
      if (!Expect(",")) return false;
    }
    // The brace form must fill every component. For example, float3 x = {1, 2} stops at count 2
    // and fails.
    if (count != type.dim)
      return Error(loc, "X3000", "too few initializers for '%s'", global->name.c_str());
  } else {
    // The bare form accepts a scalar or a constructor. Convert fits it to type.dim, so a scalar is
    // broadcast: "float4 c = 0.5;" stores 0.5 in all four components.
    Value v;
    if (!ParseExpression(&v, 0)) return false;
    if (v.kind != Value::kLiteral)
      return Error(loc, "X3000", "initializer of '%s' must be a literal constant",
                   global->name.c_str());
    if (!Convert(&v, type.dim, loc)) return false;
    for (uint32_t c = 0; c < type.dim; ++c) values[c] = v.lit[c];
  }
  global->hasDefault = true;
  memcpy(global->defaultValue, values, sizeof values);
  return true;
}

// Registers the name and then resets every piece of per-function parser state, so each function is
// compiled from an empty code_ and set of temps. For the entry point, its outputs are checked
// before the body is parsed, and FinishEntry runs after the closing brace.
bool Compiler::ParseFunction(const Type& returnType, const Token& name) {
  if (!CheckNewGlobalName(name)) return false;
  if (functions_.size() >= kMaxFunctions)
    return Error(name.loc, "X3000", "too many functions (more than %zu)", kMaxFunctions);
  // Recorded before the body, so CheckNewGlobalName rejects any later declaration that reuses the
  // name.
  functions_.push_back(Name(name));
  Take();  // (

  // Every per-function field is reset here before the parameters are parsed, because
  // DeclareParameter already emits code and allocates temps.
  inFunction_ = true;
  functionName_ = Name(name);
  isEntry_ = functionName_ == entry_;
  if (isEntry_) entryFound_ = true;
  returnType_ = returnType;
  returnSemantic_ = Semantic();
  returned_ = false;
  warnedUnreachable_ = false;
  locals_.clear();
  blockDepth_ = 0;
  tempTop_ = 0;
  code_.clear();
  literals_.clear();

  if (returnType.base == kTypeSampler || returnType.base == kTypeTexture)
    return Error(name.loc, "X3000", "functions returning '%s' are not supported by this compiler",
                 TypeName(returnType).c_str());

  // "(void)" counts as an empty list. Only "void" is consumed here, and the ")" is taken by the
  // else branch below.
  if (Peek().Is("void") && Peek(1).Is(")")) Take();
  size_t paramCount = 0;
  if (!Peek().Is(")")) {
    for (;;) {
      Token t = Take();
      // "in" is the default direction, so it is consumed and dropped.
      if (t.Is("in")) t = Take();
      if (t.Is("uniform") || t.Is("out") || t.Is("inout"))
        return Error(t.loc, "X3000", "'%.*s' parameters are not supported by this compiler",
                     (int)t.length, t.text);
      if (t.kind != kTokIdentifier) return Unexpected(t);
      Type type;
      if (!ParseTypeName(t, &type)) return false;
      Token paramName;
      if (!ExpectIdentifier(&paramName)) return false;
      Semantic semantic;
      if (Peek().Is(":") && !ParseSemantic(&semantic)) return false;
      if (Peek().Is("="))
        return Error(Peek().loc, "X3000",
                     "default parameter values are not supported by this compiler");
      // Counted before DeclareParameter: exactly kMaxParams parameters are allowed, and the next
      // one is an error.
      if (++paramCount > kMaxParams)
        return Error(paramName.loc, "X3000", "too many parameters (more than %zu)", kMaxParams);
      if (!DeclareParameter(type, paramName, semantic)) return false;
      if (TakeIf(")")) break;
      if (!Expect(",")) return false;
    }
  } else {
    Take();
  }

  // An optional return semantic after ")", as in "float4 main(...) : COLOR".
  if (Peek().Is(":") && !ParseSemantic(&returnSemantic_)) return false;

  // The entry point must produce exactly one COLOR0 (or SV_TARGET0) float4. It comes either from a
  // struct member or from a float return value. A void return leaves hasColor false and fails
  // below.
  if (isEntry_) {
    bool hasColor = false;
    if (returnType.base == kTypeStruct) {
      if (returnSemantic_.present)
        return Error(returnSemantic_.loc, "X3000", "a struct return value takes no semantic");
      const StructDef& def = structs_[returnType.structIndex];
      for (const Member& m : def.members) {
        bool isColor = false;
        std::string what = def.name + "." + m.name;
        if (!CheckEntryOutput(m.semantic, m.type, what.c_str(), name.loc, &isColor)) return false;
        // For example, two members marked COLOR0 and SV_TARGET0 both set isColor, so the second
        // one is rejected.
        if (isColor && hasColor)
          return Error(m.semantic.loc, "X4504", "overlapping output semantics");
        hasColor = hasColor || isColor;
      }
    } else if (returnType.base == kTypeFloat) {
      if (!CheckEntryOutput(returnSemantic_, returnType, "return value", name.loc, &hasColor))
        return false;
    }
    if (!hasColor)
      return Error(name.loc, "X3000", "'%s': a pixel shader must return a COLOR0 output",
                   functionName_.c_str());
  }

  if (Peek().Is(";"))
    return Error(Peek().loc, "X3000",
                 "function declarations without a body are not supported by this compiler");
  if (!Expect("{")) return false;
  // Depth 1 is the outermost block of the body, the same depth DeclareParameter gives parameters.
  if (!ParseBlockBody(1)) return false;
  // The closing brace; its location is used for the missing-return error.
  Token close = Take();  // }
  // returned_ was cleared before the parameters were parsed. If it is still false for a non-void
  // function, the function has no return.
  if (returnType.base != kTypeVoid && !returned_)
    return Error(close.loc, "X3080", "'%s': function must return a value", functionName_.c_str());
  inFunction_ = false;
  if (isEntry_) return FinishEntry(name.loc);
  return true;
}

// Accepts only a COLOR0 or SV_TARGET0 output declared as float4. For example, COLOR1 and DEPTH
// fail with X4502, and a float3 COLOR0 fails with X3000. isColor is set only on success.
bool Compiler::CheckEntryOutput(const Semantic& semantic, const Type& type, const char* what,
                                Location loc, bool* isColor) {
  *isColor = false;
  if (!semantic.present)
    return Error(loc, "X3503", "'%s': %s missing semantics", functionName_.c_str(), what);
  if ((semantic.kind == kSemColor || semantic.kind == kSemTarget) && semantic.index == 0) {
    if (type.base != kTypeFloat || type.dim != 4)
      return Error(semantic.loc, "X3000", "output %s must be a float4, not '%s'",
                   semantic.text.c_str(), TypeName(type).c_str());
    *isColor = true;
    return true;
  }
  return Error(semantic.loc, "X4502", "output semantic '%s' is not supported by this compiler",
               semantic.text.c_str());
}

// Maps an entry input to an input register. TEXCOORDn uses kFileTexcoord n and COLORn uses
// kFileColor n, and each index must be below its limit. POSITION is accepted but marked
// unreadable.
bool Compiler::BindEntryInput(const Semantic& semantic, const Type& type, const char* what,
                              Location loc, Slot* slot, bool* readable) {
  *readable = true;
  if (!semantic.present)
    return Error(loc, "X3502", "'%s': input parameter '%s' missing semantics",
                 functionName_.c_str(), what);
  if (!IsNumeric(type))
    return Error(loc, "X3000", "input '%s' of type '%s' is not supported", what,
                 TypeName(type).c_str());
  switch (semantic.kind) {
    // The slot is left without a register. ReadSlot then flags any read of it as position, and
    // ParsePrimary or Subscript turns that into an error.
    case kSemPosition: *readable = false; return true;
    case kSemTexcoord:
      if (semantic.index >= kMaxShaderTexcoords)
        return Error(semantic.loc, "X4502",
                     "invalid input semantic '%s': legal indices are 0 to %u",
                     semantic.text.c_str(), kMaxShaderTexcoords - 1);
      slot->file = kFileTexcoord;
      slot->index = static_cast<uint16_t>(semantic.index);
      return true;
    case kSemColor:
      if (semantic.index >= kMaxShaderColors)
        return Error(semantic.loc, "X4502",
                     "invalid input semantic '%s': legal indices are 0 to %u",
                     semantic.text.c_str(), kMaxShaderColors - 1);
      slot->file = kFileColor;
      slot->index = static_cast<uint16_t>(semantic.index);
      return true;
    default:
      return Error(semantic.loc, "X4502", "input semantic '%s' is not supported by this compiler",
                   semantic.text.c_str());
  }
}

// A parameter becomes a local that starts as a copy of its input registers;
// copy propagation removes the copies again when nothing writes to them.
bool Compiler::DeclareParameter(const Type& type, const Token& name, const Semantic& semantic) {
  // At this point locals_ holds only this function's earlier parameters, because ParseFunction
  // cleared it.
  std::string n = Name(name);
  for (const Local& l : locals_)
    if (l.name == n) return Error(name.loc, "X3003", "redefinition of '%s'", n.c_str());
  // Only float and struct parameters are allowed. Struct members are already numeric because
  // ParseStruct checks them.
  if (type.base != kTypeFloat && type.base != kTypeStruct)
    return Error(name.loc, "X3000", "parameters of type '%s' are not supported by this compiler",
                 TypeName(type).c_str());
  Local local;
  local.name = n;
  local.type = type;
  local.param = true;
  local.depth = 1;  // the body's outermost block: a local there may not reuse the name
  local.loc = name.loc;

  // Each struct member, or the single non-struct parameter, becomes one slot with its own
  // semantic. what is the name used in messages, for example "In.uv".
  struct Part {
    Type type;
    Semantic semantic;
    std::string what;
  };
  std::vector<Part> parts;
  if (type.base == kTypeStruct) {
    const StructDef& def = structs_[type.structIndex];
    for (const Member& m : def.members) parts.push_back({m.type, m.semantic, n + "." + m.name});
  } else {
    parts.push_back({type, semantic, n});
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    Slot& slot = local.slots[i];
    slot.dim = parts[i].type.dim;
    Slot input;
    bool readable = true;
    if (isEntry_) {
      // For a struct parameter of the entry point, the semantics come from its members, so a
      // semantic on the parameter itself is rejected.
      if (type.base == kTypeStruct && semantic.present)
        return Error(semantic.loc, "X3000", "a struct parameter takes no semantic");
      if (!BindEntryInput(parts[i].semantic, parts[i].type, parts[i].what.c_str(), name.loc, &input,
                          &readable))
        return false;
    } else {
      // A parameter of a function that is not the entry point reads a kIrParam operand numbered
      // per parameter and member. For example, with two earlier parameters, member 1 is
      // 2*kMaxMembers+1. This stays unique because i < kMaxMembers.
      input.file = kIrParam;
      input.index = static_cast<uint16_t>(locals_.size() * kMaxMembers + i);
    }
    if (!readable) continue;  // slot.file stays none: reading it is an error
    if (!AllocTemp(name.loc, &slot.index)) return false;
    slot.file = kFileTemp;
    // One bit per component, as many as the slot has. For example, a float3 gives (1<<3)-1 =
    // 0b0111, and the mov's write mask uses the same bits.
    slot.init = static_cast<uint8_t>((1u << slot.dim) - 1);
    IrOperand dst, src;
    dst.file = kFileTemp;
    dst.index = slot.index;
    dst.mask = slot.init;
    src.file = input.file;
    src.index = input.index;
    if (!Emit(kOpMov, dst, src)) return false;
  }
  local.slotCount = static_cast<uint32_t>(parts.size());
  // Checked only after the copies have been emitted; a failure here still aborts the whole
  // compile.
  if (locals_.size() >= kMaxLocals)
    return Error(name.loc, "X3000", "too many local variables (more than %zu)", kMaxLocals);
  locals_.push_back(local);
  return true;
}

}  // namespace detail
}  // namespace hlsl
}  // namespace standin
