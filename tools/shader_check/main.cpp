// shader-check: the stand-in's pixel-shader bytecode held against a second
// D3DX (Wine's, run by d3dx-shader-jobs.exe; scripts/wine/shader-check.sh
// runs the three steps).
//
//   shader-check write DIR     the programs to check, and DIR/jobs.txt
//   shader-check compare DIR   after d3dx-shader-jobs.exe has done the jobs
//
// The programs: the stand-in compiler's code of the show's two shaders and
// of the HLSL fuzz seeds (tests/fuzz/hlsl_seeds, the body_* ones inside the
// fuzz target's prelude) and two programs of this tool's own that read both
// colours, two texture coordinate sets and two samplers, each for ps_2_0 and
// ps_3_0; and the pixel-shader fuzz seeds (tests/fuzz/pixel_shader_seeds:
// token streams written by hand, with cmp, lrp, texkill, texldp, texldb,
// modifiers and def).
//
// compare holds, for every program, D3DX's disassembly against the
// stand-in's own listing of the same tokens (both in the canonical form of
// asm_lines.h), and, for every HLSL source, D3DX's own ps_2_0 and ps_3_0
// compiles drawn by the stand-in's device against the stand-in compiler's
// ps_2_0 and ps_3_0 code: a 16 x 16 quad with both colours and two
// coordinate sets varying over it, the same texture on every sampler and
// each constant set by name through each code's own constant table; every
// channel of every pixel within one step. Wine's compiles that the stand-in
// refuses must be the ones KnownRefusal lists, for the reason it gives. It
// prints D3DX's listing of the show's two shaders (the show compiles them
// for ps_3_0), each difference or listed refusal and a tally, and ends with
// 0 only when nothing differs.
#include <d3d9.h>
#include <standin.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "asm_lines.h"
#include "d3d9/shader_program.h"
#include "d3dx9/hlsl/compiler.h"
#include "d3dx9/hlsl/constant_table_format.h"
#include "fuzz/hlsl_fuzz_prelude.h"
#include "harness/headless_device.h"
#include "harness/shader_sources.h"
#include "harness/shader_text.h"

namespace {

namespace fs = std::filesystem;

// Beside the shared swizzle program (harness/shader_sources.h), a source of
// the tool's own: both colours, two coordinate sets, two samplers,
// negation, literals and a partial write with a float3 constant.
const char kTwoSamplerSource[] =
    "float4 tint;\n"
    "float3 offset;\n"
    "sampler base;\n"
    "sampler detail;\n"
    "float4 main(float2 uv : TEXCOORD0, float4 uv2 : TEXCOORD1, float4 diffuse : COLOR0,\n"
    "            float4 spec : COLOR1) : COLOR0 {\n"
    "  float4 a = tex2D(base, uv);\n"
    "  float4 b = tex2D(detail, uv2.yx * 0.5 + float2(0.25, 0.125));\n"
    "  float4 r = a * diffuse - b * 0.5 + spec.a;\n"
    "  r.rgb += offset * -2;\n"
    "  r.a = 1 - r.a * tint.w;\n"
    "  return r * tint;\n"
    "}\n";

struct Source {
  std::string name;  // file names in DIR start with it
  std::string text;
  std::string entry;
};

struct Program {
  std::string name;  // DIR/NAME.bin, NAME.asm
  std::vector<DWORD> tokens;
};

std::string ReadText(const fs::path& path, bool* ok) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  *ok = file.good() || file.eof();
  return text.str();
}

bool WriteBytes(const fs::path& path, const void* data, size_t size) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(file);
}

