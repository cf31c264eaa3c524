// The show's HLSL source as the program embeds it (SHOW_SHADER_FILE, set by
// the build), for the tests that compile it.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

inline std::string ReadShowShaderSource() {
  std::ifstream file(SHOW_SHADER_FILE, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}
