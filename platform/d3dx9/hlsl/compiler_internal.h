// What the compiler's stages share: the limits, the types and values the
// parser checks, and the Compiler class whose member functions are spread
// over one file per stage:
//   compiler.cpp      the entry point, tokens, messages and name lookup
//   declarations.cpp  the top-level loop: structs, globals, sampler states,
//                     functions and the entry point's inputs and outputs
//   statements.cpp    declarations of locals, assignments, return
//   expressions.cpp   operators, calls, constructors, tex2D, constant folding
//   codegen.cpp       conversions, operands, temporaries, emitting and
//                     finishing the entry point (optimise, number, serialise)
// Before and after them: lexer.h turns the text into tokens, ir.h optimises
// the intermediate form and writes it out in the token format.
// Internal to the compiler: nothing outside d3dx9/hlsl includes it.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "d3d9/shader_program.h"
#include "d3dx9/hlsl/compiler.h"
#include "d3dx9/hlsl/ir.h"
#include "d3dx9/hlsl/lexer.h"

namespace standin {
namespace hlsl {
namespace detail {

constexpr int kMaxExpressionDepth = 64;
constexpr int kMaxBlockDepth = 32;
constexpr size_t kMaxGlobals = 256;
constexpr size_t kMaxStructs = 64;
constexpr size_t kMaxMembers = 16;
constexpr size_t kMaxFunctions = 64;
constexpr size_t kMaxParams = 16;
constexpr size_t kMaxLocals = 128;
constexpr size_t kMaxArguments = 4;
// Distinct literal vectors of one program (each takes a constant register).
constexpr uint32_t kMaxLiterals = 32;

struct Profile {
  const char* name;
  DWORD version;  // the version token
  uint32_t temps;
  uint32_t constants;     // float constants and literals together, as on the hardware
  uint32_t instructions;  // slots of all kinds (ps_2_0: arithmetic ones)
  uint32_t textureSlots;  // ps_2_0's separate texture slots, 0 when counted with the rest
};

enum BaseType : uint8_t { kTypeVoid, kTypeFloat, kTypeStruct, kTypeSampler, kTypeTexture };

struct Type {
  BaseType base = kTypeVoid;
  uint8_t dim = 0;  // kTypeFloat: 1 to 4
  int structIndex = -1;
};

inline bool IsNumeric(const Type& t) { return t.base == kTypeFloat; }
inline bool SameType(const Type& a, const Type& b) {
  return a.base == b.base && a.dim == b.dim && a.structIndex == b.structIndex;
}

enum SemanticKind : uint8_t {
  kSemPosition,
  kSemTexcoord,
  kSemColor,
  kSemTarget,
  kSemDepth,
  kSemFace,
  kSemOther,
};

struct Semantic {
  bool present = false;
  SemanticKind kind = kSemOther;
  uint32_t index = 0;
  std::string text;
  Location loc;
};

struct Member {
  std::string name;
  Type type;
  Semantic semantic;
};

struct StructDef {
  std::string name;
  std::vector<Member> members;
};

struct Global {
  std::string name;
  Type type;
  Location loc;
  bool hasDefault = false;
  float defaultValue[4] = {};
};

// Storage of one float vector of a local or parameter.
struct Slot {
  uint8_t file = kFileNone;  // kFileTemp, or none for an unreadable POSITION input
  uint16_t index = 0;
  uint8_t dim = 0;
  uint8_t init = 0;  // components written so far
};

struct Local {
  std::string name;
  Type type;
  bool param = false;
  int depth = 0;
  Location loc;
  Slot slots[kMaxMembers];
  uint32_t slotCount = 0;
};

struct Value {
  enum Kind : uint8_t { kNone, kReg, kLiteral, kStruct, kSampler, kTexture } kind = kNone;
  Type type;
  IrOperand op;       // kReg
  float lit[4] = {};  // kLiteral
  int local = -1;     // kReg read from a local's slot, kStruct: the local
  int slot = -1;
  bool position = false;  // kReg: an input with the POSITION semantic
  int global = -1;        // kSampler, kTexture
  Location loc;
};

struct Lvalue {
  int local = -1;
  int slot = -1;  // -1: the whole struct
  uint8_t dim = 0;
  uint8_t comps[4] = {0, 1, 2, 3};
  Location loc;
};

// Words of HLSL outside the subset, so that they get a clear message.
bool IsUnsupportedKeyword(const std::string& name);
// HLSL's intrinsic functions, none of which the subset has but tex2D.
bool IsIntrinsic(const std::string& name);
bool EqualsNoCase(const std::string& a, const char* b);
// Built-in numeric and object types we handle; dim 0xFF when not one.
Type BuiltinType(const std::string& name);
bool IsKnownType(const std::string& name);
// HLSL types outside the subset, so that they get a clear message.
bool IsUnsupportedTypeName(const std::string& name);
std::string Name(const Token& t);

class Compiler {
 public:
  Compiler(const char* source, size_t length, const char* entry, const Profile& profile,
           CompileResult* result)
      : lexer_(source, length), entry_(entry), profile_(profile), result_(result) {}

