// What D3DXCompileShader emits: Direct3D 9's token format, the version of
// the profile, the constant table in a 'CTAB' comment right after the
// version token as D3DX places it, and programs within ps_2_0's rules when
// compiled for it. The constant table object reads that comment.
#include <gtest/gtest.h>

#include <d3dx9.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "d3d9/shader_program.h"
#include "harness/shader_sources.h"
#include "harness/shader_text.h"
#include "show_source.h"
#include "support/com_ref.h"

namespace {

struct Compiled {
  HRESULT hr = E_FAIL;
  std::vector<DWORD> tokens;
  testcom::Ref<ID3DXConstantTable> table;
  std::string messages;
};

Compiled Compile(const std::string& source, const char* entry, const char* profile) {
  Compiled c;
  testcom::Ref<ID3DXBuffer> code, errors;
  c.hr = D3DXCompileShader(source.data(), static_cast<UINT>(source.size()), nullptr, nullptr, entry,
                           profile, 0, code.Out(), errors.Out(), c.table.Out());
  if (code) {
    const DWORD* t = static_cast<const DWORD*>(code->GetBufferPointer());
    c.tokens.assign(t, t + code->GetBufferSize() / sizeof(DWORD));
  }
  if (errors) c.messages = static_cast<const char*>(errors->GetBufferPointer());
  return c;
}

TEST(CompiledBytecode, ShowShadersAreTheseInstructionLists) {
  const std::string source = ReadShowShaderSource();
  const struct {
    const char* entry;
    const char* profile;
    const char* expected;
  } cases[] = {
      {"ColorPS", "ps_3_0", "ps_3_0\nmov oC0, c0\n"},
      {"TexturePS", "ps_3_0",
       "ps_3_0\ndcl_texcoord v0.xy\ndcl_2d s0\ntexld r0, v0, s0\nmul oC0, c0, r0\n"},
      {"ColorPS", "ps_2_0", "ps_2_0\nmov oC0, c0\n"},
      // ps_2_0 writes oC0 with a plain mov only.
      {"TexturePS", "ps_2_0",
       "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmul r1, c0, r0\nmov oC0, r1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " " + c.profile);
    const Compiled compiled = Compile(source, c.entry, c.profile);
    ASSERT_EQ(compiled.hr, D3D_OK) << compiled.messages;
    EXPECT_EQ(
        shadertext::Join(shadertext::Instructions(compiled.tokens.data(), compiled.tokens.size())),
        c.expected);
    EXPECT_EQ(compiled.tokens.back(), standin::kShaderEndToken);
  }
}

// The table's bytes as D3DX lays them out: offsets from the header's start.
uint32_t Word(const uint8_t* table, size_t at) {
  uint32_t v;
  std::memcpy(&v, table + at, sizeof v);
  return v;
}
uint16_t Half(const uint8_t* table, size_t at) {
  uint16_t v;
  std::memcpy(&v, table + at, sizeof v);
  return v;
}

TEST(CompiledBytecode, ConstantTableIsACtabCommentAfterTheVersion) {
  const Compiled c = Compile(ReadShowShaderSource(), "TexturePS", "ps_3_0");
  ASSERT_EQ(c.hr, D3D_OK) << c.messages;
  ASSERT_GE(c.tokens.size(), 3u);
  EXPECT_EQ(c.tokens[0], standin::kPs30Version);
  const DWORD comment = c.tokens[1];
  ASSERT_EQ(comment & 0xFFFF, standin::kOpComment);
  const uint32_t words = (comment >> 16) & 0x7FFF;
  ASSERT_LT(words + 2, c.tokens.size());
  EXPECT_EQ(c.tokens[2], 0x42415443u);  // "CTAB"
  const uint8_t* t = reinterpret_cast<const uint8_t*>(&c.tokens[3]);
  const size_t bytes = (words - 1) * 4;
  EXPECT_EQ(Word(t, 0), 28u);                    // header size
  EXPECT_EQ(Word(t, 8), standin::kPs30Version);  // version
  ASSERT_EQ(Word(t, 12), 2u);                    // vColor and TextureSampler
  const uint32_t infos = Word(t, 16);
  EXPECT_STREQ(reinterpret_cast<const char*>(t + Word(t, 24)), "ps_3_0");  // target
  struct Expected {
    const char* name;
    uint16_t set, index, typeClass, type, columns;
  } expected[] = {{"vColor", 2, 0, 1, 3, 4}, {"TextureSampler", 3, 0, 4, 12, 1}};
  for (uint32_t i = 0; i < 2; ++i) {
    const size_t info = infos + 20 * i;
    ASSERT_LE(info + 20, bytes);
    EXPECT_STREQ(reinterpret_cast<const char*>(t + Word(t, info)), expected[i].name);
    EXPECT_EQ(Half(t, info + 4), expected[i].set);    // D3DXRS_FLOAT4, D3DXRS_SAMPLER
    EXPECT_EQ(Half(t, info + 6), expected[i].index);  // register
    EXPECT_EQ(Half(t, info + 8), 1u);                 // register count
    const uint32_t type = Word(t, info + 12);
    ASSERT_LE(type + 16, bytes);
    EXPECT_EQ(Half(t, type), expected[i].typeClass);  // D3DXPC_VECTOR, D3DXPC_OBJECT
    EXPECT_EQ(Half(t, type + 2), expected[i].type);   // D3DXPT_FLOAT, D3DXPT_SAMPLER2D
    EXPECT_EQ(Half(t, type + 4), 1u);                 // rows
    EXPECT_EQ(Half(t, type + 6), expected[i].columns);
  }

  // The table object shows those same bytes and answers from them.
  ASSERT_TRUE(c.table);
  ASSERT_EQ(c.table->GetBufferSize(), bytes);
  EXPECT_EQ(std::memcmp(c.table->GetBufferPointer(), t, bytes), 0);
  EXPECT_EQ(c.table->GetSamplerIndex("TextureSampler"), 0u);
  EXPECT_NE(c.table->GetConstantByName(nullptr, "vColor"), nullptr);
}

TEST(CompiledBytecode, DefaultValuesTravelInTheTable) {
  const char* source =
      "float4 tint = float4(0.25, 0.5, 0.75, 1);\n"
      "float4 main() : COLOR0 { return tint; }\n";
  const Compiled c = Compile(source, "main", "ps_3_0");
  ASSERT_EQ(c.hr, D3D_OK) << c.messages;
  ASSERT_TRUE(c.table);
  const uint8_t* t = static_cast<const uint8_t*>(c.table->GetBufferPointer());
  const uint32_t info = Word(t, 16);
  const uint32_t defaults = Word(t, info + 16);
  ASSERT_NE(defaults, 0u);
  float value[4];
  std::memcpy(value, t + defaults, sizeof value);
  EXPECT_EQ(value[0], 0.25f);
  EXPECT_EQ(value[3], 1.0f);
}

// Programs whose natural form breaks ps_2_0's rules (arbitrary swizzles,
// texld on computed coordinates, several writes to the output) compile to
// code the device takes for ps_2_0, computing what the ps_3_0 code computes;
// the temporaries that the rules need never overwrite a local still to be
// read (a local of the function's body, whose temporary the parser has
// released by the time the rules are applied).
TEST(CompiledBytecode, Ps20CodeKeepsPs20sRulesAndComputesTheSame) {
  const struct {
    const char* name;
    const char* source;
    float expected[4];  // by hand
  } cases[] = {
      // The sample at (0.75, 0.25) is (0.75, 0.25, 0.1875, 1); a becomes
      // (0.2, 0.1, 0.09375, -1) and is multiplied by (0.3, 0.4, 0.1, 0.2).
      {"swizzles and a partial write",
       kSwizzlesAndPartialWriteSource,
       {0.06f - 1.0f, 0.04f - 1.0f, 0.009375f + 0.5f, -0.2f + 0.5f}},
      // c = (2, 6, 0.3, 0.4) lives across the texld, whose swapped
      // coordinates (0.375, 0.125) ps_2_0 copies into a temporary first;
      // half the sample is (0.1875, 0.0625, 0.0234375, 0.5).
      {"a local live across a texld of swizzled coordinates",
       "sampler s;\n"
       "float4 main(float2 uv : TEXCOORD1, float4 col : COLOR0) : COLOR0 {\n"
       "  float4 c = col;\n"
       "  c.xy = float2(2, 6);\n"
       "  return -c + tex2D(s, uv.yx) * 0.5;\n"
       "}\n",
       {0.1875f - 2.0f, 0.0625f - 6.0f, 0.0234375f - 0.3f, 0.5f - 0.4f}},
  };
  float constants[standin::kMaxShaderConstants][4] = {{0.5f, -1.0f, 2.0f, 0.25f}};
  standin::PixelShaderInputs inputs{};
  const float uv[4] = {0.125f, 0.375f, 0, 0}, col[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  std::memcpy(inputs.texcoord[1], uv, sizeof uv);
  std::memcpy(inputs.color[0], col, sizeof col);
  auto sample = [](void*, uint32_t, const float coords[4], float, float rgba[4]) {
    rgba[0] = coords[0];
    rgba[1] = coords[1];
    rgba[2] = coords[0] * coords[1];
    rgba[3] = 1.0f;
  };
  for (const auto& c : cases) {
    for (const char* profile : {"ps_2_0", "ps_3_0"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + profile);
      const Compiled compiled = Compile(c.source, "main", profile);
      ASSERT_EQ(compiled.hr, D3D_OK) << compiled.messages;
      const std::string listing = shadertext::Join(
          shadertext::Instructions(compiled.tokens.data(), compiled.tokens.size()));
      auto program = std::make_unique<standin::ShaderProgram>();
      char reason[200];
      ASSERT_TRUE(standin::DecodePixelShader(compiled.tokens.data(), compiled.tokens.size(),
                                             program.get(), reason, sizeof reason))
          << reason << "\n"
          << listing;
      float result[4];
      ASSERT_TRUE(standin::RunPixelShader(*program, constants, inputs, sample, nullptr, result));
      for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(result[k], c.expected[k], 1e-6f) << "component " << k << "\n" << listing;
    }
  }
}

TEST(CompiledBytecode, Ps2xProfilesCarryTheirVersionAndTheDeviceRefusesIt) {
  for (const char* profile : {"ps_2_a", "ps_2_b"}) {
    const Compiled c = Compile(ReadShowShaderSource(), "TexturePS", profile);
    ASSERT_EQ(c.hr, D3D_OK) << c.messages;
    EXPECT_EQ(c.tokens[0], 0xFFFF0201u) << profile;
    standin::ShaderProgram program;
    char reason[200];
    EXPECT_FALSE(standin::DecodePixelShader(c.tokens.data(), c.tokens.size(), &program, reason,
                                            sizeof reason));
    EXPECT_NE(std::string(reason).find("2.1 is not implemented"), std::string::npos) << reason;
  }
}

// The listing of a stream the tools read from files (the shader check's
// seeds, a fuzzer's finding) stays within it when a dcl or def is cut short.
TEST(ShaderText, ACutShortDclOrDefIsNamedNotReadPast) {
  const struct {
    std::vector<DWORD> tokens;
    std::vector<std::string> lines;
  } cases[] = {
      {{standin::kPs20Version, standin::kOpDcl, standin::kShaderEndToken}, {"ps_2_0", "dcl ?"}},
      {{standin::kPs20Version, standin::kOpDcl | (1u << 24), 0x80000000u, standin::kShaderEndToken},
       {"ps_2_0", "dcl ?"}},
      {{standin::kPs20Version, standin::kOpDef | (2u << 24), 0xA0000000u, 0,
        standin::kShaderEndToken},
       {"ps_2_0", "def ?"}},
  };
  for (const auto& c : cases) {
    // Copied to the heap at its exact size, so a read past it is one a
    // sanitizer build sees.
    const std::unique_ptr<DWORD[]> stream(new DWORD[c.tokens.size()]);
    std::memcpy(stream.get(), c.tokens.data(), c.tokens.size() * sizeof(DWORD));
    EXPECT_EQ(shadertext::Instructions(stream.get(), c.tokens.size()), c.lines);
  }
}

}  // namespace
