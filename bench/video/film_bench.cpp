// The film at 1080 lines and 60 frames a second: show-capture-1080 --video
// of the whole show as a program (drawing, conversion, sound and encoding
// together, as a user runs it) against x264 alone encoding the same frames
// from memory, in the same run.
//
// Counters (wall seconds, so read them beside the load average, which is
// given before and after; the machine may be shared):
//   capture_s    the capture tool, from start to exit
//   encoder_s    the encoder alone on the same frames, the same settings
//   x_encoder    capture_s / encoder_s (the goal: at most 1.15)
//   x_show       capture_s / 105.532, the show's length (the goal: below 1)
//   load_before, load_after   the one-minute load average
// and the same in CPU seconds of all threads, which other work on the
// machine hardly changes:
//   capture_cpu_s, encoder_cpu_s, x_encoder_cpu
//   drawer_cpu_s  the capture's drawing thread alone (drawing, conversion
//                 and sound): work the encoder alone does not do, so on
//                 two busy cores the capture cannot take less than about
//                 (encoder_cpu_s + drawer_cpu_s) / encoder_cpu_s times the
//                 encoder alone
//   drawing_cpu_s, converting_cpu_s   its two main parts
//
// The encoder-alone pass draws the show in chunks of frames held in memory
// (the whole show at 1080 lines is 19.7 GB as yuv420p) and times only the
// encoder's calls. The frames x264 still holds when a chunk ends (its
// lookahead and frame threads, some twenty) are encoded while the next chunk
// is drawn and go uncounted, which favours the encoder alone: so the chunks
// are as large as half the free memory allows (two chunks on a 24 GB
// machine, never fewer than 600 frames), and the count is given:
//   chunks       the number of chunks the encoder-alone pass took
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <standin.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/build_config.h"
#include "app/main_loop.h"
#include "cpu_time.h"
#include "frame_clock.h"
#include "harness/media_reader.h"
#include "harness/run_program.h"
#include "harness/temp_dir.h"
#include "show/frame.h"
#include "show/loading.h"
#include "show_session.h"
#include "video_writer.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

constexpr size_t kMinChunkFrames = 600;

double WallSeconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double LoadAverage() {
  double load[1] = {-1.0};
  return getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

// A sample Windows folder for the whole run, removed at the end.
class SampleFolder {
 public:
  SampleFolder() : root_(testdir::Make("film-bench")) {
    ok_ = !root_.empty() && harness::RunProgram({SAMPLE_WINDOWS_TOOL, root_ + "/windows"}) == 0;
  }
  ~SampleFolder() { testdir::Remove(root_); }
  bool ok() const { return ok_; }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
  bool ok_ = false;
};

const SampleFolder& Folder() {
  static SampleFolder folder;
  return folder;
}

// The show started in this process, once; the tick its clock starts at.
bool StartShowOnce(DWORD* startTick) {
  static int state = 0;  // 0 not yet, 1 started, -1 failed
  static DWORD tick = 0;
  if (state == 0) {
    setenv("WINDIR", (Folder().root() + "/windows").c_str(), 1);
    state = StartShowHeadless() ? 1 : -1;
    if (state == 1) {
      RunLoadingSequence();
      tick = GetTickCount();
    }
  }
  *startTick = tick;
  return state == 1;
}

// Draws the show at `t` ms; its frame, or null.
const uint32_t* DrawAt(DWORD startTick, DWORD t) {
  StandinSetTickCount(startTick + t);
  g_ShowTime = t;
  RenderFrame();
  StandinFrame frame;
  return StandinLastFrame(&frame) ? frame.pixels : nullptr;
}

// x264 alone on the show's frames at 60 fps, drawn in chunks into memory;
// seconds spent in the encoder's calls.
bool EncoderAlone(const std::string& folder, double* seconds, double* cpuSeconds, int* chunks,
                  std::string* error) {
  DWORD startTick = 0;
  if (!StartShowOnce(&startTick)) {
    *error = "the show could not start";
    return false;
  }
  VideoSettings settings;
  settings.width = kScreenWidth;
  settings.height = kScreenHeight;
  settings.rate = FrameRate{60, 1};
  FilmWriter writer;
  if (!writer.Open(folder + "/alone.mp4", settings, error)) return false;
  const uint64_t frames = FirstFrameAtOrAfter(settings.rate, kShowLength);
  // Half of the memory free now, in frames of the encoder's format.
  const size_t frameBytes = static_cast<size_t>(kScreenWidth) * kScreenHeight * 3 / 2;
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  const uint64_t fit =
      pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * pageSize / 2 / frameBytes : 0;
  const size_t chunkFrames =
      static_cast<size_t>(std::min<uint64_t>(frames, std::max<uint64_t>(fit, kMinChunkFrames)));
  *chunks = static_cast<int>((frames + chunkFrames - 1) / chunkFrames);
  std::vector<AVFrame*> chunk;
  for (size_t i = 0; i < chunkFrames; ++i) {
    chunk.push_back(writer.MakePicture());
    if (!chunk.back()) {
      *error = "out of memory for the frames";
      break;
    }
  }
  bool ok = error->empty();
  *seconds = 0.0;
  // The process's CPU time less this thread's drawing: the encoder's work,
  // whenever its threads do it.
  double drawing = 0.0;
  const double cpuStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  for (uint64_t first = 0; ok && first < frames; first += chunkFrames) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(chunkFrames, frames - first));
    const double drawStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (size_t i = 0; i < count; ++i) {
      const uint32_t* pixels =
          DrawAt(startTick, static_cast<DWORD>(FrameTimeMs(settings.rate, first + i)));
      if (!pixels) {
        *error = "no frame presented";
        ok = false;
        break;
      }
      writer.FillPicture(pixels, static_cast<size_t>(kScreenWidth), chunk[i]);
    }
    drawing += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - drawStart;
    const double start = WallSeconds();
    for (size_t i = 0; ok && i < count; ++i) ok = writer.AddPicture(chunk[i], error);
    *seconds += WallSeconds() - start;
  }
  if (ok) {
    const double start = WallSeconds();
    ok = writer.Finish(error);
    *seconds += WallSeconds() - start;
  }
  *cpuSeconds = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart - drawing;
  for (AVFrame*& picture : chunk) FilmWriter::FreePicture(&picture);
  return ok;
}

