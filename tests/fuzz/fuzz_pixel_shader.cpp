// libFuzzer target: arbitrary pixel shader token streams handed to the
// stand-in device's CreatePixelShader, and every program it accepts drawn
// with: a fan of two triangles over a small target, with textures on the
// samplers the program may read, blended or not. The draw must succeed, but
// where a texld of computed coordinates samples the mipped texture, which
// the device refuses (it has no derivatives of them to choose a level by). The decoder, the
// classifier and both the specialised span loops and the general interpreter run on whatever the
// fuzzer makes.
//
// Input: the first word chooses how the rest is used and how the draw is set
// up; the words after it are the tokens.
//   byte 0, bit 0 clear: the words are the body only: a version token is put
//                        before them and the end token after, so most inputs
//                        reach the instruction decoder;
//           bit 0 set:   the words are the whole stream, version and end
//                        token included, as a caller could pass it.
//   byte 0, bit 3:       the version put before a body: ps_3_0, else ps_2_0.
//   byte 0, bit 1:       alpha blending on.
//   byte 0, bit 2:       a texture with mipmaps and linear filtering, else
//                        one level and point sampling.
//   byte 1:              the texture coordinates' scale, in eighths.
//   bytes 2 and 3:       the constants' seed.
// CreatePixelShader takes no length: the stream's end token says where it
// ends, and a stream without one (or whose lengths and comment sizes jump
// past it) runs on into whatever memory follows. So the stream is first
// decoded with the input's length as the bound, and handed to the device
// only when that found its end token inside the input; the device must then
// accept it too.
#include <d3d9.h>
#include <standin.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <windows.h>

#include <vector>

#include "harness/headless_device.h"
#include "d3d9/setup.h"
#include "d3d9/shader_program.h"

