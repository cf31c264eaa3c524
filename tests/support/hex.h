// A 32-bit colour or depth as eight hex digits, so that a failed comparison
// of pixels prints something a reader can take apart by channel.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>

namespace testsupport {

inline std::string Hex(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
  return text;
}

}  // namespace testsupport