void BM_Film1080p60(benchmark::State& state) {
  if (!Folder().ok()) {
    state.SkipWithError("sample-windows failed");
    return;
  }
  const std::string& folder = Folder().root();
  const double loadBefore = LoadAverage();
  double capture = 0.0;
  double captureCpu = 0.0;
  const std::string summary = folder + "/summary.txt";
  for (auto _ : state) {
    const double start = WallSeconds();
    // Not --quiet: the closing summary says where the drawing thread's time
    // went.
    const int code = harness::RunProgram(
        {CAPTURE_TOOL_1080, "--windir", folder + "/windows", "--video", folder + "/show.mp4"},
        &captureCpu, summary.c_str());
    capture = WallSeconds() - start;
    state.SetIterationTime(capture);
    if (code != 0) {
      state.SkipWithError("show-capture-1080 failed");
      return;
    }
  }
  // "drawing thread (CPU): drawing D s, converting C s, sound S s;"
  double drawer = 0.0;
  double drawing = 0.0, converting = 0.0, sound = 0.0;
  {
    // read(), not fopen: on the stand-in fopen takes Windows paths.
    std::string text;
    const int fd = open(summary.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    ssize_t n = 0;
    while (fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<size_t>(n));
    if (fd >= 0) close(fd);
    const size_t at = text.find("drawing thread (CPU): ");
    if (at != std::string::npos &&
        sscanf(text.c_str() + at,
               "drawing thread (CPU): drawing %lf s, converting %lf s, sound %lf s", &drawing,
               &converting, &sound) == 3)
      drawer = drawing + converting + sound;
  }
  double alone = 0.0;
  double aloneCpu = 0.0;
  int chunks = 0;
  std::string error;
  if (!EncoderAlone(folder, &alone, &aloneCpu, &chunks, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  state.counters["capture_s"] = capture;
  state.counters["encoder_s"] = alone;
  state.counters["x_encoder"] = capture / alone;
  state.counters["x_show"] = capture / (kShowLength / 1000.0);
  state.counters["capture_cpu_s"] = captureCpu;
  state.counters["encoder_cpu_s"] = aloneCpu;
  state.counters["x_encoder_cpu"] = captureCpu / aloneCpu;
  state.counters["drawer_cpu_s"] = drawer;
  state.counters["drawing_cpu_s"] = drawing;
  state.counters["converting_cpu_s"] = converting;
  state.counters["chunks"] = chunks;
  state.counters["load_before"] = loadBefore;
  state.counters["load_after"] = LoadAverage();
}
BENCHMARK(BM_Film1080p60)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// What another x264 preset would cost and give, on two seconds of the first
// verse (a picture drifting under text, the hardest stretch to encode) at
// 1080 lines and 60 fps, CRF 20: the encoder's wall and CPU seconds a frame
// and as a multiple of the show's frame interval on two cores, the bytes a
// second of film, and the PSNR of the decoded frames (RGB, all three
// channels) against the frames as drawn, which are what the PNG capture
// writes.
const char* const kPresets[] = {"ultrafast", "superfast", "veryfast", "faster", "fast", "medium"};
constexpr DWORD kStretchFrom = 14000;
constexpr size_t kStretchFrames = 120;

void BM_Preset1080p60(benchmark::State& state) {
  const char* preset = kPresets[state.range(0)];
  state.SetLabel(preset);
  DWORD startTick = 0;
  if (!Folder().ok() || !StartShowOnce(&startTick)) {
    state.SkipWithError("the show could not start");
    return;
  }
  VideoSettings settings;
  settings.width = kScreenWidth;
  settings.height = kScreenHeight;
  settings.rate = FrameRate{60, 1};
  settings.preset = preset;
  const std::string path = Folder().root() + "/preset-" + preset + ".mp4";
  FilmWriter writer;
  std::string error;
  if (!writer.Open(path, settings, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  // The frames as drawn (RGB) and as the encoder takes them.
  const size_t pixels = static_cast<size_t>(kScreenWidth) * kScreenHeight;
  std::vector<std::vector<uint8_t>> drawn(kStretchFrames);
  std::vector<AVFrame*> pictures(kStretchFrames, nullptr);
  const uint64_t first = FirstFrameAtOrAfter(settings.rate, kStretchFrom);
  for (size_t i = 0; i < kStretchFrames; ++i) {
    const uint32_t* frame =
        DrawAt(startTick, static_cast<DWORD>(FrameTimeMs(settings.rate, first + i)));
    pictures[i] = writer.MakePicture();
    if (!frame || !pictures[i]) {
      state.SkipWithError("cannot draw the frames");
      for (AVFrame*& p : pictures) FilmWriter::FreePicture(&p);
      return;
    }
    writer.FillPicture(frame, static_cast<size_t>(kScreenWidth), pictures[i]);
    drawn[i].resize(pixels * 3);
    for (size_t p = 0; p < pixels; ++p) {
      drawn[i][3 * p] = static_cast<uint8_t>(frame[p] >> 16);
      drawn[i][3 * p + 1] = static_cast<uint8_t>(frame[p] >> 8);
      drawn[i][3 * p + 2] = static_cast<uint8_t>(frame[p]);
    }
  }
  double wall = 0.0;
  double cpu = 0.0;
  for (auto _ : state) {
    const double start = WallSeconds();
    const double cpuStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    bool ok = true;
    for (size_t i = 0; ok && i < kStretchFrames; ++i) ok = writer.AddPicture(pictures[i], &error);
    ok = ok && writer.Finish(&error);
    wall = WallSeconds() - start;
    cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
    state.SetIterationTime(wall);
    if (!ok) state.SkipWithError(error.c_str());
  }
  for (AVFrame*& p : pictures) FilmWriter::FreePicture(&p);
  std::string readError;
  const std::vector<RgbPicture> decoded = ReadPictures(path, kStretchFrames, &readError);
  if (decoded.size() != kStretchFrames) {
    state.SkipWithError(("cannot decode the film: " + readError).c_str());
    return;
  }
  double squares = 0.0;
  for (size_t i = 0; i < kStretchFrames; ++i) {
    for (size_t b = 0; b < pixels * 3; ++b) {
      const double d = static_cast<double>(decoded[i].rgb[b]) - static_cast<double>(drawn[i][b]);
      squares += d * d;
    }
  }
  const double mse = squares / (static_cast<double>(pixels) * 3.0 * kStretchFrames);
  struct stat info;
  const double bytes = stat(path.c_str(), &info) == 0 ? static_cast<double>(info.st_size) : 0.0;
  const double interval = 1.0 / 60.0;
  state.counters["ms_frame"] = wall / kStretchFrames * 1e3;
  state.counters["cpu_ms_frame"] = cpu / kStretchFrames * 1e3;
  // Above 1: two cores cannot keep up with the show on the encoder alone.
  state.counters["x_realtime_2cores"] = cpu / kStretchFrames / 2.0 / interval;
  state.counters["MB_per_s"] = bytes / 1e6 / (kStretchFrames * interval);
  state.counters["psnr_db"] = mse > 0.0 ? 10.0 * log10(255.0 * 255.0 / mse) : 99.0;
  state.counters["load"] = LoadAverage();
}
BENCHMARK(BM_Preset1080p60)
    ->DenseRange(0, 5)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
