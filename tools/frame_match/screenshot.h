// Screenshots of the real program under Wine, and how they differ from
// the stand-in's frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // row-major, 3 bytes a pixel
  const uint8_t* At(int x, int y) const { return &rgb[3 * (static_cast<size_t>(y) * width + x)]; }
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// An 8-bit RGB(A) PNG; false with the reason in `error`.
bool LoadPng(const std::string& path, Image* out, std::string* error);

// The bounding box of all a screenshot of the virtual display shows apart
// from its empty root window, which shows X's two-colour weave (Xvfb
// -retro), a pattern no frame of the show has. The whole screenshot when no
// weave shows; false when nothing but the weave does.
bool FindWindowArea(const Image& shot, Rect* out);

// Where the program's client area of `width` x `height` pixels lies in a
// screenshot of the virtual display: Wine leaves the window's frame to a
// window manager, which the virtual display has not, so the client area is
// what the weave surrounds. False with the reason when that is not a
// rectangle of the client's size (no window, or a message box beside it).
bool FindClientRect(const Image& shot, int width, int height, Rect* out, std::string* error);

struct Difference {
  uint64_t pixels = 0;             // pixels compared (the client area less masks)
  uint64_t squaredSum = 0;         // over the three channels
  int largest = 0;                 // largest difference of one channel
  int largestX = 0, largestY = 0;  // where (client coordinates)
  double Psnr() const;             // dB; infinity when equal
};

// Compares the client area `client` of `shot` with a frame of the same size
// (A8R8G8B8 pixels, `frameWidth` a row), leaving out the masked rectangles
// (client coordinates).
Difference Compare(const Image& shot, const Rect& client, const uint32_t* frame, int frameWidth,
                   const std::vector<Rect>& masks);
