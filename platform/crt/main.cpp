// The process entry of a Linux program built on the stand-in: Windows hands
// WinMain the command line without the program's name. SIGINT and SIGTERM
// end the program as closing its window does.
#include <windows.h>

#include <string>

#include "kernel32/host.h"

int main(int argc, char** argv) {
  // Ctrl-C or a service manager's SIGTERM closes the program's window.
  standin::HostWatchEndSignals();
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  return WinMain(GetModuleHandleA(nullptr), nullptr, commandLine.data(), SW_SHOWDEFAULT);
}
