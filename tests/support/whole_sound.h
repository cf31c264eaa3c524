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

// The whole sound through a converter of either kind (the build's, or the
// linear one that the web build uses), one piece after another.
template <typename Converter>
bool ConvertWholeSoundWith(Converter* (*open)(const standin::WavSound&, uint32_t, char*),
                           int64_t (*piece)(Converter*, float*, size_t, char*),
                           void (*close)(Converter*), const standin::WavSound& sound, uint32_t rate,
                           WholeSound* whole, char* reason) {
  Converter* converter = open(sound, rate, reason);
  if (!converter) return false;
  whole->frames = static_cast<size_t>(standin::SoundClipFrames(sound, rate));
  whole->samples.assign(2 * whole->frames, 0.0f);
  size_t done = 0;
  while (done < whole->frames) {
    const int64_t got =
        piece(converter, whole->samples.data() + 2 * done, whole->frames - done, reason);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  close(converter);
  return done == whole->frames;
}

inline bool ConvertWholeSound(const standin::WavSound& sound, uint32_t rate, WholeSound* whole,
                              char* reason) {
  return ConvertWholeSoundWith(standin::OpenSoundConverter, standin::ConvertSoundPiece,
                               standin::CloseSoundConverter, sound, rate, whole, reason);
}
