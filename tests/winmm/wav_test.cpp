// The WAV reader: the formats it plays, and every way a file can be cut
// short or lie about itself.
#include "winmm/wav.h"

#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "harness/temp_dir.h"
#include "harness/wav_builder.h"
#include "support/special_files.h"

using wavtest::Bytes;
using wavtest::Chunk;
using wavtest::ExtensibleBody;
using wavtest::FmtBody;
using wavtest::Riff;
using wavtest::ToneSamples;

using namespace standin;

namespace {

// Parses a copy held in a block of exactly its size, so a read past the end
// is a read past the allocation (caught by the sanitizers).
bool ParseExact(const Bytes& bytes, WavSound* sound, std::string* reason) {
  // The block is at least one byte so new[] is never asked for zero, but an empty input is handed
  // to ParseWav as a null pointer with length 0, so the "empty" case also checks that the parser
  // accepts no buffer at all.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() ? bytes.size() : 1]);
  if (!bytes.empty()) memcpy(copy.get(), bytes.data(), bytes.size());
  // The reason text is copied out whether or not parsing succeeds: WavBad looks for a piece of it
  // and the truncation test requires it to be non-empty on failure.
  char text[kWavReasonSize];
  const bool ok = ParseWav(bytes.empty() ? nullptr : copy.get(), bytes.size(), sound, text);
  *reason = text;
  if (ok) {
    // Hand back samples that outlive the copy.
    EXPECT_GE(sound->samples, copy.get());
    EXPECT_LE(sound->samples + sound->sampleBytes, copy.get() + bytes.size());
    // Rebases the pointer from the copy, freed on return, to the same offset in the caller's
    // bytes: samples found at copy+44 become bytes.data()+44, so later memcmp calls read live
    // memory.
    sound->samples = bytes.data() + (sound->samples - copy.get());
  }
  return ok;
}

// One accepted format; `extensible` selects the 0xFFFE header with the PCM subformat GUID, and
// `fmt18` is passed through as FmtBody's last argument.
struct GoodCase {
  const char* name;
  uint16_t channels;
  uint32_t rate;
  uint16_t bits;
  bool extensible;
  bool fmt18;
};

// Test names show the case's name rather than its bytes.
void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.name; }

class WavGood : public ::testing::TestWithParam<GoodCase> {};

TEST_P(WavGood, ReadsFormatAndSamples) {
  const GoodCase& c = GetParam();
  // An odd frame count, so a data size that happens to be a round number cannot hide a frame-count
  // error.
  const size_t frames = 301;
  const Bytes samples = ToneSamples(c.channels, c.rate, c.bits, frames);
  const Bytes fmt = c.extensible
                        ? ExtensibleBody(c.channels, c.rate, c.bits, c.bits, wavtest::PcmGuid())
                        : FmtBody(1, c.channels, c.rate, c.bits, c.fmt18);
  const Bytes file = Riff({Chunk("fmt ", fmt), Chunk("data", samples)});
  WavSound sound;
  std::string reason;
  ASSERT_TRUE(ParseExact(file, &sound, &reason)) << reason;
  EXPECT_EQ(sound.formatTag, c.extensible ? 0xFFFE : 1);
  EXPECT_EQ(sound.channels, c.channels);
  EXPECT_EQ(sound.bitsPerSample, c.bits);
  EXPECT_EQ(sound.sampleRate, c.rate);
  // Bytes per frame, e.g. stereo 16-bit gives 2 * 16 / 8 = 4.
  EXPECT_EQ(sound.blockAlign, c.channels * c.bits / 8);
  EXPECT_EQ(sound.frameCount, frames);
  ASSERT_EQ(sound.sampleBytes, samples.size());
  EXPECT_EQ(0, memcmp(sound.samples, samples.data(), samples.size()));
}

