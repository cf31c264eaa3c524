// Hostile calls to the stand-in PlaySoundA, on SDL's dummy audio driver: names
// that are no sounds, memory images whose sizes lie, flags of every kind.
// Each row gives what WinMM documents: TRUE when a sound (the named one or
// the default) is started or stopped, FALSE when nothing could be and
// SND_NODEFAULT forbids the default. A memory image is read only within the
// size its RIFF header declares (AddressSanitizer checks this: every image
// is a vector of exactly that size).
#include <mmsystem.h>
#include <standin.h>

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "harness/temp_dir.h"
#include "harness/wav_builder.h"
#include "hostile/hostile_table.h"

using hostile::Row;
using wavtest::Bytes;

namespace {

// A RIFF image whose header declares `declared` bytes after its first 8,
// held in exactly 8 + declared bytes: `body` cut or zero-padded to fit.
Bytes Image(uint32_t declared, const Bytes& body) {
  Bytes image = {'R', 'I', 'F', 'F'};
  wavtest::Put32(&image, declared);
  image.insert(image.end(), body.begin(), body.end());
  image.resize(8 + static_cast<size_t>(declared), 0);
  return image;
}

TEST(HostilePlaySound, NamesFlagsAndMemoryImages) {
  const std::string dir = testdir::Make("hostile-playsound");
  ASSERT_FALSE(dir.empty());
  const std::string wav = dir + "/tone.wav";
  ASSERT_TRUE(testdir::WriteFile(wav, wavtest::ToneWav(1, 8000, 8, 50)));
  const std::string folder = dir + "/folder.wav";
  ASSERT_TRUE(testdir::MakeFolders(folder));

  const Bytes good = wavtest::ToneWav(1, 8000, 8, 50);
  const Bytes goodBody(good.begin() + 8, good.end());
  // fmt and data chunks whose sizes run past the declared image.
  const Bytes fmtPastTheEnd = Image(40, [] {
    Bytes b = {'W', 'A', 'V', 'E'};
    const Bytes chunk = wavtest::Chunk("fmt ", wavtest::FmtBody(1, 1, 8000, 8), 0x7FFFFFFF);
    b.insert(b.end(), chunk.begin(), chunk.end());
    return b;
  }());
  const Bytes dataPastTheEnd = Image(static_cast<uint32_t>(goodBody.size()), [&] {
    Bytes b = {'W', 'A', 'V', 'E'};
    const Bytes fmt = wavtest::Chunk("fmt ", wavtest::FmtBody(1, 1, 8000, 8));
    const Bytes data = wavtest::Chunk("data", Bytes(16, 0x80), 0xFFFFFFF0);
    b.insert(b.end(), fmt.begin(), fmt.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
  }());
  const Bytes onlyTheHeader = Image(4, {'W', 'A', 'V', 'E'});
  const Bytes declaredZero = Image(0, {});
  const Bytes notRiff = {'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
  // A header declaring 0xFFFFFFFF bytes: refused from the header alone, so
  // the 8 bytes held are all that is read.
  const Bytes declaredHuge = {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF};
  const Bytes goodImage = Image(static_cast<uint32_t>(goodBody.size()), goodBody);
  auto memory = [](const Bytes& image) { return reinterpret_cast<LPCSTR>(image.data()); };
  const std::string longName(5000, 'a');
  const DWORD quiet = SND_ASYNC | SND_NODEFAULT;

  const std::vector<Row<BOOL>> table = {
      {"NULL stops", [&] { return PlaySoundA(nullptr, nullptr, 0); }, TRUE},
      {"NULL with every flag stops", [&] { return PlaySoundA(nullptr, nullptr, 0xFFFFFFFF); },
       TRUE},
      {"an empty file name", [&] { return PlaySoundA("", nullptr, SND_FILENAME | quiet); }, FALSE},
      {"an empty name, alias or file", [&] { return PlaySoundA("", nullptr, quiet); }, FALSE},
      {"a name of 5000 characters",
       [&] { return PlaySoundA(longName.c_str(), nullptr, SND_FILENAME | quiet); }, FALSE},
      {"a file that is not there",
       [&] { return PlaySoundA("C:\\no\\such.wav", nullptr, SND_FILENAME | quiet); }, FALSE},
      {"a folder", [&] { return PlaySoundA(folder.c_str(), nullptr, SND_FILENAME | quiet); },
       FALSE},
      {"a file that is not there, default allowed",
       [&] { return PlaySoundA("C:\\no\\such.wav", nullptr, SND_FILENAME | SND_ASYNC); }, TRUE},
      {"an alias that is not there",
       [&] { return PlaySoundA("NoSuchSound", nullptr, SND_ALIAS | quiet); }, FALSE},
      {"an alias number (never read as a string)",
       [&] {
         return PlaySoundA(reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(0x53)), nullptr,
                           SND_ALIAS_ID | quiet);
       },
       TRUE},
      {"a resource", [&] { return PlaySoundA("WAVE1", nullptr, SND_RESOURCE | quiet); }, FALSE},
      // SND_PURGE among them: the call stops sounds and reads no name.
      {"every flag with a file name", [&] { return PlaySoundA(wav.c_str(), nullptr, 0xFFFFFFFF); },
       TRUE},
      {"a memory image that is no RIFF",
       [&] { return PlaySoundA(memory(notRiff), nullptr, SND_MEMORY | quiet); }, FALSE},
      {"a memory image declaring 0xFFFFFFFF bytes",
       [&] { return PlaySoundA(memory(declaredHuge), nullptr, SND_MEMORY | quiet); }, FALSE},
      {"a memory image declaring 0 bytes",
       [&] { return PlaySoundA(memory(declaredZero), nullptr, SND_MEMORY | quiet); }, FALSE},
      {"a memory image of its header alone",
       [&] { return PlaySoundA(memory(onlyTheHeader), nullptr, SND_MEMORY | quiet); }, FALSE},
      {"a memory image whose fmt chunk runs past it",
       [&] { return PlaySoundA(memory(fmtPastTheEnd), nullptr, SND_MEMORY | quiet); }, FALSE},
      {"a memory image whose data chunk runs past it",
       [&] { return PlaySoundA(memory(dataPastTheEnd), nullptr, SND_MEMORY | quiet); }, FALSE},
      {"a good memory image",
       [&] { return PlaySoundA(memory(goodImage), nullptr, SND_MEMORY | quiet); }, TRUE},
      {"a good file, looping",
       [&] { return PlaySoundA(wav.c_str(), nullptr, SND_FILENAME | SND_LOOP | quiet); }, TRUE},
      {"SND_NOSTOP while a sound plays",
       [&] { return PlaySoundA(wav.c_str(), nullptr, SND_FILENAME | SND_NOSTOP | quiet); }, FALSE},
      {"SND_PURGE with a name stops", [&] { return PlaySoundA(wav.c_str(), nullptr, SND_PURGE); },
       TRUE},
      {"a good file, played through",
       [&] { return PlaySoundA(wav.c_str(), nullptr, SND_FILENAME | SND_SYNC); }, TRUE},
  };
  hostile::Run(table);
  // Every call was logged as it was made, the memory images by kind.
  ASSERT_EQ(StandinSoundCallCount(), table.size());
  EXPECT_TRUE(StandinSoundCall(0).nameIsNull);
  EXPECT_EQ(StandinSoundCall(12).name, "(memory)");
  EXPECT_EQ(StandinSoundCall(9).name, "(alias id)");
  PlaySoundA(nullptr, nullptr, 0);
  testdir::Remove(dir);
}

}  // namespace

int main(int argc, char** argv) {
  // A device that plays at the real rate into nothing: the same on every
  // machine, and silent.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
