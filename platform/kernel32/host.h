// What kernel32 asks of the machine: a monotonic clock, a real wait and the
// end of the process. POSIX and SDL on Linux (host_posix.cpp), the page's
// clock and event loop in the web build (host_web.cpp).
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

}  // namespace standin
