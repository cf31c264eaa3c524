// STANDIN_FRAME_REPORT: a program that ends through ExitProcess (as the show
// does) says how many frames it presented, the only sign a headless program
// gives of drawing; and says nothing unless asked. Each case is a child
// process, since the report comes at the process's end.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "harness/headless_device.h"

namespace {

struct Ended {
  std::string stderrText;
  int code = -1;
};

// A child with STANDIN_FRAME_REPORT set to `value` (unset for nullptr)
// presents `frames` frames on each of `devices` devices, then calls
// ExitProcess(7) with the devices still held, as the show does.
Ended PresentAndExit(const char* value, int devices, int frames) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 2);
    if (value)
      setenv("STANDIN_FRAME_REPORT", value, 1);
    else
      unsetenv("STANDIN_FRAME_REPORT");
    for (int d = 0; d < devices; ++d) {
      IDirect3DDevice9* device = harness::StartHeadlessDevice(64, 32);
      if (!device) _exit(90);
      for (int i = 0; i < frames; ++i)
        if (device->Present(nullptr, nullptr, nullptr, nullptr) != D3D_OK) _exit(91);
    }
    ExitProcess(7);
  }
  close(fds[1]);
  Ended ended;
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
    ended.stderrText.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ended.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ended;
}

TEST(FrameReport, TheFramesOfEveryDeviceAreReportedAtTheEndOnlyWhenAsked) {
  struct Case {
    const char* value;  // nullptr: not set
    int devices, frames;
    const char* expected;  // the line's start, or "" for silence
  };
  const Case cases[] = {
      {nullptr, 1, 3, ""},
      {"", 1, 3, ""},
      {"0", 1, 3, ""},
      {"1", 1, 3, "standin: 3 frames presented in the "},
      {"1", 2, 5, "standin: 10 frames presented in the "},
      {"yes", 1, 0, "standin: 0 frames presented in the 0.0 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("STANDIN_FRAME_REPORT=") + (c.value ? c.value : "(unset)") + ", " +
                 std::to_string(c.devices) + " device(s), " + std::to_string(c.frames) +
                 " frames each");
    const Ended ended = PresentAndExit(c.value, c.devices, c.frames);
    EXPECT_EQ(ended.code, 7) << ended.stderrText;
    if (c.expected[0] == '\0') {
      EXPECT_EQ(ended.stderrText, "");
    } else {
      EXPECT_EQ(ended.stderrText.rfind(c.expected, 0), 0u) << ended.stderrText;
      EXPECT_EQ(ended.stderrText.find('\n'), ended.stderrText.size() - 1)
          << "one line: " << ended.stderrText;
    }
  }
}

}  // namespace
