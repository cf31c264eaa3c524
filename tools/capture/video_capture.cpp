#include "video_capture.h"

#include <signal.h>
#include <standin.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/build_config.h"
#include "app/main_loop.h"
#include "cpu_time.h"
#include "frame_pipeline.h"
#include "held_frames.h"
#include "progress.h"
#include "show/frame.h"
#include "show/loading.h"
#include "show_session.h"
#include "video_writer.h"

namespace {

volatile sig_atomic_t g_Interrupted = 0;

// While the show starts and loads, work that looks at no flag runs for
// seconds on a busy machine: then the handler ends the process itself,
// with what is safe in a handler (unlink, write, _exit). Once frames are
// drawn the flag is looked at every frame and the threads stop in order.
volatile sig_atomic_t g_EndAtOnce = 1;
char g_PartialPath[4096] = "";
volatile sig_atomic_t g_QuietInterrupt = 0;

void OnInterrupt(int) {
  g_Interrupted = 1;
  if (!g_EndAtOnce) return;
  if (g_PartialPath[0]) unlink(g_PartialPath);
  static const char kSaid[] = "\nshow-capture: interrupted; nothing written\n";
  const size_t skip = g_QuietInterrupt ? 1 : 0;
  const ssize_t written = write(2, kSaid + skip, sizeof kSaid - 1 - skip);
  (void)written;
  _exit(130);
}

// Adds the CPU time this thread spends in its scope to `total`.
class CpuTimer {
 public:
  explicit CpuTimer(double* total) : total_(total), start_(CpuSeconds(CLOCK_THREAD_CPUTIME_ID)) {}
  ~CpuTimer() { *total_ += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start_; }
  CpuTimer(const CpuTimer&) = delete;
  CpuTimer& operator=(const CpuTimer&) = delete;

 private:
  double* total_;
  double start_;
};

// Where the drawing thread's time goes, for the summary.
struct TimeSpent {
  double drawing = 0.0;     // the show's frame function on the software renderer
  double converting = 0.0;  // the frame into the encoder's picture format
  double sound = 0.0;       // the sound track
};

// The sound track's rate: 48 kHz stereo, as the film carries it.
constexpr uint32_t kTrackRate = 48000;

// Frames between the drawing thread and the encoder: enough to ride out a
// slow frame on either side, few enough to stay small at 1080 lines.
constexpr size_t kPipelineSlots = 4;

void CatchInterrupts() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// The loading screen's progress frames, at their moments in milliseconds
// since the loading began.
struct LoadingCapture {
  DWORD startTick = 0;
  HeldFrames frames;
  bool sizeMismatch = false;
};

void OnLoadingPresent(DWORD, void* user) {
  LoadingCapture* capture = static_cast<LoadingCapture*>(user);
  StandinFrame frame;
  if (!LastShowFrame(&frame, &capture->sizeMismatch)) return;
  capture->frames.Add(static_cast<DWORD>(GetTickCount() - capture->startTick), frame.pixels,
                      static_cast<size_t>(frame.width) * frame.height);
}

// A sound call of the show with the moment it was made, for the report.
struct SoundNote {
  int64_t videoMs;
  StandinSoundCallRecord call;
};

std::string Describe(const SoundNote& note, int64_t showStartMs) {
  const int64_t showTime = note.videoMs - showStartMs;
  const std::string when =
      showTime >= 0 ? "sound " + std::to_string(showTime) : "sound (during loading)";
  char flags[16];
  snprintf(flags, sizeof flags, "0x%x", static_cast<unsigned>(note.call.flags));
  if (note.call.nameIsNull) return when + ": stop (PlaySoundA(NULL, NULL, " + flags + "))";
  return when + ": PlaySoundA(\"" + note.call.name + "\", NULL, " + flags + ")";
}

class VideoJob {
 public:
  explicit VideoJob(const VideoOptions& options)
      : options_(options),
        progress_(stderr, isatty(2) != 0, options.quiet),
        pipeline_(&writer_, &g_Interrupted) {}
  int Run();

