// The converter for the web build, which has no FFmpeg: PCM to float stereo
// at the engine's rate with linear interpolation between neighbouring
// frames. That is plainer than libswresample's filtered resampling (a
// little aliasing above the lower rate's band), which is acceptable for the
// short cues played in a browser; native builds keep sound_clip.cpp, and
// compile this file too so that a test (tests/winmm/sound_clip_test.cpp)
// holds the two conversions to each other. Each output frame depends only
// on its own position, so pieces need no state but where the pass stands.
#include <stdio.h>

#include "winmm/sound_clip.h"

namespace standin {

namespace {

// One sample as float, full scale +-1.
float SampleAt(const WavSound& sound, size_t frame, int channel) {
  const size_t index = frame * sound.channels + static_cast<size_t>(channel);
  if (sound.bitsPerSample == 8) return (static_cast<int>(sound.samples[index]) - 128) / 128.0f;
  const uint8_t* p = sound.samples + index * 2;
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))) / 32768.0f;
}

}  // namespace

struct LinearSoundConverter {
  WavSound sound;
  uint32_t rate = 0;
  uint64_t length = 0;
  uint64_t given = 0;
};

namespace {

// A converter of type T (the linear one, or the build's own that is it)
// at the start of the sound; null with the reason when it cannot convert.
template <typename T>
T* OpenAtStart(const WavSound& sound, uint32_t rate, char* reason) {
  if (!SoundClipAcceptable(sound, rate, reason)) return nullptr;
  T* converter = new T;
  converter->sound = sound;
  converter->rate = rate;
  converter->length = SoundClipFrames(sound, rate);
  return converter;
}

}  // namespace

LinearSoundConverter* OpenLinearSoundConverter(const WavSound& sound, uint32_t rate, char* reason) {
  return OpenAtStart<LinearSoundConverter>(sound, rate, reason);
}

void CloseLinearSoundConverter(LinearSoundConverter* converter) { delete converter; }

int64_t ConvertLinearSoundPiece(LinearSoundConverter* c, float* out, size_t capacity, char*) {
  const WavSound& sound = c->sound;
  const uint64_t in = sound.frameCount;
  size_t count = 0;
  // Output frame i sits at input position i * sampleRate / rate.
  for (; count < capacity && c->given < c->length; ++count, ++c->given) {
    const uint64_t at = c->given * sound.sampleRate;
    const size_t frame = static_cast<size_t>(at / c->rate);
    const float t = static_cast<float>(at % c->rate) / static_cast<float>(c->rate);
    const size_t next = frame + 1 < in ? frame + 1 : frame;
    for (int side = 0; side < 2; ++side) {
      // A mono sound plays on both sides at full level.
      const int channel = sound.channels == 2 ? side : 0;
      const float a = SampleAt(sound, frame, channel);
      const float b = SampleAt(sound, next, channel);
      out[2 * count + side] = a + (b - a) * t;
    }
  }
  return static_cast<int64_t>(count);
}

#if defined(__EMSCRIPTEN__)
// The build's converter is the linear one.
struct SoundConverter : LinearSoundConverter {};

SoundConverter* OpenSoundConverter(const WavSound& sound, uint32_t rate, char* reason) {
  return OpenAtStart<SoundConverter>(sound, rate, reason);
}

void CloseSoundConverter(SoundConverter* converter) { delete converter; }

int64_t ConvertSoundPiece(SoundConverter* converter, float* out, size_t capacity, char* reason) {
  return ConvertLinearSoundPiece(converter, out, capacity, reason);
}
#endif

}  // namespace standin