  bool Run();

 private:
  // --- tokens ---
  const Token& Peek(int k = 0);
  Token Take();
  bool TakeIf(const char* spelling);
  bool Expect(const char* spelling);
  bool ExpectIdentifier(Token* out);
  bool Unexpected(const Token& token);

  // --- messages ---
  bool Error(Location loc, const char* code, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  void Warning(Location loc, const char* code, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  void Message(Location loc, const char* kind, const char* code, const char* format, va_list args);

  // --- declarations ---
  bool ParseTopLevel();
  bool ParseStruct();
  bool ParseTypeName(const Token& name, Type* type);
  bool IsTypeToken(const Token& token);
  bool CheckNewGlobalName(const Token& name);
  bool ParseGlobal(const Type& type, const Token& name);
  bool ParseSamplerState(const Token& samplerName);
  bool ParseConstantInitializer(const Type& type, Global* global);
  bool ParseSemantic(Semantic* semantic);
  bool ParseFunction(const Type& returnType, const Token& name);
  bool DeclareParameter(const Type& type, const Token& name, const Semantic& semantic);
  bool BindEntryInput(const Semantic& semantic, const Type& type, const char* what, Location loc,
                      Slot* slot, bool* readable);
  bool CheckEntryOutput(const Semantic& semantic, const Type& type, const char* what, Location loc,
                        bool* isColor);

  // --- statements ---
  bool ParseBlockBody(int depth);
  bool ParseStatement(int depth);
  bool ParseDeclaration();
  bool ParseReturn(const Token& keyword);
  bool ParseAssignment();
  bool ParseLvalue(Lvalue* out);
  bool Store(const Lvalue& lv, Value value, Location loc);

  // --- expressions ---
  bool ParseExpression(Value* out, int depth);
  bool ParseAdditive(Value* out, int depth);
  bool ParseMultiplicative(Value* out, int depth);
  bool ParseUnary(Value* out, int depth);
  bool ParsePostfix(Value* out, int depth);
  bool ParsePrimary(Value* out, int depth);
  bool ParseArguments(std::vector<Value>* args, int depth);
  bool Subscript(Value* v, const Token& name);
  bool Construct(const Type& type, const Token& name, std::vector<Value>& args, Value* out);
  bool Tex2D(const Token& name, std::vector<Value>& args, Value* out);
  bool Binary(const Token& op, Value a, Value b, Value* out);

  // --- code generation ---
  bool Convert(Value* v, uint8_t dim, Location loc);
  bool Use(const Value& v, uint8_t readMask, IrOperand* out);
  bool AllocTemp(Location loc, uint16_t* index);
  bool ResultTemp(const Value& a, const Value& b, Location loc, uint16_t* index);
  bool Emit(uint8_t op, const IrOperand& dst, const IrOperand& a, const IrOperand& b = {});
  bool LiteralOperand(const float values[4], Location loc, IrOperand* out);
  Value ReadSlot(int local, int slot, Location loc);
  bool FinishEntry(Location loc);

  std::string TypeName(const Type& t) const;
  int FindLocal(const std::string& name) const;
  int FindGlobal(const std::string& name) const;
  int FindStruct(const std::string& name) const;
  bool IsFunction(const std::string& name) const;

  Lexer lexer_;
  Token lookahead_[3];
  int lookaheadCount_ = 0;
  const char* entry_;
  const Profile& profile_;
  CompileResult* result_;

  std::vector<StructDef> structs_;
  std::vector<Global> globals_;
  std::vector<std::string> functions_;
  bool entryFound_ = false;

  // The function being compiled.
  bool inFunction_ = false;
  bool isEntry_ = false;
  std::string functionName_;
  Type returnType_;
  Semantic returnSemantic_;
  bool returned_ = false;
  bool warnedUnreachable_ = false;
  std::vector<Local> locals_;
  int blockDepth_ = 0;
  uint16_t tempTop_ = 0;
  std::vector<IrInstr> code_;
  std::vector<LiteralValue> literals_;
};

}  // namespace detail
}  // namespace hlsl
}  // namespace standin
