// The clock, waits and process end of a Linux program.
#include <SDL.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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

void HostExit(UINT exitCode) {
  std::fflush(nullptr);
  // Stops the sound thread and closes windows before the process goes.
  if (SDL_WasInit(0)) SDL_Quit();
  _exit(static_cast<int>(exitCode));
}

}  // namespace standin
