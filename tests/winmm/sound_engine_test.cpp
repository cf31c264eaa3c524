// The sound engine follows PlaySoundA's rules sample by sample: where a
// sound starts, what ends it, what loops, what replaces a missing file, and
// what a pull renders while calls come in from another thread.
//
// Most cases run the engine at 1000 frames a second on sounds recorded at
// that rate, so that a call's tick is its sample and no resampling blurs
// the samples checked.
#include "winmm/sound_engine.h"

#include <gtest/gtest.h>
#include <mmsystem.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "harness/temp_dir.h"
#include "harness/wav_builder.h"
#include "support/whole_sound.h"
#include "winmm/default_sound.h"

using namespace standin;

namespace {

constexpr DWORD kOnce = SND_FILENAME | SND_ASYNC;
constexpr DWORD kLoop = SND_FILENAME | SND_ASYNC | SND_LOOP;
constexpr uint32_t kRate = 1000;

// 16-bit frames as a WAV image.
wavtest::Bytes Wav16(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples) {
  wavtest::Bytes data;
  for (int16_t s : samples) wavtest::Put16(&data, static_cast<uint16_t>(s));
  return wavtest::Riff({wavtest::Chunk("fmt ", wavtest::FmtBody(1, channels, rate, 16)),
                        wavtest::Chunk("data", data)});
}

class SoundEngineTest : public ::testing::Test {
 protected:
  static constexpr size_t kRampFrames = 1000;
  static constexpr size_t kOtherFrames = 500;

  void SetUp() override {
    root_ = testdir::Make("engine");
    ASSERT_FALSE(root_.empty());
    // A ramp whose every frame is distinct, left and right apart.
    std::vector<int16_t> ramp;
    for (size_t k = 0; k < kRampFrames; ++k) {
      ramp.push_back(static_cast<int16_t>((k + 1) * 10));
      ramp.push_back(static_cast<int16_t>(-static_cast<int>((k + 1) * 10)));
    }
    ASSERT_TRUE(testdir::WriteFile(root_ + "/ramp.wav", Wav16(2, kRate, ramp)));
    std::vector<int16_t> other;
    for (size_t k = 0; k < kOtherFrames; ++k) {
      other.push_back(20000);
      other.push_back(10000);
    }
    ASSERT_TRUE(testdir::WriteFile(root_ + "/other.wav", Wav16(2, kRate, other)));
    // 8-bit unsigned mono: 192 is half scale above the middle.
    ASSERT_TRUE(
        testdir::WriteFile(root_ + "/mono8.wav",
                           wavtest::Riff({wavtest::Chunk("fmt ", wavtest::FmtBody(1, 1, kRate, 8)),
                                          wavtest::Chunk("data", wavtest::Bytes(100, 192))})));
    ASSERT_TRUE(
        testdir::WriteFile(root_ + "/corrupt.wav", wavtest::Bytes{'R', 'I', 'F', 'F', 1, 2, 3}));
    engine_.Configure(kRate, SoundClock::kTrack);
    engine_.SetTickOrigin(0, 0);
  }
  void TearDown() override { testdir::Remove(root_); }

  // Names are Windows-style, with a drive, as the show passes them.
  std::string Name(const char* file) const {
    std::string name = "C:" + root_ + "/" + file;
    for (char& c : name) {
      if (c == '/') c = '\\';
    }
    return name;
  }
  BOOL Play(DWORD tick, const char* file, DWORD flags) {
    SoundPlayed played;
    return engine_.Play(Name(file).c_str(), flags, tick, &played);
  }
  BOOL Stop(DWORD tick) {
    SoundPlayed played;
    return engine_.Play(nullptr, 0, tick, &played);
  }
  std::vector<float> Render(size_t frames) { return RenderFrom(&engine_, frames); }
  static std::vector<float> RenderFrom(SoundEngine* engine, size_t frames) {
    std::vector<float> out(2 * frames, 1.0f);  // every sample must be written
    engine->Render(out.data(), frames);
    return out;
  }
  static float RampLeft(size_t k) { return static_cast<float>((k + 1) * 10) / 32768.0f; }
  static float Left(const std::vector<float>& s, size_t frame) { return s[2 * frame]; }
  static float Right(const std::vector<float>& s, size_t frame) { return s[2 * frame + 1]; }
  static bool SilentBetween(const std::vector<float>& s, size_t from, size_t to) {
    for (size_t i = 2 * from; i < 2 * to && i < s.size(); ++i) {
      if (s[i] != 0.0f) return false;
    }
    return true;
  }

