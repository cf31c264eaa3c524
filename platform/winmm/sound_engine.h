// The stand-in's one sound engine: PlaySoundA's rules, and the mixer that
// makes them heard, apart from whatever takes the sound out.
//
// Calls come in through Play, one per PlaySoundA call. The engine decides
// each as Windows does: a new sound ends the one playing, whether or not it
// can be played itself; SND_LOOP repeats an asynchronous sound until it is
// stopped (a synchronous call plays it once); a sound that cannot be found,
// read or played is replaced by the stand-in's default chime, unless
// SND_NODEFAULT makes the call fail instead; SND_NOSTOP refuses while a
// sound plays; a null name or SND_PURGE stops. Each decision is placed at a
// sample of the engine's timeline, and only one sound sounds at a time.
//
// Output is pulled, never pushed: Render(out, frames) writes the next
// `frames` frames of interleaved float stereo (left, right; full scale is
// +-1) at rate() frames a second and moves the timeline on by as many.
// Whoever pulls sets the pace, and says how calls are placed (SoundClock):
//   kDevice  an audio device's callback pulls in real time (SDL2 in
//            sound_output_sdl.cpp; a browser's audio callback pulls the same
//            way, its output file beside that one). A call takes effect at
//            the next frame pulled.
//   kTrack   a program pulls the whole track on the virtual clock (the
//            capture tool, through standin.h): a call takes effect at the
//            sample of the GetTickCount it was made at, as placed by
//            SetTickOrigin, and is kept until the pull reaches it.
//   kSilent  nothing pulls (no audio device, or output switched off): calls
//            are decided and their sounds timed by GetTickCount as for
//            kTrack, and nothing is kept to be heard.
//
// Sounds are converted to the engine's rate and format as they play, a
// piece at a time (SoundStream, sound_stream.h): a call sets up the
// conversion and returns, and a sound of any length holds a small ring of
// converted frames besides its PCM. Who converts follows the pull: with an
// audio device on a thread of its own (SoundConversion::kAhead), a thread
// of the engine's keeps each sound's ring filled ahead of the device, which
// only copies and never waits; a frame not ready in time is heard as
// silence. Otherwise (a track, or a single-threaded output) the pull
// converts what it needs itself, so the track is the same on every run.
// The samples are those of converting the whole sound at once.
//
// Threads and locks. Play and Configure are called one at a time: the caller
// serialises them (PlaySoundA does, under its own lock). Render, the
// queries (State, IsPlaying, SoundFramesRendered, FramesConverted, position)
// and SetTickOrigin may be called from any thread at any time, Render by one
// puller at a time (the device's thread, or the program's). What both sides
// share (the timeline, its position, the frame counter, the rate and the
// clock) is guarded by one mutex inside the engine, held only to read or
// change that state, never while a file is read; a pull that converts does
// so holding it. The converting thread takes it only to see which sounds are
// placed, and converts without it. Nothing holding it calls out of the
// engine. The last reference to a sound is always dropped by Play, Configure
// or the converting thread, never by Render, so the pulling thread never
// frees memory.
//
// Another output (a browser's audio callback, single-threaded) sits beside
// sound_output_sdl.cpp: it calls Configure(its rate, SoundClock::kDevice,
// SoundConversion::kInThePull) once and then Render(out, frames) from its
// callback; without threads the mutex is never contended. A build without
// FFmpeg supplies its own converter (sound_clip.h).
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "winmm/sound_stream.h"

namespace standin {

enum class SoundClock { kDevice, kTrack, kSilent };

// Who converts sounds for a device: the pull itself, or a thread of the
// engine's ahead of it. A track always converts in its pull.
enum class SoundConversion { kInThePull, kAhead };

// The rate the engine runs at until an output says otherwise.
constexpr uint32_t kSoundEngineDefaultRate = 48000;

// The sound PlaySoundA started last, as a caller sees it.
struct SoundState {
  bool playing = false;  // started and neither stopped, replaced nor over
  bool looping = false;
  bool isDefaultSound = false;  // the chime, in place of what was asked for
  std::string name;             // as logged: "(memory)" for an image
  DWORD startTick = 0;          // GetTickCount() of the call
  DWORD durationMs = 0;         // one pass, from the file's own length
};

// What a call left for its caller to do.
struct SoundPlayed {
  // A synchronous call on a device waits until this sound is over
  // (IsPlaying turns false); 0 when there is nothing to wait for.
  uint64_t waitSerial = 0;
  DWORD durationMs = 0;
};

class SoundEngine {
 public:
  SoundEngine();
  ~SoundEngine();
  SoundEngine(const SoundEngine&) = delete;
  SoundEngine& operator=(const SoundEngine&) = delete;

