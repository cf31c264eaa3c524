#include "png.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <vector>

#include <stb_image_write.h>

bool WriteFramePng(const std::string& path, const StandinFrame& frame, std::string* reason) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    *reason = S_ISDIR(info.st_mode) ? "it is a folder" : "it exists and is not a regular file";
    return false;
  }
  std::vector<unsigned char> rgb(static_cast<size_t>(frame.width) * frame.height * 3);
  for (size_t i = 0, n = static_cast<size_t>(frame.width) * frame.height; i < n; ++i) {
    const DWORD p = frame.pixels[i];
    rgb[3 * i] = static_cast<unsigned char>(p >> 16);
    rgb[3 * i + 1] = static_cast<unsigned char>(p >> 8);
    rgb[3 * i + 2] = static_cast<unsigned char>(p);
  }
  errno = 0;
  if (stbi_write_png(path.c_str(), static_cast<int>(frame.width), static_cast<int>(frame.height), 3, rgb.data(),
                     static_cast<int>(frame.width * 3)) == 0) {
    *reason = errno ? strerror(errno) : "the PNG writer failed";
    return false;
  }
  return true;
}
