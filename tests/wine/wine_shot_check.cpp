// Checks a screenshot of a program of the show running under Wine:
//   wine_shot_check box FILE    one message box and nothing else on the display
// Prints what it measured and exits 0 when the picture is as expected. (The
// frames of the show are held against the stand-in's by show-match.)
#include <cstdio>
#include <cstring>
#include <string>

#include "screenshot.h"

namespace {

int Luma(const uint8_t* p) { return (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000; }

int CheckBox(const Image& img) {
  Rect area;
  if (!FindWindowArea(img, &area)) {
    std::printf("the display is empty\n");
    return 1;
  }
  long light = 0;
  for (int y = area.y; y < area.y + area.height; ++y)
    for (int x = area.x; x < area.x + area.width; ++x) light += Luma(img.At(x, y)) > 100;
  const long size = static_cast<long>(area.width) * area.height;
  std::printf("one window of %d x %d at (%d, %d), %ld of its pixels light\n", area.width,
              area.height, area.x, area.y, light);
  // One small light dialog (about 130 x 60 pixels under Wine) and nothing
  // else: no window of the show, no picture, no text.
  return area.width >= 60 && area.height >= 40 && area.width < 600 && area.height < 400 &&
                 light * 2 > size
             ? 0
             : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "box") != 0) {
    std::fprintf(stderr, "usage: wine_shot_check box FILE.png\n");
    return 2;
  }
  Image img;
  std::string error;
  if (!LoadPng(argv[2], &img, &error)) {
    std::fprintf(stderr, "wine_shot_check: %s\n", error.c_str());
    return 2;
  }
  return CheckBox(img);
}
