// Names that are not regular files, made in a test's scratch folder (never
// real device nodes), for code that must refuse them without waiting, and
// a watch that ends a wait on a named pipe so a fault fails a test instead
// of hanging it.
#pragma once

#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace specialfile {

enum class Kind { kPipe, kFolder, kLinkToFolder, kLinkToPipe, kSocket };

struct Case {
  const char* name;
  Kind kind;
};

inline const Case kCases[] = {{"named pipe", Kind::kPipe},
                              {"folder", Kind::kFolder},
                              {"link to a folder", Kind::kLinkToFolder},
                              {"link to a named pipe", Kind::kLinkToPipe},
                              {"socket", Kind::kSocket}};

// Makes `path` as `kind`; what a link points to is made beside it, named
// `path` + ".target". False on failure.
inline bool Make(const std::string& path, Kind kind) {
  const std::string target = path + ".target";
  switch (kind) {
    case Kind::kPipe: return mkfifo(path.c_str(), 0644) == 0;
    case Kind::kFolder: return mkdir(path.c_str(), 0755) == 0;
    case Kind::kLinkToFolder:
      return mkdir(target.c_str(), 0755) == 0 && symlink(target.c_str(), path.c_str()) == 0;
    case Kind::kLinkToPipe:
      return mkfifo(target.c_str(), 0644) == 0 && symlink(target.c_str(), path.c_str()) == 0;
    case Kind::kSocket: {
      sockaddr_un address = {};
      address.sun_family = AF_UNIX;
      if (path.size() >= sizeof address.sun_path) return false;
      memcpy(address.sun_path, path.c_str(), path.size() + 1);
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      if (fd < 0) return false;
      const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
      close(fd);  // the name stays in the folder
      return bound;
    }
  }
  return false;
}

// The named pipes among what Make made at `path`.
inline std::vector<std::string> PipesOf(const std::string& path, Kind kind) {
  if (kind == Kind::kPipe) return {path};
  if (kind == Kind::kLinkToPipe) return {path + ".target"};
  return {};
}

// While it lives, a thread that, once `patience` has passed, keeps opening
// the given named pipes for writing and closing them again: a reader
// blocked in opening one then goes on and reads the end of the file. Fired()
// says whether that was ever needed, i.e. whether something waited.
class PipeWatch {
 public:
  explicit PipeWatch(std::vector<std::string> pipes,
                     std::chrono::milliseconds patience = std::chrono::milliseconds(2000))
      : pipes_(std::move(pipes)), thread_([this, patience] { Run(patience); }) {}
  ~PipeWatch() {
    stop_ = true;
    thread_.join();
  }
  PipeWatch(const PipeWatch&) = delete;
  PipeWatch& operator=(const PipeWatch&) = delete;

  bool Fired() const { return fired_; }

 private:
  void Run(std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (std::chrono::steady_clock::now() < deadline) continue;
      for (const std::string& pipe : pipes_) {
        // Succeeds only while a reader has the pipe open or is opening it.
        const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          fired_ = true;
          close(fd);
        }
      }
    }
  }

  std::vector<std::string> pipes_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

}  // namespace specialfile