 private:
  bool Fail(const std::string& message) {
    fprintf(stderr, "show-capture: %s\n", message.c_str());
    pipeline_.Stop();
    writer_.Abandon();
    return false;
  }
  bool Stopped() const { return g_Interrupted != 0; }
  int64_t SampleAt(int64_t videoMs) const { return videoMs * (kTrackRate / 1000) - originSample_; }
  // New PlaySoundA calls since the last look, made at `videoMs`, for the
  // report (the stand-in's track places them itself).
  void TakeSoundCalls(int64_t videoMs);
  void TakeSoundCallsAtTicks(DWORD baseTick, int64_t baseVideoMs);
  // The sound from where it stands up to `endSample`, into `out`.
  void EmitAudioTo(int64_t endSample, std::vector<float>* out);
  // The next free slot of the pipeline, or false when it stopped (an
  // encoder error is said here).
  bool NextSlot(PipelineSlot** slot);
  // Draws the show at `showTime` and returns its frame.
  bool DrawShowFrame(DWORD showTime, StandinFrame* frame);
  bool RunLoading();
  bool Encode();

  VideoOptions options_;
  ProgressLine progress_;
  FilmWriter writer_;
  FramePipeline pipeline_;
  int64_t trackPosition_ = 0;  // the next sample the track gives
  LoadingCapture loading_;
  std::vector<SoundNote> notes_;
  std::vector<DWORD> black_;
  size_t soundsSeen_ = 0;
  DWORD showStartTick_ = 0;
  int64_t showStartMs_ = 0;  // where the show begins in the video's timeline
  int64_t originSample_ = 0;
  TimeSpent spent_;
};

void VideoJob::TakeSoundCalls(int64_t videoMs) {
  for (; soundsSeen_ < StandinSoundCallCount(); ++soundsSeen_) {
    notes_.push_back(SoundNote{videoMs, StandinSoundCall(soundsSeen_)});
  }
}

void VideoJob::TakeSoundCallsAtTicks(DWORD baseTick, int64_t baseVideoMs) {
  // During loading the clock is the only measure of when a call was made.
  for (; soundsSeen_ < StandinSoundCallCount(); ++soundsSeen_) {
    const StandinSoundCallRecord call = StandinSoundCall(soundsSeen_);
    const int64_t videoMs = baseVideoMs + static_cast<int32_t>(call.tick - baseTick);
    notes_.push_back(SoundNote{videoMs, call});
  }
}

void VideoJob::EmitAudioTo(int64_t endSample, std::vector<float>* out) {
  if (endSample <= trackPosition_) return;
  const CpuTimer timer(&spent_.sound);
  const size_t frames = static_cast<size_t>(endSample - trackPosition_);
  const size_t base = out->size();
  out->resize(base + 2 * frames);
  StandinRenderSoundTrack(out->data() + base, frames);
  trackPosition_ = endSample;
}

bool VideoJob::NextSlot(PipelineSlot** slot) {
  *slot = pipeline_.Acquire();
  if (*slot) return true;
  if (Stopped()) return false;
  // The encoder stopped on an error: Finish says which.
  std::string error;
  pipeline_.Finish(&error);
  return Fail(error);
}

bool VideoJob::DrawShowFrame(DWORD showTime, StandinFrame* frame) {
  StandinSetTickCount(showStartTick_ + showTime);
  g_ShowTime = showTime;
  {
    const CpuTimer timer(&spent_.drawing);
    RenderFrame();
  }
  if (!StandinLastFrame(frame)) {
    *frame = StandinFrame{black_.data(), static_cast<UINT>(kScreenWidth),
                          static_cast<UINT>(kScreenHeight)};
  }
  if (frame->width != static_cast<UINT>(kScreenWidth) ||
      frame->height != static_cast<UINT>(kScreenHeight)) {
    return Fail("the device presented a " + std::to_string(frame->width) + "x" +
                std::to_string(frame->height) + " frame, not " + std::to_string(kScreenWidth) +
                "x" + std::to_string(kScreenHeight));
  }
  return true;
}

bool VideoJob::RunLoading() {
  const size_t callsBefore = StandinSoundCallCount();
  loading_.startTick = GetTickCount();
  if (options_.withLoading) StandinSetPresentHook(OnLoadingPresent, &loading_);
  RunLoadingSequence();
  StandinSetPresentHook(nullptr, nullptr);
  showStartTick_ = GetTickCount();
  if (loading_.sizeMismatch) return Fail("the loading screen presented a frame of the wrong size");
  // The show clock starts when the loading is over: the last progress
  // frame stays on screen until the show's first frame replaces it.
  showStartMs_ =
      options_.withLoading ? static_cast<int64_t>(showStartTick_ - loading_.startTick) : 0;
  soundsSeen_ = callsBefore;
  return true;
}

bool VideoJob::Encode() {
  const FrameRate rate = options_.rate;
  // With the loading screen the video starts with it; otherwise at `from`.
  const uint64_t first =
      options_.withLoading
          ? 0
          : FirstFrameAtOrAfter(rate, static_cast<uint64_t>(showStartMs_) + options_.from);
  const uint64_t end = FirstFrameAtOrAfter(rate, static_cast<uint64_t>(showStartMs_) + options_.to);
  originSample_ = FrameStartSample(rate, first, kTrackRate);
  // Every PlaySoundA call sounds at the sample of its moment: the show's
  // clock reads showStartTick_ at the video's showStartMs_.
  StandinSetSoundTrackOrigin(showStartTick_, SampleAt(showStartMs_));
  // Sounds of the loading sequence, at their own moments.
  TakeSoundCallsAtTicks(showStartTick_, showStartMs_);

  // The frames before the stretch are drawn but not kept: the show's sound
  // cues start once, on the first frame that asks, so the sound at `from`
  // is the one a viewer from the start would hear.
  uint64_t catchUp = 0;
  for (uint64_t j = 0; j < first; ++j) {
    if (static_cast<int64_t>(FrameTimeMs(rate, j)) >= showStartMs_) ++catchUp;
  }
  StandinFrame frame;
  if (catchUp > 0) {
    progress_.Begin("catching up", catchUp);
    size_t done = 0;
    for (uint64_t j = 0; j < first; ++j) {
      if (Stopped()) return false;
      const int64_t videoMs = static_cast<int64_t>(FrameTimeMs(rate, j));
      if (videoMs < showStartMs_) continue;
      if (!DrawShowFrame(static_cast<DWORD>(videoMs - showStartMs_), &frame)) return false;
      TakeSoundCalls(videoMs);
      progress_.Update(++done);
    }
    progress_.End();
  }

  progress_.Begin("encoding", end - first);
  std::string error;
  PipelineSlot* slot = nullptr;
  for (uint64_t j = first; j < end; ++j) {
    if (Stopped()) return false;
    const int64_t videoMs = static_cast<int64_t>(FrameTimeMs(rate, j));
    if (!NextSlot(&slot)) return false;
    // Sound up to the moment of this frame is settled: later calls come
    // from this frame on.
    EmitAudioTo(SampleAt(videoMs), &slot->audio);
    if (videoMs < showStartMs_) {
      // The progress frame on screen at this moment; black before the first.
      const uint32_t* shown = loading_.frames.At(videoMs);
      frame = StandinFrame{shown ? shown : black_.data(), static_cast<UINT>(kScreenWidth),
                           static_cast<UINT>(kScreenHeight)};
    } else {
      if (!DrawShowFrame(static_cast<DWORD>(videoMs - showStartMs_), &frame)) return false;
      TakeSoundCalls(videoMs);
    }
    {
      const CpuTimer timer(&spent_.converting);
      writer_.FillPicture(frame.pixels, frame.width, slot->picture);
    }
    slot->hasPicture = true;
    pipeline_.Submit();
    progress_.Update(static_cast<size_t>(j - first + 1));
  }
  // The sound to the end of the last frame.
  if (!NextSlot(&slot)) return false;
  EmitAudioTo(FrameStartSample(rate, end, kTrackRate) - originSample_, &slot->audio);
  pipeline_.Submit();
  if (!pipeline_.Finish(&error)) {
    if (Stopped()) return false;
    return Fail(error);
  }
  progress_.End();
  return true;
}

int VideoJob::Run() {
  g_QuietInterrupt = options_.quiet ? 1 : 0;
  CatchInterrupts();
  black_.assign(static_cast<size_t>(kScreenWidth) * kScreenHeight, 0xFF000000u);
  VideoSettings settings;
  settings.width = kScreenWidth;
  settings.height = kScreenHeight;
  settings.rate = options_.rate;
  settings.lossless = options_.lossless;
  std::string error;
  // The file first, so a bad path is said before any work is done. While
  // the partial file is made and its name noted, a signal is only noted.
  g_EndAtOnce = 0;
  if (!writer_.Open(options_.path, settings, &error)) {
    fprintf(stderr, "show-capture: %s\n", error.c_str());
    return g_Interrupted ? 130 : 1;
  }
  if (writer_.partialPath().size() < sizeof g_PartialPath) {
    memcpy(g_PartialPath, writer_.partialPath().c_str(), writer_.partialPath().size() + 1);
    g_EndAtOnce = 1;
    if (g_Interrupted) OnInterrupt(SIGINT);
  }
  // (A name too long to note keeps to the flag: a slower end, as clean.)
  StandinUseSoundTrack(kTrackRate);
  if (!StartShowHeadless()) {
    Fail("the show could not start; nothing written");
    return 1;
  }
  if (!RunLoading()) return 1;
  // From here the flag is looked at between frames.
  g_EndAtOnce = 0;
  if (g_Interrupted) {
    Fail("interrupted; nothing written");
    return 130;
  }
  // Room in each slot for the sound of the longest frame interval, whose
  // ends are rounded to the millisecond.
  const size_t audioPerFrame =
      (static_cast<size_t>(1000) * options_.rate.den / options_.rate.num + 2) * (kTrackRate / 1000);
  if (!pipeline_.Start(kPipelineSlots, audioPerFrame, &error)) {
    Fail(error);
    return 1;
  }
  const bool encoded = Encode();
  if (Stopped()) {
    if (!options_.quiet) fputc('\n', stderr);
    // The encoding thread ends at its next frame; the partial file goes.
    Fail("interrupted; nothing written");
    return 130;
  }
  if (!encoded) return 1;
  const int64_t frames = writer_.videoFrames();
  if (!writer_.Finish(&error)) {
    fprintf(stderr, "show-capture: %s\n", error.c_str());
    return 1;
  }
  for (const SoundNote& note : notes_) printf("%s\n", Describe(note, showStartMs_).c_str());
  const double seconds = static_cast<double>(frames) * options_.rate.den / options_.rate.num;
  printf("wrote %s: %lld frames at %s fps (%.3f s)", options_.path.c_str(),
         static_cast<long long>(frames), FormatFrameRate(options_.rate).c_str(), seconds);
  if (options_.withLoading)
    printf(", loading screen %lld ms in %zu progress frames", static_cast<long long>(showStartMs_),
           loading_.frames.size());
  printf("\n");
  if (!options_.quiet) {
    const FramePipeline::Waits& waits = pipeline_.waits();
    fprintf(stderr,
            "show-capture: drawing thread (CPU): drawing %.1f s, converting %.1f s, sound %.1f s; "
            "waited for the encoder %.1f s; encoder thread busy %.1f s, waited for frames %.1f s; "
            "all threads %.1f s of CPU\n",
            spent_.drawing, spent_.converting, spent_.sound, waits.drawerWaiting, waits.encoderBusy,
            waits.encoderWaiting, CpuSeconds(CLOCK_PROCESS_CPUTIME_ID));
  }
  return 0;
}

}  // namespace

int RunVideoCapture(const VideoOptions& options) {
  VideoJob job(options);
  return job.Run();
}
