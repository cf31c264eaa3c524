// What kernel32 asks of the machine: a monotonic clock, a real wait, the
// end of the process and the session's end asked for from outside. POSIX and SDL on Linux
// (host_posix.cpp), the page's clock and event loop in the web build (host_web.cpp).
#pragma once

#include <windows.h>

namespace standin {

// Milliseconds of a monotonic clock, wrapping at 2^32 like Windows' tick
// count.
DWORD HostTick();
// Waits for about this long. In a web page the wait gives the browser the
// thread back.
void HostSleep(DWORD milliseconds);
// Ends the process with this code once output is flushed.
[[noreturn]] void HostExit(UINT exitCode);

// The session's end asked for from outside the program (SIGINT or SIGTERM
// on Linux; nothing in a web page, which ends with its tab). Watching starts
// with the program (the stand-in's main); the first signal is only noted,
// for the window system to close the program's windows as a user would,
// and a second one ends the process at once.
void HostWatchEndSignals();
bool HostEndRequested();

}  // namespace standin
