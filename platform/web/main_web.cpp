// The process entry of the show in a web page, and the page's test hooks.
//
// The page starts main() from its start button. WinMain's result ends the
// process through ExitProcess, so the page hears how the show ended even
// when it returns early (a message box, then -1).
#include <emscripten.h>
#include <windows.h>

#include "app/main_loop.h"
#include "show/frame.h"
#include "page_interface.h"

int main() {
  char commandLine[] = "";
  ExitProcess(
      static_cast<UINT>(WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT)));
}

// Test hooks: the page's test mode reads where the show is, to hold the
// clock at a chosen show time (standin_web_hold_tick) and to time frames.
EMSCRIPTEN_KEEPALIVE double show_web_start_tick() { return g_ShowStartTick; }

EMSCRIPTEN_KEEPALIVE double show_web_time() { return g_ShowTime; }

// Milliseconds one frame at show time `t` takes to draw: the fastest of
// `count` frames drawn one after the other (without being shown). The page
// has only the wall clock, and on a busy machine a mean counts the time
// other processes had the core; the fastest frame is the one least
// interrupted. Called by the page between two frames of the running show,
// which it then resumes at its own time.
EMSCRIPTEN_KEEPALIVE double show_web_frame_cost(double t, int count) {
  if (count < 1) return -1;
  const DWORD saved = g_ShowTime;
  standin_web_set_frame_wait(0);
  g_ShowTime = static_cast<DWORD>(t);
  RenderFrame();  // the first frame may load what later ones reuse
  double fastest = -1;
  for (int i = 0; i < count; ++i) {
    const double start = emscripten_get_now();
    RenderFrame();
    const double elapsed = emscripten_get_now() - start;
    if (fastest < 0 || elapsed < fastest) fastest = elapsed;
  }
  g_ShowTime = saved;
  standin_web_set_frame_wait(1);
  return fastest;
}
