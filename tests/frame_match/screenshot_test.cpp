// Finding the program's window in a screenshot of the virtual display, and
// comparing its client area with a frame.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "screenshot.h"

namespace {

// An empty display as Xvfb -retro shows it: X's 4 x 4 weave, one black
// pixel in four on every row, on white.
Image Display(int width, int height) {
  static const unsigned char kRows[4] = {0x88, 0x22, 0x44, 0x11};
  Image img;
  img.width = width;
  img.height = height;
  img.rgb.resize(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool black = (kRows[y % 4] >> (x % 8)) & 1;
      uint8_t* p = &img.rgb[3 * (static_cast<size_t>(y) * width + x)];
      p[0] = p[1] = p[2] = black ? 0 : 255;
    }
  return img;
}

void Fill(Image* img, int x0, int y0, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      uint8_t* p = &img->rgb[3 * (static_cast<size_t>(y) * img->width + x)];
      p[0] = r;
      p[1] = g;
      p[2] = b;
    }
}

TEST(FindClientRect, FindsTheWindowWhereverTheWeaveLeavesIt) {
  struct Case {
    const char* what;
    int displayWidth, displayHeight, x, y;
    uint8_t shade;  // the client area's colour: black and white are the weave's own
  } const kCases[] = {
      {"on the weave's grid", 90, 70, 4, 24, 0},
      {"off the grid, black client", 90, 70, 5, 22, 0},
      {"off the grid, white client", 90, 70, 7, 29, 255},
      {"grey client at the corner", 90, 70, 0, 0, 128},
      {"against the far edges", 82, 66, 18, 26, 0},
  };
  for (const Case& c : kCases) {
    Image shot = Display(c.displayWidth, c.displayHeight);
    Fill(&shot, c.x, c.y, 64, 40, c.shade, c.shade, c.shade);
    Rect found;
    std::string error;
    ASSERT_TRUE(FindClientRect(shot, 64, 40, &found, &error)) << c.what << ": " << error;
    EXPECT_EQ(found.x, c.x) << c.what;
    EXPECT_EQ(found.y, c.y) << c.what;
    EXPECT_EQ(found.width, 64) << c.what;
    EXPECT_EQ(found.height, 40) << c.what;
  }
}

TEST(FindClientRect, AFullScreenProgramCoversTheWholeDisplay) {
  Image shot = Display(64, 40);
  Fill(&shot, 0, 0, 64, 40, 0, 0, 0);
  Rect found;
  std::string error;
  ASSERT_TRUE(FindClientRect(shot, 64, 40, &found, &error)) << error;
  EXPECT_EQ(found.x, 0);
  EXPECT_EQ(found.y, 0);
}

TEST(FindClientRect, AFullScreenFrameWithSharpLinesIsNoWeave) {
  // The loading screen: black with a white outline two pixels wide, whose
  // tiles repeat one black-and-white pattern all along the line.
  Image shot = Display(128, 80);
  Fill(&shot, 0, 0, 128, 80, 0, 0, 0);
  Fill(&shot, 4, 38, 120, 2, 255, 255, 255);
  Fill(&shot, 4, 43, 120, 1, 255, 255, 255);
  Rect found;
  std::string error;
  ASSERT_TRUE(FindClientRect(shot, 128, 80, &found, &error)) << error;
  EXPECT_EQ(found.y, 0);
  EXPECT_EQ(found.height, 80);
}

TEST(FindClientRect, SaysWhyWhenNoClientAreaOfThatSizeShows) {
  struct Case {
    const char* what;
    bool window, box;
  } const kCases[] = {{"an empty display", false, false},
                      {"a message box alone", false, true},
                      {"a message box beside the window", true, true}};
  for (const Case& c : kCases) {
    Image shot = Display(120, 80);
    if (c.window) Fill(&shot, 4, 4, 64, 40, 0, 0, 0);
    if (c.box) Fill(&shot, 80, 50, 30, 20, 240, 240, 240);
    Rect found;
    std::string error;
    EXPECT_FALSE(FindClientRect(shot, 64, 40, &found, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST(Compare, MeasuresOnlyTheUnmaskedClientArea) {
  Image shot = Display(20, 12);
  Fill(&shot, 2, 3, 8, 4, 100, 100, 100);
  const Rect client{2, 3, 8, 4};
  std::vector<uint32_t> frame(8 * 4, 0xFF646464u);  // the same grey

  Difference same = Compare(shot, client, frame.data(), 8, {});
  EXPECT_EQ(same.pixels, 32u);
  EXPECT_EQ(same.largest, 0);
  EXPECT_TRUE(std::isinf(same.Psnr()));

  // One pixel 30 off in green, one 200 off in blue inside a mask.
  frame[1 * 8 + 5] = 0xFF648264u;
  frame[3 * 8 + 0] = 0xFF64642Cu;
  Difference masked = Compare(shot, client, frame.data(), 8, {Rect{0, 3, 1, 1}});
  EXPECT_EQ(masked.pixels, 31u);
  EXPECT_EQ(masked.largest, 30);
  EXPECT_EQ(masked.largestX, 5);
  EXPECT_EQ(masked.largestY, 1);
  // MSE = 30^2 / (31 pixels x 3 channels).
  EXPECT_NEAR(masked.Psnr(), 10.0 * std::log10(255.0 * 255.0 * 93.0 / 900.0), 1e-9);

  Difference all = Compare(shot, client, frame.data(), 8, {});
  EXPECT_EQ(all.largest, 56);  // blue 0x2C = 44 against 100
  EXPECT_EQ(all.largestX, 0);
  EXPECT_EQ(all.largestY, 3);
}

}  // namespace
