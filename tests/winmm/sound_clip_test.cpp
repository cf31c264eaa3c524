// The web build's conversion of sounds (the linear converter,
// sound_clip_web.cpp) against the native one (libswresample) on the same sounds: the same length,
// channels, level and timing, so that a cue in the page plays as it does natively. The web build
// itself only runs in a browser; this holds its conversion natively.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/whole_sound.h"
#include "winmm/sound_clip.h"

using namespace standin;

namespace {

struct Case {
  const char* what;
  uint16_t channels;
  uint16_t bits;
  uint32_t from;  // the sound's rate
  uint32_t to;    // the engine's rate
};

const Case kCases[] = {
    {"16-bit stereo, 44.1 kHz to 48 kHz", 2, 16, 44100, 48000},
    {"16-bit mono, 22.05 kHz to 48 kHz", 1, 16, 22050, 48000},
    {"8-bit mono, 11.025 kHz to 44.1 kHz", 1, 8, 11025, 44100},
    {"16-bit stereo, 48 kHz to 44.1 kHz", 2, 16, 48000, 44100},
    {"8-bit stereo at the engine's rate", 2, 8, 48000, 48000},
};

// A fifth of a second of a 200 Hz tone on the left (and a mono sound's one
// side) and 300 Hz on the right, at half scale: well inside both rates'
// band, where the two conversions must agree.
std::vector<uint8_t> Tones(const Case& c) {
  const size_t frames = c.from / 5;
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < frames; ++i) {
    for (int channel = 0; channel < c.channels; ++channel) {
      const double hz = channel == 0 ? 200.0 : 300.0;
      const double v = 0.5 * sin(2.0 * M_PI * hz * static_cast<double>(i) / c.from);
      if (c.bits == 8) {
        bytes.push_back(static_cast<uint8_t>(lrint(128.0 + 127.0 * v)));
      } else {
        const int16_t s = static_cast<int16_t>(lrint(32767.0 * v));
        bytes.push_back(static_cast<uint8_t>(s & 0xFF));
        bytes.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
      }
    }
  }
  return bytes;
}

// The whole sound through the linear converter, in one buffer.
bool ConvertWholeSoundLinear(const WavSound& sound, uint32_t rate, WholeSound* whole,
                             char* reason) {
  return ConvertWholeSoundWith(OpenLinearSoundConverter, ConvertLinearSoundPiece,
                               CloseLinearSoundConverter, sound, rate, whole, reason);
}

WavSound SoundOf(const Case& c, const std::vector<uint8_t>& bytes) {
  WavSound sound;
  sound.formatTag = 1;
  sound.channels = c.channels;
  sound.bitsPerSample = c.bits;
  sound.blockAlign = static_cast<uint16_t>(c.channels * c.bits / 8);
  sound.sampleRate = c.from;
  sound.samples = bytes.data();
  sound.sampleBytes = bytes.size();
  sound.frameCount = bytes.size() / sound.blockAlign;
  return sound;
}

TEST(SoundClipWeb, MatchesTheNativeConversion) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> bytes = Tones(c);
    const WavSound sound = SoundOf(c, bytes);
    WholeSound native, linear;
    char reason[kWavReasonSize] = "";
    ASSERT_TRUE(ConvertWholeSound(sound, c.to, &native, reason)) << reason;
    ASSERT_TRUE(ConvertWholeSoundLinear(sound, c.to, &linear, reason)) << reason;
    ASSERT_EQ(native.samples.size(), native.frames * 2);
    ASSERT_EQ(linear.samples.size(), linear.frames * 2);

    // Both exactly as long as the sound, rounded up to a whole frame.
    const size_t expected = (sound.frameCount * c.to + c.from - 1) / c.from;
    EXPECT_EQ(linear.frames, expected);
    EXPECT_EQ(native.frames, expected);

    // Sample by sample, away from the ends (where the native filter starts
    // and stops against silence): a shift of one input frame or a swapped
    // side would differ by far more.
    const size_t edge = c.from == c.to ? 0 : 64;
    const size_t frames = std::min(native.frames, linear.frames);
    ASSERT_GT(frames, 2 * edge);
    const float tolerance = c.from == c.to ? 1e-6f : 0.01f;
    float worst = 0.0f;
    size_t worstAt = 0;
    double nativeEnergy = 0.0, linearEnergy = 0.0;
    for (size_t i = edge; i < frames - edge; ++i) {
      for (int side = 0; side < 2; ++side) {
        const float a = native.samples[2 * i + side];
        const float b = linear.samples[2 * i + side];
        if (fabsf(a - b) > worst) {
          worst = fabsf(a - b);
          worstAt = i;
        }
        nativeEnergy += static_cast<double>(a) * a;
        linearEnergy += static_cast<double>(b) * b;
      }
      if (c.channels == 1) {
        EXPECT_EQ(linear.samples[2 * i], linear.samples[2 * i + 1]) << "frame " << i;
        EXPECT_EQ(native.samples[2 * i], native.samples[2 * i + 1]) << "frame " << i;
      }
    }
    EXPECT_LE(worst, tolerance) << "at frame " << worstAt;
    // The same level: the tones at half scale, in both.
    EXPECT_NEAR(linearEnergy / nativeEnergy, 1.0, 0.01);
  }
}

}  // namespace
