#include "screenshot.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb_image.h>

#include <cmath>
#include <cstdlib>
#include <limits>

bool LoadPng(const std::string& path, Image* out, std::string* error) {
  int width = 0, height = 0, channels = 0;
  unsigned char* pixels = stbi_load(path.c_str(), &width, &height, &channels, 3);
  if (!pixels) {
    *error = std::string("cannot read ") + path + ": " + stbi_failure_reason();
    return false;
  }
  out->width = width;
  out->height = height;
  out->rgb.assign(pixels, pixels + static_cast<size_t>(width) * height * 3);
  stbi_image_free(pixels);
  return true;
}

namespace {

bool SameColour(const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

bool BlackOrWhite(const uint8_t* p) {
  return (p[0] == 0 && p[1] == 0 && p[2] == 0) || (p[0] == 255 && p[1] == 255 && p[2] == 255);
}

// The weave repeats every 4 pixels both ways, has both colours in every
// 4 x 4 tile, and uses only black and white. Tested on the whole tile the
// pixel lies in, so one pixel of the show's own black or white never passes.
bool IsWeaveTile(const Image& img, int tileX, int tileY) {
  const int x0 = tileX * 4, y0 = tileY * 4;
  if (x0 + 8 > img.width || y0 + 8 > img.height) {
    // A tile at the right or bottom edge is compared with the one before.
    if (x0 < 4 || y0 < 4 || x0 + 4 > img.width || y0 + 4 > img.height) return false;
  }
  const int dx = x0 + 8 <= img.width ? 4 : -4, dy = y0 + 8 <= img.height ? 4 : -4;
  bool black = false, white = false;
  for (int y = y0; y < y0 + 4; ++y)
    for (int x = x0; x < x0 + 4; ++x) {
      const uint8_t* p = img.At(x, y);
      if (!BlackOrWhite(p) || !SameColour(p, img.At(x + dx, y)) || !SameColour(p, img.At(x, y + dy)))
        return false;
      (p[0] ? white : black) = true;
    }
  return black && white;
}

}  // namespace

bool FindWindowArea(const Image& shot, Rect* out) {
  // Tiles of the weave are the empty display; the rest is windows.
  const int tilesX = shot.width / 4, tilesY = shot.height / 4;
  int x0 = shot.width, y0 = shot.height, x1 = 0, y1 = 0;
  for (int ty = 0; ty < tilesY; ++ty)
    for (int tx = 0; tx < tilesX; ++tx) {
      if (IsWeaveTile(shot, tx, ty)) continue;
      x0 = std::min(x0, tx * 4);
      y0 = std::min(y0, ty * 4);
      x1 = std::max(x1, tx * 4 + 4);
      y1 = std::max(y1, ty * 4 + 4);
    }
  if (x1 <= x0) return false;
  // Columns and rows past the last whole tile belong to a window that
  // reaches the last tile.
  if (x1 == tilesX * 4) x1 = shot.width;
  if (y1 == tilesY * 4) y1 = shot.height;
  // A window's edges need not lie on the tiles' grid: each edge moves in,
  // by up to three pixels, past rows and columns that are still weave, told
  // by the same colour four pixels further out.
  auto weaveColumn = [&](int x, int outward) {
    const int xo = x + 4 * outward;
    if (xo < 0 || xo >= shot.width) return false;
    for (int y = y0; y < y1; ++y)
      if (!BlackOrWhite(shot.At(x, y)) || !SameColour(shot.At(x, y), shot.At(xo, y))) return false;
    return true;
  };
  auto weaveRow = [&](int y, int outward) {
    const int yo = y + 4 * outward;
    if (yo < 0 || yo >= shot.height) return false;
    for (int x = x0; x < x1; ++x)
      if (!BlackOrWhite(shot.At(x, y)) || !SameColour(shot.At(x, y), shot.At(x, yo))) return false;
    return true;
  };
  for (int i = 0; i < 3 && x1 - x0 > 1 && weaveColumn(x0, -1); ++i) ++x0;
  for (int i = 0; i < 3 && x1 - x0 > 1 && weaveColumn(x1 - 1, 1); ++i) --x1;
  for (int i = 0; i < 3 && y1 - y0 > 1 && weaveRow(y0, -1); ++i) ++y0;
  for (int i = 0; i < 3 && y1 - y0 > 1 && weaveRow(y1 - 1, 1); ++i) --y1;
  *out = Rect{x0, y0, x1 - x0, y1 - y0};
  return true;
}

bool FindClientRect(const Image& shot, int width, int height, Rect* out, std::string* error) {
  Rect area;
  if (!FindWindowArea(shot, &area)) {
    *error = "the screenshot shows no window";
    return false;
  }
  if (area.width != width || area.height != height) {
    *error = "what the screenshot shows (" + std::to_string(area.width) + "x" + std::to_string(area.height) +
             " at " + std::to_string(area.x) + "," + std::to_string(area.y) + ") is not a " +
             std::to_string(width) + "x" + std::to_string(height) + " client area";
    return false;
  }
  *out = area;
  return true;
}

double Difference::Psnr() const {
  if (squaredSum == 0 || pixels == 0) return std::numeric_limits<double>::infinity();
  const double mse = static_cast<double>(squaredSum) / (3.0 * static_cast<double>(pixels));
  return 10.0 * std::log10(255.0 * 255.0 / mse);
}

Difference Compare(const Image& shot, const Rect& client, const uint32_t* frame, int frameWidth,
                   const std::vector<Rect>& masks) {
  Difference d;
  for (int y = 0; y < client.height; ++y) {
    for (int x = 0; x < client.width; ++x) {
      bool masked = false;
      for (const Rect& m : masks)
        if (x >= m.x && x < m.x + m.width && y >= m.y && y < m.y + m.height) {
          masked = true;
          break;
        }
      if (masked) continue;
      const uint8_t* s = shot.At(client.x + x, client.y + y);
      const uint32_t f = frame[static_cast<size_t>(y) * frameWidth + x];
      const int channels[3] = {static_cast<int>((f >> 16) & 0xFF), static_cast<int>((f >> 8) & 0xFF),
                               static_cast<int>(f & 0xFF)};
      for (int c = 0; c < 3; ++c) {
        const int diff = std::abs(static_cast<int>(s[c]) - channels[c]);
        d.squaredSum += static_cast<uint64_t>(diff * diff);
        if (diff > d.largest) {
          d.largest = diff;
          d.largestX = x;
          d.largestY = y;
        }
      }
      ++d.pixels;
    }
  }
  return d;
}