std::vector<fs::path> SortedFiles(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string Stem(const fs::path& path) { return path.stem().string(); }

bool CompileOurs(const Source& source, const char* profile, std::vector<DWORD>* tokens,
                 std::string* messages) {
  standin::hlsl::CompileResult result;
  const bool ok = standin::hlsl::CompilePixelShaderSource(source.text.data(), source.text.size(),
                                                          source.entry.c_str(), profile, &result);
  *tokens = result.tokens;
  *messages = result.messages;
  return ok;
}

// The HLSL sources and the token streams to check; false (with a message)
// when the tree's files cannot be read or one of them no longer compiles.
bool Corpus(std::vector<Source>* sources, std::vector<Program>* streams) {
  const fs::path root = SHOW_SOURCE_DIR;
  bool ok = true;
  const std::string show = ReadText(root / "assets/shaders.hlsl", &ok);
  if (!ok || show.empty()) {
    std::fprintf(stderr, "shader-check: cannot read %s\n", (root / "assets/shaders.hlsl").c_str());
    return false;
  }
  sources->push_back({"show-ColorPS", show, "ColorPS"});
  sources->push_back({"show-TexturePS", show, "TexturePS"});
  const std::vector<fs::path> seeds = SortedFiles(root / "tests/fuzz/hlsl_seeds");
  if (seeds.empty()) {
    std::fprintf(stderr, "shader-check: no HLSL seeds in %s\n",
                 (root / "tests/fuzz/hlsl_seeds").c_str());
    return false;
  }
  for (const fs::path& seed : seeds) {
    std::string text = ReadText(seed, &ok);
    if (!ok) return false;
    if (text == show) continue;  // the show's own, above
    const std::string name = "seed-" + Stem(seed);
    if (Stem(seed).rfind("body_", 0) == 0) {
      sources->push_back({name, kHlslFuzzPrelude + text + "\r\n}\r\n", "FuzzPS"});
      continue;
    }
    // A whole seed is written for the show's entry points; each it has.
    bool any = false;
    for (const char* entry : {"ColorPS", "TexturePS"}) {
      Source s{name + "-" + entry, text, entry};
      std::vector<DWORD> tokens;
      std::string messages;
      if (CompileOurs(s, "ps_3_0", &tokens, &messages)) {
        sources->push_back(s);
        any = true;
      }
    }
    if (!any) {
      std::fprintf(stderr, "shader-check: %s compiles for neither ColorPS nor TexturePS\n",
                   seed.c_str());
      return false;
    }
  }
  sources->push_back({"own-swizzles", kSwizzlesAndPartialWriteSource, "main"});
  sources->push_back({"own-two-samplers", kTwoSamplerSource, "main"});

  for (const char* profile : {"ps_2_0", "ps_3_0"}) {
    for (const Source& s : *sources) {
      Program p{s.name + "." + profile, {}};
      std::string messages;
      if (!CompileOurs(s, profile, &p.tokens, &messages)) {
        std::fprintf(stderr, "shader-check: %s for %s: %s", s.name.c_str(), profile,
                     messages.c_str());
        return false;
      }
      streams->push_back(std::move(p));
    }
  }

  // The device's fuzz seeds, framed as fuzz_pixel_shader frames them: the
  // first word is the target's set-up (bit 0: the rest is the whole stream,
  // else only its body; bit 3: a body's version is ps_3_0).
  const std::vector<fs::path> tokenSeeds = SortedFiles(root / "tests/fuzz/pixel_shader_seeds");
  if (tokenSeeds.empty()) {
    std::fprintf(stderr, "shader-check: no token seeds in %s\n",
                 (root / "tests/fuzz/pixel_shader_seeds").c_str());
    return false;
  }
  for (const fs::path& seed : tokenSeeds) {
    const std::string bytes = ReadText(seed, &ok);
    if (!ok || bytes.size() < 8 || bytes.size() % 4 != 0) {
      std::fprintf(stderr, "shader-check: %s is not a framed token stream\n", seed.c_str());
      return false;
    }
    const uint8_t mode = static_cast<uint8_t>(bytes[0]);
    Program p{"tokens-" + Stem(seed), std::vector<DWORD>((bytes.size() - 4) / 4)};
    std::memcpy(p.tokens.data(), bytes.data() + 4, p.tokens.size() * 4);
    if (!(mode & 1)) {
      p.tokens.insert(p.tokens.begin(), (mode & 8) ? standin::kPs30Version : standin::kPs20Version);
      p.tokens.push_back(standin::kShaderEndToken);
    }
    streams->push_back(std::move(p));
  }
  return true;
}

int Write(const fs::path& dir) {
  std::vector<Source> sources;
  std::vector<Program> streams;
  if (!Corpus(&sources, &streams)) return 1;
  std::error_code error;
  fs::create_directories(dir, error);
  std::string jobs;
  for (const Program& p : streams) {
    if (!WriteBytes(dir / (p.name + ".bin"), p.tokens.data(), p.tokens.size() * sizeof(DWORD))) {
      std::fprintf(stderr, "shader-check: cannot write %s\n", (dir / (p.name + ".bin")).c_str());
      return 1;
    }
    jobs += "disassemble " + p.name + ".bin " + p.name + ".asm\n";
  }
  for (const Source& s : sources) {
    if (!WriteBytes(dir / (s.name + ".hlsl"), s.text.data(), s.text.size())) return 1;
    for (const char* profile : {"ps_2_0", "ps_3_0"})
      jobs += "compile " + s.name + ".hlsl " + s.entry + " " + profile + " " + s.name + "." +
              profile + ".wine.bin\n";
  }
  if (!WriteBytes(dir / "jobs.txt", jobs.data(), jobs.size())) return 1;
  std::printf("shader-check: %zu programs and %zu sources in %s\n", streams.size(), sources.size(),
              dir.c_str());
  return 0;
}

// --- Drawing ---------------------------------------------------------------

constexpr UINT kSide = 16;

struct Vertex {
  float x, y, z, rhw;
  D3DCOLOR diffuse, specular;
  float t0[2], t1[2];
};
constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;

// A constant's value, chosen from its name so that both codes get the same
// whatever registers their compilers gave it.
void ConstantValue(const std::string& name, float v[4]) {
  uint32_t h = 2166136261u;
  for (char c : name) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  for (int k = 0; k < 4; ++k) {
    // Steps of 1/16 from -0.25 to 1.25: results both inside and outside [0, 1].
    v[k] = -0.25f + static_cast<float>((h >> (8 * k)) % 25) / 16.0f;
  }
}

struct Drawn {
  bool ok = false;
  std::string error;
  std::vector<DWORD> pixels;
};

Drawn Draw(IDirect3DDevice9* device, IDirect3DTexture9* texture, const std::vector<DWORD>& code) {
  Drawn d;
  auto program = std::make_unique<standin::ShaderProgram>();
  char reason[256] = "";
  if (!standin::DecodePixelShader(code.data(), code.size(), program.get(), reason, sizeof reason)) {
    d.error = std::string("the stand-in refuses the code: ") + reason;
    return d;
  }
  std::vector<standin::hlsl::ConstantInfo> constants;
  const uint8_t* table = nullptr;
  size_t tableBytes = 0;
  if (!standin::hlsl::ReadConstantTable(code.data(), code.size(), &constants, &table, &tableBytes,
                                        reason, sizeof reason)) {
    d.error = std::string("its constant table: ") + reason;
    return d;
  }
  IDirect3DPixelShader9* shader = nullptr;
  if (FAILED(device->CreatePixelShader(code.data(), &shader))) {
    d.error = "CreatePixelShader failed";
    return d;
  }
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF202020, 1.0f, 0);
  const float zero[standin::kMaxShaderConstants][4] = {};
  device->SetPixelShaderConstantF(0, zero[0], standin::kMaxShaderConstants);
  for (const auto& c : constants) {
    if (c.kind != standin::hlsl::ConstantInfo::kFloat) continue;
    float v[4];
    ConstantValue(c.name, v);
    device->SetPixelShaderConstantF(c.registerIndex, v, 1);
  }
  for (DWORD s = 0; s < 4; ++s) {
    device->SetTexture(s, texture);
    device->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    device->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  }
  device->SetPixelShader(shader);
  device->SetFVF(kFvf);
  const float e = static_cast<float>(kSide);
  const Vertex quad[4] = {
      {0, 0, 0.5f, 1, 0xFF20C0FF, 0x40FF8000, {-0.25f, -0.25f}, {0.0f, 1.0f}},
      {e, 0, 0.5f, 1, 0xC0FF4010, 0x8000FF40, {1.25f, -0.125f}, {1.0f, 1.0f}},
      {e, e, 0.5f, 1, 0x80106020, 0xFF4000FF, {1.125f, 1.25f}, {1.0f, 0.0f}},
      {0, e, 0.5f, 1, 0x10F0F0F0, 0x20808080, {0.0f, 1.0f}, {0.25f, 0.0f}},
  };
  device->BeginScene();
  const HRESULT hr = device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Vertex));
  device->EndScene();
  device->SetPixelShader(nullptr);
  shader->Release();
  if (FAILED(hr)) {
    d.error = "the draw failed";
    return d;
  }
  StandinFrame frame;
  if (!StandinBackBuffer(&frame)) {
    d.error = "no back buffer to read";
    return d;
  }
  d.pixels.assign(frame.pixels, frame.pixels + static_cast<size_t>(frame.width) * frame.height);
  d.ok = true;
  return d;
}

