#include "screenshot.h"

#include <stb_image.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>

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

bool BlackOrWhite(const uint8_t* p) {
  return (p[0] == 0 && p[1] == 0 && p[2] == 0) || (p[0] == 255 && p[1] == 255 && p[2] == 255);
}

// X's weave has one pixel of its rarer colour in every row and every column
// of each 4 x 4 tile; a line, an edge or a solid area has not.
bool IsWeavePattern(uint16_t bits) {
  const int whites = __builtin_popcount(bits);
  if (whites != 4 && whites != 12) return false;
  const uint16_t rare = whites == 4 ? bits : static_cast<uint16_t>(~bits);
  for (int i = 0; i < 4; ++i) {
    if (__builtin_popcount((rare >> (4 * i)) & 0xF) != 1) return false;  // row i
    if (__builtin_popcount(rare & (0x1111u << i)) != 1) return false;    // column i
  }
  return true;
}

// The weave: the two-colour 4 x 4 pattern that most tiles of the screenshot
// (on the grid from its corner, as the root window's is) repeat, as 16 bits
// (1 for white). False when fewer than 16 tiles show one: then no part of
// the empty display shows, as with a full-screen program.
bool LearnWeave(const Image& img, uint16_t* pattern) {
  std::map<uint16_t, int> counts;
  for (int y0 = 0; y0 + 4 <= img.height; y0 += 4)
    for (int x0 = 0; x0 + 4 <= img.width; x0 += 4) {
      uint16_t bits = 0;
      bool twoColour = true;
      for (int i = 0; i < 16 && twoColour; ++i) {
        const uint8_t* p = img.At(x0 + i % 4, y0 + i / 4);
        twoColour = BlackOrWhite(p);
        if (p[0]) bits = static_cast<uint16_t>(bits | (1u << i));
      }
      if (twoColour && IsWeavePattern(bits)) ++counts[bits];
    }
  int best = 0;
  for (const auto& entry : counts)
    if (entry.second > best) {
      best = entry.second;
      *pattern = entry.first;
    }
  return best >= 16;
}

}  // namespace

bool FindWindowArea(const Image& shot, Rect* out) {
  uint16_t weave = 0;
  if (!LearnWeave(shot, &weave)) {
    *out = Rect{0, 0, shot.width, shot.height};
    return true;
  }
  // Every pixel that differs from the weave belongs to a window. Both
  // colours come once in every four pixels of each row and column of the
  // weave, so even a window of one of them differs from it along each edge.
  int x0 = shot.width, y0 = shot.height, x1 = 0, y1 = 0;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) {
      const uint8_t* p = shot.At(x, y);
      const bool white = (weave >> ((y % 4) * 4 + x % 4)) & 1;
      if (BlackOrWhite(p) && (p[0] != 0) == white) continue;
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x + 1);
      y1 = std::max(y1, y + 1);
    }
  if (x1 <= x0) return false;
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
    *error = "what the screenshot shows (" + std::to_string(area.width) + "x" +
             std::to_string(area.height) + " at " + std::to_string(area.x) + "," +
             std::to_string(area.y) + ") is not a " + std::to_string(width) + "x" +
             std::to_string(height) + " client area";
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
      const int channels[3] = {static_cast<int>((f >> 16) & 0xFF),
                               static_cast<int>((f >> 8) & 0xFF), static_cast<int>(f & 0xFF)};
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
