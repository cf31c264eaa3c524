// The clock, waits and process end of the web build: the page's monotonic
// clock (performance.now), waits that hand the thread back to the browser
// (the program runs under ASYNCIFY, so a wait unwinds to the event loop and
// resumes where it was), and an end the page is told about.
#include <emscripten.h>

#include <cstdio>

#include "kernel32/host.h"
#include "web/page_interface.h"

namespace {

// A tick the page's test hook may hold the clock at, so that a frame shows a
// chosen moment however long drawing takes; negative: the clock runs.
double g_heldTick = -1;

}  // namespace

EMSCRIPTEN_KEEPALIVE void standin_web_hold_tick(double tick) { g_heldTick = tick; }

EM_JS(void, standin_web_exit, (int code), {
  if (Module.standinPage) Module.standinPage.exit(code);
});

namespace standin {

DWORD HostTick() {
  const double now = g_heldTick >= 0 ? g_heldTick : emscripten_get_now();
  return static_cast<DWORD>(static_cast<unsigned long long>(now));
}

void HostSleep(DWORD milliseconds) { emscripten_sleep(milliseconds); }

// A page has no signals: it ends with its tab.
void HostWatchEndSignals() {}
bool HostEndRequested() { return false; }

void HostExit(UINT exitCode) {
  std::fflush(nullptr);
  standin_web_exit(static_cast<int>(exitCode));
  emscripten_force_exit(static_cast<int>(exitCode));
  // emscripten_force_exit unwinds out of the program and never returns.
  __builtin_unreachable();
}

}  // namespace standin
