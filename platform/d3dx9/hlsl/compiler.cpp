// The compiler's driver: one pass over the source, a recursive-descent
// parser that checks names and types as it goes and emits an intermediate
// form of the token format's instructions for every function. The entry
// point's code is then optimised (copy propagation, coalescing of moves, dead
// code removal), its registers numbered, serialised and, as a last guard,
// decoded again. This file holds the entry point, the token stream, the
// messages and the name lookup; compiler_internal.h lists the other stages.
#include "d3dx9/hlsl/compiler_internal.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

namespace standin {
namespace hlsl {
namespace detail {

namespace {

// Words the parser reports as not handled instead of reading them as identifiers: control flow,
// storage and interpolation qualifiers, effect-file blocks, and the boolean literals.
const char* const kUnsupportedKeywords[] = {
    "if",
    "else",
    "for",
    "while",
    "do",
    "switch",
    "case",
    "default",
    "break",
    "continue",
    "discard",
    "static",
    "const",
    "inline",
    "out",
    "inout",
    "typedef",
    "technique",
    "technique10",
    "pass",
    "cbuffer",
    "tbuffer",
    "namespace",
    "shared",
    "volatile",
    "precise",
    "groupshared",
    "linear",
    "centroid",
    "nointerpolation",
    "noperspective",
    "sample",
    "row_major",
    "column_major",
    "snorm",
    "unorm",
    "export",
    "class",
    "interface",
    "true",
    "false",
};

// Names matched exactly and case-sensitively by IsIntrinsic.
const char* const kIntrinsics[] = {
    "abs",         "acos",    "all",         "any",       "asin",     "atan",       "atan2",
    "ceil",        "clamp",   "clip",        "cos",       "cosh",     "cross",      "ddx",
    "ddy",         "degrees", "determinant", "distance",  "dot",      "exp",        "exp2",
    "faceforward", "floor",   "fmod",        "frac",      "frexp",    "fwidth",     "isfinite",
    "isinf",       "isnan",   "ldexp",       "length",    "lerp",     "lit",        "log",
    "log10",       "log2",    "max",         "min",       "modf",     "mul",        "noise",
    "normalize",   "pow",     "radians",     "reflect",   "refract",  "round",      "rsqrt",
    "saturate",    "sign",    "sin",         "sincos",    "sinh",     "smoothstep", "sqrt",
    "step",        "tan",     "tanh",        "tex1D",     "tex2Dlod", "tex2Dbias",  "tex2Dgrad",
    "tex2Dproj",   "tex3D",   "texCUBE",     "transpose", "trunc",
};

// A linear, case-sensitive search of the whole list.
bool InList(const std::string& name, const char* const* list, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (name == list[i]) return true;
  return false;
}

}  // namespace

bool IsUnsupportedKeyword(const std::string& name) {
  return InList(name, kUnsupportedKeywords,
                sizeof kUnsupportedKeywords / sizeof kUnsupportedKeywords[0]);
}

bool IsIntrinsic(const std::string& name) {
  return InList(name, kIntrinsics, sizeof kIntrinsics / sizeof kIntrinsics[0]);
}

// Folds only ASCII a–z, so "color0" equals "COLOR0", while other bytes must match exactly. Strings
// of different length never match.
bool EqualsNoCase(const std::string& a, const char* b) {
  size_t n = strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// The half types map to float, both sampler spellings to one sampler type, and three texture
// spellings to one texture type. The match is case-sensitive, which is why "Texture" has its own
// entry.
Type BuiltinType(const std::string& name) {
  Type t;
  static const struct {
    const char* name;
    BaseType base;
    uint8_t dim;
  } kTypes[] = {
      {"float", kTypeFloat, 1},       {"float1", kTypeFloat, 1},    {"float2", kTypeFloat, 2},
      {"float3", kTypeFloat, 3},      {"float4", kTypeFloat, 4},    {"half", kTypeFloat, 1},
      {"half1", kTypeFloat, 1},       {"half2", kTypeFloat, 2},     {"half3", kTypeFloat, 3},
      {"half4", kTypeFloat, 4},       {"void", kTypeVoid, 0},       {"sampler", kTypeSampler, 0},
      {"sampler2D", kTypeSampler, 0}, {"texture", kTypeTexture, 0}, {"texture2D", kTypeTexture, 0},
      {"Texture", kTypeTexture, 0},
  };
  for (const auto& entry : kTypes) {
    if (name == entry.name) {
      t.base = entry.base;
      t.dim = entry.dim;
      return t;
    }
  }
  // IsKnownType tests for this marker; no real type has dim 0xFF.
  t.dim = 0xFF;  // not a built-in type we handle
  return t;
}

bool IsKnownType(const std::string& name) { return BuiltinType(name).dim != 0xFF; }

// Answers true for a listed base on its own, or followed by N or NxM with N and M from 1 to 4. The
// float and half prefixes make "float4" and "float3x4" answer true here as well. "int5" and
// "integer" fail their prefix check and fall through to the fixed list.
bool IsUnsupportedTypeName(const std::string& name) {
  static const char* const kPrefixes[] = {"bool",     "int",        "uint",       "dword",
                                          "double",   "min16float", "min10float", "min16int",
                                          "min12int", "min16uint",  "float",      "half"};
  for (const char* prefix : kPrefixes) {
    size_t n = strlen(prefix);
    if (name.compare(0, n, prefix) != 0) continue;
    std::string rest = name.substr(n);
    if (rest.empty()) return true;
    // Vector and matrix forms: N or NxM with N, M from 1 to 4.
    if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4') return true;
    if (rest.size() == 3 && rest[0] >= '1' && rest[0] <= '4' && rest[1] == 'x' && rest[2] >= '1' &&
        rest[2] <= '4')
      return true;
  }
  static const char* const kOthers[] = {"matrix",      "vector",       "string",    "sampler1D",
                                        "sampler3D",   "samplerCUBE",  "texture1D", "texture3D",
                                        "textureCUBE", "SamplerState", "Texture1D", "Texture2D",
                                        "Texture3D",   "TextureCube",  "Buffer",    "struct"};
  return InList(name, kOthers, sizeof kOthers / sizeof kOthers[0]);
}

// --- tokens -------------------------------------------------------------------

const Token& Compiler::Peek(int k) {
  while (lookaheadCount_ <= k) lookahead_[lookaheadCount_++] = lexer_.Next();
  // Tokens are pulled from the lexer only as far as k needs, so `lookahead_` holds the next
  // `lookaheadCount_` tokens in order.
  return lookahead_[k];
}

Token Compiler::Take() {
  Peek(0);
  Token t = lookahead_[0];
  // The end token repeats forever; everything else is consumed.
  if (t.kind != kTokEnd) {
    // Shifts the queue down by one; the end token never leaves slot 0, so any number of Take calls
    // at the end are harmless.
    for (int i = 1; i < lookaheadCount_; ++i) lookahead_[i - 1] = lookahead_[i];
    --lookaheadCount_;
  }
  return t;
}

bool Compiler::TakeIf(const char* spelling) {
  if (!Peek().Is(spelling)) return false;
  Take();
  return true;
}

bool Compiler::Unexpected(const Token& token) {
  // A lexer error token carries its own message, which is reported in place of a syntax error.
  // Like every path here, it returns false so callers can `return Unexpected(t)`.
  if (token.kind == kTokError) {
    if (token.detail[0]) return Error(token.loc, "X3000", "%s: %s", token.error, token.detail);
    return Error(token.loc, "X3000", "%s", token.error);
  }
  char text[80];
  DescribeToken(token, text, sizeof text);
  if (token.kind == kTokEnd)
    return Error(token.loc, "X3000", "syntax error: unexpected end of file");
  return Error(token.loc, "X3000", "syntax error: unexpected token %s", text);
}

bool Compiler::Expect(const char* spelling) {
  const Token& t = Peek();
  if (t.Is(spelling)) {
    Take();
    return true;
  }
  // Reports a lexer error as itself instead of as a missing token.
  if (t.kind == kTokError) return Unexpected(t);
  char text[80];
  DescribeToken(t, text, sizeof text);
  if (t.kind == kTokEnd)
    return Error(t.loc, "X3000", "syntax error: unexpected end of file, expected '%s'", spelling);
  return Error(t.loc, "X3000", "syntax error: unexpected token %s, expected '%s'", text, spelling);
}

bool Compiler::ExpectIdentifier(Token* out) {
  const Token& t = Peek();
  if (t.kind != kTokIdentifier) {
    if (t.kind == kTokError) return Unexpected(t);
    char text[80];
    DescribeToken(t, text, sizeof text);
    // The word "token " is left out for the end token.
    return Error(t.loc, "X3000", "syntax error: unexpected %s%s, expected identifier",
                 t.kind == kTokEnd ? "" : "token ", text);
  }
  *out = Take();
  return true;
}

// --- messages -----------------------------------------------------------------

void Compiler::Message(Location loc, const char* kind, const char* code, const char* format,
                       va_list args) {
  char text[512];
  // Text longer than the buffer is cut by vsnprintf. Each message becomes one line such as "(3,7):
  // error X3000: …" and is appended, so all errors and warnings of a run build up in
  // `result_->messages`.
  vsnprintf(text, sizeof text, format, args);
  char line[640];
  snprintf(line, sizeof line, "(%d,%d): %s %s: %s\n", loc.line, loc.column, kind, code, text);
  result_->messages += line;
}

// Always returns false, so `return Error(...)` reports and fails in one step.
bool Compiler::Error(Location loc, const char* code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Message(loc, "error", code, format, args);
  va_end(args);
  return false;
}

void Compiler::Warning(Location loc, const char* code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Message(loc, "warning", code, format, args);
  va_end(args);
}

std::string Name(const Token& t) { return std::string(t.text, t.length); }

std::string Compiler::TypeName(const Type& t) const {
  switch (t.base) {
    case kTypeVoid: return "void";
    case kTypeSampler: return "sampler";
    case kTypeTexture: return "texture";
    case kTypeStruct: return structs_[t.structIndex].name;
    // Every numeric type prints as float or floatN, so a half3 value shows as "float3" in
    // messages.
    default: return t.dim == 1 ? "float" : "float" + std::to_string(t.dim);
  }
}

int Compiler::FindLocal(const std::string& name) const {
  // Searched from the newest entry, so a later declaration shadows an earlier one with the same
  // name; -1 when the name is not found.
  for (int i = static_cast<int>(locals_.size()) - 1; i >= 0; --i)
    if (locals_[i].name == name) return i;
  return -1;
}

int Compiler::FindGlobal(const std::string& name) const {
  // Returns the first match, or -1 when there is none.
  for (size_t i = 0; i < globals_.size(); ++i)
    if (globals_[i].name == name) return static_cast<int>(i);
  return -1;
}

int Compiler::FindStruct(const std::string& name) const {
  for (size_t i = 0; i < structs_.size(); ++i)
    if (structs_[i].name == name) return static_cast<int>(i);
  return -1;
}

bool Compiler::IsFunction(const std::string& name) const {
  return std::find(functions_.begin(), functions_.end(), name) != functions_.end();
}

}  // namespace detail

namespace {

using detail::Compiler;
using detail::Profile;

// ps_2_a and ps_2_b share one version value and differ only in their other numbers, so any check
// keyed on the version treats them alike.
const Profile kProfiles[] = {
    {"ps_2_0", 0xFFFF0200, 12, 32, 64, 32},
    {"ps_2_a", 0xFFFF0201, 22, 32, 512, 0},
    {"ps_2_b", 0xFFFF0201, 32, 32, 512, 0},
    {"ps_3_0", 0xFFFF0300, 32, 224, 512, 0},
};

}  // namespace

// Clears `result`, then checks the target, the entry name and the source length, each with its own
// message, before any parsing. On failure no tokens are returned, and messages hold the reason.
bool CompilePixelShaderSource(const char* source, size_t length, const char* entry,
                              const char* profile, CompileResult* result) {
  result->tokens.clear();
  result->constants.clear();
  result->messages.clear();
  if (!profile) {
    result->messages = "(1,1): error X3505: no compilation target given\n";
    return false;
  }
  const Profile* target = nullptr;
  for (const Profile& p : kProfiles)
    if (strcmp(p.name, profile) == 0) target = &p;
  if (!target) {
    char line[200];
    // %.40s caps the echoed name, so the line fits its 200-byte buffer.
    snprintf(line, sizeof line,
             "(1,1): error X3505: unsupported compilation target '%.40s' (this compiler knows "
             "ps_2_0, ps_2_a, ps_2_b and ps_3_0)\n",
             profile);
    result->messages = line;
    return false;
  }
  if (!entry || !entry[0]) {
    result->messages = "(1,1): error X3501: no entrypoint given\n";
    return false;
  }
  if (strlen(entry) > kMaxIdentifierLength) {
    result->messages = "(1,1): error X3501: entrypoint name too long\n";
    return false;
  }
  if (length > kMaxSourceLength) {
    char line[120];
    snprintf(line, sizeof line, "(1,1): error X3000: source too large (%zu bytes, at most %zu)\n",
             length, kMaxSourceLength);
    result->messages = line;
    return false;
  }
  // The Compiler writes tokens, constants and messages straight into `result`.
  Compiler* compiler = new Compiler(source, length, entry, *target, result);
  const bool ok = compiler->Run();
  delete compiler;
  // Only the tokens are cleared; constants already recorded and all messages stay in `result`.
  if (!ok) result->tokens.clear();
  return ok;
}

}  // namespace hlsl
}  // namespace standin
