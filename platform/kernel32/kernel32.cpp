// The stand-in process services: module handle, Windows folder, clock,
// sleeping, process end and the version check; plus the failure switches of
// the test interface, shared by every stand-in library.
#include <standin.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>

#include "kernel32/clock.h"
#include "kernel32/exit_report.h"
#include "kernel32/host.h"

struct StandinModule {
  int unused;
};

namespace {

StandinModule g_module;

// The clock is read from any thread (PlaySoundA stamps its calls with
// GetTickCount, and a program may call it from any thread, as on Windows)
// while the thread that presents advances it, and Sleep may be called from
// any thread: each of its fields is an atomic of its own. No two of them need
// to change together: a reader that sees the virtual clock switched on and
// an older tick sees a time that was true a moment before.
std::atomic<bool> g_virtualClock{false};
std::atomic<DWORD> g_virtualTick{0};
std::atomic<DWORD> g_stepPerPresent{0};
std::atomic<DWORD> g_totalSleep{0};

// Set by a test on its main thread before the calls they steer, and read by
// the calls made on that thread: not shared between threads.
bool g_failures[kStandinFailureCount] = {};
StandinExitHook g_exitHook = nullptr;
// Added when a device is made, on whichever thread makes it; run by
// ExitProcess.
std::mutex g_exitReportsLock;
void (*g_exitReports[4])() = {};
DWORD g_versionMajor = 10, g_versionMinor = 0, g_servicePackMajor = 0;

// The 3-bit condition of one version field in a condition mask.
int ConditionShift(DWORD typeBit) {
  int index = 0;
  while (typeBit > 1) {
    typeBit >>= 1;
    ++index;
  }
  return index * 3;
}

BYTE ConditionOf(DWORDLONG mask, DWORD typeBit) {
  return static_cast<BYTE>((mask >> ConditionShift(typeBit)) & 7);
}

bool Compare(long long actual, long long wanted, BYTE condition) {
  switch (condition) {
    case VER_EQUAL: return actual == wanted;
    case VER_GREATER: return actual > wanted;
    case VER_GREATER_EQUAL: return actual >= wanted;
    case VER_LESS: return actual < wanted;
    case VER_LESS_EQUAL: return actual <= wanted;
    default: return false;
  }
}

}  // namespace

void StandinClockAfterPresent() {
  if (g_virtualClock.load()) g_virtualTick.fetch_add(g_stepPerPresent.load());
}

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) { return moduleName ? nullptr : &g_module; }

UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size) {
  const char* dir = std::getenv("WINDIR");
  if (!dir || !dir[0]) return 0;
  size_t length = std::strlen(dir);
  // Windows gives the folder without a trailing separator.
  while (length > 0 && (dir[length - 1] == '/' || dir[length - 1] == '\\')) --length;
  if (!buffer || length + 1 > size) return static_cast<UINT>(length + 1);
  std::memcpy(buffer, dir, length);
  buffer[length] = '\0';
  return static_cast<UINT>(length);
}

DWORD WINAPI GetTickCount(void) {
  return g_virtualClock.load() ? g_virtualTick.load() : standin::HostTick();
}

void WINAPI Sleep(DWORD milliseconds) {
  g_totalSleep.fetch_add(milliseconds);
  if (g_virtualClock.load()) {
    g_virtualTick.fetch_add(milliseconds);
    return;
  }
  standin::HostSleep(milliseconds);
}

void standin::ReportAtExit(void (*report)()) {
  std::lock_guard<std::mutex> hold(g_exitReportsLock);
  for (auto& slot : g_exitReports) {
    if (slot == report) return;
    if (!slot) {
      slot = report;
      return;
    }
  }
}

void WINAPI ExitProcess(UINT exitCode) {
  void (*reports[4])() = {};
  {
    std::lock_guard<std::mutex> hold(g_exitReportsLock);
    std::copy(std::begin(g_exitReports), std::end(g_exitReports), reports);
  }
  for (auto* report : reports)
    if (report) report();
  if (g_exitHook) g_exitHook(exitCode);
  standin::HostExit(exitCode);
}

ULONGLONG WINAPI VerSetConditionMask(ULONGLONG conditionMask, DWORD typeMask, BYTE condition) {
  if (condition == 0 || condition > VER_LESS_EQUAL) return conditionMask;
  for (DWORD bit = 1; bit <= VER_PRODUCT_TYPE; bit <<= 1) {
    if (!(typeMask & bit)) continue;
    const int shift = ConditionShift(bit);
    conditionMask &= ~(ULONGLONG(7) << shift);
    conditionMask |= ULONGLONG(condition) << shift;
  }
  return conditionMask;
}

BOOL WINAPI VerifyVersionInfoW(LPOSVERSIONINFOEXW info, DWORD typeMask, DWORDLONG conditionMask) {
  if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW) || typeMask == 0) return FALSE;
  // Major, minor and service pack compare as one number, most significant
  // field first, the way Windows evaluates them together.
  const DWORD versionBits = VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR;
  if (typeMask & versionBits) {
    long long actual = 0, wanted = 0;
    BYTE condition = 0;
    const DWORD fields[3] = {VER_MAJORVERSION, VER_MINORVERSION, VER_SERVICEPACKMAJOR};
    const DWORD have[3] = {g_versionMajor, g_versionMinor, g_servicePackMajor};
    const DWORD want[3] = {info->dwMajorVersion, info->dwMinorVersion, info->wServicePackMajor};
    for (int i = 0; i < 3; ++i) {
      actual <<= 16;
      wanted <<= 16;
      if (!(typeMask & fields[i])) continue;
      actual |= have[i] & 0xFFFF;
      wanted |= want[i] & 0xFFFF;
      if (!condition) condition = ConditionOf(conditionMask, fields[i]);
    }
    if (!Compare(actual, wanted, condition)) return FALSE;
  }
  return TRUE;
}

// --- Test interface --------------------------------------------------------------

void StandinUseVirtualClock(DWORD startTick) {
  // The tick first: no reader sees the virtual clock with the old tick.
  g_virtualTick.store(startTick);
  g_virtualClock.store(true);
}

void StandinUseRealClock() { g_virtualClock.store(false); }

void StandinSetTickCount(DWORD tick) { g_virtualTick.store(tick); }

void StandinAdvanceClock(DWORD milliseconds) { g_virtualTick.fetch_add(milliseconds); }

void StandinSetClockStepPerPresent(DWORD milliseconds) { g_stepPerPresent.store(milliseconds); }

DWORD StandinTotalSleep() { return g_totalSleep.load(); }

void StandinSetFailure(StandinFailure failure, bool fail) {
  if (failure >= 0 && failure < kStandinFailureCount) g_failures[failure] = fail;
}

bool StandinShouldFail(StandinFailure failure) {
  return failure >= 0 && failure < kStandinFailureCount && g_failures[failure];
}

void StandinSetWindowsVersion(DWORD major, DWORD minor, DWORD servicePackMajor) {
  g_versionMajor = major;
  g_versionMinor = minor;
  g_servicePackMajor = servicePackMajor;
}

void StandinSetExitHook(StandinExitHook hook) { g_exitHook = hook; }
