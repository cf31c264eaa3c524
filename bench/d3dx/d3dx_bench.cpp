/*
 * Times D3DX work on a headless 1920 x 1080 device: loading a generated lock-screen-size JPEG as a
 * texture, and drawing text labels through a sprite. `main` starts the device before Google
 * Benchmark runs, so every benchmark uses `g_device`. The picture is encoded in memory, written to
 * a temporary file, and unlinked after timing.
 */
#include <benchmark/benchmark.h>
#include <d3dx9.h>
#include <standin.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <windows.h>

#include <string>
#include <vector>

#include <stb_image_write.h>

#include "harness/headless_device.h"

namespace {

IDirect3DDevice9* g_device = nullptr;

bool StartDevice() {
  g_device = harness::StartHeadlessDevice(1920, 1080);
  return g_device != nullptr;
}

// stb's write callback: appends each chunk of encoded bytes to the vector passed as context.
void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<unsigned char>*>(context);
  out->insert(out->end(), static_cast<unsigned char*>(data),
              static_cast<unsigned char*>(data) + size);
}

// A 1920 x 1080 picture with detail everywhere, as a lock-screen JPEG.
std::string WriteScreenPicture() {
  std::vector<unsigned char> rgb(1920 * 1080 * 3);
  for (int y = 0; y < 1080; ++y)
    for (int x = 0; x < 1920; ++x) {
      // Three bytes per pixel in rows of 1920; pixel (1, 0), for example, starts at byte 3.
      unsigned char* p = &rgb[(static_cast<size_t>(y) * 1920 + x) * 3];
      p[0] = static_cast<unsigned char>(x ^ y);
      p[1] = static_cast<unsigned char>(x * 3 + y);
      p[2] = static_cast<unsigned char>(y * 5);
    }
  std::vector<unsigned char> jpeg;
  stbi_write_jpg_to_func(AppendBytes, &jpeg, 1920, 1080, 3, rgb.data(), 90);
  // `mkstemp` replaces the X's and creates the file. A failed create or a short write returns an
  // empty string, which the benchmark treats as an error.
  char path[] = "/tmp/d3dx-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return std::string();
  const bool ok = write(fd, jpeg.data(), jpeg.size()) == static_cast<ssize_t>(jpeg.size());
  close(fd);
  return ok ? path : std::string();
}

void BM_LoadScreenPicture(benchmark::State& state) {
  const std::string path = WriteScreenPicture();
  if (path.empty()) {
    state.SkipWithError("cannot write the picture");
    return;
  }
  // Each iteration loads and releases one texture; the first failed load stops the loop.
  for (auto _ : state) {
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(D3DXCreateTextureFromFileA(g_device, path.c_str(), &texture))) {
      state.SkipWithError("load failed");
      break;
    }
    texture->Release();
  }
  // Runs after the loop whether or not a load failed.
  unlink(path.c_str());
}
BENCHMARK(BM_LoadScreenPicture)->Unit(benchmark::kMillisecond);

// DrawLabel's calls: Begin, additive blend, transform, DrawTextA, End.
void DrawLabel(ID3DXSprite* sprite, ID3DXFont* font, const char* text, float scale, float x,
               float y) {
  sprite->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_SORT_TEXTURE);
  // Set after `Begin`, so these ONE / ONE additive states replace the blend `Begin` sets up for
  // alpha blending.
  g_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  g_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  g_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  D3DXMATRIX s, t, m;
  D3DXMatrixScaling(&s, scale, scale, scale);
  D3DXMatrixTranslation(&t, x, y, 0.0f);
  // Scale first, then translate, so the text shrinks about the origin and then moves. At scale 0.5
  // and x 1110, the rectangle's left edge lands at 1110.
  D3DXMatrixMultiply(&m, &s, &t);
  sprite->SetTransform(&m);
  // A full-screen rectangle, so `DT_CENTER` centres the text across 1920 pixels before the
  // transform applies.
  RECT rect = {0, 0, 1920, 1080};
  font->DrawTextA(sprite, text, -1, &rect, DT_CENTER | DT_NOCLIP, 0xFFFFFFFF);
  sprite->End();
}

void BM_Label(benchmark::State& state, const char* face, INT height, BOOL italic, const char* text,
              float scale, float x, float y) {
  ID3DXSprite* sprite = nullptr;
  ID3DXFont* font = nullptr;
  if (FAILED(D3DXCreateSprite(g_device, &sprite)) ||
      FAILED(D3DXCreateFontA(g_device, height, 0, 0, 1, italic, 1, 0, 0, 0, face, &font))) {
    state.SkipWithError("no font or sprite");
    return;
  }
  // One scene spans the warm-up draw and every timed draw.
  g_device->BeginScene();
  DrawLabel(sprite, font, text, scale, x, y);  // glyphs rendered once, outside the timing
  for (auto _ : state) DrawLabel(sprite, font, text, scale, x, y);
  g_device->EndScene();
  font->Release();
  sprite->Release();
}
BENCHMARK_CAPTURE(BM_Label, LoadingLine, "Arial", -48, TRUE, "rendering background pictures", 1.0f,
                  0.0f, 440.0f)
    ->Unit(benchmark::kMicrosecond);
// A single Webdings character at height 512, drawn at half scale.
BENCHMARK_CAPTURE(BM_Label, VersePictogram, "Webdings", -512, FALSE, "\x5F", 0.5f, 1110.0f, 120.0f)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

// Returns 1 without running any benchmark if no device could be started.
int main(int argc, char** argv) {
  if (!StartDevice()) {
    fprintf(stderr, "d3dx_bench: no device\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
