// Captures the show headless and deterministically: the show's own start-up
// and loading run (their waits pass on a virtual clock), then the show
// clock is set for each frame and the show's frame function draws it.
//
//   show-capture-<height> [--windir DIR] [--out DIR] --at T [--at T ...]
//       chosen moments as PNG files
//   show-capture-<height> [--windir DIR] [--out DIR] --loading
//       the loading screen's eleven progress frames as PNG files
//   show-capture-<height> [--windir DIR] --video FILE [--lossless] [--fps N]
//                         [--from T] [--to T] [--with-loading] [--quiet]
//       every frame at a fixed rate as a film with the show's sound
#include <errno.h>
#include <standin.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "frame_clock.h"
#include "png_capture.h"
#include "show_version.h"
#include "video_capture.h"

namespace {

// The *Given flags record which options were typed, so Parse can refuse video options without
// --video and --out with it.
struct Options {
  std::string windowsDir;
  std::string outDir = ".";
  bool outGiven = false;
  std::vector<DWORD> times;
  bool video = false;
  bool loading = false;
  bool fpsGiven = false;
  bool fromGiven = false;
  bool toGiven = false;
  bool losslessGiven = false;
  VideoOptions videoOptions;
};

int Usage(const std::string& message) {
  std::fprintf(
      stderr,
      "%s\n"
      "usage: show-capture [--windir DIR] [--out DIR] --at T [--at T ...]\n"
      "       show-capture [--windir DIR] [--out DIR] --loading\n"
      "       show-capture [--windir DIR] --video FILE [--lossless] [--fps N] [--from T] [--to T]\n"
      "                    [--with-loading] [--quiet]\n"
      "       show-capture --version | --help\n"
      "  --windir DIR     the Windows folder to read pictures and tones from\n"
      "                   (default: the WINDIR environment variable)\n"
      "  --out DIR        where the PNG files go (default: .)\n"
      "  --at T           a show time in milliseconds, as DIR/frame-T.png; repeatable,\n"
      "                   in rising order\n"
      "  --loading        the loading screen's progress frames as DIR/loading-P.png,\n"
      "                   P = 0, 10, ... 100\n"
      "  --video FILE     the whole show as an MP4 file (H.264 and AAC) with its sound\n"
      "  --lossless       the video as FFV1 (8-bit RGB) with 16-bit PCM sound in Matroska,\n"
      "                   frames exactly as drawn, for editing (name it .mkv)\n"
      "  --fps N          frames a second of the video, from %u to %u: 60 (default), 30,\n"
      "                   29.97, 30000/1001\n"
      "  --from T, --to T only the show times T from <= T < to (default 0 and %u)\n"
      "  --with-loading   the loading screen first, for as long as the program shows it\n"
      "  --quiet          no progress line\n",
      message.c_str(), static_cast<unsigned>(kMinFramesPerSecond),
      static_cast<unsigned>(kMaxFramesPerSecond), static_cast<unsigned>(kShowLength));
  // The usage text goes to stderr and the exit code is 2, for --help too.
  return 2;
}

// strtoull skips leading spaces, takes a sign and wraps "-1" to its largest value, hence the
// checks on the first character; *end must be the terminator, so "12ms" fails, and anything above
// 32 bits is refused.
bool ParseTime(const char* text, DWORD* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno || *end || text[0] == '-' || text[0] == '+' || text[0] == ' ' || value > 0xFFFFFFFFull)
    return false;
  *out = static_cast<DWORD>(value);
  return true;
}