  std::string root_;
  SoundEngine engine_;
};

TEST_F(SoundEngineTest, SilenceWithoutCalls) {
  const std::vector<float> out = Render(4800);
  EXPECT_TRUE(SilentBetween(out, 0, 4800));
  EXPECT_EQ(engine_.position(), 4800);
  EXPECT_EQ(engine_.SoundFramesRendered(), 0u);
}

TEST_F(SoundEngineTest, SoundStartsAtItsSampleAndPlaysOnce) {
  ASSERT_EQ(Play(300, "ramp.wav", kOnce), TRUE);
  const std::vector<float> out = Render(2000);
  EXPECT_TRUE(SilentBetween(out, 0, 300));
  for (size_t k = 0; k < kRampFrames; ++k) {
    ASSERT_FLOAT_EQ(Left(out, 300 + k), RampLeft(k)) << k;
    ASSERT_FLOAT_EQ(Right(out, 300 + k), -RampLeft(k)) << k;
  }
  EXPECT_TRUE(SilentBetween(out, 300 + kRampFrames, 2000));
  EXPECT_EQ(engine_.SoundFramesRendered(), kRampFrames);
}

TEST_F(SoundEngineTest, LoopRepeatsUntilStopped) {
  ASSERT_EQ(Play(100, "ramp.wav", kLoop), TRUE);
  ASSERT_EQ(Stop(100 + 2 * kRampFrames + 250), TRUE);
  const std::vector<float> out = Render(4000);
  EXPECT_FLOAT_EQ(Left(out, 100), RampLeft(0));
  EXPECT_FLOAT_EQ(Left(out, 100 + kRampFrames), RampLeft(0));  // the second pass
  EXPECT_FLOAT_EQ(Left(out, 100 + kRampFrames - 1), RampLeft(kRampFrames - 1));
  EXPECT_FLOAT_EQ(Left(out, 100 + 2 * kRampFrames + 249), RampLeft(249));
  EXPECT_TRUE(SilentBetween(out, 100 + 2 * kRampFrames + 250, 4000));
}

TEST_F(SoundEngineTest, NewSoundEndsTheOldOne) {
  ASSERT_EQ(Play(0, "ramp.wav", kLoop), TRUE);
  ASSERT_EQ(Play(400, "other.wav", kOnce), TRUE);
  const std::vector<float> out = Render(2000);
  EXPECT_FLOAT_EQ(Left(out, 399), RampLeft(399));
  EXPECT_FLOAT_EQ(Left(out, 400), 20000.0f / 32768.0f);
  EXPECT_FLOAT_EQ(Right(out, 400), 10000.0f / 32768.0f);
  EXPECT_FLOAT_EQ(Left(out, 400 + kOtherFrames - 1), 20000.0f / 32768.0f);
  // The loop does not come back when the new sound ends.
  EXPECT_TRUE(SilentBetween(out, 400 + kOtherFrames, 2000));
}

TEST_F(SoundEngineTest, RenderingInPiecesGivesTheSameSamples) {
  SoundEngine pieces;
  pieces.Configure(kRate, SoundClock::kTrack);
  pieces.SetTickOrigin(0, 0);
  for (SoundEngine* engine : {&engine_, &pieces}) {
    SoundPlayed played;
    engine->Play(Name("ramp.wav").c_str(), kLoop, 123, &played);
    engine->Play(Name("other.wav").c_str(), kOnce, 2345, &played);
  }
  const std::vector<float> expected = Render(4000);
  std::vector<float> got;
  int64_t done = 0;
  // Piece ends that fall before, on and after the calls and the loop's seam.
  for (int64_t end : {1, 122, 123, 124, 1122, 1123, 1124, 2000, 2345, 2346, 3999, 4000}) {
    const std::vector<float> piece = RenderFrom(&pieces, static_cast<size_t>(end - done));
    got.insert(got.end(), piece.begin(), piece.end());
    done = end;
  }
  EXPECT_EQ(got, expected);
}

TEST_F(SoundEngineTest, StopAndPurgeSilence) {
  for (const char* stop : {static_cast<const char*>(nullptr), "ramp.wav"}) {
    SoundEngine engine;
    engine.Configure(kRate, SoundClock::kTrack);
    engine.SetTickOrigin(0, 0);
    SoundPlayed played;
    ASSERT_EQ(engine.Play(Name("ramp.wav").c_str(), kLoop, 0, &played), TRUE);
    ASSERT_EQ(engine.Play(stop ? Name(stop).c_str() : nullptr, stop ? SND_PURGE : 0, 50, &played),
              TRUE);
    const std::vector<float> out = RenderFrom(&engine, 1500);
    EXPECT_FLOAT_EQ(Left(out, 49), RampLeft(49));
    EXPECT_TRUE(SilentBetween(out, 50, 1500));
    EXPECT_FALSE(engine.State(60).playing);
  }
}

TEST_F(SoundEngineTest, NoStopLeavesAPlayingSoundAlone) {
  ASSERT_EQ(Play(0, "ramp.wav", kOnce), TRUE);
  EXPECT_EQ(Play(200, "other.wav", kOnce | SND_NOSTOP), FALSE);  // the ramp plays on
  EXPECT_TRUE(engine_.State(200).playing);
  EXPECT_EQ(engine_.State(200).name, Name("ramp.wav"));
  EXPECT_EQ(Play(1500, "other.wav", kOnce | SND_NOSTOP), TRUE);  // the ramp is over by then
  const std::vector<float> out = Render(2500);
  EXPECT_FLOAT_EQ(Left(out, 200), RampLeft(200));
  EXPECT_FLOAT_EQ(Left(out, 999), RampLeft(999));
  EXPECT_TRUE(SilentBetween(out, 1000, 1500));
  EXPECT_FLOAT_EQ(Left(out, 1500), 20000.0f / 32768.0f);
}

TEST_F(SoundEngineTest, LoopNeedsAsync) {
  ASSERT_EQ(Play(0, "ramp.wav", SND_FILENAME | SND_LOOP), TRUE);  // synchronous: plays once
  EXPECT_FALSE(engine_.State(0).looping);
  const std::vector<float> out = Render(2 * kRampFrames);
  EXPECT_TRUE(SilentBetween(out, kRampFrames, 2 * kRampFrames));
}

TEST_F(SoundEngineTest, UnplayableSoundPlaysTheDefaultSoundUnlessNoDefault) {
  WholeSound chime;
  char reason[kWavReasonSize] = "";
  ASSERT_TRUE(ConvertWholeSound(DefaultSound(), kRate, &chime, reason)) << reason;
  ASSERT_GT(chime.frames, 100u);
  struct Case {
    const char* file;
    DWORD flags;
    bool expectChime;
  };
  const Case cases[] = {
      {"missing.wav", kOnce, true},
      {"corrupt.wav", kOnce, true},
      {"missing.wav", kOnce | SND_NODEFAULT, false},
      {"corrupt.wav", kLoop | SND_NODEFAULT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    SoundEngine engine;
    engine.Configure(kRate, SoundClock::kTrack);
    engine.SetTickOrigin(0, 0);
    SoundPlayed played;
    // Whatever played before ends, whether or not the new sound can play.
    ASSERT_EQ(engine.Play(Name("ramp.wav").c_str(), kLoop, 0, &played), TRUE);
    EXPECT_EQ(engine.Play(Name(c.file).c_str(), c.flags, 10, &played),
              c.expectChime ? TRUE : FALSE);
    EXPECT_EQ(engine.State(10).playing, c.expectChime);
    EXPECT_EQ(engine.State(10).isDefaultSound, c.expectChime);
    const std::vector<float> out = RenderFrom(&engine, 10 + chime.frames + 100);
    if (c.expectChime) {
      const std::vector<float> placed(
          out.begin() + 20, out.begin() + 20 + static_cast<ptrdiff_t>(chime.samples.size()));
      EXPECT_EQ(placed, chime.samples);
      EXPECT_TRUE(SilentBetween(out, 10 + chime.frames, 10 + chime.frames + 100));
    } else {
      EXPECT_TRUE(SilentBetween(out, 10, out.size() / 2));
    }
  }
}

TEST_F(SoundEngineTest, SoundFromMemoryIsHeard) {
  std::vector<int16_t> samples(200, 16384);
  const wavtest::Bytes image = Wav16(1, kRate, samples);
  SoundPlayed played;
  ASSERT_EQ(
      engine_.Play(reinterpret_cast<LPCSTR>(image.data()), SND_MEMORY | SND_ASYNC, 0, &played),
      TRUE);
  EXPECT_EQ(engine_.State(0).name, "(memory)");
  const std::vector<float> out = Render(300);
  EXPECT_FLOAT_EQ(Left(out, 199), 0.5f);
  EXPECT_FLOAT_EQ(Right(out, 0), 0.5f);
  EXPECT_TRUE(SilentBetween(out, 200, 300));
}

TEST_F(SoundEngineTest, CallBeforeTheOriginIsHeardFromTheMiddle) {
  // Calls made before the stretch pulled, as when a capture starts after
  // the sound's cue: placing the origin later places them again.
  ASSERT_EQ(Play(1000, "ramp.wav", kOnce), TRUE);
  engine_.SetTickOrigin(1600, 0);
  std::vector<float> out = Render(1000);
  EXPECT_FLOAT_EQ(Left(out, 0), RampLeft(600));
  EXPECT_FLOAT_EQ(Left(out, 399), RampLeft(999));
  EXPECT_TRUE(SilentBetween(out, 400, 1000));

  SoundEngine looped;
  looped.Configure(kRate, SoundClock::kTrack);
  SoundPlayed played;
  looped.Play(Name("ramp.wav").c_str(), kLoop, 0, &played);
  looped.SetTickOrigin(2500, 0);
  out = RenderFrom(&looped, 10);
  EXPECT_FLOAT_EQ(Left(out, 0), RampLeft(500));
}

TEST_F(SoundEngineTest, MonoGoesToBothSidesAtFullLevel) {
  ASSERT_EQ(Play(0, "mono8.wav", kOnce), TRUE);
  const std::vector<float> out = Render(200);
  EXPECT_FLOAT_EQ(Left(out, 50), 0.5f);
  EXPECT_FLOAT_EQ(Right(out, 50), 0.5f);
  EXPECT_TRUE(SilentBetween(out, 100, 200));
}

// Without a pull (no device), what plays is timed by the clock alone: a
// sound is over once its length has passed, a loop never is.
TEST_F(SoundEngineTest, SilentClockTimesSoundsByTheirTicks) {
  SoundEngine engine;
  engine.Configure(48000, SoundClock::kSilent);
  SoundPlayed played;
  ASSERT_EQ(engine.Play(Name("other.wav").c_str(), kOnce, 7000, &played), TRUE);
  EXPECT_EQ(played.waitSerial, 0u);  // nothing to wait for without a device
  EXPECT_EQ(engine.State(7000).durationMs, 500u);
  EXPECT_TRUE(engine.State(7499).playing);
  EXPECT_FALSE(engine.State(7500).playing);
  ASSERT_EQ(engine.Play(Name("other.wav").c_str(), kLoop, 8000, &played), TRUE);
  EXPECT_TRUE(engine.State(8000 + 3600 * 1000).playing);
  ASSERT_EQ(engine.Play(nullptr, 0, 9000, &played), TRUE);
  EXPECT_FALSE(engine.State(9000).playing);
}

TEST_F(SoundEngineTest, ResampledSoundKeepsItsLengthAndTiming) {
  // One second at 44.1 kHz, silent but for one click in the middle.
  std::vector<int16_t> click(44100, 0);
  click[22050] = 30000;
  ASSERT_TRUE(testdir::WriteFile(root_ + "/click44.wav", Wav16(1, 44100, click)));
  std::vector<uint8_t> bytes;
  WavSound sound;
  char reason[kWavReasonSize];
  ASSERT_TRUE(ReadWavFile((root_ + "/click44.wav").c_str(), &bytes, &sound, reason)) << reason;
  WholeSound clip;
  ASSERT_TRUE(ConvertWholeSound(sound, 48000, &clip, reason)) << reason;
  EXPECT_NEAR(static_cast<double>(clip.frames), 48000.0, 2.0);
  // The click, half a second in, stays half a second in.
  size_t loudest = 0;
  for (size_t i = 0; i < clip.frames; ++i) {
    if (clip.samples[2 * i] > clip.samples[2 * loudest]) loudest = i;
  }
  EXPECT_NEAR(static_cast<double>(loudest), 24000.0, 1.0);
  EXPECT_EQ(clip.samples[2 * loudest], clip.samples[2 * loudest + 1]);
}

// Thirty minutes of 8-bit mono at 1 kHz (1.8 MB, 660 MB as 48 kHz float
// stereo). The call converts nothing, yet knows how long the sound lasts;
// the track converts as it pulls, never more than a piece ahead.
TEST_F(SoundEngineTest, LongSoundIsConvertedAsTheTrackPullsIt) {
  ASSERT_TRUE(testdir::WriteFile(
      root_ + "/long.wav",
      wavtest::Riff({wavtest::Chunk("fmt ", wavtest::FmtBody(1, 1, 1000, 8)),
                     wavtest::Chunk("data", wavtest::ToneSamples(1, 1000, 8, 30 * 60 * 1000))})));
  SoundEngine engine;
  engine.Configure(48000, SoundClock::kTrack);
  engine.SetTickOrigin(0, 0);
  SoundPlayed played;
  ASSERT_EQ(engine.Play(Name("long.wav").c_str(), kOnce | SND_NODEFAULT, 0, &played), TRUE);
  EXPECT_EQ(engine.FramesConverted(), 0u);
  EXPECT_EQ(played.durationMs, 30u * 60 * 1000);
  EXPECT_TRUE(engine.State(30 * 60 * 1000 - 1).playing);
  EXPECT_FALSE(engine.State(30 * 60 * 1000).playing);
  for (int pull = 0; pull < 100; ++pull) {
    RenderFrom(&engine, 800);
    ASSERT_LE(engine.FramesConverted(),
              static_cast<uint64_t>(engine.position() + SoundStream::kPieceFrames));
  }
  EXPECT_EQ(engine.SoundFramesRendered(), 80000u);
}

// On a device the pull only copies: a thread of the engine's converts
// ahead of it, within the ring. Pulled once the frames are ready, the
// samples are those of the sound converted from its start.
TEST_F(SoundEngineTest, DeviceIsFedAheadByTheConvertingThread) {
  const wavtest::Bytes pcm = wavtest::ToneSamples(1, 1000, 8, 30 * 60 * 1000);
  ASSERT_TRUE(testdir::WriteFile(
      root_ + "/long.wav", wavtest::Riff({wavtest::Chunk("fmt ", wavtest::FmtBody(1, 1, 1000, 8)),
                                          wavtest::Chunk("data", pcm)})));
  // The first three seconds on their own: the first two convert alike.
  WavSound start;
  start.formatTag = 1;
  start.channels = 1;
  start.bitsPerSample = 8;
  start.blockAlign = 1;
  start.sampleRate = 1000;
  start.samples = pcm.data();
  start.frameCount = start.sampleBytes = 3000;
  WholeSound expected;
  char reason[kWavReasonSize] = "";
  ASSERT_TRUE(ConvertWholeSound(start, 48000, &expected, reason)) << reason;

  SoundEngine engine;
  engine.Configure(48000, SoundClock::kDevice, SoundConversion::kAhead);
  SoundPlayed played;
  ASSERT_EQ(engine.Play(Name("long.wav").c_str(), kOnce | SND_NODEFAULT, 0, &played), TRUE);
  EXPECT_LE(engine.FramesConverted(), static_cast<uint64_t>(SoundStream::kRingFrames));
  std::vector<float> heard;
  constexpr size_t kPull = 1024;
  while (heard.size() < 2 * 96000) {
    const uint64_t needed = static_cast<uint64_t>(engine.position()) + kPull;
    for (int wait = 0; wait < 5000 && engine.FramesConverted() < needed; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(engine.FramesConverted(), needed) << "the converting thread did not keep up";
    const std::vector<float> out = RenderFrom(&engine, kPull);
    heard.insert(heard.end(), out.begin(), out.end());
    ASSERT_LE(engine.FramesConverted(),
              static_cast<uint64_t>(engine.position() + SoundStream::kRingFrames));
  }
  EXPECT_EQ(std::vector<float>(heard.begin(), heard.begin() + 2 * 96000),
            std::vector<float>(expected.samples.begin(), expected.samples.begin() + 2 * 96000));
  EXPECT_EQ(engine.SoundFramesRendered(), heard.size() / 2);
}

// One thread pulls while another plays, replaces and stops sounds, as SDL's
// audio thread and the program do (run under ThreadSanitizer by the tsan
// preset). Once the last call stopped the sound, nothing more is heard.
TEST_F(SoundEngineTest, PullWhileCallsComeFromAnotherThread) {
  SoundEngine engine;
  engine.Configure(kRate, SoundClock::kDevice, SoundConversion::kAhead);
  std::atomic<bool> done{false};
  std::atomic<int> pulls{0};
  std::thread device([&] {
    std::vector<float> buffer(2 * 64);
    while (!done.load()) {
      engine.Render(buffer.data(), 64);
      pulls.fetch_add(1);
      std::this_thread::yield();
    }
  });
  const std::string ramp = Name("ramp.wav");
  const std::string other = Name("other.wav");
  SoundPlayed played;
  for (int round = 0; round < 50; ++round) {
    EXPECT_EQ(engine.Play(ramp.c_str(), kLoop, 0, &played), TRUE);
    EXPECT_EQ(engine.Play(other.c_str(), kOnce, 0, &played), TRUE);
    engine.State(0);
    EXPECT_EQ(engine.Play(nullptr, 0, 0, &played), TRUE);
  }
  // Two more pulls after the stop: it has taken effect.
  const int seen = pulls.load();
  while (pulls.load() < seen + 2) std::this_thread::yield();
  const uint64_t heard = engine.SoundFramesRendered();
  const int later = pulls.load();
  while (pulls.load() < later + 5) std::this_thread::yield();
  done.store(true);
  device.join();
  EXPECT_EQ(engine.SoundFramesRendered(), heard);
  EXPECT_FALSE(engine.State(0).playing);
}

}  // namespace
