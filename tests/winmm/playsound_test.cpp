// PlaySoundA on an audio device (SDL's dummy driver, which consumes sound
// at the real rate without a sound card): what starts, what ends, what is
// logged and what is heard.
#include <mmsystem.h>
#include <standin.h>

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

#include <functional>
#include <string>
#include <vector>

#include "harness/temp_dir.h"
#include "harness/wav_builder.h"
#include "support/special_files.h"

namespace {

bool WaitUntil(const std::function<bool()>& condition, Uint32 timeoutMs) {
  const Uint32 start = SDL_GetTicks();
  while (!condition()) {
    if (SDL_GetTicks() - start > timeoutMs) return false;
    SDL_Delay(5);
  }
  return true;
}

// Sound frames the device has taken stop growing: nothing is playing.
bool DeviceFallsSilent() {
  const uint64_t before = StandinSoundFramesPlayed();
  SDL_Delay(150);
  return StandinSoundFramesPlayed() == before;
}

class PlaySoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testdir::Make("playsound");
    ASSERT_FALSE(dir_.empty());
    ASSERT_TRUE(testdir::MakeFolders(dir_ + "/Media"));
    ASSERT_TRUE(testdir::WriteFile(dir_ + "/long.wav", wavtest::ToneWav(2, 44100, 16, 500)));
    ASSERT_TRUE(testdir::WriteFile(dir_ + "/short.wav", wavtest::ToneWav(1, 8000, 8, 100)));
    ASSERT_TRUE(
        testdir::WriteFile(dir_ + "/Media/Ring03.wav", wavtest::ToneWav(1, 22050, 16, 300)));
    ASSERT_TRUE(
        testdir::WriteFile(dir_ + "/text.wav", {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v'}));
    ASSERT_TRUE(testdir::MakeFolders(dir_ + "/folder.wav"));
    PlaySoundA(nullptr, nullptr, 0);
    StandinClearSoundLog();
  }
  void TearDown() override {
    PlaySoundA(nullptr, nullptr, 0);
    testdir::Remove(dir_);
  }
  std::string Path(const char* name) const { return dir_ + "/" + name; }

  std::string dir_;
};

TEST_F(PlaySoundTest, AsyncFileReturnsWhilePlayingAndIsHeard) {
  const std::string path = Path("long.wav");
  ASSERT_EQ(PlaySoundA(path.c_str(), nullptr, SND_FILENAME | SND_ASYNC), TRUE);
  const StandinSoundState state = StandinCurrentSound();
  EXPECT_TRUE(state.playing);  // still playing: the call did not wait for it
  EXPECT_FALSE(state.looping);
  EXPECT_FALSE(state.isDefaultSound);
  EXPECT_EQ(state.name, path);
  EXPECT_EQ(state.durationMs, 500u);
  EXPECT_TRUE(StandinSoundDeviceOpen());
  ASSERT_EQ(StandinSoundCallCount(), 1u);
  const StandinSoundCallRecord call = StandinSoundCall(0);
  EXPECT_EQ(call.name, path);
  EXPECT_FALSE(call.nameIsNull);
  EXPECT_EQ(call.flags, static_cast<DWORD>(SND_FILENAME | SND_ASYNC));
  EXPECT_EQ(call.result, TRUE);

  const uint64_t before = StandinSoundFramesPlayed();
  EXPECT_TRUE(WaitUntil([&] { return StandinSoundFramesPlayed() > before; }, 2000));
}

TEST_F(PlaySoundTest, SoundPlayedOnceEndsByItself) {
  ASSERT_EQ(PlaySoundA(Path("short.wav").c_str(), nullptr, SND_FILENAME | SND_ASYNC), TRUE);
  EXPECT_TRUE(WaitUntil([] { return !StandinCurrentSound().playing; }, 3000));
  EXPECT_TRUE(DeviceFallsSilent());
}

TEST_F(PlaySoundTest, LoopRepeatsUntilStopped) {
  ASSERT_EQ(PlaySoundA(Path("short.wav").c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_LOOP),
            TRUE);
  const uint64_t start = StandinSoundFramesPlayed();
  const uint64_t oneLoop = 100u * 44100u / 1000u;  // at the dummy device's rate
  ASSERT_TRUE(WaitUntil([&] { return StandinSoundFramesPlayed() - start > 3 * oneLoop; }, 3000));
  EXPECT_TRUE(StandinCurrentSound().playing);
  EXPECT_TRUE(StandinCurrentSound().looping);

  EXPECT_EQ(PlaySoundA(nullptr, nullptr, 0), TRUE);
  EXPECT_FALSE(StandinCurrentSound().playing);
  EXPECT_TRUE(DeviceFallsSilent());
  const StandinSoundCallRecord stop = StandinSoundCall(1);
  EXPECT_TRUE(stop.nameIsNull);
  EXPECT_EQ(stop.flags, 0u);
  EXPECT_EQ(stop.result, TRUE);
}

TEST_F(PlaySoundTest, NewSoundEndsTheOneLooping) {
  ASSERT_EQ(PlaySoundA(Path("long.wav").c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_LOOP),
            TRUE);
  ASSERT_EQ(PlaySoundA(Path("short.wav").c_str(), nullptr, SND_FILENAME | SND_ASYNC), TRUE);
  EXPECT_EQ(StandinCurrentSound().name, Path("short.wav"));
  EXPECT_FALSE(StandinCurrentSound().looping);
  // Once the short sound is over the device falls silent: the loop did not
  // carry on underneath it.
  EXPECT_TRUE(WaitUntil([] { return !StandinCurrentSound().playing; }, 3000));
  EXPECT_TRUE(DeviceFallsSilent());
}

TEST_F(PlaySoundTest, UnplayableFilePlaysTheDefaultSound) {
  for (const char* name : {"missing.wav", "text.wav", "folder.wav"}) {
    SCOPED_TRACE(name);
    const std::string path = Path(name);
    ASSERT_EQ(PlaySoundA(path.c_str(), nullptr, SND_FILENAME | SND_ASYNC), TRUE);
    const StandinSoundState state = StandinCurrentSound();
    EXPECT_TRUE(state.playing);
    EXPECT_TRUE(state.isDefaultSound);
    EXPECT_EQ(state.name, path);
    EXPECT_GT(state.durationMs, 100u);
    EXPECT_LT(state.durationMs, 1000u);
    const uint64_t before = StandinSoundFramesPlayed();
    EXPECT_TRUE(WaitUntil([&] { return StandinSoundFramesPlayed() > before; }, 2000));
  }
}

TEST_F(PlaySoundTest, NoDefaultMakesAMissingFileFail) {
  ASSERT_EQ(PlaySoundA(Path("long.wav").c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_LOOP),
            TRUE);
  for (const char* name : {"missing.wav", "text.wav", "folder.wav"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(PlaySoundA(Path(name).c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT),
              FALSE);
    EXPECT_FALSE(StandinCurrentSound().playing);
  }
  // The request still ended the loop that was playing.
  EXPECT_TRUE(DeviceFallsSilent());
  ASSERT_EQ(StandinSoundCallCount(), 4u);
  EXPECT_EQ(StandinSoundCall(3).result, FALSE);
}

// A named pipe, a socket or a link to a folder in the sound's place is a
// missing sound, found out at once: the call never waits on a pipe.
TEST_F(PlaySoundTest, WhatIsNotAFileIsAMissingSound) {
  for (const specialfile::Case& c : specialfile::kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    ASSERT_TRUE(specialfile::Make(path, c.kind));
    specialfile::PipeWatch watch(specialfile::PipesOf(path, c.kind));
    EXPECT_EQ(PlaySoundA(path.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT), FALSE);
    EXPECT_FALSE(StandinCurrentSound().playing);
    EXPECT_EQ(PlaySoundA(path.c_str(), nullptr, SND_FILENAME | SND_ASYNC), TRUE);
    EXPECT_TRUE(StandinCurrentSound().playing);
    EXPECT_TRUE(StandinCurrentSound().isDefaultSound);
    EXPECT_FALSE(watch.Fired()) << "PlaySoundA waited on a named pipe";
  }
}

// Peak resident memory of the process so far.
size_t PeakResidentBytes() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<size_t>(usage.ru_maxrss) * 1024;
}

// Long sounds are converted as they play, not whole before the call
// returns: thirty minutes of 8-bit mono at 1 kHz from a file (660 MB as
// float stereo at 48 kHz), 17 hours of it in memory (60 MiB, the reader's
// limit) and six minutes of CD sound each start at once and are heard, and
// the process's peak memory grows by no more than the sound's own samples
// (a memory image's are copied, as the caller may free it) and a little.
TEST_F(PlaySoundTest, LongSoundsPlayWithoutBeingConvertedWhole) {
  const auto image = [](uint16_t channels, uint32_t rate, uint16_t bits, size_t bytes) {
    return wavtest::Riff({wavtest::Chunk("fmt ", wavtest::FmtBody(1, channels, rate, bits)),
                          wavtest::Chunk("data", wavtest::Bytes(bytes, 0x90))});
  };
  ASSERT_TRUE(testdir::WriteFile(Path("half-hour.wav"), image(1, 1000, 8, 30 * 60 * 1000)));
  const size_t bytes = 60u * 1024 * 1024;
  const wavtest::Bytes hours = image(1, 1000, 8, bytes);
  const wavtest::Bytes song = image(2, 44100, 16, bytes);
  struct Case {
    const char* what;
    LPCSTR name;
    DWORD flags;
    size_t samples;  // bytes the call keeps
    DWORD durationMs;
  };
  const std::string halfHour = Path("half-hour.wav");
  const Case cases[] = {
      {"30 minutes from a file", halfHour.c_str(), SND_FILENAME, 30 * 60 * 1000, 30 * 60 * 1000},
      {"17 hours in memory", reinterpret_cast<LPCSTR>(hours.data()), SND_MEMORY, bytes,
       static_cast<DWORD>(bytes)},
      {"six minutes of CD sound", reinterpret_cast<LPCSTR>(song.data()), SND_MEMORY, bytes,
       static_cast<DWORD>(bytes / 4 * 1000 / 44100)},
  };
  constexpr size_t kSlack = 32u * 1024 * 1024;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = PeakResidentBytes();
    ASSERT_EQ(PlaySoundA(c.name, nullptr, c.flags | SND_ASYNC | SND_NODEFAULT), TRUE);
    const StandinSoundState state = StandinCurrentSound();
    EXPECT_TRUE(state.playing);
    EXPECT_FALSE(state.isDefaultSound);
    EXPECT_EQ(state.durationMs, c.durationMs);
    const uint64_t played = StandinSoundFramesPlayed();
    EXPECT_TRUE(WaitUntil([&] { return StandinSoundFramesPlayed() > played + 4096; }, 2000));
    EXPECT_LE(PeakResidentBytes() - before, c.samples + kSlack);
  }
}

TEST_F(PlaySoundTest, WindowsPathIsFoundWhateverItsCase) {
  // The show's form: the Windows folder, then backslashes, in Windows' case.
  const std::string path = dir_ + "\\media\\ring03.WAV";
  ASSERT_EQ(PlaySoundA(path.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT), TRUE);
  EXPECT_FALSE(StandinCurrentSound().isDefaultSound);
  EXPECT_EQ(StandinCurrentSound().durationMs, 300u);
  const std::string withDrive = "C:" + dir_ + "\\MEDIA\\Ring03.wav";
  EXPECT_EQ(PlaySoundA(withDrive.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT), TRUE);
}

TEST_F(PlaySoundTest, NameIsCopiedDuringTheCall) {
  char buffer[512];
  snprintf(buffer, sizeof buffer, "%s", Path("long.wav").c_str());
  ASSERT_EQ(PlaySoundA(buffer, nullptr, SND_FILENAME | SND_ASYNC), TRUE);
  memset(buffer, 'x', sizeof buffer - 1);
  EXPECT_EQ(StandinSoundCall(0).name, Path("long.wav"));
  EXPECT_EQ(StandinCurrentSound().name, Path("long.wav"));
  EXPECT_FALSE(StandinCurrentSound().isDefaultSound);
}

TEST_F(PlaySoundTest, NoStopLeavesAPlayingSoundAlone) {
  ASSERT_EQ(PlaySoundA(Path("long.wav").c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_LOOP),
            TRUE);
  EXPECT_EQ(PlaySoundA(Path("short.wav").c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NOSTOP),
            FALSE);
  EXPECT_EQ(StandinCurrentSound().name, Path("long.wav"));
  EXPECT_TRUE(StandinCurrentSound().playing);
  PlaySoundA(nullptr, nullptr, 0);
  EXPECT_EQ(PlaySoundA(Path("short.wav").c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NOSTOP),
            TRUE);
  EXPECT_EQ(StandinCurrentSound().name, Path("short.wav"));
}

TEST_F(PlaySoundTest, SynchronousCallReturnsWhenTheSoundIsOver) {
  // A loop cannot be synchronous: the sound plays once and the call returns.
  for (DWORD flags : {DWORD(SND_FILENAME | SND_SYNC), DWORD(SND_FILENAME | SND_SYNC | SND_LOOP)}) {
    const Uint32 start = SDL_GetTicks();
    ASSERT_EQ(PlaySoundA(Path("short.wav").c_str(), nullptr, flags), TRUE);
    EXPECT_GE(SDL_GetTicks() - start, 80u);
    EXPECT_FALSE(StandinCurrentSound().playing);
    EXPECT_FALSE(StandinCurrentSound().looping);
  }
}

TEST_F(PlaySoundTest, SoundInMemory) {
  const wavtest::Bytes image = wavtest::ToneWav(2, 11025, 16, 200);
  ASSERT_EQ(PlaySoundA(reinterpret_cast<LPCSTR>(image.data()), nullptr,
                       SND_MEMORY | SND_ASYNC | SND_NODEFAULT),
            TRUE);
  EXPECT_FALSE(StandinCurrentSound().isDefaultSound);
  EXPECT_EQ(StandinCurrentSound().durationMs, 200u);
  EXPECT_EQ(StandinSoundCall(0).name, "(memory)");
  const wavtest::Bytes junk(64, 0x5A);
  EXPECT_EQ(PlaySoundA(reinterpret_cast<LPCSTR>(junk.data()), nullptr,
                       SND_MEMORY | SND_ASYNC | SND_NODEFAULT),
            FALSE);
}

TEST_F(PlaySoundTest, SystemAliasesPlayTheChime) {
  EXPECT_EQ(PlaySoundA("SystemDefault", nullptr, SND_ALIAS | SND_ASYNC | SND_NODEFAULT), TRUE);
  EXPECT_TRUE(StandinCurrentSound().isDefaultSound);
  EXPECT_EQ(PlaySoundA("SystemExclamation", nullptr, SND_ASYNC | SND_NODEFAULT), TRUE);
  EXPECT_EQ(PlaySoundA("NoSuchAlias", nullptr, SND_ALIAS | SND_ASYNC | SND_NODEFAULT), FALSE);
  EXPECT_EQ(PlaySoundA("NoSuchAlias", nullptr, SND_ALIAS | SND_ASYNC), TRUE);
  EXPECT_TRUE(StandinCurrentSound().isDefaultSound);
}

TEST_F(PlaySoundTest, LogRecordsTheClockAtEachCall) {
  StandinUseVirtualClock(123456);
  PlaySoundA(Path("short.wav").c_str(), nullptr, SND_FILENAME | SND_ASYNC);
  StandinAdvanceClock(1000);
  PlaySoundA(nullptr, nullptr, 0);
  StandinUseRealClock();
  ASSERT_EQ(StandinSoundCallCount(), 2u);
  EXPECT_EQ(StandinSoundCall(0).tick, 123456u);
  EXPECT_EQ(StandinSoundCall(1).tick, 124456u);
  EXPECT_EQ(StandinCurrentSound().startTick, 123456u);
  // Out of range: an empty record, not a crash.
  EXPECT_TRUE(StandinSoundCall(2).name.empty());
  EXPECT_EQ(StandinSoundCall(2).flags, 0u);
  StandinClearSoundLog();
  EXPECT_EQ(StandinSoundCallCount(), 0u);
}

// The track is for programs that ask before the first sound: asked for
// later, or at a rate no sound plays at, it is refused and the device keeps
// the sound; a pull then gives silence and takes nothing from the device.
TEST_F(PlaySoundTest, SoundTrackAskedForTooLateLeavesTheDeviceAlone) {
  ASSERT_EQ(PlaySoundA(Path("long.wav").c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_LOOP),
            TRUE);
  ASSERT_TRUE(StandinSoundDeviceOpen());
  for (uint32_t rate : {0u, 48000u}) StandinUseSoundTrack(rate);
  std::vector<float> pulled(2 * 256, 1.0f);
  StandinRenderSoundTrack(pulled.data(), 256);
  EXPECT_EQ(pulled, std::vector<float>(2 * 256, 0.0f));
  EXPECT_TRUE(StandinCurrentSound().playing);
  const uint64_t before = StandinSoundFramesPlayed();
  EXPECT_TRUE(WaitUntil([&] { return StandinSoundFramesPlayed() > before; }, 2000));
}

}  // namespace

int main(int argc, char** argv) {
  // A device that plays at the real rate into nothing: the same on every
  // machine, and silent.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
