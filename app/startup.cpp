/*
 * Checks, before the show starts, that the wallpaper pictures and one sound file exist under
 * `g_WindowsDir`. `g_WindowsDir` must be filled in before `CheckRequiredAssets` runs, because
 * every path is built from it. Each asset that is absent, or whose path does not fit the buffer,
 * adds one bit to `g_MissingMask`. A nonzero mask shows a message box and makes the check fail.
 */
#include "app/startup.h"

#include <stdio.h>
#include <string.h>

#include "app/main_loop.h"

// Indexed by wallpaper position: even positions are `.jpg` files and odd positions are `.png`
// files.
const int kWallpaperImageNumbers[kWallpaperCount] = {104, 101, 102, 103, 100};

DWORD g_MissingMask = 0;

namespace {

// Shifts in a one bit, so the mask counts misses rather than naming them: two misses give 3 and
// three give 7. The six probes keep it at most 0x3F.
void RecordMissingAsset() { g_MissingMask = g_MissingMask * 2 + 1; }

// snprintf reports the length it needed; a path that did not fit is
// dropped entirely rather than left cut short, where it could name some
// other file.
bool Fits(char* buffer, size_t size, int written) {
  if (written >= 0 && static_cast<size_t>(written) < size) return true;
  if (size > 0) buffer[0] = '\0';
  return false;
}

}  // namespace

// Asks whether the running system is at least 10.0 with service pack 0, comparing all three fields
// with greater-or-equal.
bool IsWindows10OrLater() {
  OSVERSIONINFOEXW info;
  memset(&info, 0, sizeof info);
  info.dwOSVersionInfoSize = sizeof info;
  info.dwMajorVersion = 10;
  info.dwMinorVersion = 0;
  info.wServicePackMajor = 0;
  DWORDLONG mask = 0;
  mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  return VerifyVersionInfoW(&info, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR,
                            mask) != 0;
}

// An out-of-range position leaves an empty buffer and returns false, as an overflowing path does.
bool FormatWallpaperPath(char* buffer, size_t size, int position) {
  if (position < 0 || position >= kWallpaperCount) {
    if (size > 0) buffer[0] = '\0';
    return false;
  }
  // Position 0, for example, gives `"<windir>\web\screen\img104.jpg"` and position 1 gives
  // `"img101.png"`.
  const char* extension = position % 2 == 0 ? "jpg" : "png";
  return Fits(buffer, size,
              snprintf(buffer, size, "%s\\web\\screen\\img%d.%s", g_WindowsDir,
                       kWallpaperImageNumbers[position], extension));
}

bool FormatSoundPath(char* buffer, size_t size, const char* fileName) {
  return Fits(buffer, size, snprintf(buffer, size, "%s\\media\\%s", g_WindowsDir, fileName));
}

void ProbeAsset(const char* path) {
  FILE* file = fopen(path, "rb");
  if (file) {
    fclose(file);
  } else {
    RecordMissingAsset();
  }
}

// Probes the five wallpapers and then `Ring03.wav`. The mask is shown in hex, so two missing files
// read as "3".
bool CheckRequiredAssets() {
  char path[260];
  for (int i = 0; i < kWallpaperCount; ++i) {
    if (FormatWallpaperPath(path, sizeof path, i)) {
      ProbeAsset(path);
    } else {
      RecordMissingAsset();
    }
  }
  if (FormatSoundPath(path, sizeof path, "Ring03.wav")) {
    ProbeAsset(path);
  } else {
    RecordMissingAsset();
  }
  if (g_MissingMask == 0) return true;
  char message[256];
  snprintf(message, sizeof message, "Missing resources : %x", static_cast<unsigned>(g_MissingMask));
  MessageBoxA(nullptr, message, "Error", MB_OK);
  return false;
}
