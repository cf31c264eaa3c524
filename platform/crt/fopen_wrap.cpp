// fopen of the show's statically linked code, given Windows semantics on
// Linux. The link option --wrap=fopen routes every fopen reference in our
// own objects here; shared libraries keep libc's.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "crt/open_file.h"
#include "crt/path_translate.h"

extern "C" FILE* __wrap_fopen(const char* path, const char* mode);

namespace {

// open(2) flags and the plain stdio mode for an fopen mode: "r", "w" or
// "a", then any of '+', 'b', 't' and 'x' (the rest of Microsoft's letters
// and ",ccs=" are accepted and have no effect here). False for a mode
// fopen refuses.
bool ParseMode(const char* mode, int* flags, const char** stdioMode) {
  bool update = false;
  bool exclusive = false;
  for (const char* c = mode + (mode[0] ? 1 : 0); *c && *c != ','; ++c) {
    if (*c == '+') update = true;
    if (*c == 'x') exclusive = true;
  }
  const int access = update ? O_RDWR : O_WRONLY;
  switch (mode[0]) {
    case 'r':
      *flags = update ? O_RDWR : O_RDONLY;
      *stdioMode = update ? "r+" : "r";
      return !exclusive;
    case 'w':
      *flags = access | O_CREAT | O_TRUNC | (exclusive ? O_EXCL : 0);
      *stdioMode = update ? "w+" : "w";
      return true;
    case 'a':
      *flags = access | O_CREAT | O_APPEND;
      *stdioMode = update ? "a+" : "a";
      return !exclusive;
    default: return false;
  }
}

}  // namespace

extern "C" FILE* __wrap_fopen(const char* path, const char* mode) {
  int flags = 0;
  const char* stdioMode = nullptr;
  if (!path || !mode || !ParseMode(mode, &flags, &stdioMode)) {
    errno = EINVAL;
    return nullptr;
  }
  char linuxPath[kStandinMaxPath];
  if (!StandinTranslatePath(path, linuxPath, sizeof linuxPath)) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  // Only regular files: Windows refuses a folder with EACCES, and a named
  // pipe or a device in its place is refused the same way rather than
  // waited on or written to.
  const int fd = StandinOpenRegularFile(linuxPath, flags, 0666, nullptr);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, stdioMode);
  if (!file) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return file;
}