// The name generator returns GoodCase::name, so every case's name must be unique and usable as a
// gtest identifier.
INSTANTIATE_TEST_SUITE_P(
    Formats, WavGood,
    ::testing::Values(GoodCase{"u8_mono_8000", 1, 8000, 8, false, false},
                      GoodCase{"u8_stereo_22050", 2, 22050, 8, false, false},
                      GoodCase{"s16_mono_11025", 1, 11025, 16, false, false},
                      GoodCase{"s16_stereo_44100", 2, 44100, 16, false, false},
                      GoodCase{"s16_stereo_48000_fmt18", 2, 48000, 16, false, true},
                      GoodCase{"s16_mono_96000", 1, 96000, 16, false, false},
                      GoodCase{"ext_s16_stereo_44100", 2, 44100, 16, true, false},
                      GoodCase{"ext_u8_mono_16000", 1, 16000, 8, true, false}),
    [](const ::testing::TestParamInfo<GoodCase>& test) { return std::string(test.param.name); });

TEST(Wav, SkipsUnknownChunksWithTheirPadding) {
  const Bytes samples = ToneSamples(1, 8000, 16, 50);
  // An odd-sized LIST chunk is followed by a pad byte; a fact chunk and an
  // unknown one come between fmt and data.
  const Bytes file =
      Riff({Chunk("LIST", Bytes{'I', 'N', 'F', 'O', 'x'}), Chunk("fmt ", FmtBody(1, 1, 8000, 16)),
            Chunk("fact", Bytes{50, 0, 0, 0}), Chunk("junk", Bytes(7, 0xAB)),
            Chunk("data", samples), Chunk("LIST", Bytes(3, 'z'))});
  WavSound sound;
  std::string reason;
  ASSERT_TRUE(ParseExact(file, &sound, &reason)) << reason;
  // 50 mono 16-bit frames make 100 data bytes; reaching them needs the pad after the 5-byte LIST
  // and the skips over fact and junk to land exactly on the data chunk.
  EXPECT_EQ(sound.frameCount, 50u);
  EXPECT_EQ(0, memcmp(sound.samples, samples.data(), samples.size()));
}

TEST(Wav, DataBeforeFmtAndExtraFmtBytesAreAccepted) {
  const Bytes samples = ToneSamples(2, 22050, 8, 10);
  Bytes fmt = FmtBody(1, 2, 22050, 8);
  fmt.insert(fmt.end(), {0, 0, 1, 2});  // a longer PCM header than usual
  // Data comes first here, so the parser has to have both chunks in hand before it can size the
  // samples.
  const Bytes file = Riff({Chunk("data", samples), Chunk("fmt ", fmt)});
  WavSound sound;
  std::string reason;
  ASSERT_TRUE(ParseExact(file, &sound, &reason)) << reason;
  // 10 stereo 8-bit frames are 20 bytes at a block align of 2.
  EXPECT_EQ(sound.frameCount, 10u);
}

TEST(Wav, DropsATrailingPartialFrame) {
  Bytes samples = ToneSamples(2, 8000, 16, 3);
  samples.push_back(0x11);  // one byte of a fourth frame
  samples.push_back(0x22);
  samples.push_back(0x33);
  const Bytes file = Riff({Chunk("fmt ", FmtBody(1, 2, 8000, 16)), Chunk("data", samples)});
  WavSound sound;
  std::string reason;
  ASSERT_TRUE(ParseExact(file, &sound, &reason)) << reason;
  // 3 frames of stereo 16-bit are 12 bytes; the 3 extra bytes are fewer than the block align of 4,
  // so they count as no frame and are left out of sampleBytes.
  EXPECT_EQ(sound.frameCount, 3u);
  EXPECT_EQ(sound.sampleBytes, 12u);
}

TEST(Wav, EmptyDataIsAValidSilentSound) {
  const Bytes file = Riff({Chunk("fmt ", FmtBody(1, 1, 44100, 16)), Chunk("data", Bytes())});
  WavSound sound;
  std::string reason;
  ASSERT_TRUE(ParseExact(file, &sound, &reason)) << reason;
  // A data chunk of zero bytes must still parse, with zero frames.
  EXPECT_EQ(sound.frameCount, 0u);
}