// The largest difference of one channel between two drawings.
int LargestDifference(const std::vector<DWORD>& a, const std::vector<DWORD>& b) {
  int largest = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    for (int shift = 0; shift < 32; shift += 8)
      largest = std::max(largest, std::abs(static_cast<int>((a[i] >> shift) & 0xFF) -
                                           static_cast<int>((b[i] >> shift) & 0xFF)));
  return a.size() == b.size() ? largest : 256;
}

// --- Comparing -------------------------------------------------------------

// Wine's compiles that the stand-in refuses: a part of the stand-in's
// message, and why. Wine's D3DX (Wine 10) writes code that Direct3D 9's
// documentation does not allow, which the stand-in refuses as it would from
// any program:
// - in ps_2_0, arbitrary swizzles ("Source register swizzling": ps_2_0 has
//   the identity, the four replicates and .yzxw, .zxyw, .wzyx only), such
//   as c0.xxxy to fill .zw from .xy, or r1.yxxx to swap two components;
// - in ps_2_0, swizzled texld coordinates ("texld - ps_2_0 and up": src0
//   takes no modifier or swizzle in ps_2_0 and ps_2_x), such as r1.zwxx;
// - in ps_3_0, two texture coordinate sets declared in the same components
//   (dcl_texcoord0 v0.xy and dcl_texcoord1 v0.xy), the second then read
//   from v0.zw, which neither declares;
// - in ps_2_0, a colour input declared twice (dcl v0 ... dcl v0): the
//   documentation says only that every dcl comes before the first
//   instruction; the stand-in's decoder takes one declaration a register.
// And one the stand-in does not implement: a ps_3_0 input of POSITION
// usage (Wine's code declares the struct's Position, which the source
// copies but never uses; the stand-in takes texture coordinates and
// colours only).
struct Refusal {
  const char* reason;  // in the stand-in's message
  const char* why;
};

