// The clock, waits and process end of a Linux program.
#include <SDL.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <initializer_list>

#include "kernel32/host.h"

namespace standin {

DWORD HostTick() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Milliseconds since boot, wrapping at 2^32 like Windows' tick count.
  const unsigned long long ms =
      static_cast<unsigned long long>(ts.tv_sec) * 1000ull + ts.tv_nsec / 1000000;
  return static_cast<DWORD>(ms);
}

void HostSleep(DWORD milliseconds) {
  timespec ts{static_cast<time_t>(milliseconds / 1000),
              static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

namespace {

std::atomic<bool> g_endRequested{false};

void OnEndSignal(int sig) {
  if (g_endRequested.exchange(true)) {
    // The second: the default action, which ends the process now.
    signal(sig, SIG_DFL);
    raise(sig);
  }
}

}  // namespace

void HostWatchEndSignals() {
  struct sigaction action = {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  // Waits and reads go on after the first signal; the window system looks
  // at the request when messages are next peeked.
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM}) sigaction(sig, &action, nullptr);
}

bool HostEndRequested() { return g_endRequested.load(); }

void HostExit(UINT exitCode) {
  std::fflush(nullptr);
  // Stops the sound thread and closes windows before the process goes.
  if (SDL_WasInit(0)) SDL_Quit();
  _exit(static_cast<int>(exitCode));
}

}  // namespace standin