TEST(Wav, RiffSizeLargerOrSmallerThanTheFile) {
  const Bytes samples = ToneSamples(1, 8000, 8, 20);
  // A header that claims more than the file holds: the chunks are complete,
  // so the file plays.
  const Bytes longer =
      Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 8)), Chunk("data", samples)}, 100000);
  // Trailing bytes after the declared end are not part of the file.
  Bytes shorter = Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 8)), Chunk("data", samples)});
  // The 8 trailing bytes look like a chunk header with id "garb" and size 0xFFFFFFFF; were they
  // read as a chunk they would run past the file, so acceptance shows reading stops at the
  // declared RIFF size.
  shorter.insert(shorter.end(), {'g', 'a', 'r', 'b', 0xFF, 0xFF, 0xFF, 0xFF});
  for (const Bytes* file : std::initializer_list<const Bytes*>{&longer, &shorter}) {
    WavSound sound;
    std::string reason;
    ASSERT_TRUE(ParseExact(*file, &sound, &reason)) << reason;
    EXPECT_EQ(sound.frameCount, 20u);
  }
}

// Every prefix of a file is either rejected with a reason or, where it
// still holds every chunk whole, read without touching a byte beyond it.
TEST(Wav, EveryTruncationIsRejectedOrComplete) {
  const Bytes samples = ToneSamples(2, 8000, 16, 40);
  const Bytes file =
      Riff({Chunk("fmt ", ExtensibleBody(2, 8000, 16, 16, wavtest::PcmGuid())),
            Chunk("LIST", Bytes(9, 'i')), Chunk("data", samples), Chunk("id3 ", Bytes(6, 1))});
  size_t accepted = 0;
  // Every length from 0 to one short of the whole file is tried.
  for (size_t length = 0; length < file.size(); ++length) {
    const Bytes prefix(file.begin(), file.begin() + static_cast<long>(length));
    WavSound sound;
    std::string reason;
    if (ParseExact(prefix, &sound, &reason)) {
      ++accepted;
      EXPECT_EQ(sound.frameCount, 40u) << "length " << length;
    } else {
      EXPECT_FALSE(reason.empty()) << "length " << length;
    }
  }
  // Exactly the prefixes that hold the data chunk whole are accepted; the
  // chunk after it may be cut anywhere.
  const size_t dataEnd = file.size() - 14;
  // The final "id3 " chunk is an 8-byte header plus 6 bytes, so dataEnd is where the data chunk
  // ends; the accepted lengths are dataEnd to file.size() - 1, which makes file.size() - dataEnd
  // of them.
  EXPECT_EQ(accepted, file.size() - dataEnd);
}

