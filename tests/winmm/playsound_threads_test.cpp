// PlaySoundA from two threads at once while the main thread presents frames
// on a virtual clock: sounds are played, looped, replaced, refused and
// stopped from both, SDL's audio thread plays them, and the clock is read and
// advanced everywhere. Built under ThreadSanitizer by the tsan preset, which
// is what finds a race here; the checks below hold for any interleaving.
#include <mmsystem.h>
#include <standin.h>
#include <windows.h>

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "harness/raster_device.h"
#include "harness/temp_dir.h"
#include "harness/wav_builder.h"

namespace {

constexpr DWORD kStartTick = 5000;
constexpr DWORD kStepPerPresent = 16;
constexpr int kRounds = 60;  // per thread

struct ThreadResult {
  int calls = 0;
  int refusedNoStop = 0;  // SND_NOSTOP calls that found a sound playing
  int unexpectedResults = 0;
  int clockWentBack = 0;
  DWORD slept = 0;
};

class PlaySoundThreadsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(rastertest::RasterDevice::Start(64, 48)); }

  void SetUp() override {
    dir_ = testdir::Make("playsound-threads");
    ASSERT_FALSE(dir_.empty());
    ASSERT_TRUE(testdir::WriteFile(dir_ + "/loop.wav", wavtest::ToneWav(2, 44100, 16, 200)));
    ASSERT_TRUE(testdir::WriteFile(dir_ + "/once.wav", wavtest::ToneWav(1, 22050, 8, 30)));
    memory_ = wavtest::ToneWav(1, 11025, 16, 40);
    PlaySoundA(nullptr, nullptr, 0);
    StandinClearSoundLog();
  }
  void TearDown() override {
    PlaySoundA(nullptr, nullptr, 0);
    StandinSetClockStepPerPresent(0);
    StandinUseRealClock();
    testdir::Remove(dir_);
  }

  // One thread's calls: every kind of request in turn, and the clock read
  // between them.
  void Caller(int seed, ThreadResult* result) {
    const std::string loop = dir_ + "/loop.wav";
    const std::string once = dir_ + "/once.wav";
    const std::string missing = dir_ + "/missing.wav";
    DWORD lastTick = GetTickCount();
    auto call = [&](LPCSTR name, DWORD flags, bool mayRefuse) {
      const BOOL r = PlaySoundA(name, nullptr, flags);
      ++result->calls;
      if (r == FALSE && mayRefuse) {
        ++result->refusedNoStop;
      } else if (r != TRUE) {
        ++result->unexpectedResults;
      }
      const DWORD now = GetTickCount();
      if (static_cast<LONG>(now - lastTick) < 0) ++result->clockWentBack;
      lastTick = now;
    };
    for (int round = 0; round < kRounds; ++round) {
      call(loop.c_str(), SND_FILENAME | SND_ASYNC | SND_LOOP, false);
      call(once.c_str(), SND_FILENAME | SND_ASYNC, false);  // replaces the loop
      call(loop.c_str(), SND_FILENAME | SND_ASYNC | SND_LOOP | SND_NOSTOP, true);
      call(reinterpret_cast<LPCSTR>(memory_.data()), SND_MEMORY | SND_ASYNC, false);
      call(missing.c_str(), SND_FILENAME | SND_ASYNC, false);  // the default sound
      if ((round + seed) % 3 == 0) {
        Sleep(1);  // advances the virtual clock from this thread
        result->slept += 1;
      }
      call(nullptr, 0, false);  // stops whatever either thread started
    }
  }

  std::string dir_;
  wavtest::Bytes memory_;
};

TEST_F(PlaySoundThreadsTest, TwoThreadsPlayReplaceAndStopWhileFramesArePresented) {
  IDirect3DDevice9* device = rastertest::Device();
  StandinUseVirtualClock(kStartTick);
  StandinSetClockStepPerPresent(kStepPerPresent);
  const DWORD presentsBefore = StandinPresentCount();

  std::atomic<int> running{2};
  ThreadResult results[2];
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([this, i, &running, &results] {
      Caller(i, &results[i]);
      running.fetch_sub(1);
    });
  }
  // Frames go on until both callers are done, and at least a few more.
  int presented = 0;
  while (running.load() > 0 || presented < 10) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(presented & 0xFF, 0, 0), 1.0f, 0);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ++presented;
  }
  for (std::thread& t : threads) t.join();

  // Every call answered as it would on one thread.
  int calls = 0;
  DWORD slept = 0;
  for (const ThreadResult& r : results) {
    EXPECT_EQ(r.calls, kRounds * 6);
    EXPECT_EQ(r.unexpectedResults, 0);
    EXPECT_EQ(r.clockWentBack, 0);
    calls += r.calls;
    slept += r.slept;
  }
  EXPECT_EQ(StandinPresentCount() - presentsBefore, static_cast<DWORD>(presented));
  // No step of the clock was lost: every Present and every Sleep counted.
  EXPECT_EQ(GetTickCount(), kStartTick + kStepPerPresent * static_cast<DWORD>(presented) + slept);

  // The log holds every call whole, in the order the calls took the lock, so
  // its ticks never go back.
  ASSERT_EQ(StandinSoundCallCount(), static_cast<size_t>(calls));
  const std::set<std::string> names = {dir_ + "/loop.wav", dir_ + "/once.wav",
                                       dir_ + "/missing.wav", "(memory)", ""};
  int refused = 0;
  DWORD lastTick = kStartTick;
  for (size_t i = 0; i < StandinSoundCallCount(); ++i) {
    const StandinSoundCallRecord call = StandinSoundCall(i);
    EXPECT_EQ(names.count(call.name), 1u) << call.name;
    EXPECT_EQ(call.nameIsNull, call.name.empty());
    EXPECT_GE(call.tick, lastTick);
    lastTick = call.tick;
    if (call.result == FALSE) ++refused;
  }
  EXPECT_EQ(refused, results[0].refusedNoStop + results[1].refusedNoStop);

  // The last call of both threads stopped the sound, and the device hears
  // nothing more.
  EXPECT_FALSE(StandinCurrentSound().playing);
  const uint64_t before = StandinSoundFramesPlayed();
  SDL_Delay(100);
  EXPECT_EQ(StandinSoundFramesPlayed(), before);
}

// The clock read on another thread while Present advances it: it never goes
// back and never skips part of a step.
TEST_F(PlaySoundThreadsTest, ClockReadFromAnotherThreadWhilePresentAdvancesIt) {
  IDirect3DDevice9* device = rastertest::Device();
  StandinUseVirtualClock(kStartTick);
  StandinSetClockStepPerPresent(kStepPerPresent);
  std::atomic<bool> done{false};
  int badReads = 0;
  std::thread reader([&] {
    DWORD last = kStartTick;
    while (!done.load()) {
      const DWORD now = GetTickCount();
      if (now < last || (now - kStartTick) % kStepPerPresent != 0) ++badReads;
      last = now;
    }
  });
  constexpr int kFrames = 200;
  for (int i = 0; i < kFrames; ++i) device->Present(nullptr, nullptr, nullptr, nullptr);
  done.store(true);
  reader.join();
  EXPECT_EQ(badReads, 0);
  EXPECT_EQ(GetTickCount(), kStartTick + kStepPerPresent * kFrames);
}

}  // namespace

int main(int argc, char** argv) {
  // A device that plays at the real rate into nothing, so SDL's audio thread
  // runs the callback throughout.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
