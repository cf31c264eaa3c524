// A sound converted as it plays, a piece at a time, gives the samples of
// libswresample converting the whole sound in one call, for every format
// and rate: whatever the sizes of the reads, across a loop's passes, after
// a jump ahead and after going back. What a stream holds does not grow
// with the length of the sound.
#include "winmm/sound_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

using namespace standin;

namespace {

// The whole sound through one swr_convert and its flush, cut or padded
// with silence to SoundClipFrames, mono on both sides.
std::vector<float> ConvertInOneCall(const WavSound& sound, uint32_t rate) {
  const size_t length = static_cast<size_t>(SoundClipFrames(sound, rate));
  std::vector<float> stereo(2 * length, 0.0f);
  AVChannelLayout layout;
  av_channel_layout_default(&layout, sound.channels);
  SwrContext* swr = nullptr;
  EXPECT_GE(swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_FLT, static_cast<int>(rate), &layout,
                                sound.bitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16,
                                static_cast<int>(sound.sampleRate), 0, nullptr),
            0);
  EXPECT_GE(swr_init(swr), 0);
  const int capacity = static_cast<int>(length) + 4096;
  std::vector<float> converted(static_cast<size_t>(capacity) * sound.channels);
  uint8_t* out = reinterpret_cast<uint8_t*>(converted.data());
  const uint8_t* in = sound.samples;
  int got = swr_convert(swr, &out, capacity, &in, static_cast<int>(sound.frameCount));
  EXPECT_GE(got, 0);
  uint8_t* tail =
      reinterpret_cast<uint8_t*>(converted.data() + static_cast<size_t>(got) * sound.channels);
  const int flushed = swr_convert(swr, &tail, capacity - got, nullptr, 0);
  EXPECT_GE(flushed, 0);
  got += flushed;
  swr_free(&swr);
  for (size_t i = 0; i < length && i < static_cast<size_t>(got); ++i) {
    stereo[2 * i] = converted[i * sound.channels];
    stereo[2 * i + 1] = converted[i * sound.channels + sound.channels - 1];
  }
  return stereo;
}

// Noise, so that every sample differs from its neighbours.
std::vector<uint8_t> NoisePcm(size_t bytes) {
  std::vector<uint8_t> pcm(bytes);
  uint32_t state = 7;
  for (uint8_t& b : pcm) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(state >> 24);
  }
  return pcm;
}

WavSound Pcm(const std::vector<uint8_t>& pcm, uint16_t channels, uint16_t bits, uint32_t rate) {
  WavSound sound;
  sound.formatTag = 1;
  sound.channels = channels;
  sound.bitsPerSample = bits;
  sound.blockAlign = static_cast<uint16_t>(channels * bits / 8);
  sound.sampleRate = rate;
  sound.samples = pcm.data();
  sound.frameCount = pcm.size() / sound.blockAlign;
  sound.sampleBytes = sound.frameCount * sound.blockAlign;
  return sound;
}

// Reads frames from..to of `stream` in pieces of the given sizes in turn.
std::vector<float> ReadInPieces(SoundStream* stream, int64_t from, int64_t to,
                                const std::vector<size_t>& sizes) {
  std::vector<float> out(2 * static_cast<size_t>(to - from), -9.0f);
  int64_t at = from;
  for (size_t k = 0; at < to; ++k) {
    const size_t count = std::min<size_t>(sizes[k % sizes.size()], static_cast<size_t>(to - at));
    const size_t got = stream->Read(at, out.data() + 2 * (at - from), count, true);
    EXPECT_EQ(got, count) << "at " << at;
    if (got != count) break;
    at += static_cast<int64_t>(count);
  }
  return out;
}

std::vector<float> Slice(const std::vector<float>& frames, size_t from, size_t to) {
  return std::vector<float>(frames.begin() + static_cast<ptrdiff_t>(2 * from),
                            frames.begin() + static_cast<ptrdiff_t>(2 * to));
}

struct Format {
  uint16_t channels;
  uint16_t bits;
  uint32_t rate;
  size_t frames;
  uint32_t outRate;
};

