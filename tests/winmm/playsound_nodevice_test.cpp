// PlaySoundA on a machine without audio: nothing is heard, the results are
// those of a machine with sound, and the program goes on.
#include <mmsystem.h>
#include <standin.h>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "harness/temp_dir.h"
#include "harness/wav_builder.h"

namespace {

class NoDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testdir::Make("nodevice");
    ASSERT_FALSE(dir_.empty());
    // tone.wav is a 500 ms tone, the length the first test times against; bad.wav is 100 bytes of
    // 'x' with no RIFF header, so it cannot be decoded.
    ASSERT_TRUE(testdir::WriteFile(dir_ + "/tone.wav", wavtest::ToneWav(1, 22050, 16, 500)));
    ASSERT_TRUE(testdir::WriteFile(dir_ + "/bad.wav", wavtest::Bytes(100, 'x')));
    // On the virtual clock, sounds end only when StandinAdvanceClock moves time, so the timing
    // tests are exact; the stop call ends any sound left playing, and clearing afterwards leaves
    // the log empty for each test.
    StandinUseVirtualClock(1000);
    PlaySoundA(nullptr, nullptr, 0);
    StandinClearSoundLog();
  }
  void TearDown() override {
    StandinUseRealClock();
    testdir::Remove(dir_);
  }
  std::string dir_;
};

// Nothing reaches a device, yet the playing state still follows the clock: at 1000 + 499 the sound
// is playing, and at 1000 + 500 it has just ended.
TEST_F(NoDeviceTest, DecodedFileReturnsTrueAndLastsItsLength) {
  ASSERT_EQ(
      PlaySoundA((dir_ + "/tone.wav").c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT),
      TRUE);
  EXPECT_FALSE(StandinSoundDeviceOpen());
  EXPECT_EQ(StandinSoundFramesPlayed(), 0u);
  EXPECT_TRUE(StandinCurrentSound().playing);
  StandinAdvanceClock(499);
  EXPECT_TRUE(StandinCurrentSound().playing);
  StandinAdvanceClock(1);
  EXPECT_FALSE(StandinCurrentSound().playing);
}

TEST_F(NoDeviceTest, LoopPlaysUntilStopped) {
  ASSERT_EQ(PlaySoundA((dir_ + "/tone.wav").c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_LOOP),
            TRUE);
  // 60000 ms is 120 lengths of the 500 ms tone, and the loop is still going after all of them.
  StandinAdvanceClock(60000);
  EXPECT_TRUE(StandinCurrentSound().playing);
  EXPECT_EQ(PlaySoundA(nullptr, nullptr, 0), TRUE);
  EXPECT_FALSE(StandinCurrentSound().playing);
}

TEST_F(NoDeviceTest, MissingOrBrokenFiles) {
  // Whether the file is missing or undecodable, SND_NODEFAULT makes the call fail and leaves
  // nothing playing; without that flag the call succeeds, plays the default sound and ends after
  // that sound's own duration.
  for (const char* name : {"/missing.wav", "/bad.wav"}) {
    SCOPED_TRACE(name);
    const std::string path = dir_ + name;
    EXPECT_EQ(PlaySoundA(path.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT), FALSE);
    EXPECT_FALSE(StandinCurrentSound().playing);
    EXPECT_EQ(PlaySoundA(path.c_str(), nullptr, SND_FILENAME | SND_ASYNC), TRUE);
    EXPECT_TRUE(StandinCurrentSound().isDefaultSound);
    EXPECT_TRUE(StandinCurrentSound().playing);
    StandinAdvanceClock(StandinCurrentSound().durationMs);
    EXPECT_FALSE(StandinCurrentSound().playing);
  }
}

}  // namespace

// The variable is set before any test runs, so the first time SDL's audio starts it already sees
// the driver that does not exist.
int main(int argc, char** argv) {
  // An audio driver that does not exist: SDL's audio cannot start, as on a
  // machine without sound.
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
