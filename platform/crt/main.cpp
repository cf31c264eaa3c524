// The process entry of a Linux program built on the stand-in: Windows hands
// WinMain the command line without the program's name. --version and --help
// are answered here, before the show starts; the Windows programs have no
// options, and the show's code sees none of these. SIGINT and SIGTERM end the
// program as closing its window does.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kernel32/host.h"
#include "show_version.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", SHOW_PROGRAM_NAME, SHOW_VERSION);
    return 0;
  }
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf(
        "%s %s: plays the show\n"
        "usage: %s [--version]\n"
        "The pictures and ring tones come from the Windows folder named by WINDIR\n"
        "(WINDIR/web/screen/img100.jpg ... img104.jpg, WINDIR/media/Ring03.wav, Ring05.wav).\n"
        "Escape or closing the window ends the show.\n",
        SHOW_PROGRAM_NAME, SHOW_VERSION, SHOW_PROGRAM_NAME);
    return 0;
  }
  // Ctrl-C or a service manager's SIGTERM closes the program's window.
  standin::HostWatchEndSignals();
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  return WinMain(GetModuleHandleA(nullptr), nullptr, commandLine.data(), SW_SHOWDEFAULT);
}
