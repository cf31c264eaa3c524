// PlaySoundA: one sound at a time, started from a file, a WAV image in
// memory or a system alias, decided and played by the sound engine
// (sound_engine.h) on SDL2's audio device, or on a track a program pulls
// on the virtual clock, or silently where there is no device.
//
// The request is resolved, read and its conversion set up before PlaySoundA
// returns (so a missing file is known at once, and neither the caller's name
// buffer nor its memory image is needed afterwards); the sound is converted
// as it plays.
#include <mmsystem.h>
#include <standin.h>
#include <stdio.h>
#include <time.h>

#include <algorithm>

#include <mutex>
#include <string>
#include <vector>

#include "winmm/sound_engine.h"
#include "winmm/sound_lookup.h"
#include "winmm/sound_output.h"
#include "winmm/wav.h"

namespace {

// PlaySoundA and the test interface may be called from any thread, as on
// Windows. g_Mutex makes them one at a time, as the engine asks of its
// callers, and guards what is below; the engine guards what it shares with
// the thread that pulls from it. g_Mutex is taken before the engine's lock,
// never after, and nothing holding it takes it again.
std::mutex g_Mutex;
// Never destroyed: the device's thread may pull from it until the process
// is gone, after static destructors have run.
standin::SoundEngine& g_Engine = *new standin::SoundEngine;

// Where the sound goes, chosen at the first call and kept.
bool g_OutputChosen = false;
bool g_DeviceOpen = false;
bool g_OutputEnabled = true;
bool g_TrackWanted = false;
uint32_t g_TrackRate = standin::kSoundEngineDefaultRate;

std::vector<StandinSoundCallRecord> g_Log;

void ChooseOutput() {
  if (g_OutputChosen) return;
  g_OutputChosen = true;
  if (g_TrackWanted) {
    g_Engine.Configure(g_TrackRate, standin::SoundClock::kTrack);
  } else if (g_OutputEnabled && standin::OpenSoundOutput(&g_Engine)) {
    g_DeviceOpen = true;
  } else {
    g_Engine.Configure(standin::kSoundEngineDefaultRate, standin::SoundClock::kSilent);
  }
}

// Milliseconds of a clock that is never set back, for the wait below.
uint64_t MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace

BOOL WINAPI PlaySoundA(LPCSTR pszSound, HMODULE, DWORD fdwSound) {
  standin::SoundPlayed played;
  BOOL result;
  {
    std::lock_guard<std::mutex> lock(g_Mutex);
    ChooseOutput();
    StandinSoundCallRecord record;
    record.nameIsNull = pszSound == nullptr;
    if (pszSound) record.name = standin::SoundNameForLog(pszSound, fdwSound);
    record.flags = fdwSound;
    record.tick = GetTickCount();
    result = g_Engine.Play(pszSound, fdwSound, record.tick, &played);
    record.result = result;
    g_Log.push_back(std::move(record));
  }
  if (played.waitSerial) {
    // A synchronous sound: wait for the device to play it out, but never
    // much longer than it lasts should the device stall.
    const uint64_t deadline = MonotonicMs() + played.durationMs + 2000;
    while (g_Engine.IsPlaying(played.waitSerial, GetTickCount()) && MonotonicMs() < deadline) {
      const timespec pause = {0, 5 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
  }
  return result;
}

size_t StandinSoundCallCount() {
  std::lock_guard<std::mutex> lock(g_Mutex);
  return g_Log.size();
}

StandinSoundCallRecord StandinSoundCall(size_t index) {
  std::lock_guard<std::mutex> lock(g_Mutex);
  if (index >= g_Log.size()) return StandinSoundCallRecord();
  return g_Log[index];
}

void StandinClearSoundLog() {
  std::lock_guard<std::mutex> lock(g_Mutex);
  g_Log.clear();
}

StandinSoundState StandinCurrentSound() {
  std::lock_guard<std::mutex> lock(g_Mutex);
  const standin::SoundState now = g_Engine.State(GetTickCount());
  StandinSoundState state;
  state.playing = now.playing;
  state.looping = now.looping;
  state.isDefaultSound = now.isDefaultSound;
  state.name = now.name;
  state.startTick = now.startTick;
  state.durationMs = now.durationMs;
  return state;
}

bool StandinSoundDeviceOpen() {
  std::lock_guard<std::mutex> lock(g_Mutex);
  return g_DeviceOpen;
}

uint64_t StandinSoundFramesPlayed() {
  std::lock_guard<std::mutex> lock(g_Mutex);
  return g_DeviceOpen ? g_Engine.SoundFramesRendered() : 0;
}

void StandinSetSoundOutputEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(g_Mutex);
  g_OutputEnabled = enabled;
}

void StandinUseSoundTrack(uint32_t rate) {
  std::lock_guard<std::mutex> lock(g_Mutex);
  if (rate < standin::kWavMinSampleRate || rate > standin::kWavMaxSampleRate) {
    fprintf(stderr,
            "StandinUseSoundTrack: %u frames a second is not a rate to play at (%u to %u)\n", rate,
            standin::kWavMinSampleRate, standin::kWavMaxSampleRate);
    return;
  }
  if (g_OutputChosen) {
    fprintf(stderr, "StandinUseSoundTrack: too late, sound already goes %s\n",
            g_TrackWanted ? "to a track" : (g_DeviceOpen ? "to the audio device" : "nowhere"));
    return;
  }
  g_TrackWanted = true;
  g_TrackRate = rate;
}

void StandinSetSoundTrackOrigin(DWORD tick, int64_t sample) {
  std::lock_guard<std::mutex> lock(g_Mutex);
  ChooseOutput();
  if (g_TrackWanted) g_Engine.SetTickOrigin(tick, sample);
}

void StandinRenderSoundTrack(float* out, size_t frames) {
  bool track;
  {
    std::lock_guard<std::mutex> lock(g_Mutex);
    ChooseOutput();
    track = g_TrackWanted;
  }
  // Without a track the device, or nothing, has the sound: silence here.
  if (!track) {
    std::fill(out, out + 2 * frames, 0.0f);
    return;
  }
  g_Engine.Render(out, frames);
}
