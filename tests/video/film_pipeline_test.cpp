// The lossless film and the frame pipeline: what goes in comes out exactly,
// in order, with its sound; and a stop reaches a drawing thread that waits
// on a full queue.
#include <gtest/gtest.h>
#include <math.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "frame_pipeline.h"
#include "harness/media_reader.h"
#include "harness/temp_dir.h"
#include "support/film.h"
#include "unwritable.h"
#include "video_writer.h"

namespace {

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Frame `index` of a small film: noise that differs in every pixel, frame
// and channel, so a shifted, swapped or smoothed byte shows.
std::vector<uint32_t> NoiseFrame(int width, int height, int index) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  uint32_t seed = 2654435761u * static_cast<uint32_t>(index + 1);
  for (uint32_t& p : pixels) {
    seed = seed * 1664525u + 1013904223u;
    p = 0xFF000000u | (seed >> 8);
  }
  return pixels;
}

// A rising tone with silence before it, interleaved stereo, left and right
// different.
std::vector<float> Sound(size_t frames, size_t silentFrames) {
  std::vector<float> samples(frames * 2, 0.0f);
  for (size_t i = silentFrames; i < frames; ++i) {
    const double t = static_cast<double>(i) / 48000.0;
    samples[2 * i] = static_cast<float>(0.6 * sin(2.0 * M_PI * (300.0 + 400.0 * t) * t));
    samples[2 * i + 1] = static_cast<float>(-0.3 * sin(2.0 * M_PI * 500.0 * t));
  }
  return samples;
}

void ExpectPixelsEqual(const RgbPicture& picture, const std::vector<uint32_t>& pixels, int index) {
  ASSERT_EQ(picture.rgb.size(), pixels.size() * 3) << "frame " << index;
  size_t wrong = 0;
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint8_t r = static_cast<uint8_t>(pixels[i] >> 16),
                  g = static_cast<uint8_t>(pixels[i] >> 8), b = static_cast<uint8_t>(pixels[i]);
    if (picture.rgb[3 * i] != r || picture.rgb[3 * i + 1] != g || picture.rgb[3 * i + 2] != b)
      ++wrong;
  }
  EXPECT_EQ(wrong, 0u) << "pixels changed in frame " << index;
}

class LosslessFilm : public filmtest::FilmFolder {
 protected:
  LosslessFilm() : FilmFolder("film", kWidth, kHeight, FrameRate{25, 1}, true) {}

  // Odd sizes: nothing is subsampled, so nothing needs even ones.
  static constexpr int kWidth = 67;
  static constexpr int kHeight = 39;
};

TEST(PcmSample, ClampsRoundsAndSilencesNaN) {
  const struct {
    float in;
    int16_t out;
  } cases[] = {{0.0f, 0},       {1.0f, 32767},        {-1.0f, -32767},
               {3.0f, 32767},   {-3.0f, -32767},      {0.5f, 16384},
               {-0.5f, -16384}, {1.0f / 32767.0f, 1}, {0.4f / 32767.0f, 0},
               {NAN, 0},        {INFINITY, 32767},    {-INFINITY, -32767}};
  for (const auto& c : cases) EXPECT_EQ(PcmSample(c.in), c.out) << c.in;
}

TEST_F(LosslessFilm, KeepsEveryPixelAndSampleWhateverThePieceSizes) {
  const std::string path = root_ + "/film.mkv";
  FilmWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(path, settings_, &error)) << error;
  constexpr int kFrames = 12;
  // Sound handed over in pieces of every size: single samples, a few, more
  // than one encoder frame, many at once.
  const size_t pieces[] = {1, 1, 7, 1023, 1, 1920, 5000, 0, 3, 12000, 2, 1};
  const std::vector<float> sound = Sound(24000, 700);
  size_t at = 0;
  std::vector<std::vector<uint32_t>> frames;
  for (int i = 0; i < kFrames; ++i) {
    const size_t n = std::min(pieces[i], sound.size() / 2 - at);
    ASSERT_TRUE(writer.AddAudio(sound.data() + at * 2, n, &error)) << error;
    at += n;
    frames.push_back(NoiseFrame(kWidth, kHeight, i));
    ASSERT_TRUE(writer.AddVideoFrame(frames.back().data(), kWidth, &error)) << error;
  }
  ASSERT_TRUE(writer.AddAudio(sound.data() + at * 2, sound.size() / 2 - at, &error)) << error;
  EXPECT_FALSE(Exists(path));
  ASSERT_TRUE(writer.Finish(&error)) << error;
  EXPECT_FALSE(Exists(path + ".partial"));

  const MediaInfo info = ReadMedia(path, true);
  ASSERT_EQ(info.error, "");
  EXPECT_NE(info.formatName.find("matroska"), std::string::npos) << info.formatName;
  filmtest::ExpectLosslessStreams(info);
  EXPECT_EQ(info.width, kWidth);
  EXPECT_EQ(info.height, kHeight);
  EXPECT_EQ(info.videoPackets, kFrames);
  ASSERT_EQ(info.pcm.size(), sound.size());
  size_t wrong = 0;
  for (size_t i = 0; i < sound.size(); ++i) wrong += info.pcm[i] != PcmSample(sound[i]);
  EXPECT_EQ(wrong, 0u) << "samples changed";
  EXPECT_EQ(FirstLoudFrame(info.samples, 0, 0.0f), 700) << "the silence before the tone moved";

  std::string readError;
  const std::vector<RgbPicture> pictures = ReadPictures(path, kFrames + 1, &readError);
  ASSERT_EQ(readError, "");
  ASSERT_EQ(pictures.size(), static_cast<size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i) ExpectPixelsEqual(pictures[i], frames[i], i);
}

