/*
 * Writes PNG files from a headless run of the show. CaptureFramePngs sets the show time, renders
 * and saves the last presented frame for each requested time, printing any sound calls made on the
 * way. CaptureLoadingPngs installs a present hook for the loading sequence, copies every presented
 * frame, and writes them only when there are exactly eleven of the screen's size. Both make the
 * folder first and return 1 at the first failure.
 */
#include "png_capture.h"

#include <standin.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/build_config.h"
#include "app/main_loop.h"
#include "png.h"
#include "show/frame.h"
#include "show/loading.h"
#include "show_session.h"

namespace {

// Checks every prefix that ends before a '/', plus the whole path. A prefix that exists but is not
// a folder fails, and a missing one is made with mode 0755. For example, "out/a" checks "out",
// then "out/a".
bool MakeFolders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    const std::string prefix = path.substr(0, i);
    struct stat info;
    if (stat(prefix.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return false;
    } else if (mkdir(prefix.c_str(), 0755) != 0) {
      return false;
    }
  }
  return true;
}

// Prints every call logged since *seen, all stamped with the one show time whose rendering made
// them. Advancing *seen keeps each call from being printed twice.
void ReportSounds(size_t* seen, DWORD showTime) {
  for (; *seen < StandinSoundCallCount(); ++*seen) {
    const StandinSoundCallRecord call = StandinSoundCall(*seen);
    if (call.nameIsNull)
      std::printf("sound %u: stop (PlaySoundA(NULL, NULL, 0x%x))\n", showTime, call.flags);
    else
      std::printf("sound %u: PlaySoundA(\"%s\", NULL, 0x%x)\n", showTime, call.name.c_str(),
                  call.flags);
  }
}

// Every frame the loading screen presents, in order.
struct ProgressFrames {
  std::vector<std::vector<uint32_t>> frames;
  bool sizeMismatch = false;
};

// Runs on each present. A wrong-sized frame is skipped but marks sizeMismatch, and a right-sized
// one is copied into a vector of its own.
void OnProgressPresent(DWORD, void* user) {
  ProgressFrames* capture = static_cast<ProgressFrames*>(user);
  StandinFrame frame;
  if (!LastShowFrame(&frame, &capture->sizeMismatch)) return;
  capture->frames.emplace_back(frame.pixels,
                               frame.pixels + static_cast<size_t>(frame.width) * frame.height);
}

}  // namespace

int CaptureFramePngs(const std::string& folder, const std::vector<DWORD>& times) {
  if (!MakeFolders(folder)) {
    std::fprintf(stderr, "show-capture: cannot make the folder %s\n", folder.c_str());
    return 1;
  }
  if (!StartShowHeadless()) return 1;  // the message is on standard error
  RunLoadingSequence();

  // The count starts after the loading sequence, so sounds played during loading are not reported.
  size_t soundsSeen = StandinSoundCallCount();
  for (DWORD t : times) {
    g_ShowTime = t;
    RenderFrame();
    ReportSounds(&soundsSeen, t);
    StandinFrame frame;
    const std::string path = folder + "/frame-" + std::to_string(t) + ".png";
    // This preset reason is the one printed when StandinLastFrame fails, because WriteFramePng is
    // then never called.
    std::string reason = "the device presented no frame";
    if (!StandinLastFrame(&frame) || !WriteFramePng(path, frame, &reason)) {
      std::fprintf(stderr, "show-capture: cannot write %s: %s\n", path.c_str(), reason.c_str());
      return 1;
    }
    std::printf("wrote %s\n", path.c_str());
  }
  return 0;
}

int CaptureLoadingPngs(const std::string& folder) {
  if (!MakeFolders(folder)) {
    std::fprintf(stderr, "show-capture: cannot make the folder %s\n", folder.c_str());
    return 1;
  }
  if (!StartShowHeadless()) return 1;  // the message is on standard error
  ProgressFrames capture;
  StandinSetPresentHook(OnProgressPresent, &capture);
  RunLoadingSequence();
  // The hook is cleared before `capture` goes out of scope, so later presents cannot write into
  // it.
  StandinSetPresentHook(nullptr, nullptr);
  // The loading screen shows its bar at 0, 10, ... 100 percent, one
  // presented frame each.
  constexpr size_t kSteps = 11;
  if (capture.sizeMismatch || capture.frames.size() != kSteps) {
    std::fprintf(
        stderr,
        "show-capture: the loading screen presented %zu frames%s, not the %zu progress steps\n",
        capture.frames.size(), capture.sizeMismatch ? " (some of the wrong size)" : "", kSteps);
    return 1;
  }
  for (size_t i = 0; i < kSteps; ++i) {
    // Index i from 0 to 10 names the files loading-0.png through loading-100.png.
    const std::string path = folder + "/loading-" + std::to_string(i * 10) + ".png";
    const StandinFrame frame = {capture.frames[i].data(), static_cast<UINT>(kScreenWidth),
                                static_cast<UINT>(kScreenHeight)};
    std::string reason;
    if (!WriteFramePng(path, frame, &reason)) {
      std::fprintf(stderr, "show-capture: cannot write %s: %s\n", path.c_str(), reason.c_str());
      return 1;
    }
    std::printf("wrote %s\n", path.c_str());
  }
  return 0;
}
