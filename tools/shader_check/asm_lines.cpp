/*
 * Reduces each line of a shader assembly listing to one canonical string, so that two listings of
 * the same program compare line by line. CanonicalListing splits the text into lines and drops
 * comments and blank lines. It lowercases each line and splits its operands on commas. A dcl line
 * goes to Declaration, and a five-operand def line keeps a destination and four numbers formatted
 * by Number. Any other line reads its first operand as a destination and the rest as sources.
 * Operands that ParseOperand rejects stay in the output behind a leading "?" rather than being
 * dropped.
 */
#include "asm_lines.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace shadercheck {
namespace {

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool IsComponents(const std::string& s) {
  if (s.empty() || s.size() > 4) return false;
  for (char c : s)
    if (c != 'x' && c != 'y' && c != 'z' && c != 'w') return false;
  return true;
}

// "r0", "-c1.x", "r2_abs.xy", "-|t0|.wzyx" ... as register, components,
// negation and abs; false when the text is none of these.
struct Operand {
  std::string reg, components;
  bool negate = false, abs = false;
};

// Negate and abs are only ever set to true, so out must start fresh. Example "-|t0|.wzyx": the
// minus sets negate, the bars set abs and leave "t0.wzyx", the dot splits off "wzyx", and reg is
// "t0".
bool ParseOperand(std::string text, Operand* out) {
  text = Trim(text);
  if (!text.empty() && text[0] == '-') {
    out->negate = true;
    text = Trim(text.substr(1));
  }
  // abs as bars, around the register and its components or the register alone.
  if (!text.empty() && text[0] == '|') {
    // The search starts at 1 so it skips the opening bar; any text after the closing bar, such as
    // the components, is joined back on.
    const size_t close = text.find('|', 1);
    if (close == std::string::npos) return false;
    out->abs = true;
    text = text.substr(1, close - 1) + text.substr(close + 1);
  }
  // _abs after the components or before them.
  if (text.size() > 4 && text.compare(text.size() - 4, 4, "_abs") == 0) {
    out->abs = true;
    text.resize(text.size() - 4);
  }
  const size_t dot = text.rfind('.');
  if (dot != std::string::npos) {
    out->components = text.substr(dot + 1);
    text = text.substr(0, dot);
    if (!IsComponents(out->components)) return false;
  }
  if (text.size() > 4 && text.compare(text.size() - 4, 4, "_abs") == 0) {
    out->abs = true;
    text.resize(text.size() - 4);
  }
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  out->reg = text;
  return true;
}

std::string Destination(const std::string& text) {
  Operand op;
  // A destination with negation or abs has no canonical form, so it is kept marked with "?".
  if (!ParseOperand(text, &op) || op.negate || op.abs) return "?" + Trim(text);
  return op.reg + "." + (op.components.empty() ? "xyzw" : op.components);
}

std::string Source(const std::string& text) {
  Operand op;
  if (!ParseOperand(text, &op)) return "?" + Trim(text);
  std::string swizzle = op.components.empty() ? "xyzw" : op.components;
  while (swizzle.size() < 4) swizzle += swizzle.back();
  std::string s = op.reg + "." + swizzle;
  if (op.abs) s = "abs(" + s + ")";
  return (op.negate ? "-" : "") + s;
}

std::vector<std::string> SplitOperands(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  // "<=" lets a final part after a trailing comma be visited; empty parts are dropped, so "a,,b"
  // gives two operands.
  while (at <= text.size()) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    const std::string part = Trim(text.substr(at, comma - at));
    if (!part.empty()) out.push_back(part);
    at = comma + 1;
  }
  return out;
}

std::string Number(const std::string& text) {
  const std::string t = Trim(text);
  char* end = nullptr;
  const float value = std::strtof(t.c_str(), &end);
  // A nonzero *end means text followed the number. "%.9g" gives enough digits to round-trip a
  // float, so "1.0" and "1" both print "1".
  if (t.empty() || *end) return "?" + t;
  char s[32];
  std::snprintf(s, sizeof s, "%.9g", value);
  return s;
}

std::string Declaration(const std::string& op, const std::string& operand) {
  std::string name = op;
  // Wine's listing names the second colour "specular0" (COLOR1): the usage
  // is colour, index 1, whichever name the listing gives it.
  if (name.compare(0, 12, "dcl_specular") == 0) {
    const std::string index = name.substr(12);
    // "dcl_specular" becomes dcl_color1 and "dcl_specular1" becomes dcl_color2.
    name = "dcl_color" + std::to_string((index.empty() ? 0 : std::atoi(index.c_str())) + 1);
  }
  // A usage without its index is index 0; a sampler's texture type is no usage.
  const std::string usage = name.size() > 4 ? name.substr(4) : "";
  // "dcl_texcoord" becomes dcl_texcoord0, while the texture types 2d, cube and volume get no
  // index.
  if (!usage.empty() && usage != "2d" && usage != "cube" && usage != "volume" &&
      !std::isdigit(static_cast<unsigned char>(name.back())))
    name += "0";
  Operand reg;
  if (!ParseOperand(operand, &reg) || reg.negate || reg.abs) return name + " ?" + operand;
  // Only the register is kept, and its write mask is dropped.
  return name + " " + reg.reg;
}

}  // namespace

std::vector<std::string> CanonicalListing(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t comment = line.find("//");
    if (comment != std::string::npos) line.resize(comment);
    line = Lower(Trim(line));
    if (line.empty()) continue;
    const size_t space = line.find_first_of(" \t");
    const std::string op = line.substr(0, space);
    // rest keeps the leading separator, which SplitOperands trims away.
    std::string rest = space == std::string::npos ? "" : line.substr(space);
    // def's register and numbers: "def c0, 1, 2, 3, 4" or "def c0 = 1, 2, 3, 4".
    const size_t equals = rest.find('=');
    // Turning "=" into a comma makes both def forms split into five operands.
    if (op == "def" && equals != std::string::npos) rest[equals] = ',';
    const std::vector<std::string> operands = SplitOperands(rest);
    std::string out = op;
    // A dcl with any other operand count falls through to the generic path.
    if (op.compare(0, 3, "dcl") == 0 && operands.size() == 1) {
      out = Declaration(op, operands[0]);
    } else if (op == "def" && operands.size() == 5) {
      out += " " + Destination(operands[0]);
      for (size_t k = 1; k < 5; ++k) out += ", " + Number(operands[k]);
    } else {
      for (size_t k = 0; k < operands.size(); ++k)
        out += (k == 0 ? " " : ", ") + (k == 0 ? Destination(operands[k]) : Source(operands[k]));
    }
    lines.push_back(out);
  }
  return lines;
}

}  // namespace shadercheck