const Refusal* KnownRefusal(const std::string& source, const char* profile) {
  static const Refusal kSwizzle = {"(no arbitrary swizzle)",
                                   "an arbitrary swizzle, which ps_2_0 does not have"};
  static const Refusal kTexld = {"texld takes no swizzle or modifier on its coordinates",
                                 "swizzled texld coordinates, which ps_2_0 does not take"};
  static const Refusal kTwice = {"register declared twice", "a colour input declared twice"};
  static const Refusal kOverlap = {
      "v0 declared twice", "two coordinate sets declared in v0.xy, the second read from v0.zw"};
  static const Refusal kPosition = {"input usage 0 index 0 is not implemented",
                                    "a POSITION input, which the stand-in does not implement"};
  static const struct {
    const char* source;
    const char* profile;
    const Refusal* refusal;
  } kKnown[] = {
      {"seed-body_locals", "ps_2_0", &kSwizzle},
      {"seed-body_sample", "ps_2_0", &kSwizzle},
      {"seed-body_sample", "ps_3_0", &kOverlap},
      {"own-swizzles", "ps_2_0", &kSwizzle},
      {"own-two-samplers", "ps_2_0", &kSwizzle},
      {"seed-texture_swizzle-TexturePS", "ps_2_0", &kTexld},
      {"seed-structs-TexturePS", "ps_2_0", &kTwice},
      {"seed-structs-TexturePS", "ps_3_0", &kPosition},
  };
  for (const auto& k : kKnown)
    if (source == k.source && std::strcmp(profile, k.profile) == 0) return k.refusal;
  return nullptr;
}

