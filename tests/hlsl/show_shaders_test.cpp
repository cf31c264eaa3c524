// The show's CompilePixelShader over the embedded source: what it creates on
// the device, and how a failed compile ends the program.
#include <gtest/gtest.h>
#include <standin.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/main_loop.h"
#include "d3d9/shader_program.h"
#include "fake_device.h"
#include "gfx/device.h"
#include "gfx/shaders.h"
#include "support/com_ref.h"

namespace {

// Reads the file in binary mode so that no newline translation changes its bytes. The size check
// comes first and stops the test, so memcmp never compares past the end of the shorter buffer.
TEST(EmbeddedShaderSource, IsTheFileByteForByteWithoutATerminator) {
  std::ifstream file(SHOW_SHADER_FILE, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  const std::string expected = text.str();
  ASSERT_EQ(g_ShaderSourceSize, expected.size());
  EXPECT_EQ(std::memcmp(g_ShaderSource, expected.data(), expected.size()), 0);
}

TEST(CompilePixelShader, NullEntryGivesTwoNulls) {
  FakeDevice device;
  // The global device is set only for the duration of the call and cleared right after, so no
  // later test sees a pointer to this test's stack object.
  g_pd3dDevice = &device;
  // A null entry point must give both fields null, and it must reach the device with no creation
  // at all.
  CompiledShader shader = CompilePixelShader(nullptr);
  g_pd3dDevice = nullptr;
  EXPECT_EQ(shader.pShader, nullptr);
  EXPECT_EQ(shader.pConstantTable, nullptr);
  EXPECT_TRUE(device.created.empty());
}

// Both entry points compile against the fake device without a message box, and each one creates
// exactly one shader.
TEST(CompilePixelShader, CreatesBothShadersOnTheDeviceWithoutABox) {
  FakeDevice device;
  g_pd3dDevice = &device;
  const CompiledShader color = CompilePixelShader("ColorPS");
  const CompiledShader texture = CompilePixelShader("TexturePS");
  g_pd3dDevice = nullptr;
  // Released however the test ends, before the device they were made on.
  const testcom::Ref<IDirect3DPixelShader9> colorShader(color.pShader),
      textureShader(texture.pShader);
  const testcom::Ref<ID3DXConstantTable> colorTable(color.pConstantTable),
      textureTable(texture.pConstantTable);
  EXPECT_EQ(StandinMessageBoxCount(), 0u);
  ASSERT_EQ(device.created.size(), 2u);
  // The fake device records creations in call order, so entry 0 is ColorPS and entry 1 is
  // TexturePS.
  EXPECT_EQ(color.pShader, device.created[0]);
  EXPECT_EQ(texture.pShader, device.created[1]);
  ASSERT_NE(color.pConstantTable, nullptr);
  ASSERT_NE(texture.pConstantTable, nullptr);

  // What reached the device is a program the stand-in device accepts.
  standin::ShaderProgram program;
  char error[200];
  // The error buffer is streamed into the failure message, so a refused decode says why.
  EXPECT_TRUE(DecodePixelShader(device.created[1]->tokens.data(), &program, error, sizeof error))
      << error;
  EXPECT_EQ(standin::ClassifyPixelShader(program).pattern, standin::kPatternConstantTimesTexture);

  // Callers address the colour by its name.
  const D3DXVECTOR4 white(1, 1, 1, 1);
  EXPECT_EQ(texture.pConstantTable->SetVector(&device, "vColor", &white), D3D_OK);
  EXPECT_EQ(color.pConstantTable->SetVector(&device, "vColor", &white), D3D_OK);
  EXPECT_EQ(texture.pConstantTable->GetSamplerIndex("TextureSampler"), 0u);
}

// A process exit of -1 is seen as 255, its low byte. The parentheses in the message pattern are
// escaped because the pattern is a regular expression.
TEST(CompilePixelShaderDeathTest, AFailedCompileShowsTheCompilerTextAndExitsWithMinusOne) {
  FakeDevice device;
  g_pd3dDevice = &device;
  EXPECT_EXIT(CompilePixelShader("NoSuchPS"), ::testing::ExitedWithCode(255),
              "Pixel shader compile error!: \\(1,1\\): error X3501: 'NoSuchPS': entrypoint not "
              "found");
  g_pd3dDevice = nullptr;
}

TEST(ShaderErrorText, UsesTheCompilerTextOrNamesTheEntryPoint) {
  char fallback[160];
  EXPECT_STREQ(ShaderErrorText(nullptr, "ColorPS", fallback, sizeof fallback),
               "Pixel shader 'ColorPS' failed to compile.");

  testcom::Ref<ID3DXBuffer> errors;
  testcom::Ref<ID3DXBuffer> code;
  ASSERT_TRUE(FAILED(D3DXCompileShader("x", 1, nullptr, nullptr, "TexturePS", "ps_3_0", 0,
                                       code.Out(), errors.Out(), nullptr)));
  ASSERT_NE(errors.get(), nullptr);
  // The comparison is between pointers: a failed compile returns the buffer's own text, not a copy
  // written into the fallback.
  EXPECT_EQ(ShaderErrorText(errors, "TexturePS", fallback, sizeof fallback),
            errors->GetBufferPointer());

  // An empty message is no message.
  ASSERT_EQ(D3DXCompileShader("float4 main() : COLOR0 { return 1; }", 36, nullptr, nullptr, "main",
                              "ps_3_0", 0, code.Out(), errors.Out(), nullptr),
            D3D_OK);
  EXPECT_EQ(errors, nullptr);
}

}  // namespace
