// A sound ready for the engine: decoded PCM converted once to the engine's
// rate as interleaved float stereo, so that playing it is copying it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "winmm/wav.h"

struct SoundClip {
  std::vector<float> samples;  // left, right, left, right, ...
  size_t frames = 0;
};

// Longest sound played: far beyond anything a program plays as a cue, short
// enough that a huge file cannot take gigabytes as float. A longer one
// cannot be played, as a file that cannot be read.
constexpr uint32_t kSoundClipMaxSeconds = 30 * 60;

// Converts decoded PCM (8-bit unsigned or 16-bit signed, mono or stereo, at
// any rate the WAV reader accepts) to a clip at `rate`: resampled, with a
// mono sound on both sides at full level, as a Windows sound card plays it.
// On failure writes a one-line reason (kWavReasonSize bytes) and returns
// false.
//
// One implementation per build: sound_clip.cpp resamples with
// libswresample. A build without FFmpeg supplies its own file in its place.
bool MakeSoundClip(const WavSound& sound, uint32_t rate, SoundClip* clip, char* reason);
