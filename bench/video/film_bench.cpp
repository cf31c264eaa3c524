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
//                 and sound): what is left over for the encoder's cores
//
// The encoder-alone pass draws the show in chunks of frames held in memory
// (a whole show at 1080 lines would not fit) and times only the encoder's
// calls; work the encoder's threads finish between chunks goes uncounted,
// a few frames a chunk, which favours the encoder alone slightly.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <standin.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <time.h>

#include <string>
#include <vector>

#include "app/build_config.h"
#include "app/main_loop.h"
#include "frame_clock.h"
#include "show/frame.h"
#include "show/loading.h"
#include "show_session.h"
#include "support/temp_dir.h"
#include "video_writer.h"

extern "C" {
#include <libavutil/frame.h>
}

extern char** environ;

namespace {

constexpr size_t kChunkFrames = 600;

double WallSeconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double LoadAverage() {
  double load[1] = {-1.0};
  return getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

double CpuSeconds(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs a program with its output thrown away (standard error to
// `errPath`); its exit code, with the CPU time of all its threads.
int RunProgram(const std::vector<std::string>& args, double* cpuSeconds = nullptr,
               const char* errPath = "/dev/null") {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) return -1;
  if (cpuSeconds) {
    *cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  }
  return WEXITSTATUS(status);
}

// x264 alone on the show's frames at 60 fps, drawn in chunks into memory;
// seconds spent in the encoder's calls. The show is started in this process
// once, so this runs once.
bool EncoderAlone(const std::string& folder, double* seconds, double* cpuSeconds, std::string* error) {
  setenv("WINDIR", (folder + "/windows").c_str(), 1);
  if (!StartShowHeadless()) {
    *error = "the show could not start";
    return false;
  }
  RunLoadingSequence();
  const DWORD startTick = GetTickCount();
  VideoSettings settings;
  settings.width = kScreenWidth;
  settings.height = kScreenHeight;
  settings.rate = FrameRate{60, 1};
  FilmWriter writer;
  if (!writer.Open(folder + "/alone.mp4", settings, error)) return false;
  std::vector<AVFrame*> chunk;
  for (size_t i = 0; i < kChunkFrames; ++i) {
    chunk.push_back(writer.MakePicture());
    if (!chunk.back()) {
      *error = "out of memory for the frames";
      break;
    }
  }
  const uint64_t frames = FirstFrameAtOrAfter(settings.rate, kShowLength);
  bool ok = error->empty();
  *seconds = 0.0;
  // The process's CPU time less this thread's drawing: the encoder's work,
  // whenever its threads do it.
  double drawing = 0.0;
  const double cpuStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  for (uint64_t first = 0; ok && first < frames; first += kChunkFrames) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(kChunkFrames, frames - first));
    const double drawStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (size_t i = 0; i < count; ++i) {
      const DWORD t = static_cast<DWORD>(FrameTimeMs(settings.rate, first + i));
      StandinSetTickCount(startTick + t);
      g_ShowTime = t;
      RenderFrame();
      StandinFrame frame;
      if (!StandinLastFrame(&frame)) {
        *error = "no frame presented";
        ok = false;
        break;
      }
      writer.FillPicture(frame.pixels, frame.width, chunk[i]);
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
  const std::string folder = testdir::Make("film-bench");
  if (RunProgram({SAMPLE_WINDOWS_TOOL, folder + "/windows"}) != 0) {
    state.SkipWithError("sample-windows failed");
    testdir::Remove(folder);
    return;
  }
  const double loadBefore = LoadAverage();
  double capture = 0.0;
  double captureCpu = 0.0;
  const std::string summary = folder + "/summary.txt";
  for (auto _ : state) {
    const double start = WallSeconds();
    // Not --quiet: the closing summary says where the drawing thread's time
    // went.
    const int code = RunProgram({CAPTURE_TOOL_1080, "--windir", folder + "/windows", "--video", folder + "/show.mp4"},
                                &captureCpu, summary.c_str());
    capture = WallSeconds() - start;
    state.SetIterationTime(capture);
    if (code != 0) {
      state.SkipWithError("show-capture-1080 failed");
      testdir::Remove(folder);
      return;
    }
  }
  // "drawing thread (CPU): drawing D s, converting C s, sound S s;"
  double drawer = 0.0;
  {
    // read(), not fopen: on the stand-in fopen takes Windows paths.
    std::string text;
    const int fd = open(summary.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    ssize_t n = 0;
    while (fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    if (fd >= 0) close(fd);
    const size_t at = text.find("drawing thread (CPU): ");
    double d = 0, c = 0, s = 0;
    if (at != std::string::npos &&
        sscanf(text.c_str() + at, "drawing thread (CPU): drawing %lf s, converting %lf s, sound %lf s", &d, &c, &s) == 3)
      drawer = d + c + s;
  }
  double alone = 0.0;
  double aloneCpu = 0.0;
  std::string error;
  if (!EncoderAlone(folder, &alone, &aloneCpu, &error)) {
    state.SkipWithError(error.c_str());
    testdir::Remove(folder);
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
  state.counters["load_before"] = loadBefore;
  state.counters["load_after"] = LoadAverage();
  testdir::Remove(folder);
}
BENCHMARK(BM_Film1080p60)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
