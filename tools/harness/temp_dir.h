// A scratch folder for one test, removed with everything in it afterwards.
#pragma once

#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace testdir {

// Creates a fresh folder under TMPDIR (or /tmp); "" on failure.
inline std::string Make(const char* tag) {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return std::string();
  std::string pattern = (base / (std::string(tag) + "-XXXXXX")).string();
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

// Removes the folder and everything in it. Folders a test made unreadable
// or unwritable get their owner's access back first, on the way down, so
// that they can be read and emptied.
inline void Remove(const std::string& path) {
  if (path.empty()) return;
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::perms owner = fs::perms::owner_all;
  fs::permissions(path, owner, fs::perm_options::add | fs::perm_options::nofollow, error);
  fs::recursive_directory_iterator entry(path, error), end;
  while (!error && entry != end) {
    std::error_code ignored;
    if (entry->is_directory(ignored) && !entry->is_symlink(ignored))
      fs::permissions(entry->path(), owner, fs::perm_options::add, ignored);
    entry.increment(error);
  }
  fs::remove_all(path, error);
}

// Makes the folder and any missing parents; true when it exists as a folder.
inline bool MakeFolders(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  return std::filesystem::is_directory(path, error);
}

// Writes with the system calls, not fopen: in programs on the stand-in
// fopen takes Windows paths and would match names whatever their case.
inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return close(fd) == 0 && done == bytes.size();
}

}  // namespace testdir