  // Sets the rate the output pulls at, how calls are placed and who
  // converts. Stops what plays and starts the timeline again at 0: an
  // output calls it once, before it first pulls and before the first call.
  void Configure(uint32_t rate, SoundClock clock,
                 SoundConversion conversion = SoundConversion::kInThePull);
  uint32_t rate() const;
  SoundClock clock() const;

  // One PlaySoundA call, made when GetTickCount() was `tick`: returns what
  // PlaySoundA returns. Messages about sounds that cannot be played go to
  // standard error.
  BOOL Play(LPCSTR name, DWORD flags, DWORD tick, SoundPlayed* played);

  // The last sound started, seen at `tick` (kTrack, kSilent) or at the
  // output's position (kDevice).
  SoundState State(DWORD tick) const;
  // Whether the sound of call `serial` still sounds (see State).
  bool IsPlaying(uint64_t serial, DWORD tick) const;

  // kTrack and kSilent: a call made at `tick` takes effect at `sample`, and
  // others as many samples per millisecond earlier or later. Calls already
  // made are placed again. Until it is set, the first call is at the
  // position the timeline had then.
  void SetTickOrigin(DWORD tick, int64_t sample);

  // The pull: the next `frames` frames of interleaved stereo into `out`
  // (2 * frames floats), silence where nothing sounds.
  void Render(float* out, size_t frames);
  // Frames of sound (not of silence) rendered so far.
  uint64_t SoundFramesRendered() const;
  // Frames rendered so far, sound and silence: the next frame's sample.
  int64_t position() const;
  // Frames of sound converted so far, whether heard or not: what the
  // conversion has cost.
  uint64_t FramesConverted() const;

 private:
  // From `from` on (until the next segment), `clip` sounds as if it had
  // started at `start`: a sound placed before the stretch already rendered
  // is heard from its middle. A null clip is silence.
  struct Segment {
    int64_t from = 0;
    int64_t start = 0;
    DWORD tick = 0;
    std::shared_ptr<SoundStream> clip;
    bool loop = false;
    uint64_t serial = 0;
  };
  // The last call, for State.
  struct Current {
    bool active = false;
    bool loop = false;
    bool isDefault = false;
    std::string name;
    DWORD startTick = 0;
    DWORD durationMs = 0;
    uint64_t serial = 0;
  };

  // All below run with mutex_ held.
  int64_t SampleOfTick(DWORD tick) const;
  int64_t NowSample(DWORD tick) const;
  bool SegmentPlaysAt(const Segment& segment, int64_t sample) const;
  bool LastPlaysAt(int64_t sample) const;
  // Places a segment for a call made at `tick`; the clips no segment holds
  // any more go to `released`, to be freed once the lock is let go.
  void Push(std::shared_ptr<SoundStream> clip, bool loop, uint64_t serial, DWORD tick,
            std::vector<std::shared_ptr<SoundStream>>* released);
  void PlaceSegments();
  // Wakes the converting thread, if there is one.
  void WakeConverter();
  // The converting thread's loop.
  void ConvertAhead();

  // Touched only by the serialised calls (Play, Configure), never by Render.
  uint64_t nextSerial_ = 1;
  // Every clip a segment may hold: the last reference stays here (or with
  // the converting thread for a moment), so that Render never frees one.
  std::vector<std::shared_ptr<SoundStream>> owned_;
  std::thread converter_;  // started by the first Configure that asks for it

  std::atomic<uint64_t> converted_{0};

  // The converting thread's wake-up; taken after mutex_, never before it.
  std::mutex wakeMutex_;
  std::condition_variable wake_;
  bool wakePending_ = false;  // guarded by wakeMutex_
  bool stopping_ = false;     // guarded by wakeMutex_

  mutable std::mutex mutex_;
  // Guarded by mutex_.
  uint32_t rate_ = kSoundEngineDefaultRate;
  SoundClock clock_ = SoundClock::kSilent;
  bool convertAhead_ = false;     // a device with the converting thread
  std::deque<Segment> segments_;  // in order of `from`; [0] may be sounding
  int64_t position_ = 0;
  uint64_t soundFrames_ = 0;
  bool originSet_ = false;
  DWORD originTick_ = 0;
  int64_t originSample_ = 0;
  Current current_;
};

}  // namespace standin
