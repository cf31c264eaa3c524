#include "whole_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Why nothing may be written at `path`: "" when nothing is there or a
// regular file is (through any symbolic links).
std::string CheckExisting(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return "";
  if (S_ISDIR(info.st_mode)) return path + " is a folder";
  return path + " exists and is not a regular file";
}

struct CheckedFile {
  int fd = -1;
  int error = 0;
};

// Keeps the first failure, and writes nothing after it.
void WriteChecked(void* context, void* data, int size) {
  CheckedFile* file = static_cast<CheckedFile*>(context);
  if (file->error) return;
  const char* bytes = static_cast<const char*>(data);
  size_t left = size > 0 ? static_cast<size_t>(size) : 0;
  while (left > 0) {
    const ssize_t n = write(file->fd, bytes, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      file->error = n < 0 ? errno : EIO;
      return;
    }
    bytes += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

bool WriteWholeFileWith(const std::string& path,
                        bool (*fill)(WholeFileSink* sink, void* sinkContext, void* fillContext),
                        void* fillContext, const char* fillFailure, std::string* reason) {
  const std::string partial = path + ".partial";
  std::string problem = CheckExisting(path);
  if (problem.empty()) problem = CheckExisting(partial);
  if (!problem.empty()) {
    *reason = problem;
    return false;
  }
  CheckedFile file;
  file.fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file.fd < 0) {
    *reason = strerror(errno);
    return false;
  }
  const bool filled = fill(WriteChecked, &file, fillContext);
  // Some file systems report a failed write only when the file is closed.
  if (close(file.fd) != 0 && !file.error) file.error = errno;
  if (!filled || file.error) {
    *reason = file.error ? strerror(file.error) : fillFailure;
    unlink(partial.c_str());
    return false;
  }
  // Something may have taken the name while the file was written.
  problem = CheckExisting(path);
  if (problem.empty() && rename(partial.c_str(), path.c_str()) != 0) problem = strerror(errno);
  if (!problem.empty()) {
    *reason = "cannot move " + partial + " into place: " + problem;
    unlink(partial.c_str());
    return false;
  }
  return true;
}
