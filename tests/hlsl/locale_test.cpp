// Numbers in HLSL source read the same whatever the C locale: under a
// locale whose decimal separator is a comma, "0.5" is still a half.
#include <gtest/gtest.h>

#include <d3dx9.h>
#include <locale.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "d3dx9/hlsl/lexer.h"
#include "support/com_ref.h"

namespace {

// Switches the whole C locale to one with a decimal comma for its life, if
// the machine has one; the setup script generates de_DE.UTF-8.
class CommaLocale {
 public:
  // Copies the current locale's name before changing anything, because setlocale with nullptr only
  // queries it.
  CommaLocale() {
    const char* previous = setlocale(LC_ALL, nullptr);
    // Copied into a std::string because the pointer setlocale returns may be overwritten by its
    // next call.
    previous_ = previous ? previous : "C";
    for (const char* name :
         {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8", "de_DE"}) {
      // A candidate counts only if it both exists and really uses a comma, so an installed locale
      // with a dot is passed over.
      if (setlocale(LC_ALL, name) && std::strcmp(localeconv()->decimal_point, ",") == 0) {
        name_ = name;
        return;
      }
    }
    // No candidate worked: the original locale is restored and name_ stays empty, so active() is
    // false.
    setlocale(LC_ALL, previous_.c_str());
  }
  // Restores on destruction, including after GTEST_SKIP, so later tests in the process run under
  // the original locale.
  ~CommaLocale() { setlocale(LC_ALL, previous_.c_str()); }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  bool active() const { return !name_.empty(); }

 private:
  std::string previous_;
  std::string name_;
};

// Must follow the CommaLocale's construction in the same test, so a machine without such a locale
// skips instead of testing the C locale twice.
#define SKIP_WITHOUT_COMMA_LOCALE(locale)                                                       \
  if (!(locale).active())                                                                       \
  GTEST_SKIP() << "no locale with a decimal comma is installed (scripts/setup-debian.sh makes " \
                  "de_DE.UTF-8)"

struct NumberCase {
  const char* text;
  bool ok;
  float value;
};

// 3.4e38 is just under the largest float and 1e39 is above it, so it is refused. 1e-50 and 1e-400
// underflow and read as 0 without an error. 0e999 is zero despite its exponent. 123456789012
// rounds to the nearest float.
const NumberCase kNumbers[] = {
    {"0.5", true, 0.5f},     {".25", true, 0.25f},
    {"5.", true, 5.0f},      {"1.5e2", true, 150.0f},
    {"2.5E-1", true, 0.25f}, {"1e+1", true, 10.0f},
    {"0.75f", true, 0.75f},  {"1.5h", true, 1.5f},
    {"0.1", true, 0.1f},     {"3.4e38", true, 3.4e38f},
    {"1e-50", true, 0.0f},   {"1e-400", true, 0.0f},
    {"0e999", true, 0.0f},   {"1e39", false, 0.0f},
    {"1e400", false, 0.0f},  {"123456789012", true, 123456789012.0f},
};

// Reads each number with the lexer and checks what it is.
void CheckNumbers() {
  for (const NumberCase& c : kNumbers) {
    SCOPED_TRACE(c.text);
    standin::hlsl::Lexer lexer(c.text, std::strlen(c.text));
    const standin::hlsl::Token token = lexer.Next();
    if (c.ok) {
      // The token's length must equal the whole text and the next token must be the end. A read
      // that stopped at the '.' would fail here even if the value happened to match.
      ASSERT_EQ(token.kind, standin::hlsl::kTokNumber) << (token.error ? token.error : "");
      EXPECT_EQ(token.number, c.value);
      EXPECT_EQ(token.length, std::strlen(c.text));
      EXPECT_EQ(lexer.Next().kind, standin::hlsl::kTokEnd);
    } else {
      ASSERT_EQ(token.kind, standin::hlsl::kTokError);
      EXPECT_STREQ(token.error, "numeric literal out of range");
    }
  }
}

TEST(Locale, NumbersReadTheSameInTheCLocale) { CheckNumbers(); }

TEST(Locale, NumbersReadTheSameUnderADecimalComma) {
  CommaLocale locale;
  SKIP_WITHOUT_COMMA_LOCALE(locale);
  CheckNumbers();
}

// Reads SHOW_SHADER_FILE as bytes and compiles entry for ps_3_0. On failure it records the
// compiler's messages and returns an empty vector, which callers assert against.
std::vector<DWORD> CompileShowSource(const char* entry) {
  std::ifstream file(SHOW_SHADER_FILE, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  const std::string source = text.str();
  testcom::Ref<ID3DXBuffer> code, errors;
  testcom::Ref<ID3DXConstantTable> table;
  const HRESULT hr =
      D3DXCompileShader(source.data(), static_cast<UINT>(source.size()), nullptr, nullptr, entry,
                        "ps_3_0", 0, code.Out(), errors.Out(), table.Out());
  EXPECT_EQ(hr, D3D_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
  if (!code) return {};
  const DWORD* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
  // GetBufferSize is in bytes, so dividing by sizeof(DWORD) gives the number of tokens.
  return std::vector<DWORD>(tokens, tokens + code->GetBufferSize() / sizeof(DWORD));
}

// The show's shaders and one with every form of literal compile to the same
// program under either locale.
TEST(Locale, ShadersCompileTheSameUnderADecimalComma) {
  const char* const kLiterals =
      "float4 main() : COLOR0 { return float4(0.5, .25, 1.5e-1, 2.f) * 0.75h; }";
  // A lambda so the same source can be compiled once in the current locale and again under the
  // comma locale.
  const auto compileLiterals = [kLiterals] {
    testcom::Ref<ID3DXBuffer> code;
    EXPECT_EQ(D3DXCompileShader(kLiterals, static_cast<UINT>(std::strlen(kLiterals)), nullptr,
                                nullptr, "main", "ps_3_0", 0, code.Out(), nullptr, nullptr),
              D3D_OK);
    if (!code) return std::vector<DWORD>();
    const DWORD* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
    return std::vector<DWORD>(tokens, tokens + code->GetBufferSize() / sizeof(DWORD));
  };
  const std::vector<DWORD> color = CompileShowSource("ColorPS");
  const std::vector<DWORD> texture = CompileShowSource("TexturePS");
  const std::vector<DWORD> literals = compileLiterals();
  ASSERT_FALSE(color.empty());
  ASSERT_FALSE(texture.empty());
  ASSERT_FALSE(literals.empty());
  // The folded constant (0.375, 0.1875, 0.1125, 1.5) is in the program.
  const float half = 0.375f;
  DWORD halfBits;
  std::memcpy(&halfBits, &half, sizeof halfBits);
  // Compares raw bit patterns, so the token must be exactly the float 0.375, not a nearby value.
  EXPECT_NE(std::find(literals.begin(), literals.end(), halfBits), literals.end());

  // The baselines above were compiled before the switch. The comparison is over whole token
  // vectors, so any difference in any literal fails it.
  CommaLocale locale;
  SKIP_WITHOUT_COMMA_LOCALE(locale);
  EXPECT_EQ(CompileShowSource("ColorPS"), color);
  EXPECT_EQ(CompileShowSource("TexturePS"), texture);
  EXPECT_EQ(compileLiterals(), literals);
}

}  // namespace
