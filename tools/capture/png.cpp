/*
 * Converts a frame's packed 32-bit pixels into tightly packed RGB bytes, then streams the stb PNG
 * encoding through WriteWholeFile's sink.
 */
#include "png.h"

#include <vector>

#include <stb_image_write.h>

#include "whole_file.h"

bool WriteFramePng(const std::string& path, const StandinFrame& frame, std::string* reason) {
  std::vector<unsigned char> rgb(static_cast<size_t>(frame.width) * frame.height * 3);
  for (size_t i = 0, n = static_cast<size_t>(frame.width) * frame.height; i < n; ++i) {
    const DWORD p = frame.pixels[i];
    // The top byte is dropped: 0xFF102030 becomes red 0x10, green 0x20, blue 0x30.
    rgb[3 * i] = static_cast<unsigned char>(p >> 16);
    rgb[3 * i + 1] = static_cast<unsigned char>(p >> 8);
    rgb[3 * i + 2] = static_cast<unsigned char>(p);
  }
  return WriteWholeFile(
      path,
      [&](WholeFileSink* sink, void* context) {
        // Rows have no padding, so the stride is width times 3. stb reports success as nonzero.
        return stbi_write_png_to_func(sink, context, static_cast<int>(frame.width),
                                      static_cast<int>(frame.height), 3, rgb.data(),
                                      static_cast<int>(frame.width * 3)) != 0;
      },
      "the PNG encoder ran out of memory", reason);
}
