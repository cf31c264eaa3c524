// A sound ready for the engine: decoded PCM converted once to the engine's
// rate as interleaved float stereo, so that playing it is copying it.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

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

// What every implementation can convert: PCM of 8 or 16 bits, mono or
// stereo, at a rate above zero, shorter than the limit above. Otherwise
// writes the reason and returns false.
inline bool SoundClipAcceptable(const WavSound& sound, uint32_t rate, char* reason) {
  if (sound.channels < 1 || sound.channels > 2 || (sound.bitsPerSample != 8 && sound.bitsPerSample != 16) ||
      sound.sampleRate == 0 || rate == 0) {
    snprintf(reason, kWavReasonSize, "unsupported sample format");
    return false;
  }
  if (sound.frameCount / sound.sampleRate >= kSoundClipMaxSeconds) {
    snprintf(reason, kWavReasonSize, "too long to play (%zu s, at most %u)", sound.frameCount / sound.sampleRate,
             kSoundClipMaxSeconds);
    return false;
  }
  return true;
}

// Converts decoded PCM (8-bit unsigned or 16-bit signed, mono or stereo, at
// any rate the WAV reader accepts) to a clip at `rate`: resampled, with a
// mono sound on both sides at full level, as a Windows sound card plays it.
// On failure writes a one-line reason (kWavReasonSize bytes) and returns
// false.
//
// One implementation per build: sound_clip.cpp resamples with
// libswresample; the web build, without FFmpeg, converts with
// MakeSoundClipLinear.
bool MakeSoundClip(const WavSound& sound, uint32_t rate, SoundClip* clip, char* reason);

// The same conversion by linear interpolation between neighbouring frames
// (sound_clip_web.cpp): the web build's MakeSoundClip. Native builds have it
// too, for the test that compares it with libswresample's.
bool MakeSoundClipLinear(const WavSound& sound, uint32_t rate, SoundClip* clip, char* reason);
