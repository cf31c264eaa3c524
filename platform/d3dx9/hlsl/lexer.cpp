/*
 * Splits HLSL source into tokens one at a time. Next skips whitespace and comments, then reads an
 * identifier, a decimal number converted to float, or a punctuator. Anything else becomes an error
 * token carrying a message and a short detail. All forward movement goes through Advance, and the
 * one backtrack restores position and location together, so every token's location matches the
 * text. DescribeToken renders a token for diagnostics.
 */
#include "d3dx9/hlsl/lexer.h"

#include <errno.h>
#include <float.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>
#include <system_error>

namespace standin {
namespace hlsl {
namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsAlpha(c) || IsDigit(c); }

// Longest number read, in characters before its suffix.
constexpr size_t kMaxNumberLength = 79;

// A decimal literal as the nearest double. emscripten's C++ library has no
// floating-point from_chars; its C library (musl) reads '.' whatever the
// locale, so strtod does there what from_chars does elsewhere.
std::from_chars_result ReadDouble(const char* first, const char* last, double* value) {
#if defined(__EMSCRIPTEN__)
  // strtod needs a terminated string, so the digits are copied into a buffer sized for the longest
  // number Next accepts; longer input is refused rather than cut.
  char digits[kMaxNumberLength + 1];
  const size_t length = static_cast<size_t>(last - first);
  if (length > kMaxNumberLength) return {first, std::errc::invalid_argument};
  memcpy(digits, first, length);
  digits[length] = '\0';
  char* end = nullptr;
  errno = 0;
  *value = strtod(digits, &end);
  const std::errc ec = end == digits     ? std::errc::invalid_argument
                       : errno == ERANGE ? std::errc::result_out_of_range
                                         : std::errc();
  // The end pointer is mapped back from the copy into the caller's text.
  return {first + (end - digits), ec};
#else
  return std::from_chars(first, last, *value, std::chars_format::general);
#endif
}

// The sign of a number's exponent: -1 when it has "e-", else 1.
int ExponentSign(const char* begin, const char* end) {
  // Stops one short of the end so that c[1] stays in range, and the first e found decides: "5e-90"
  // gives -1.
  for (const char* c = begin; c + 1 < end; ++c) {
    if (*c == 'e' || *c == 'E') return c[1] == '-' ? -1 : 1;
  }
  return 1;
}

// Two-character punctuators first so that they win over their first half.
const char* const kPunctuators[] = {
    "*=", "+=", "-=", "/=", "%=", "==", "!=", "<=", ">=", "&&", "||", "++", "--", "<<",
    ">>", "::", "{",  "}",  "(",  ")",  "[",  "]",  ";",  ",",  ".",  ":",  "=",  "<",
    ">",  "*",  "+",  "-",  "/",  "%",  "!",  "?",  "&",  "|",  "^",  "~",
};

}  // namespace

bool Token::Is(const char* s) const {
  // Numbers, end tokens and errors never match any spelling.
  if (kind != kTokIdentifier && kind != kTokPunct) return false;
  size_t n = strlen(s);
  // Comparing lengths first keeps a prefix from matching: "for" is not "format".
  return n == length && memcmp(text, s, n) == 0;
}

void Lexer::Advance() {
  // A CR directly followed by LF neither breaks the line nor moves the column, so CRLF counts as
  // one line break, while a lone CR counts as a break. Requires pos_ < end_.
  char c = *pos_++;
  if (c == '\n' || (c == '\r' && (pos_ == end_ || *pos_ != '\n'))) {
    ++loc_.line;
    loc_.column = 1;
  } else if (c != '\r') {
    ++loc_.column;
  }
}

bool Lexer::SkipSpaceAndComments(Token* error) {
  while (pos_ < end_) {
    char c = *pos_;
    // A line comment stops at CR or LF and leaves it to this whitespace branch, which counts the
    // line.
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') {
      Advance();
    } else if (c == '/' && end_ - pos_ >= 2 && pos_[1] == '/') {
      while (pos_ < end_ && *pos_ != '\n' && *pos_ != '\r') Advance();
    } else if (c == '/' && end_ - pos_ >= 2 && pos_[1] == '*') {
      Location start = loc_;
      Advance();
      Advance();
      for (;;) {
        if (pos_ >= end_) {
          error->kind = kTokError;
          error->loc = start;
          error->error = "unterminated comment";
          return false;
        }
        if (*pos_ == '*' && end_ - pos_ >= 2 && pos_[1] == '/') {
          Advance();
          Advance();
          break;
        }
        Advance();
      }
    } else {
      break;
    }
  }
  return true;
}

