// SIGINT and SIGTERM end the show as closing its window does (exit code 0),
// wherever it is: at start-up, during the loading screen (which handles no
// messages, so the show ends when the loading does), in the intro and in a
// verse; headless and on a display. A second signal ends it at once.
//
// Each case runs the 1280 x 720 windowed program on a small Windows folder
// of generated pictures, so that the loading takes its four seconds of
// waits and little more.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "harness/show_start.h"
#include "harness/temp_dir.h"

extern char** environ;

namespace {

// The loading screen's waits (four of a second each) and what it does
// between them on a small folder, with room for a busy machine.
constexpr double kLoadingAtMost = 6.0;
// How long after the show can handle the end it must be gone.
constexpr double kEndWithin = 2.0;

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void SleepUntil(double when) {
  for (double left = when - Now(); left > 0; left = when - Now()) {
    const timespec pause = {static_cast<time_t>(left),
                            static_cast<long>((left - static_cast<time_t>(left)) * 1e9)};
    nanosleep(&pause, nullptr);
  }
}

// An X server of the test's own, on a display number it picks itself.
class Xvfb {
 public:
  bool Start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x900x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char number[16] = {};
    ssize_t n = 0, got = 0;
    while (got < static_cast<ssize_t>(sizeof number) - 1 &&
           (n = read(fds[0], number + got, sizeof number - 1 - static_cast<size_t>(got))) > 0) {
      got += n;
      if (number[got - 1] == '\n') break;
    }
    close(fds[0]);
    if (got <= 1) return false;
    display_ = ":" + std::string(number, static_cast<size_t>(got - 1));
    return true;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

struct Outcome {
  bool exited = false;
  int code = -1;
  int signal = 0;
  double endedAfter = 0;  // seconds from the start
};

// Whether the show's program (not the test's child before its exec) has a
// handler for `sig` (its SigCgt mask in /proc/PID/status).
bool CatchesSignal(pid_t pid, int sig) {
  std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
  std::string program;
  if (!std::getline(cmdline, program, '\0') || program != SHOW_PROGRAM) return false;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    const unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
    return (mask >> (sig - 1)) & 1u;
  }
  return false;
}

enum class Where { kHeadless, kDisplay };

// Starts the program, sends each of `signals` at its time (seconds after
// the start) and waits for its end, for at most `limit` seconds.
Outcome Play(Where where, const std::string& display, const std::string& windows,
             const std::vector<std::pair<double, int>>& signals, double limit) {
  std::vector<std::string> env = {"WINDIR=" + windows, "SDL_AUDIODRIVER=dummy"};
  if (where == Where::kHeadless) {
    env.push_back("STANDIN_HEADLESS=1");
  } else {
    env.push_back("STANDIN_HEADLESS=0");
    env.push_back("DISPLAY=" + display);
  }
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("WINDIR=", 0) != 0 && entry.rfind("STANDIN_HEADLESS=", 0) != 0 &&
        entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("SDL_AUDIODRIVER=", 0) != 0)
      env.push_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  const double start = Now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    char* argv[] = {const_cast<char*>(SHOW_PROGRAM), nullptr};
    execve(SHOW_PROGRAM, argv, envp.data());
    _exit(127);
  }
  Outcome run;
  if (pid < 0) return run;
  int status = 0;
  auto ended = [&] { return waitpid(pid, &status, WNOHANG) == pid; };
  bool done = false;
  for (const auto& [when, sig] : signals) {
    while (!done && Now() - start < when) {
      done = ended();
      if (!done) SleepUntil(std::min(start + when, Now() + 0.01));
    }
    // A signal before the program watches for it (before its main, on a
    // busy machine) would meet the default action: no program of ours has
    // started yet to handle it.
    while (!done && !CatchesSignal(pid, sig) && Now() - start < limit) {
      done = ended();
      if (!done) SleepUntil(Now() + 0.005);
    }
    if (done) break;
    kill(pid, sig);
  }
  while (!done && Now() - start < limit) {
    done = ended();
    if (!done) SleepUntil(Now() + 0.01);
  }
  run.endedAfter = Now() - start;
  if (!done) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return run;
  }
  run.exited = WIFEXITED(status);
  run.code = run.exited ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return run;
}

class SessionEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new std::string(testdir::Make("session-end"));
    folderMade_ = !root_->empty() && showtest::WriteWindowsFolder(*root_ + "/Windows");
    xvfb_ = new Xvfb();
    if (!xvfb_->Start()) {
      delete xvfb_;
      xvfb_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete xvfb_;
    testdir::Remove(*root_);
    delete root_;
  }
  void SetUp() override { ASSERT_TRUE(folderMade_); }

  static std::vector<Where> Places() {
    if (xvfb_) return {Where::kHeadless, Where::kDisplay};
    std::fprintf(stderr, "no Xvfb here: the display cases are left out\n");
    return {Where::kHeadless};
  }
  static std::string Display() { return xvfb_ ? xvfb_->display() : ""; }
  static std::string Windows() { return *root_ + "/Windows"; }

  static std::string* root_;
  static bool folderMade_;
  static Xvfb* xvfb_;
};

std::string* SessionEnd::root_ = nullptr;
bool SessionEnd::folderMade_ = false;
Xvfb* SessionEnd::xvfb_ = nullptr;

const char* Name(Where where) { return where == Where::kHeadless ? "headless" : "on a display"; }

TEST_F(SessionEnd, ASignalEndsTheShowAsClosingItsWindowDoes) {
  struct Case {
    const char* moment;
    double at;         // seconds after the start
    double handledBy;  // when the show can first handle it
  };
  // The intro runs from the loading's end to 13.9 s of show time, the first
  // verse from there.
  const Case cases[] = {
      {"at start-up", 0.3, kLoadingAtMost},
      {"during the loading screen", 2.0, kLoadingAtMost},
      {"in the intro", kLoadingAtMost + 1.0, kLoadingAtMost + 1.0},
      {"in a verse", kLoadingAtMost + 16.0, kLoadingAtMost + 16.0},
  };
  int n = 0;
  for (Where where : Places()) {
    for (const Case& c : cases) {
      // Each moment gets both signals over the two places.
      const int sig = (n++ % 2 == 0) ? SIGINT : SIGTERM;
      SCOPED_TRACE(std::string(c.moment) + ", " + Name(where) + ", " + strsignal(sig));
      const Outcome run = Play(where, Display(), Windows(), {{c.at, sig}}, c.handledBy + 10.0);
      EXPECT_TRUE(run.exited) << "ended by signal " << run.signal << " after " << run.endedAfter
                              << " s";
      EXPECT_EQ(run.code, 0);
      EXPECT_LT(run.endedAfter, c.handledBy + kEndWithin);
    }
  }
}

TEST_F(SessionEnd, ASecondSignalEndsTheProgramAtOnce) {
  // During the loading screen, where the first one is only noted.
  for (Where where : Places()) {
    for (int sig : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(Name(where)) + ", " + strsignal(sig));
      const Outcome run = Play(where, Display(), Windows(), {{1.5, sig}, {2.0, sig}}, 10.0);
      EXPECT_FALSE(run.exited) << "exited with " << run.code;
      EXPECT_EQ(run.signal, sig);
      EXPECT_LT(run.endedAfter, 2.0 + 0.5);
    }
  }
}

}  // namespace