// Returns 0 when the options are complete, else the exit code of a usage
// error (already said).
int Parse(int argc, char** argv, Options* options) {
  VideoOptions& video = options->videoOptions;
  // Set before parsing, so without --to the film runs to the show's end.
  video.to = kShowLength;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // The next argument, or null at the end; an option whose value is missing falls through to
    // "unknown or incomplete option".
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    DWORD t = 0;
    if (arg == "--windir" && value) {
      // An empty name would quietly fall back to WINDIR.
      if (!*value) return Usage("--windir needs a folder name");
      options->windowsDir = value;
      ++i;
    } else if (arg == "--out" && value) {
      // An empty name would put the files in the root folder.
      if (!*value) return Usage("--out needs a folder name");
      options->outDir = value;
      options->outGiven = true;
      ++i;
    } else if (arg == "--at" && value) {
      if (!ParseTime(value, &t)) return Usage("not a show time: " + std::string(value));
      // Strictly rising, so a repeated time is refused too.
      if (!options->times.empty() && t <= options->times.back())
        return Usage("--at times must rise");
      options->times.push_back(t);
      ++i;
    } else if (arg == "--video" && value) {
      if (!*value) return Usage("--video needs a file name");
      video.path = value;
      options->video = true;
      ++i;
    } else if (arg == "--fps" && value) {
      std::string reason;
      if (!ParseFrameRate(value, &video.rate, &reason))
        return Usage("--fps " + std::string(value) + ": " + reason);
      options->fpsGiven = true;
      ++i;
    } else if ((arg == "--from" || arg == "--to") && value) {
      if (!ParseTime(value, &t)) return Usage("not a show time: " + std::string(value));
      if (arg == "--from") {
        video.from = t;
        options->fromGiven = true;
      } else {
        video.to = t;
        options->toGiven = true;
      }
      ++i;
    } else if (arg == "--loading") {
      options->loading = true;
    } else if (arg == "--lossless") {
      video.lossless = true;
      options->losslessGiven = true;
    } else if (arg == "--with-loading") {
      video.withLoading = true;
    } else if (arg == "--quiet") {
      video.quiet = true;
    } else if (arg == "--help" || arg == "-h") {
      return Usage(SHOW_TOOL_NAME " " SHOW_VERSION
                                  ": renders the show headless to PNG frames or a film");
    } else {
      return Usage("unknown or incomplete option: " + arg);
    }
  }
  // Any of these without --video is an error, and with --loading every other choice is.
  const bool videoOnly = options->fpsGiven || options->fromGiven || options->toGiven ||
                         video.withLoading || video.quiet || options->losslessGiven;
  if (options->loading) {
    if (options->video || !options->times.empty() || videoOnly)
      return Usage(
          "--loading writes the loading screen's frames: leave out --at, --video and its options");
    return 0;
  }
  if (!options->video) {
    if (videoOnly)
      return Usage(
          "--lossless, --fps, --from, --to, --with-loading and --quiet go with --video FILE");
    if (options->times.empty())
      return Usage("nothing to capture: give --at T, --loading or --video FILE");
    return 0;
  }
  // Only a name ending in exactly ".mp4" is refused here; other names pass.
  if (video.lossless && video.path.size() >= 4 &&
      video.path.compare(video.path.size() - 4, 4, ".mp4") == 0)
    return Usage("--lossless writes Matroska, not MP4: name the file .mkv");
  if (!options->times.empty() || options->outGiven)
    return Usage("--video writes one file: leave out --at and --out");
  if (video.to > kShowLength)
    return Usage("--to " + std::to_string(video.to) + ": the show ends at " +
                 std::to_string(kShowLength));
  // An empty range is refused: --from 5000 --to 5000 fails.
  if (video.from >= video.to) return Usage("--from must come before --to");
  // The test is on the value, so --from 0 with --with-loading is accepted.
  if (video.withLoading && video.from != 0)
    return Usage("--with-loading starts at the loading screen: leave out --from");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Only as the sole argument; elsewhere Parse treats --version as unknown.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", SHOW_TOOL_NAME, SHOW_VERSION);
    return 0;
  }
  Options options;
  const int usage = Parse(argc, argv, &options);
  if (usage != 0) return usage;
  // Overwrites WINDIR, so the capture code that reads it sees the chosen folder.
  if (!options.windowsDir.empty()) setenv("WINDIR", options.windowsDir.c_str(), 1);
  // Parse lets only one mode through, so this order only decides which of them runs.
  if (options.video) return RunVideoCapture(options.videoOptions);
  if (options.loading) return CaptureLoadingPngs(options.outDir);
  return CaptureFramePngs(options.outDir, options.times);
}
