// The seeds of fuzz_hlsl are programs the compiler takes, so that the fuzzer
// starts from inputs that reach code generation: each whole program
// compiles for the target's ColorPS (ps_3_0) or TexturePS (ps_2_0), and each
// body_* seed compiles after the target's own declarations. The show's own
// source is among them. Likewise the seeds of fuzz_pixel_shader are token
// streams the device takes, framed as that target frames them.
#include <gtest/gtest.h>

#include <d3dx9.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "d3d9/shader_program.h"
#include "fuzz/hlsl_fuzz_prelude.h"
#include "support/com_ref.h"

namespace {

HRESULT Compile(const std::string& source, const char* entry, const char* profile,
                std::string* errors) {
  testcom::Ref<ID3DXBuffer> code;
  testcom::Ref<ID3DXBuffer> messages;
  testcom::Ref<ID3DXConstantTable> table;
  const HRESULT hr =
      D3DXCompileShader(source.data(), static_cast<UINT>(source.size()), nullptr, nullptr, entry,
                        profile, 0, code.Out(), messages.Out(), table.Out());
  if (messages) *errors += static_cast<const char*>(messages->GetBufferPointer());
  return hr;
}

TEST(HlslFuzzSeeds, EverySeedCompiles) {
  int seeds = 0, bodies = 0;
  bool show = false;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(HLSL_SEEDS_DIR, error)) {
    const std::string name = entry.path().filename().string();
    std::ifstream file(entry.path(), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    const std::string source = text.str();
    ASSERT_FALSE(source.empty()) << name;
    ++seeds;
    std::string errors;
    if (name.rfind("body_", 0) == 0) {
      ++bodies;
      const std::string program = kHlslFuzzPrelude + source + "\r\n}\r\n";
      EXPECT_EQ(Compile(program, "FuzzPS", "ps_3_0", &errors), D3D_OK) << name << ": " << errors;
      continue;
    }
    const bool color = Compile(source, "ColorPS", "ps_3_0", &errors) == D3D_OK;
    const bool texture = Compile(source, "TexturePS", "ps_2_0", &errors) == D3D_OK;
    EXPECT_TRUE(color || texture) << name << ": " << errors;
    show = show || (name == "show.hlsl" && color && texture);
  }
  EXPECT_FALSE(error) << HLSL_SEEDS_DIR << ": " << error.message();
  EXPECT_TRUE(show) << "the show's shader source is a seed";
  EXPECT_GT(bodies, 0);
  EXPECT_GT(seeds, bodies + 1);
}

TEST(PixelShaderFuzzSeeds, EverySeedIsAProgramTheDeviceTakes) {
  int seeds = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(PIXEL_SHADER_SEEDS_DIR, error)) {
    const std::string name = entry.path().filename().string();
    std::ifstream file(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    const std::string input = bytes.str();
    ASSERT_GE(input.size(), 8u) << name;
    ++seeds;
    // The first word is the target's set-up; then the body or the whole stream.
    const uint8_t mode = static_cast<uint8_t>(input[0]);
    std::vector<DWORD> tokens((input.size() - 4) / 4);
    memcpy(tokens.data(), input.data() + 4, tokens.size() * 4);
    if (!(mode & 1)) {
      tokens.insert(tokens.begin(), (mode & 8) ? standin::kPs30Version : standin::kPs20Version);
      tokens.push_back(standin::kShaderEndToken);
    }
    standin::ShaderProgram program;
    char reason[256] = "";
    EXPECT_TRUE(
        standin::DecodePixelShader(tokens.data(), tokens.size(), &program, reason, sizeof reason))
        << name << ": " << reason;
  }
  EXPECT_FALSE(error) << PIXEL_SHADER_SEEDS_DIR << ": " << error.message();
  EXPECT_GE(seeds, 5);
}

}  // namespace