// `reason` need only appear somewhere in the parser's text, not match it whole.
struct BadCase {
  const char* name;
  Bytes file;
  const char* reason;  // a piece of the expected reason
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class WavBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(WavBad, IsRejectedWithAReason) {
  WavSound sound;
  std::string reason;
  EXPECT_FALSE(ParseExact(GetParam().file, &sound, &reason));
  EXPECT_NE(reason.find(GetParam().reason), std::string::npos) << "reason: " << reason;
  // A rejected file must also leave sound.samples null.
  EXPECT_EQ(sound.samples, nullptr);
}

// Pairs a fmt body under test with 64 bytes of valid data, so only the fmt chunk can be at fault.
Bytes WithFmt(const Bytes& fmt) {
  return Riff({Chunk("fmt ", fmt), Chunk("data", Bytes(64, 0x80))});
}

// Overwrites consecutive bytes from `offset` on and returns the changed copy.
Bytes Patched(Bytes bytes, size_t offset, std::initializer_list<uint8_t> values) {
  for (uint8_t v : values) bytes[offset++] = v;
  return bytes;
}

// A valid file whose header fields are patched below: offset 0 is the RIFF id and offset 8 the
// form type after the 4-byte size.
const Bytes kGood16 = WithFmt(FmtBody(1, 2, 44100, 16));

INSTANTIATE_TEST_SUITE_P(
    Files, WavBad,
    ::testing::Values(
        BadCase{"empty", Bytes(), "too short"},
        BadCase{"header_only_part", Bytes{'R', 'I', 'F', 'F', 4, 0}, "too short"},
        BadCase{"not_riff", Patched(kGood16, 0, {'R', 'I', 'F', 'X'}), "not a RIFF"},
        BadCase{"not_wave", Patched(kGood16, 8, {'A', 'V', 'I', ' '}), "other than WAVE"},
        BadCase{"no_fmt", Riff({Chunk("data", Bytes(8, 0))}), "no fmt"},
        BadCase{"no_data", Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 8))}), "no data"},
        BadCase{"no_chunks", Riff({}), "no fmt"},
        BadCase{"fmt_too_short", WithFmt(Bytes(14, 1)), "fmt chunk too short"},
        BadCase{"float", WithFmt(FmtBody(3, 2, 44100, 32)), "format tag 0x0003"},
        BadCase{"adpcm", WithFmt(FmtBody(2, 1, 22050, 4)), "format tag 0x0002"},
        BadCase{"mp3", WithFmt(FmtBody(0x55, 2, 44100, 16)), "format tag 0x0055"},
        BadCase{"ext_float", WithFmt(ExtensibleBody(2, 44100, 32, 32, wavtest::FloatGuid())),
                "subformat"},
        BadCase{"ext_short", WithFmt(FmtBody(0xFFFE, 2, 44100, 16, true)),
                "extensible fmt chunk too short"},
        BadCase{"ext_valid_bits", WithFmt(ExtensibleBody(1, 8000, 16, 20, wavtest::PcmGuid())),
                "valid bits"},
        BadCase{"ext_cbsize",
                WithFmt(Patched(ExtensibleBody(1, 8000, 16, 16, wavtest::PcmGuid()), 16, {10, 0})),
                "extra bytes"},
        BadCase{"no_channels", WithFmt(FmtBody(1, 0, 8000, 16)), "channel count 0"},
        BadCase{"three_channels", WithFmt(FmtBody(1, 3, 8000, 16)), "channel count 3"},
        BadCase{"bits24", WithFmt(FmtBody(1, 2, 48000, 24)), "24 bits"},
        BadCase{"bits12", WithFmt(Patched(FmtBody(1, 1, 8000, 16), 14, {12, 0})), "12 bits"},
        BadCase{"rate_zero", WithFmt(FmtBody(1, 1, 0, 16)), "sample rate 0"},
        BadCase{"rate_huge", WithFmt(FmtBody(1, 1, 4000000, 16)), "sample rate 4000000"},
        BadCase{"block_align", WithFmt(Patched(FmtBody(1, 2, 8000, 16), 12, {2, 0})),
                "block align 2"},
        BadCase{"data_past_end",
                Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 8)), Chunk("data", Bytes(10, 0), 11)}),
                "'data' chunk of 11 bytes runs past"},
        // Sizes near 2^32 must not wrap an offset back into the file.
        BadCase{"chunk_size_max",
                Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 8)), Chunk("LIST", Bytes(4, 0), 0xFFFFFFFF),
                      Chunk("data", Bytes(8, 0))}),
                "runs past"},
        BadCase{"chunk_size_wrap",
                Riff({Chunk("junk", Bytes(2, 0), 0xFFFFFFF8), Chunk("fmt ", FmtBody(1, 1, 8000, 8)),
                      Chunk("data", Bytes(8, 0))}),
                "runs past"},
        BadCase{"fmt_past_end", Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 8), 1000)}),
                "'fmt ' chunk"},
        BadCase{"binary_chunk_id", Riff({Chunk("\x01\x02\x03\x04", Bytes(2, 0), 500)}),
                "'\?\?\?\?' chunk"}),
    [](const ::testing::TestParamInfo<BadCase>& test) { return std::string(test.param.name); });

// ParseWav may be given a null reason and must still reject the 4 bytes.
TEST(Wav, NullReasonIsAllowed) {
  WavSound sound;
  const Bytes file = Bytes{'n', 'o', 'p', 'e'};
  EXPECT_FALSE(ParseWav(file.data(), file.size(), &sound, nullptr));
}

// Each test gets a fresh folder, made in SetUp and removed in TearDown.
class WavFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testdir::Make("wavfile");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { testdir::Remove(dir_); }
  std::string dir_;
};

