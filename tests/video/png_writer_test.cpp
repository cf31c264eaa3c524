// The PNG writer under write faults: a file size limit that makes write(2)
// fail at a chosen byte, and a full file system (a small tmpfs, mounted in
// a mount namespace of a child process where the machine allows it). A
// failed write must say so and leave neither a truncated picture nor its
// partial file, and must not harm an older file of the same name.
#include <errno.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "harness/media_reader.h"
#include "harness/temp_dir.h"
#include "png.h"

namespace {

// Noise compresses badly, so the file is several times larger than any
// chosen limit below.
std::vector<DWORD> NoisyPixels(UINT width, UINT height) {
  std::vector<DWORD> pixels(static_cast<size_t>(width) * height);
  uint32_t state = 12345;
  for (DWORD& p : pixels) {
    state = state * 1664525u + 1013904223u;
    p = 0xFF000000u | (state >> 8);
  }
  return pixels;
}

off_t SizeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

std::string ReadBack(const std::string& path) {
  std::string error;
  std::vector<RgbPicture> pictures = ReadPictures(path, 1, &error);
  return error;
}

// Runs `write` with writes beyond `limit` bytes of any file failing with
// EFBIG (SIGXFSZ ignored, so the process is told rather than ended).
bool WriteUnderLimit(rlim_t limit, const std::string& path, const StandinFrame& frame,
                     std::string* reason) {
  rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  rlimit capped = old;
  capped.rlim_cur = limit;
  setrlimit(RLIMIT_FSIZE, &capped);
  const bool ok = WriteFramePng(path, frame, reason);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  return ok;
}

class PngWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testdir::Make("png-writer");
    ASSERT_FALSE(root_.empty());
    pixels_ = NoisyPixels(96, 64);
    frame_ = StandinFrame{pixels_.data(), 96, 64};
  }
  void TearDown() override { testdir::Remove(root_); }

  std::string root_;
  std::vector<DWORD> pixels_;
  StandinFrame frame_;
};

TEST_F(PngWriter, WriteFailingAtAChosenByteLeavesNothing) {
  const std::string whole = root_ + "/whole.png";
  std::string reason;
  ASSERT_TRUE(WriteFramePng(whole, frame_, &reason)) << reason;
  const off_t size = SizeOf(whole);
  ASSERT_GT(size, 4096) << "the picture should not fit the limits below";
  const rlim_t limits[] = {
      0, 1, 8, 33, 100, static_cast<rlim_t>(size / 2), static_cast<rlim_t>(size - 1)};
  for (rlim_t limit : limits) {
    const std::string path = root_ + "/cut-" + std::to_string(limit) + ".png";
    reason.clear();
    EXPECT_FALSE(WriteUnderLimit(limit, path, frame_, &reason)) << "limit " << limit;
    EXPECT_EQ(reason, strerror(EFBIG)) << "limit " << limit;
    EXPECT_EQ(SizeOf(path), -1) << "limit " << limit << ": a truncated picture was left";
    EXPECT_EQ(SizeOf(path + ".partial"), -1) << "limit " << limit;
  }
  // Exactly enough room: the whole picture, which reads back.
  const std::string fits = root_ + "/fits.png";
  EXPECT_TRUE(WriteUnderLimit(static_cast<rlim_t>(size), fits, frame_, &reason)) << reason;
  EXPECT_EQ(SizeOf(fits), size);
  EXPECT_EQ(ReadBack(fits), "");
}

TEST_F(PngWriter, FailedRewriteKeepsTheOlderFile) {
  const std::string path = root_ + "/frame.png";
  std::string reason;
  ASSERT_TRUE(WriteFramePng(path, frame_, &reason)) << reason;
  const off_t size = SizeOf(path);
  EXPECT_FALSE(WriteUnderLimit(static_cast<rlim_t>(size / 3), path, frame_, &reason));
  EXPECT_EQ(SizeOf(path), size);
  EXPECT_EQ(ReadBack(path), "");
  EXPECT_EQ(SizeOf(path + ".partial"), -1);
}

// A partial name taken by something other than a file is not written
// through (nor is the frame's own name; the tool's tests cover that one).
TEST_F(PngWriter, PartialNameTakenByAFolderIsRefused) {
  const std::string path = root_ + "/frame.png";
  ASSERT_TRUE(testdir::MakeFolders(path + ".partial"));
  std::string reason;
  EXPECT_FALSE(WriteFramePng(path, frame_, &reason));
  EXPECT_NE(reason.find("is a folder"), std::string::npos) << reason;
  EXPECT_EQ(SizeOf(path), -1);
}

// A 16 KB tmpfs fills up part of the way through the picture. The child
// has its own mount namespace, so the mount is gone when it ends; a
// machine that does not let this process mount skips the test.
TEST_F(PngWriter, FullFileSystemIsAFailure) {
  const std::string mountPoint = root_ + "/small";
  ASSERT_TRUE(testdir::MakeFolders(mountPoint));
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(pipeEnds[0]);
    auto answer = [&](const std::string& text, int code) {
      if (write(pipeEnds[1], text.data(), text.size()) < 0) _exit(3);
      _exit(code);
    };
    if (unshare(CLONE_NEWNS) != 0 ||
        mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", mountPoint.c_str(), "tmpfs", 0, "size=16k") != 0)
      answer(strerror(errno), 2);
    const std::string path = mountPoint + "/frame.png";
    std::string reason;
    if (WriteFramePng(path, frame_, &reason)) answer("the write succeeded", 1);
    if (SizeOf(path) != -1 || SizeOf(path + ".partial") != -1) answer("a file was left behind", 1);
    answer(reason, 0);
  }
  close(pipeEnds[1]);
  std::string said;
  char buffer[256];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
    said.append(buffer, static_cast<size_t>(n));
  close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot mount a tmpfs here: " << said;
  EXPECT_EQ(WEXITSTATUS(status), 0) << said;
  EXPECT_EQ(said, strerror(ENOSPC));
}

}  // namespace