namespace {

constexpr UINT kTarget = 16;
constexpr UINT kSamplers = 4;  // textures bound to s0 to s3; the rest stay empty

IDirect3DDevice9* g_device = nullptr;
IDirect3DTexture9* g_plain = nullptr;   // 4 x 4, one level
IDirect3DTexture9* g_mipped = nullptr;  // 8 x 8, full chain

struct Vertex {
  float x, y, z, rhw;
  D3DCOLOR diffuse;
  D3DCOLOR specular;
  float t0[2];
  float t1[2];
  float t2[4];
};
// Three coordinate sets: two of two floats and one of four (size code 2 in
// bits 16 + 2k of set k).
constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR |
                       (3u << D3DFVF_TEXCOUNT_SHIFT) | (2u << (16 + 2 * 2));

IDirect3DTexture9* MakeTexture(UINT side, UINT levels) {
  IDirect3DTexture9* texture = nullptr;
  if (FAILED(g_device->CreateTexture(side, side, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                     &texture, nullptr)))
    __builtin_trap();
  for (UINT level = 0; level < texture->GetLevelCount(); ++level) {
    D3DLOCKED_RECT locked;
    if (FAILED(texture->LockRect(level, &locked, nullptr, 0))) __builtin_trap();
    const UINT levelSide = side >> level ? side >> level : 1;
    for (UINT y = 0; y < levelSide; ++y) {
      DWORD* row = reinterpret_cast<DWORD*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
      for (UINT x = 0; x < levelSide; ++x)
        row[x] = 0x80000000u | (x * 0x3F) << 16 | (y * 0x3F) << 8 | level * 0x40;
    }
    texture->UnlockRect(level);
  }
  return texture;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // No depth buffer: the target draws without one.
  g_device = harness::StartHeadlessDevice(kTarget, kTarget, D3DFMT_UNKNOWN);
  if (!g_device) __builtin_trap();
  g_plain = MakeTexture(4, 1);
  g_mipped = MakeTexture(8, 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t mode = data[0];
  const float scale = static_cast<float>(data[1]) / 8.0f;
  const uint32_t seed = data[2] | (uint32_t{data[3]} << 8);
  const size_t inputWords = (size - 4) / 4;
  const bool wholeStream = mode & 1;

  std::vector<DWORD> tokens;
  if (wholeStream) {
    if (inputWords < 1) return 0;
    tokens.resize(inputWords);
    memcpy(tokens.data(), data + 4, inputWords * 4);
  } else {
    tokens.resize(inputWords + 2);
    tokens[0] = (mode & 8) ? standin::kPs30Version : standin::kPs20Version;
    if (inputWords) memcpy(tokens.data() + 1, data + 4, inputWords * 4);
    tokens.back() = standin::kShaderEndToken;
  }

  static standin::ShaderProgram bounded;
  char reason[256];
  if (!standin::DecodePixelShader(tokens.data(), tokens.size(), &bounded, reason, sizeof reason)) {
    if (!reason[0]) __builtin_trap();  // every refusal says why
    return 0;
  }
  IDirect3DPixelShader9* shader = reinterpret_cast<IDirect3DPixelShader9*>(0x1);
  if (FAILED(g_device->CreatePixelShader(tokens.data(), &shader)) || !shader) __builtin_trap();

  // What the device gives back is the stream it was given, up to its end token.
  UINT codeSize = 0;
  if (FAILED(shader->GetFunction(nullptr, &codeSize)) ||
      codeSize != bounded.tokenCount * sizeof(DWORD))
    __builtin_trap();
  std::vector<DWORD> code(bounded.tokenCount);
  if (FAILED(shader->GetFunction(code.data(), &codeSize)) ||
      memcmp(code.data(), tokens.data(), codeSize) != 0 || code.back() != standin::kShaderEndToken)
    __builtin_trap();

  float constants[standin::kMaxShaderConstants][4];
  for (uint32_t i = 0; i < standin::kMaxShaderConstants; ++i) {
    for (uint32_t c = 0; c < 4; ++c) {
      constants[i][c] = static_cast<float>((seed * (i * 4 + c + 1)) % 613) / 256.0f - 0.5f;
    }
  }
  g_device->SetPixelShaderConstantF(0, constants[0], standin::kMaxShaderConstants);
  IDirect3DTexture9* texture = (mode & 4) ? g_mipped : g_plain;
  const DWORD filter = (mode & 4) ? D3DTEXF_LINEAR : D3DTEXF_POINT;
  for (DWORD s = 0; s < kSamplers; ++s) {
    g_device->SetTexture(s, texture);
    g_device->SetSamplerState(s, D3DSAMP_MINFILTER, filter);
    g_device->SetSamplerState(s, D3DSAMP_MAGFILTER, filter);
    g_device->SetSamplerState(s, D3DSAMP_MIPFILTER, filter);
  }
  g_device->SetRenderState(D3DRS_ALPHABLENDENABLE, (mode & 2) ? TRUE : FALSE);
  g_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  g_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

  const float lo = 0.5f, hi = kTarget - 2.5f;
  const Vertex quad[4] = {
      {lo, lo, 0.0f, 1.0f, 0xFF102030, 0x80FFFFFF, {0, 0}, {scale, 0}, {0, 0, 0, 1}},
      {hi, lo, 0.0f, 1.0f, 0xFF405060, 0x40808080, {scale, 0}, {0, scale}, {1, 0, 0, 1}},
      {hi, hi, 0.5f, 1.0f, 0x80708090, 0x20404040, {scale, scale}, {scale, scale}, {1, 1, 0, 1}},
      {lo, hi, 1.0f, 1.0f, 0x00A0B0C0, 0x10202020, {0, scale}, {0, 0}, {0, 1, 0, 1}},
  };
  g_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000 | seed, 1.0f, 0);
  if (FAILED(g_device->SetPixelShader(shader))) __builtin_trap();
  g_device->SetFVF(kFvf);
  g_device->BeginScene();
  const HRESULT drawn = g_device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Vertex));
  g_device->EndScene();
  // Every decoded program draws, but one that samples the mipped texture
  // through computed coordinates (or past the reads that keep their own
  // level): the device has no screen derivatives for them to choose a level
  // by, and refuses that draw (with a message).
  bool computed = false;
  int reads = 0;
  for (uint32_t i = 0; i < bounded.instructionCount; ++i) {
    const standin::ShaderInstruction& ins = bounded.instructions[i];
    if (ins.op != standin::kOpTexld) continue;
    computed =
        computed || reads++ >= standin::kMaxTexReads || !standin::TexldReadsACoordinateSet(ins);
  }
  if (drawn != D3D_OK && !(drawn == D3DERR_INVALIDCALL && (mode & 4) && computed)) __builtin_trap();
  g_device->SetPixelShader(nullptr);
  for (DWORD s = 0; s < kSamplers; ++s) g_device->SetTexture(s, nullptr);
  shader->Release();
  return 0;
}