TEST_F(WavFile, ReadsAFileAndRejectsWhatIsNotOne) {
  const Bytes good = wavtest::ToneWav(2, 22050, 16, 100);
  ASSERT_TRUE(testdir::WriteFile(dir_ + "/good.wav", good));
  ASSERT_TRUE(testdir::WriteFile(dir_ + "/text.wav", Bytes{'h', 'e', 'l', 'l', 'o'}));
  // A folder named like a WAV file, for the type check.
  ASSERT_TRUE(testdir::MakeFolders(dir_ + "/folder.wav"));

  std::vector<uint8_t> bytes;
  WavSound sound;
  char reason[kWavReasonSize];
  ASSERT_TRUE(ReadWavFile((dir_ + "/good.wav").c_str(), &bytes, &sound, reason)) << reason;
  // 2205 is 22050 * 100 / 1000 frames.
  EXPECT_EQ(sound.frameCount, 2205u);
  EXPECT_EQ(bytes.size(), good.size());

  const struct {
    const char* file;
    const char* reason;
  } kBad[] = {{"/missing.wav", "cannot open"},
              {"/folder.wav", "not a regular file"},
              {"/text.wav", "too short"}};
  // The same bytes, sound and reason are reused across the failing reads.
  for (const auto& bad : kBad) {
    EXPECT_FALSE(ReadWavFile((dir_ + bad.file).c_str(), &bytes, &sound, reason)) << bad.file;
    EXPECT_NE(strstr(reason, bad.reason), nullptr) << bad.file << ": " << reason;
  }
}

// A named pipe, a socket or a link to a folder is refused at once, as a
// folder is: never waited on.
TEST_F(WavFile, WhatIsNotAFileIsRefusedWithoutWaiting) {
  for (const specialfile::Case& c : specialfile::kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + "/" + c.name + ".wav";
    ASSERT_TRUE(specialfile::Make(path, c.kind));
    // The watch fires only if the reader waits on the pipe, which the test forbids.
    specialfile::PipeWatch watch(specialfile::PipesOf(path, c.kind));
    std::vector<uint8_t> bytes;
    WavSound sound;
    char reason[kWavReasonSize];
    EXPECT_FALSE(ReadWavFile(path.c_str(), &bytes, &sound, reason));
    // Every special kind must get exactly this reason, the same as a folder.
    EXPECT_STREQ(reason, "not a regular file");
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(watch.Fired()) << "the reader waited on a named pipe";
  }
}

}  // namespace

namespace {

// fuzz_wav starts from these: each is a file the reader plays, and together
// they hold every format it accepts (plain and extensible headers, 8 and 16
// bits, mono and stereo).
TEST(WavFuzzSeeds, EverySeedIsPlayedAndEveryFormatHasOne) {
  // The (tag, channels, bits) triples seen across all seeds.
  std::set<std::tuple<int, int, int>> formats;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(WAV_SEEDS_DIR, error)) {
    std::vector<uint8_t> bytes;
    WavSound sound;
    // Starts empty so the failure message is readable even if ReadWavFile writes nothing.
    char reason[kWavReasonSize] = "";
    ASSERT_TRUE(ReadWavFile(entry.path().c_str(), &bytes, &sound, reason))
        << entry.path() << ": " << reason;
    EXPECT_GT(sound.frameCount, 0u) << entry.path();
    EXPECT_LE(bytes.size(), 512u) << entry.path() << ": seeds are kept small";
    formats.insert({sound.formatTag, sound.channels, sound.bitsPerSample});
  }
  EXPECT_FALSE(error) << WAV_SEEDS_DIR << ": " << error.message();
  // 2 tags * 2 channel counts * 2 sample sizes make 8 formats; a set holds each at most once, so a
  // count of 1 means that format has a seed.
  for (int tag : {0x0001, 0xFFFE})
    for (int channels : {1, 2})
      for (int bits : {8, 16})
        EXPECT_EQ(formats.count({tag, channels, bits}), 1u)
            << "no seed of tag " << tag << ", " << channels << " channels, " << bits << " bits";
}

}  // namespace
