// What the video tests share: a fixture with a scratch folder and the
// settings of a small film to write there, and the checks of the capture's
// two kinds of film as read back (harness/media_reader.h). For programs that
// link capture_video and media_reader.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "harness/media_reader.h"
#include "harness/temp_dir.h"
#include "video_writer.h"

namespace filmtest {

// A scratch folder (root_) that goes with the test, and settings_ for a
// film of the given size and rate.
class FilmFolder : public testing::Test {
 protected:
  FilmFolder(const char* name, int width, int height, FrameRate rate, bool lossless = false)
      : name_(name) {
    settings_.width = width;
    settings_.height = height;
    settings_.rate = rate;
    settings_.lossless = lossless;
  }
  void SetUp() override {
    root_ = testdir::Make(name_);
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override { testdir::Remove(root_); }

  std::string root_;
  VideoSettings settings_;

 private:
  const char* name_;
};

// The MP4 film: one H.264 stream in yuv420p of `frames` frames at `fps`
// frames a second and one AAC stream at 48 kHz stereo.
inline void ExpectMp4Streams(const MediaInfo& info, int width, int height, int fps,
                             int64_t frames) {
  EXPECT_EQ(info.videoStreams, 1);
  EXPECT_EQ(info.audioStreams, 1);
  EXPECT_EQ(info.videoCodec, "h264");
  EXPECT_EQ(info.width, width);
  EXPECT_EQ(info.height, height);
  EXPECT_EQ(info.pixelFormat, "yuv420p");
  EXPECT_EQ(info.frameRateNum, fps);
  EXPECT_EQ(info.frameRateDen, 1);
  EXPECT_EQ(info.videoPackets, frames);
  EXPECT_NEAR(info.videoDuration, static_cast<double>(frames) / fps, 1e-6);
  EXPECT_EQ(info.audioCodec, "aac");
  EXPECT_EQ(info.sampleRate, 48000);
  EXPECT_EQ(info.channels, 2);
}

// The lossless film: FFV1 pictures in bgr0 and 16-bit PCM at 48 kHz stereo
// from time 0.
inline void ExpectLosslessStreams(const MediaInfo& info) {
  EXPECT_EQ(info.videoCodec, "ffv1");
  EXPECT_EQ(info.pixelFormat, "bgr0");
  EXPECT_EQ(info.audioCodec, "pcm_s16le");
  EXPECT_EQ(info.sampleRate, 48000);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.firstSampleTime, 0.0);
}

}  // namespace filmtest
