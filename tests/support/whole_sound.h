// A sound converted from its start to its end through the build's
// converter, in one buffer: what a track plays from the moment the sound
// starts, for tests that check where the engine placed it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "winmm/sound_clip.h"

struct WholeSound {
  std::vector<float> samples;  // left, right, left, right, ...
  size_t frames = 0;
};

inline bool ConvertWholeSound(const WavSound& sound, uint32_t rate, WholeSound* whole, char* reason) {
  SoundConverter* converter = OpenSoundConverter(sound, rate, reason);
  if (!converter) return false;
  whole->frames = static_cast<size_t>(SoundClipFrames(sound, rate));
  whole->samples.assign(2 * whole->frames, 0.0f);
  size_t done = 0;
  while (done < whole->frames) {
    const int64_t got = ConvertSoundPiece(converter, whole->samples.data() + 2 * done, whole->frames - done, reason);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  CloseSoundConverter(converter);
  return done == whole->frames;
}
