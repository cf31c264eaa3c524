// MakeSoundClip for the web build, which has no FFmpeg: PCM to float stereo
// at the engine's rate with linear interpolation between neighbouring
// frames. That is plainer than libswresample's filtered resampling (a
// little aliasing above the lower rate's band), which is acceptable for the
// short cues played in a browser; native builds keep sound_clip.cpp, and
// compile this file too so that a test (tests/winmm/sound_clip_test.cpp)
// holds the two conversions to each other.
#include <stdio.h>

#include "winmm/sound_clip.h"

namespace {

// One sample as float, full scale +-1.
float SampleAt(const WavSound& sound, size_t frame, int channel) {
  const size_t index = frame * sound.channels + static_cast<size_t>(channel);
  if (sound.bitsPerSample == 8) return (static_cast<int>(sound.samples[index]) - 128) / 128.0f;
  const uint8_t* p = sound.samples + index * 2;
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))) / 32768.0f;
}

}  // namespace

bool MakeSoundClipLinear(const WavSound& sound, uint32_t rate, SoundClip* clip, char* reason) {
  clip->samples.clear();
  clip->frames = 0;
  if (!SoundClipAcceptable(sound, rate, reason)) return false;
  const uint64_t in = sound.frameCount;
  if (in == 0) return true;
  if (sound.sampleBytes < in * sound.channels * (sound.bitsPerSample / 8)) {
    snprintf(reason, kWavReasonSize, "fewer samples than frames");
    return false;
  }
  // Output frame i sits at input position i * sampleRate / rate; the
  // clip lasts as long as the sound (rounded up to a whole frame).
  const uint64_t out = (in * rate + sound.sampleRate - 1) / sound.sampleRate;
  clip->samples.resize(static_cast<size_t>(out) * 2);
  for (uint64_t i = 0; i < out; ++i) {
    const uint64_t at = i * sound.sampleRate;
    const size_t frame = static_cast<size_t>(at / rate);
    const float t = static_cast<float>(at % rate) / static_cast<float>(rate);
    const size_t next = frame + 1 < in ? frame + 1 : frame;
    for (int c = 0; c < 2; ++c) {
      // A mono sound plays on both sides at full level.
      const int channel = sound.channels == 2 ? c : 0;
      const float a = SampleAt(sound, frame, channel);
      const float b = SampleAt(sound, next, channel);
      clip->samples[static_cast<size_t>(i) * 2 + c] = a + (b - a) * t;
    }
  }
  clip->frames = static_cast<size_t>(out);
  return true;
}

#if defined(__EMSCRIPTEN__)
bool MakeSoundClip(const WavSound& sound, uint32_t rate, SoundClip* clip, char* reason) {
  return MakeSoundClipLinear(sound, rate, clip, reason);
}
#endif
