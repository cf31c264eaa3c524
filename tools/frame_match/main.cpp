// Holds a screenshot of the real Windows program (under Wine) against the
// stand-in's own frames: renders the show headless for every candidate
// moment, in memory, and reports the moment that matches best with its
// PSNR and largest per-channel difference over the program's client area.
//
//   show-match-<height> [--windir DIR] [--mask X0,Y0,X1,Y1]... [--step MS]
//                       [--min-psnr DB] SHOT.png FROM TO
//       candidate show times FROM to TO (milliseconds, inclusive)
//   show-match-<height> [--windir DIR] [--min-psnr DB] SHOT.png loading
//       the eleven progress screens of the loading sequence
#include <errno.h>
#include <standin.h>
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/build_config.h"
#include "app/main_loop.h"
#include "show/frame.h"
#include "show_version.h"
#include "show/loading.h"
#include "show_session.h"
#include "screenshot.h"

namespace {

// Prints the message and the usage text to standard error; every command-line mistake returns 2,
// the same code as an unreadable screenshot or a failed start, while 1 is kept for a match below
// --min-psnr.
int Usage(const std::string& message) {
  std::fprintf(
      stderr,
      "%s\n"
      "usage: show-match [options] SHOT.png FROM TO   candidate show times (ms)\n"
      "       show-match [options] SHOT.png loading   the loading sequence's progress screens\n"
      "       show-match --version | --help\n"
      "  --windir DIR      the Windows folder the program ran with (default: WINDIR)\n"
      "  --mask X0,Y0,X1,Y1  leave out this rectangle of the client area; repeatable\n"
      "  --step MS         first pass over every MS-th candidate, then every one\n"
      "                    around the best (default 8)\n"
      "  --min-psnr DB     exit 1 when the best match is below DB\n",
      message.c_str());
  return 2;
}

// Accepts only plain decimal digits up to `max`: strtoul would skip a leading blank and take a
// sign, turning "-1" into a huge value, so those first characters are refused outright. errno
// catches values too big for unsigned long, and *end catches trailing text, so "8ms" fails.
bool ParseNumber(const char* text, unsigned long max, unsigned long* out) {
  if (!text || !*text || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (errno || *end || value > max) return false;
  *out = value;
  return true;
}

// %n stores how many characters the four numbers used without counting toward sscanf's result, so
// text[used] must be the end and "1,2,3,4x" fails. X1 and Y1 are exclusive, so "10,20,30,25"
// becomes x 10, y 20, width 20, height 5.
bool ParseMask(const char* text, Rect* out) {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0, used = 0;
  if (std::sscanf(text, "%d,%d,%d,%d%n", &x0, &y0, &x1, &y1, &used) != 4 || text[used] != '\0' ||
      x0 < 0 || y0 < 0 || x1 <= x0 || y1 <= y0)
    return false;
  *out = Rect{x0, y0, x1 - x0, y1 - y0};
  return true;
}

// `found` tells a real result from the initial state; `time` is the candidate it came from, in
// milliseconds or in percent.
struct Match {
  double psnr = -1.0;
  Difference difference;
  DWORD time = 0;
  bool found = false;
};

// The first compared frame always wins; after that only a strictly higher PSNR does, so of equal
// scores the one considered first stays.
bool Better(const Difference& d, const Match& best) { return !best.found || d.Psnr() > best.psnr; }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", SHOW_TOOL_NAME, SHOW_VERSION);
    return 0;
  }
  std::string windowsDir;
  std::vector<Rect> masks;
  unsigned long step = 8;
  double minPsnr = -1.0;
  std::vector<std::string> positional;
  // An option takes the next argument only when there is one, so a trailing "--step" falls through
  // to the unknown-or-incomplete error; options and positional arguments mix in any order, and a
  // lone "-" counts as positional.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--windir" && value) {
      // An empty name would quietly fall back to WINDIR.
      if (!*value) return Usage("--windir needs a folder name");
      windowsDir = value;
      ++i;
    } else if (arg == "--mask" && value) {
      Rect mask;
      if (!ParseMask(value, &mask))
        return Usage("--mask " + std::string(value) + ": give X0,Y0,X1,Y1 with X0 < X1, Y0 < Y1");
      masks.push_back(mask);
      ++i;
    } else if (arg == "--step" && value) {
      if (!ParseNumber(value, 10000, &step) || step == 0)
        return Usage("--step " + std::string(value) + ": give 1 to 10000");
      ++i;
    } else if (arg == "--min-psnr" && value) {
      char* end = nullptr;
      minPsnr = std::strtod(value, &end);
      if (*end || !(minPsnr >= 0.0) || minPsnr > 200.0)
        return Usage("--min-psnr " + std::string(value) + ": give decibels");
      ++i;
    } else if (arg == "-h" || arg == "--help") {
      return Usage(SHOW_TOOL_NAME " " SHOW_VERSION
                                  ": the show time whose stand-in frame matches a screenshot best");
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage("unknown or incomplete option: " + arg);
    } else {
      positional.push_back(arg);
    }
  }
  const bool loading = positional.size() == 2 && positional[1] == "loading";
  if (!loading && positional.size() != 3)
    return Usage("give SHOT.png and FROM TO, or SHOT.png loading");
  unsigned long from = 0, to = 0;
  if (!loading) {
    // Times are capped at 0xFFFFFFFF so the later DWORD casts keep every value; FROM equal to TO
    // gives one candidate.
    if (!ParseNumber(positional[1].c_str(), 0xFFFFFFFFul, &from) ||
        !ParseNumber(positional[2].c_str(), 0xFFFFFFFFul, &to) || to < from)
      return Usage("FROM and TO must be show times in milliseconds, FROM <= TO");
  }
  const std::string shotPath = positional[0];
  if (shotPath.empty()) return Usage("SHOT.png needs a file name");

  Image shot;
  std::string error;
  if (!LoadPng(shotPath, &shot, &error)) {
    std::fprintf(stderr, "show-match: %s\n", error.c_str());
    return 2;
  }
  Rect client;
  // The window area must be exactly kScreenWidth by kScreenHeight, so a screenshot with a message
  // box beside the window is refused here rather than compared.
  if (!FindClientRect(shot, kScreenWidth, kScreenHeight, &client, &error)) {
    std::fprintf(stderr, "show-match: %s: %s\n", shotPath.c_str(), error.c_str());
    return 2;
  }
  // Masks are in client coordinates, so they are checked against the client size, not the
  // screenshot's.
  for (const Rect& m : masks)
    if (m.x + m.width > kScreenWidth || m.y + m.height > kScreenHeight) {
      std::fprintf(stderr, "show-match: a mask reaches outside the %dx%d client area\n",
                   kScreenWidth, kScreenHeight);
      return 2;
    }

  if (!windowsDir.empty()) setenv("WINDIR", windowsDir.c_str(), 1);
  if (!StartShowHeadless()) return 2;  // the reason is on standard error

  Match best;
  StandinFrame frame;
  // A candidate for which no frame can be fetched is skipped; frame.width serves as the row length
  // of the compared pixels.
  auto consider = [&](DWORD time, const std::vector<Rect>& frameMasks) {
    if (!StandinLastFrame(&frame)) return;
    const Difference d =
        Compare(shot, client, frame.pixels, static_cast<int>(frame.width), frameMasks);
    if (Better(d, best)) {
      best.found = true;
      best.psnr = d.Psnr();
      best.difference = d;
      best.time = time;
    }
  };

  std::string what;
  if (loading) {
    // The label above the bar is drawn with a system font, by Wine's own
    // font engine there and by FreeType here; its band is left out, the
    // bar and the black around it are compared.
    std::vector<Rect> loadingMasks = masks;
    // The left-out band spans the full width, from 110 to 30 rows above the middle row; for
    // example, rows 190 to 269 when the height is 600.
    const int middle = kScreenHeight / 2;
    loadingMasks.push_back(Rect{0, middle - 110, kScreenWidth, 80});
    for (int percent = 0; percent <= 100; percent += 10) {
      DrawProgressScreen(static_cast<float>(percent));
      // The percent doubles as the candidate's time, so the report can name the best screen.
      consider(static_cast<DWORD>(percent), loadingMasks);
    }
    what = "progress " + std::to_string(best.time) + " %";
  } else {
    RunLoadingSequence();
    auto render = [&](DWORD t) {
      // Each candidate sets the global show time before RenderFrame, and consider then fetches the
      // resulting frame.
      g_ShowTime = t;
      RenderFrame();
      consider(t, masks);
    };
    // Coarse pass: FROM 1000, TO 2000 and --step 8 render 1000, 1008, ..., 2000, which is 126
    // frames.
    for (unsigned long t = from; t <= to; t += step) render(static_cast<DWORD>(t));
    const DWORD coarse = best.time;
    // Fine pass: every millisecond within one step of the coarse best, clamped to FROM and TO. A
    // best at 1504 gives 1496 to 1512, 17 frames, with the coarse one among them again.
    const unsigned long lo = coarse > from + step ? coarse - step : from;
    const unsigned long hi = coarse + step < to ? coarse + step : to;
    for (unsigned long t = lo; t <= hi; ++t) render(static_cast<DWORD>(t));
    what = "show time " + std::to_string(best.time) + " ms";
  }
  if (!best.found) {
    std::fprintf(stderr, "show-match: the stand-in presented no frame\n");
    return 2;
  }
  char psnr[32];
  if (std::isinf(best.psnr))
    std::snprintf(psnr, sizeof psnr, "inf");
  else
    std::snprintf(psnr, sizeof psnr, "%.1f", best.psnr);
  // minPsnr stays -1 unless --min-psnr was given, since the parser accepts only 0 to 200; an
  // infinite PSNR passes any bound.
  const bool pass = minPsnr < 0.0 || best.psnr >= minPsnr;
  std::printf("%s: best %s, PSNR %s dB, max diff %d (at %d,%d), client %dx%d at %d,%d%s\n",
              shotPath.c_str(), what.c_str(), psnr, best.difference.largest,
              best.difference.largestX, best.difference.largestY, client.width, client.height,
              client.x, client.y,
              pass ? "" : (" BELOW " + std::to_string(static_cast<int>(minPsnr)) + " dB").c_str());
  return pass ? 0 : 1;
}