Token Lexer::Next() {
  Token t;
  if (!SkipSpaceAndComments(&t)) return t;
  // Location and text are taken after the skip, so they mark the token's first character.
  t.loc = loc_;
  t.text = pos_;
  if (pos_ >= end_) {
    t.kind = kTokEnd;
    return t;
  }
  const char c = *pos_;

  if (IsAlpha(c)) {
    while (pos_ < end_ && IsAlnum(*pos_)) Advance();
    t.length = static_cast<uint32_t>(pos_ - t.text);
    // An over-long identifier is still consumed whole, so the next token starts after it; the
    // detail shows its first 20 characters.
    if (t.length > kMaxIdentifierLength) {
      t.kind = kTokError;
      t.error = "identifier too long";
      snprintf(t.detail, sizeof t.detail, "%.20s...", t.text);
      return t;
    }
    t.kind = kTokIdentifier;
    return t;
  }

  if (IsDigit(c) || (c == '.' && end_ - pos_ >= 2 && IsDigit(pos_[1]))) {
    while (pos_ < end_ && IsDigit(*pos_)) Advance();
    if (pos_ < end_ && *pos_ == '.') {
      Advance();
      while (pos_ < end_ && IsDigit(*pos_)) Advance();
    }
    // An exponent counts only when digits follow its optional sign; otherwise position and
    // location go back to the e. The glued check below then rejects it, so "1e+" yields an error
    // for "1e".
    if (pos_ < end_ && (*pos_ == 'e' || *pos_ == 'E')) {
      const char* save = pos_;
      Location saveLoc = loc_;
      Advance();
      if (pos_ < end_ && (*pos_ == '+' || *pos_ == '-')) Advance();
      if (pos_ < end_ && IsDigit(*pos_)) {
        while (pos_ < end_ && IsDigit(*pos_)) Advance();
      } else {
        pos_ = save;
        loc_ = saveLoc;
      }
    }
    const char* digitsEnd = pos_;
    // One f or h suffix is allowed and kept out of the digits given to the converter.
    if (pos_ < end_ && (*pos_ == 'f' || *pos_ == 'F' || *pos_ == 'h' || *pos_ == 'H')) Advance();
    // A letter or digit glued to the number (0x10, 1.0q, 2u) is not ours.
    if (pos_ < end_ && (IsAlnum(*pos_) || *pos_ == '.')) {
      while (pos_ < end_ && (IsAlnum(*pos_) || *pos_ == '.')) Advance();
      t.kind = kTokError;
      t.length = static_cast<uint32_t>(pos_ - t.text);
      t.error = "invalid numeric literal";
      snprintf(t.detail, sizeof t.detail, "%.*s", t.length > 40 ? 40 : (int)t.length, t.text);
      return t;
    }
    t.length = static_cast<uint32_t>(pos_ - t.text);
    const size_t digits = static_cast<size_t>(digitsEnd - t.text);
    // The limit counts digits before the suffix, matching ReadDouble's buffer.
    if (digits > kMaxNumberLength) {
      t.kind = kTokError;
      t.error = "numeric literal too long";
      snprintf(t.detail, sizeof t.detail, "%.20s...", t.text);
      return t;
    }
    // from_chars reads the same whatever the C locale (strtod would stop at
    // the '.' under a locale whose decimal separator is a comma), and rounds
    // correctly to double, as strtod does.
    double value = 0.0;
    const std::from_chars_result read = ReadDouble(t.text, digitsEnd, &value);
    if (read.ec == std::errc::result_out_of_range) {
      // Beyond double's range: the digits alone are within 1e-79..1e80, so
      // the exponent's sign says which way. Too small reads as zero.
      value = ExponentSign(t.text, digitsEnd) < 0 ? 0.0 : HUGE_VAL;
    } else if (read.ec != std::errc() || read.ptr != digitsEnd) {
      t.kind = kTokError;
      t.error = "invalid numeric literal";
      snprintf(t.detail, sizeof t.detail, "%.*s", digits > 40 ? 40 : (int)digits, t.text);
      return t;
    }
    // Written as a negated <= so that a NaN would also fail; HUGE_VAL from an out-of-range
    // exponent lands here too.
    if (!(value <= FLT_MAX)) {
      t.kind = kTokError;
      t.error = "numeric literal out of range";
      snprintf(t.detail, sizeof t.detail, "%.*s", digits > 40 ? 40 : (int)digits, t.text);
      return t;
    }
    t.kind = kTokNumber;
    t.number = static_cast<float>(value);
    return t;
  }

  for (const char* p : kPunctuators) {
    size_t n = strlen(p);
    // The length check keeps memcmp inside the text near its end.
    if (static_cast<size_t>(end_ - pos_) >= n && memcmp(pos_, p, n) == 0) {
      for (size_t i = 0; i < n; ++i) Advance();
      t.kind = kTokPunct;
      t.length = static_cast<uint32_t>(n);
      return t;
    }
  }

  t.kind = kTokError;
  // The bad character is consumed so that the next call moves on.
  Advance();
  t.length = 1;
  const unsigned char byte = static_cast<unsigned char>(c);
  if (c == '#') {
    t.error = "preprocessor directives are not supported";
  } else if (c == '"' || c == '\'') {
    t.error = "string and character literals are not supported";
  } else if (byte >= 0x80) {
    t.error = "non-ASCII byte in source";
    snprintf(t.detail, sizeof t.detail, "0x%02X", byte);
  } else if (byte < 0x20 || byte == 0x7F) {
    t.error = "control character in source";
    snprintf(t.detail, sizeof t.detail, "0x%02X", byte);
  } else {
    t.error = "illegal character in source";
    snprintf(t.detail, sizeof t.detail, "'%c'", c);
  }
  return t;
}

void DescribeToken(const Token& token, char* out, size_t size) {
  switch (token.kind) {
    case kTokEnd: snprintf(out, size, "end of file"); break;
    // Error tokens show their detail rather than their text; other tokens are quoted and cut to 60
    // characters.
    case kTokError: snprintf(out, size, "%s", token.detail); break;
    default:
      snprintf(out, size, "'%.*s'", token.length > 60 ? 60 : (int)token.length, token.text);
      break;
  }
}

}  // namespace hlsl
}  // namespace standin
