// Converting decoded PCM to what the engine plays: interleaved float stereo
// at the engine's rate, produced a piece at a time, so that a sound of any
// length costs the same memory to play and nothing has to be converted
// before it starts.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "winmm/wav.h"

namespace standin {

// What every implementation can convert: PCM of 8 or 16 bits, mono or
// stereo, at a rate above zero, with the samples for every frame.
// Otherwise writes the reason and returns false.
inline bool SoundClipAcceptable(const WavSound& sound, uint32_t rate, char* reason) {
  if (sound.channels < 1 || sound.channels > 2 ||
      (sound.bitsPerSample != 8 && sound.bitsPerSample != 16) || sound.sampleRate == 0 ||
      rate == 0) {
    snprintf(reason, kWavReasonSize, "unsupported sample format");
    return false;
  }
  if (sound.sampleBytes / (sound.channels * (sound.bitsPerSample / 8u)) < sound.frameCount) {
    snprintf(reason, kWavReasonSize, "fewer samples than frames");
    return false;
  }
  return true;
}

// Frames the converted sound lasts at `rate`: as long as the sound itself,
// rounded up to a whole frame. Every implementation gives exactly this many
// (a resampler's output is cut or padded with silence to it), so that how
// long a sound plays is known before any of it is converted.
inline uint64_t SoundClipFrames(const WavSound& sound, uint32_t rate) {
  if (sound.sampleRate == 0) return 0;
  return (static_cast<uint64_t>(sound.frameCount) * rate + sound.sampleRate - 1) / sound.sampleRate;
}

// One pass of conversion through a sound: resampled, with a mono sound on
// both sides at full level, as a Windows sound card plays it. The sound's
// samples must stay in place until the converter is closed.
//
// One implementation per build: sound_clip.cpp resamples with
// libswresample; a build without FFmpeg converts with the linear converter
// below in its place (sound_clip_web.cpp). Converting a sound in pieces of
// any sizes gives the same samples as converting it in one.
struct SoundConverter;

// Null with a one-line reason (kWavReasonSize bytes) when the sound cannot
// be converted.
SoundConverter* OpenSoundConverter(const WavSound& sound, uint32_t rate, char* reason);
void CloseSoundConverter(SoundConverter* converter);

// The next frames of the pass into `out` (2 * capacity floats): at most
// `capacity`, at least one while any are left. Returns how many; 0 once all
// SoundClipFrames have been given; -1 with a reason when the converter
// fails.
int64_t ConvertSoundPiece(SoundConverter* converter, float* out, size_t capacity, char* reason);

// The same conversion by linear interpolation between neighbouring frames
// (sound_clip_web.cpp): the web build's converter. Native builds have it
// too, for the test that holds it to libswresample's.
struct LinearSoundConverter;
LinearSoundConverter* OpenLinearSoundConverter(const WavSound& sound, uint32_t rate, char* reason);
void CloseLinearSoundConverter(LinearSoundConverter* converter);
int64_t ConvertLinearSoundPiece(LinearSoundConverter* converter, float* out, size_t capacity,
                                char* reason);

}  // namespace standin
