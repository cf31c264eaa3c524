// Prints the stand-in's Webdings table, one "code codepoint" pair a line in
// hexadecimal, for make_webdings.py: the test font for Wine is made from the
// same table the stand-in draws through, so the two cannot drift apart.
#include <cstdio>

#include "d3dx9/webdings.h"

int main() {
  for (unsigned code = 0x20; code <= 0xFF; ++code) {
    const uint32_t codepoint = standin::WebdingsToUnicode(static_cast<unsigned char>(code));
    if (codepoint) std::printf("%02X %04X\n", code, static_cast<unsigned>(codepoint));
  }
  return 0;
}