TEST(SoundStream, PiecesGiveTheSamplesOfOneConversion) {
  const Format formats[] = {
      // Raised, lowered and kept rates, each format and both ends of the
      // rates the reader accepts.
      {1, 8, 1000, 20000, 48000},   {2, 8, 1000, 3000, 44100},     {1, 16, 8000, 20000, 48000},
      {2, 16, 11025, 20000, 48000}, {2, 16, 22050, 20000, 44100},  {2, 16, 44100, 30000, 48000},
      {1, 16, 44100, 30000, 44100}, {2, 8, 48000, 30000, 48000},   {2, 16, 48000, 30000, 44100},
      {1, 8, 96000, 40000, 48000},  {2, 16, 384000, 60000, 48000}, {1, 16, 384000, 60000, 1000},
      {2, 16, 8000, 4321, 1000},    {1, 8, 44100, 100, 48000},     {2, 16, 44100, 7, 48000},
      {1, 16, 96000, 100, 22050},
  };
  const std::vector<std::vector<size_t>> pieces = {{1, 7, 333}, {1024}, {5000, 4096, 17}, {100000}};
  for (const Format& f : formats) {
    SCOPED_TRACE(std::to_string(f.channels) + "ch " + std::to_string(f.bits) + "bit " +
                 std::to_string(f.rate) + " Hz, " + std::to_string(f.frames) + " frames, to " +
                 std::to_string(f.outRate) + " Hz");
    const std::vector<uint8_t> pcm = NoisePcm(f.frames * f.channels * (f.bits / 8u));
    const WavSound sound = Pcm(pcm, f.channels, f.bits, f.rate);
    const std::vector<float> whole = ConvertInOneCall(sound, f.outRate);
    const int64_t length = static_cast<int64_t>(whole.size() / 2);
    ASSERT_GT(length, 0);
    std::atomic<uint64_t> converted{0};
    for (const std::vector<size_t>& sizes : pieces) {
      SoundStream stream(sound, {}, f.outRate, false, &converted);
      ASSERT_TRUE(stream.ok()) << stream.reason();
      ASSERT_EQ(stream.frames(), length);
      ASSERT_EQ(ReadInPieces(&stream, 0, length, sizes), whole) << "pieces of " << sizes[0];
    }
    // A loop's second pass is its first again, read across the seam.
    SoundStream loop(sound, {}, f.outRate, true, &converted);
    const std::vector<float> twice = ReadInPieces(&loop, 0, 2 * length, {1000});
    EXPECT_EQ(Slice(twice, 0, static_cast<size_t>(length)), whole);
    EXPECT_EQ(Slice(twice, static_cast<size_t>(length), static_cast<size_t>(2 * length)), whole);
    // Passes ahead, from the middle of one: the rest of it, then the next.
    const int64_t later = 7 * length + length / 3;
    const std::vector<float> ahead = ReadInPieces(&loop, later, 9 * length, {4096});
    EXPECT_EQ(Slice(ahead, 0, static_cast<size_t>(length - length / 3)),
              Slice(whole, static_cast<size_t>(length / 3), whole.size() / 2));
    EXPECT_EQ(Slice(ahead, static_cast<size_t>(length - length / 3),
                    static_cast<size_t>(2 * length - length / 3)),
              whole);
    // A jump ahead, then back to the start: the frames are where they were.
    SoundStream jumps(sound, {}, f.outRate, false, &converted);
    const int64_t middle = length / 2 + 3;
    EXPECT_EQ(ReadInPieces(&jumps, middle, length, {777}),
              Slice(whole, static_cast<size_t>(middle), whole.size() / 2));
    EXPECT_EQ(ReadInPieces(&jumps, 0, std::min<int64_t>(length, 50), {9}),
              Slice(whole, 0, std::min<size_t>(whole.size() / 2, 50)));
  }
}

// Thirty minutes of 8-bit mono at 1 kHz, as 48 kHz float stereo: 660 MB if
// converted whole. Setting the stream up converts nothing; reading it
// converts what is read and at most a piece more; the ring stays its size
// through the first second and after a jump a minute ahead.
TEST(SoundStream, LongSoundHoldsARingNotItsLength) {
  const std::vector<uint8_t> pcm = NoisePcm(30 * 60 * 1000);
  const WavSound sound = Pcm(pcm, 1, 8, 1000);
  std::atomic<uint64_t> converted{0};
  SoundStream stream(sound, {}, 48000, false, &converted);
  ASSERT_TRUE(stream.ok()) << stream.reason();
  ASSERT_EQ(stream.frames(), 30 * 60 * 48000);
  EXPECT_EQ(converted.load(), 0u);
  EXPECT_EQ(stream.bufferBytes(), 0u);

  std::vector<float> out(2 * 1024);
  for (int64_t at = 0; at < 48000; at += 1024) {
    ASSERT_EQ(stream.Read(at, out.data(), 1024, true), 1024u);
    EXPECT_LE(converted.load(), static_cast<uint64_t>(at + 1024 + SoundStream::kPieceFrames));
  }
  const size_t held = stream.bufferBytes();
  EXPECT_GT(held, 0u);
  EXPECT_LE(held, static_cast<size_t>(SoundStream::kRingFrames + SoundStream::kPieceFrames) * 2 *
                      sizeof(float));
  // A minute in: what lies between is converted on the way and let go.
  const int64_t last = 60 * 48000;
  ASSERT_EQ(stream.Read(last, out.data(), 1024, true), 1024u);
  EXPECT_EQ(stream.bufferBytes(), held);
  EXPECT_LE(converted.load(), static_cast<uint64_t>(last + 1024 + SoundStream::kPieceFrames));
}

// Ahead of a reader that does not convert: what is ready is copied, what is
// not is silence the reader moves past, and the converting side never runs
// more than the ring ahead of it.
TEST(SoundStream, ConvertingAheadStaysWithinTheRing) {
  const std::vector<uint8_t> pcm = NoisePcm(2 * 2 * 44100 * 3);
  const WavSound sound = Pcm(pcm, 2, 16, 44100);
  const std::vector<float> whole = ConvertInOneCall(sound, 48000);
  std::atomic<uint64_t> converted{0};
  SoundStream stream(sound, {}, 48000, false, &converted);
  std::vector<float> out(2 * 1000, 5.0f);
  EXPECT_EQ(stream.Read(0, out.data(), 1000, false), 0u);  // nothing ready: all of it let go
  EXPECT_EQ(out, std::vector<float>(2 * 1000, 5.0f));
  EXPECT_TRUE(stream.ConvertAhead(1));
  EXPECT_EQ(converted.load(), 1000u);  // the frames let go, converted only to be dropped
  while (stream.ConvertAhead(1)) {
  }
  EXPECT_EQ(converted.load(), static_cast<uint64_t>(1000 + SoundStream::kRingFrames));
  ASSERT_EQ(stream.Read(1000, out.data(), 1000, false), 1000u);
  EXPECT_EQ(out, Slice(whole, 1000, 2000));
}

}  // namespace
