#include "crt/open_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int Refuse(bool* notRegular) {
  if (notRegular) *notRegular = true;
  errno = EACCES;
  return -1;
}

}  // namespace

int StandinOpenRegularFile(const char* linuxPath, int flags, mode_t mode, bool* notRegular) {
  if (notRegular) *notRegular = false;
  if (!linuxPath) {
    errno = EINVAL;
    return -1;
  }
  // Looked at first so that a device is never opened: for some, opening
  // alone does something.
  struct stat info;
  if (stat(linuxPath, &info) == 0 && !S_ISREG(info.st_mode)) return Refuse(notRegular);

  const int fd = open(linuxPath, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) {
    // A folder opened for writing, or a pipe without a reader opened for
    // writing, put there since the look above.
    if (errno == EISDIR || errno == ENXIO) return Refuse(notRegular);
    return -1;
  }
  if (fstat(fd, &info) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    return Refuse(notRegular);
  }
  // Reads and writes of the regular file then behave as usual.
  const int status = fcntl(fd, F_GETFL);
  if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}