std::map<std::string, std::string> ReadResults(const fs::path& dir, bool* ok) {
  std::map<std::string, std::string> results;
  std::ifstream file(dir / "results.txt");
  *ok = static_cast<bool>(file);
  std::string line, last;
  while (std::getline(file, line)) {
    if (line.rfind("    ", 0) == 0 && !last.empty()) {  // a compiler message of the result above
      results[last] += "\n" + line;
      continue;
    }
    const size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const bool good = line.compare(0, space, "ok") == 0;
    std::string rest = line.substr(space + 1);
    const size_t colon = rest.find(": ");
    last = good ? rest : rest.substr(0, colon);
    results[last] = good ? "" : (colon == std::string::npos ? "failed" : rest.substr(colon + 2));
  }
  return results;
}

std::vector<DWORD> ReadTokens(const fs::path& path) {
  bool ok = true;
  const std::string bytes = ReadText(path, &ok);
  std::vector<DWORD> tokens(bytes.size() / 4);
  if (ok) std::memcpy(tokens.data(), bytes.data(), tokens.size() * 4);
  return tokens;
}

int Compare(const fs::path& dir) {
  std::vector<Source> sources;
  std::vector<Program> streams;
  if (!Corpus(&sources, &streams)) return 1;
  bool ok = true;
  const std::map<std::string, std::string> results = ReadResults(dir, &ok);
  if (!ok) {
    std::fprintf(stderr, "shader-check: no %s: run d3dx-shader-jobs.exe on the folder first\n",
                 (dir / "results.txt").c_str());
    return 1;
  }
  int failures = 0;
  auto fail = [&](const std::string& what) {
    std::printf("   DIFFERS %s\n", what.c_str());
    ++failures;
  };

  // D3DX's listing of the show's two shaders as the show compiles them.
  for (const char* name : {"show-ColorPS.ps_3_0", "show-TexturePS.ps_3_0"}) {
    std::ifstream file(dir / (std::string(name) + ".asm"));
    std::printf("   %s, as Wine's D3DX disassembles the stand-in's code:\n", name);
    std::string line;
    while (std::getline(file, line))
      if (line.find_first_not_of(" \t\r") != std::string::npos)
        std::printf("      %s\n", line.c_str());
  }

  int read = 0;
  for (const Program& p : streams) {
    const auto result = results.find(p.name + ".asm");
    if (result == results.end() || !result->second.empty()) {
      fail(p.name +
           ": no disassembly: " + (result == results.end() ? "no result" : result->second));
      continue;
    }
    const std::string text = ReadText(dir / (p.name + ".asm"), &ok);
    const std::vector<std::string> theirs = shadercheck::CanonicalListing(text);
    const std::vector<std::string> ours = shadercheck::CanonicalListing(
        shadertext::Join(shadertext::Instructions(p.tokens.data(), p.tokens.size())));
    if (theirs == ours) {
      ++read;
      continue;
    }
    size_t line = 0;
    while (line < ours.size() && line < theirs.size() && ours[line] == theirs[line]) ++line;
    fail(p.name + ": line " + std::to_string(line + 1) + ": ours \"" +
         (line < ours.size() ? ours[line] : "(end)") + "\", Wine's \"" +
         (line < theirs.size() ? theirs[line] : "(end)") + "\"");
  }
  std::printf("   %d of %zu programs read by Wine's disassembler as the stand-in meant them\n",
              read, streams.size());

  IDirect3DDevice9* device = harness::StartHeadlessDevice(kSide, kSide, D3DFMT_UNKNOWN);
  if (!device) {
    std::fprintf(stderr, "shader-check: no headless device\n");
    return 1;
  }
  IDirect3DTexture9* texture = nullptr;
  if (FAILED(
          device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr))) {
    std::fprintf(stderr, "shader-check: no texture\n");
    return 1;
  }
  D3DLOCKED_RECT locked;
  texture->LockRect(0, &locked, nullptr, 0);
  for (UINT y = 0; y < 8; ++y) {
    DWORD* row = reinterpret_cast<DWORD*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
    for (UINT x = 0; x < 8; ++x)
      row[x] = (0x40u + 0x18u * y) << 24 | (x * 0x24u) << 16 | (y * 0x24u) << 8 | ((x ^ y) * 0x20u);
  }
  texture->UnlockRect(0);

  int drawn = 0, refused = 0, largest = 0, compiles = 0;
  for (const Source& s : sources) {
    // Ours for both profiles, then Wine's of each held against both.
    Drawn ours[2];
    const char* const profiles[2] = {"ps_2_0", "ps_3_0"};
    for (int k = 0; k < 2; ++k) {
      const std::string name = s.name + "." + profiles[k];
      const auto mine = std::find_if(streams.begin(), streams.end(),
                                     [&](const Program& p) { return p.name == name; });
      ours[k] = Draw(device, texture, mine->tokens);
      if (!ours[k].ok) fail(name + ": the stand-in's own code: " + ours[k].error);
    }
    for (const char* profile : profiles) {
      ++compiles;
      const std::string wineName = s.name + "." + profile + ".wine.bin";
      const auto result = results.find(wineName);
      if (result == results.end() || !result->second.empty()) {
        fail(s.name + ": Wine's D3DX did not compile it for " + profile + ": " +
             (result == results.end() ? "no result" : result->second));
        continue;
      }
      const Drawn wine = Draw(device, texture, ReadTokens(dir / wineName));
      const Refusal* known = KnownRefusal(s.name, profile);
      if (!wine.ok) {
        if (known && wine.error.find(known->reason) != std::string::npos) {
          std::printf("   refused: Wine's %s code of %s: %s\n", profile, s.name.c_str(),
                      known->why);
          ++refused;
        } else {
          fail(s.name + ": Wine's " + profile + " code: " + wine.error);
        }
        continue;
      }
      bool same = true;
      for (int k = 0; k < 2; ++k) {
        if (!ours[k].ok) {
          same = false;
          continue;
        }
        const int difference = LargestDifference(wine.pixels, ours[k].pixels);
        largest = std::max(largest, difference);
        if (difference > 1) {
          fail(s.name + "." + profiles[k] + ": draws other pixels than Wine's " + profile +
               " code: a channel differs by " + std::to_string(difference));
          same = false;
        }
      }
      if (same) ++drawn;
    }
  }
  texture->Release();
  device->Release();
  std::printf(
      "   %d of Wine's %d compiles (%zu sources, ps_2_0 and ps_3_0) drawn by the stand-in as its "
      "own"
      " ps_2_0 and ps_3_0 code (largest difference %d of 255), %d refused as listed\n",
      drawn, compiles, sources.size(), largest, refused);
  std::printf(
      "shader-check: %d of %zu disassemblies as meant; %d of %d of Wine's compiles draw alike,"
      " %d refused as listed; %d difference(s)\n",
      read, streams.size(), drawn, compiles, refused, failures);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "write") == 0) return Write(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "compare") == 0) return Compare(argv[2]);
  std::fprintf(
      stderr,
      "usage: shader-check write DIR     the programs and DIR/jobs.txt for d3dx-shader-jobs.exe\n"
      "       shader-check compare DIR   D3DX's results in DIR against the stand-in\n");
  return 2;
}