TEST_F(LosslessFilm, PipelineDeliversFramesInOrderWithTheirSound) {
  const std::string path = root_ + "/piped.mkv";
  FilmWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(path, settings_, &error)) << error;
  constexpr int kFrames = 20;
  constexpr size_t kPerFrame = 48000 / 25;
  const std::vector<float> sound = Sound(kPerFrame * kFrames, 3 * kPerFrame + 11);
  std::vector<std::vector<uint32_t>> frames;
  for (int i = 0; i < kFrames; ++i) frames.push_back(NoiseFrame(kWidth, kHeight, i));
  {
    // Two slots: the drawing side laps the ring many times.
    FramePipeline pipeline(&writer, nullptr);
    ASSERT_TRUE(pipeline.Start(2, kPerFrame, &error)) << error;
    EXPECT_EQ(pipeline.slotCount(), 2u);
    for (int i = 0; i < kFrames; ++i) {
      PipelineSlot* slot = pipeline.Acquire();
      ASSERT_NE(slot, nullptr);
      EXPECT_TRUE(slot->audio.empty()) << "a slot comes back cleared";
      const float* piece = sound.data() + static_cast<size_t>(i) * kPerFrame * 2;
      slot->audio.assign(piece, piece + kPerFrame * 2);
      writer.FillPicture(frames[i].data(), kWidth, slot->picture);
      slot->hasPicture = true;
      pipeline.Submit();
    }
    ASSERT_TRUE(pipeline.Finish(&error)) << error;
    EXPECT_EQ(pipeline.Acquire(), nullptr) << "nothing is taken after Finish";
  }
  ASSERT_TRUE(writer.Finish(&error)) << error;

  const MediaInfo info = ReadMedia(path, true);
  ASSERT_EQ(info.error, "");
  EXPECT_EQ(info.videoPackets, kFrames);
  ASSERT_EQ(info.pcm.size(), sound.size());
  size_t wrong = 0;
  for (size_t i = 0; i < sound.size(); ++i) wrong += info.pcm[i] != PcmSample(sound[i]);
  EXPECT_EQ(wrong, 0u) << "samples changed or reordered";
  std::string readError;
  const std::vector<RgbPicture> pictures = ReadPictures(path, kFrames, &readError);
  ASSERT_EQ(readError, "");
  ASSERT_EQ(pictures.size(), static_cast<size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i) ExpectPixelsEqual(pictures[i], frames[i], i);
}

// The drawing side fills the queue faster than a slow encoder empties it
// (lossless noise: a copy to fill a slot, a long encode to
// empty one); the stop flag set meanwhile must free it at once.
TEST(FramePipelineStop, FlagReachesADrawerWaitingOnAFullQueue) {
  const std::string root = testdir::Make("film-stop");
  ASSERT_FALSE(root.empty());
  VideoSettings settings;
  settings.width = 640;
  settings.height = 360;
  settings.lossless = true;
  FilmWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(root + "/stopped.mkv", settings, &error)) << error;
  volatile sig_atomic_t stop = 0;
  double stoppedAt = 0.0;
  double freedAt = 0.0;
  std::atomic<size_t> submitted{0};
  constexpr size_t kSlots = 3;
  {
    FramePipeline pipeline(&writer, &stop);
    ASSERT_TRUE(pipeline.Start(kSlots, 1600, &error)) << error;
    std::thread stopper([&] {
      // Once the drawing side has gone round the ring, it soon waits on it.
      for (int i = 0; i < 2000 && submitted < kSlots + 1; ++i) {
        const timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
      }
      const timespec pause = {0, 300 * 1000 * 1000};
      nanosleep(&pause, nullptr);
      stoppedAt = Now();
      stop = 1;
    });
    const std::vector<uint32_t> frame = NoiseFrame(640, 360, 0);
    for (;;) {
      PipelineSlot* slot = pipeline.Acquire();
      if (!slot) break;
      writer.FillPicture(frame.data(), 640, slot->picture);
      slot->hasPicture = true;
      pipeline.Submit();
      ++submitted;
    }
    freedAt = Now();
    stopper.join();
    EXPECT_GT(pipeline.waits().drawerWaiting, 0.0) << "the queue never filled";
    EXPECT_TRUE(pipeline.Stopped());
    EXPECT_FALSE(pipeline.Finish(&error));
    EXPECT_EQ(error, "interrupted");
  }  // the encoding thread has ended here, or this would not return
  EXPECT_GT(submitted, kSlots);
  EXPECT_LT(freedAt - stoppedAt, 1.0) << "the drawing side waited on after the stop";
  writer.Abandon();
  EXPECT_FALSE(Exists(root + "/stopped.mkv.partial"));
  testdir::Remove(root);
}

}  // namespace
