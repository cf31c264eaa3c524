// show-capture-720 --video run as a program on the sample Windows folder,
// its files read back with libavformat.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "frame_clock.h"
#include "harness/media_reader.h"
#include "harness/temp_dir.h"
#include "support/film.h"
#include "unwritable.h"
#include "video_writer.h"
#include "support/whole_sound.h"
#include "winmm/wav.h"

using namespace standin;

namespace {

// How closely a sound's start must be found where it was put: the codec
// smears a sharp start a little, but an encoder delay left in the file
// (1024 samples, 21 ms) must show.
constexpr double kOnsetTolerance = 0.003;

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Starts `program` with `args`, its output going to files in `scratch`;
// with a `fileSizeLimit` every write past that many bytes of a file fails
// (EFBIG, as on a disk that is full there).
pid_t Start(const std::string& program, const std::vector<std::string>& args,
            const std::string& scratch, rlim_t fileSizeLimit = RLIM_INFINITY) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string outPath = scratch + "/stdout.txt";
  const std::string errPath = scratch + "/stderr.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (fileSizeLimit != RLIM_INFINITY) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit = {fileSizeLimit, fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

ToolRun Finish(pid_t pid, const std::string& scratch) {
  ToolRun run;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    run.exitCode = WEXITSTATUS(status);
  run.out = ReadAll(scratch + "/stdout.txt");
  run.err = ReadAll(scratch + "/stderr.txt");
  return run;
}

// A PlaySoundA call as the tool reports it: "sound <show time>: ...".
struct ReportedSound {
  long showTime;
  std::string text;
};

std::vector<ReportedSound> Sounds(const std::string& out) {
  std::vector<ReportedSound> sounds;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, 6, "sound ") != 0) continue;
    char* end = nullptr;
    const long t = strtol(line.c_str() + 6, &end, 10);
    if (end && *end == ':') sounds.push_back(ReportedSound{t, line});
  }
  return sounds;
}

class VideoTool : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    suiteRoot_ = new std::string(testdir::Make("video-tool"));
    windows_ = new std::string(SAMPLE_WINDOWS_DIR);
    cache_ = new std::map<std::string, ToolRun>();
    // Made by the test run's set-up step, or here when run on its own.
    sampleMade_ =
        Exists(*windows_ + "/media/Ring03.wav") && Exists(*windows_ + "/web/screen/img100.jpg");
    if (!sampleMade_) {
      const pid_t pid = Start(SAMPLE_WINDOWS_TOOL, {*windows_}, *suiteRoot_);
      sampleMade_ = Finish(pid, *suiteRoot_).exitCode == 0;
    }
  }
  static void TearDownTestSuite() {
    testdir::Remove(*suiteRoot_);
    delete suiteRoot_;
    delete windows_;
    delete cache_;
  }
  void SetUp() override {
    ASSERT_TRUE(sampleMade_) << "sample-windows failed";
    root_ = testdir::Make("video-run");
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override { testdir::Remove(root_); }

  ToolRun Capture(std::vector<std::string> args) {
    args.insert(args.begin(), {"--windir", *windows_});
    return Finish(Start(CAPTURE_TOOL, args, root_), root_);
  }
  // Runs that several tests read are made once, into the suite's folder.
  const ToolRun& Shared(const std::string& name, std::vector<std::string> args) {
    auto found = cache_->find(name);
    if (found != cache_->end()) return found->second;
    args.insert(args.begin(), {"--video", SharedPath(name)});
    return (*cache_)[name] = Capture(args);
  }
  static std::string SharedPath(const std::string& name) {
    return *suiteRoot_ + "/" + name + ".mp4";
  }

  static std::string* suiteRoot_;
  static std::string* windows_;
  static std::map<std::string, ToolRun>* cache_;
  static bool sampleMade_;
  std::string root_;
};

std::string* VideoTool::suiteRoot_ = nullptr;
std::string* VideoTool::windows_ = nullptr;
std::map<std::string, ToolRun>* VideoTool::cache_ = nullptr;
bool VideoTool::sampleMade_ = false;

const std::vector<std::string> kFirstTwoSeconds = {"--from", "0",  "--to",   "2000",
                                                   "--fps",  "30", "--quiet"};
const std::vector<std::string> kAcrossVerseStart = {"--from", "13000", "--to",   "15000",
                                                    "--fps",  "30",    "--quiet"};

TEST_F(VideoTool, ShortStretchIsH264AndAacOfTheRightShape) {
  const ToolRun& run = Shared("first-two-seconds", kFirstTwoSeconds);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("wrote " + SharedPath("first-two-seconds") + ": 60 frames at 30 fps"),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(Exists(SharedPath("first-two-seconds") + ".partial"));
  EXPECT_EQ(run.err.find(" frames"), std::string::npos) << "--quiet shows no progress: " << run.err;

  const MediaInfo info = ReadMedia(SharedPath("first-two-seconds"), true);
  ASSERT_EQ(info.error, "");
  filmtest::ExpectMp4Streams(info, 1280, 720, 30, 60);
  const double soundEnd =
      info.firstSampleTime + static_cast<double>(info.samples.size() / 2) / 48000.0;
  EXPECT_NEAR(soundEnd, 2.0, 1024.0 / 48000.0);

  // One PlaySoundA call in these two seconds (the intro's tone), and the
  // track is silent until it is made.
  const std::vector<ReportedSound> sounds = Sounds(run.out);
  ASSERT_EQ(sounds.size(), 1u) << run.out;
  const int64_t loud = FirstLoudFrame(info.samples, 0, 0.01f);
  ASSERT_GE(loud, 0) << sounds[0].text;
  const double heard = info.firstSampleTime + static_cast<double>(loud) / 48000.0;
  EXPECT_NEAR(heard, sounds[0].showTime / 1000.0, kOnsetTolerance) << sounds[0].text;
}

TEST_F(VideoTool, IntroToneStartsAtTheFirstIntroFrame) {
  const ToolRun& run = Shared("first-two-seconds", kFirstTwoSeconds);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<ReportedSound> sounds = Sounds(run.out);
  ASSERT_FALSE(sounds.empty()) << run.out;
  // At 30 frames a second the first intro frame is drawn at 1033 ms.
  EXPECT_EQ(sounds[0].showTime, 1033) << sounds[0].text;
  EXPECT_NE(sounds[0].text.find("Ring05.wav"), std::string::npos) << sounds[0].text;
  const MediaInfo info = ReadMedia(SharedPath("first-two-seconds"), true);
  ASSERT_EQ(info.error, "");
  const int64_t loud = FirstLoudFrame(info.samples, 0, 0.001f);
  ASSERT_GE(loud, 0);
  const double heard = info.firstSampleTime + static_cast<double>(loud) / 48000.0;
  EXPECT_NEAR(heard, 1.033, kOnsetTolerance);
  EXPECT_GE(heard, 1.001 - 1024.0 / 48000.0);
}

TEST_F(VideoTool, VerseToneTakesOverAcrossTheVerseStart) {
  const ToolRun& run = Shared("across-verse-start", kAcrossVerseStart);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const MediaInfo info = ReadMedia(SharedPath("across-verse-start"), true);
  ASSERT_EQ(info.error, "");
  // Frames at show times 13000 <= t < 15000: frames 390 to 449 at 30 fps.
  EXPECT_EQ(info.videoPackets, 60);

  const std::vector<ReportedSound> sounds = Sounds(run.out);
  // The intro's cue was made while catching up, so it is known here too.
  ASSERT_GE(sounds.size(), 2u) << run.out;
  EXPECT_NE(sounds[0].text.find("Ring05.wav"), std::string::npos) << run.out;
  EXPECT_EQ(sounds[0].showTime, 1033);
  EXPECT_NE(sounds[1].text.find("Ring03.wav"), std::string::npos) << run.out;
  EXPECT_NE(sounds[1].text.find("0x20009"), std::string::npos) << "looped: " << sounds[1].text;
  // The first verse frame after 13872 at 30 fps.
  EXPECT_EQ(sounds[1].showTime, 13900);

  // Ring05 played out long before 13000, so the stretch is silent until
  // the verse tone starts, which then holds.
  std::vector<uint8_t> bytes;
  WavSound ring05;
  char reason[kWavReasonSize];
  ASSERT_TRUE(ReadWavFile((*windows_ + "/media/Ring05.wav").c_str(), &bytes, &ring05, reason))
      << reason;
  ASSERT_LT(1033 + ring05.frameCount * 1000 / ring05.sampleRate, 13000u);
  const int64_t loud = FirstLoudFrame(info.samples, 0, 0.001f);
  ASSERT_GE(loud, 0);
  const double heard = 13.0 + info.firstSampleTime + static_cast<double>(loud) / 48000.0;
  EXPECT_NEAR(heard, 13.900, kOnsetTolerance);
  const int64_t lateStart = static_cast<int64_t>((14.8 - 13.0 - info.firstSampleTime) * 48000.0);
  const int64_t lateLoud = FirstLoudFrame(info.samples, lateStart, 0.001f);
  EXPECT_GE(lateLoud, lateStart) << "the verse tone still sounds at 14.8 s";
  EXPECT_LT(lateLoud, lateStart + 4800) << "the verse tone still sounds at 14.8 s";
}

TEST_F(VideoTool, FractionalFrameRate) {
  const std::string path = root_ + "/ntsc.mp4";
  const ToolRun run = Capture({"--video", path, "--to", "1000", "--fps", "29.97", "--quiet"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const MediaInfo info = ReadMedia(path, false);
  ASSERT_EQ(info.error, "");
  EXPECT_EQ(info.frameRateNum, 2997);
  EXPECT_EQ(info.frameRateDen, 100);
  // Frames at floor(i * 1000 / 29.97) < 1000: i = 0 to 29.
  EXPECT_EQ(info.videoPackets, 30);
  EXPECT_NEAR(info.videoDuration, 30 * 100 / 2997.0, 1e-4);
  EXPECT_NE(run.out.find("30 frames at 29.97 fps"), std::string::npos) << run.out;
}

TEST_F(VideoTool, BadOutputPathsFailAndLeaveNothing) {
  ASSERT_TRUE(testdir::MakeFolders(root_ + "/a-folder"));
  std::vector<std::string> paths = {root_ + "/missing/out.mp4", root_ + "/a-folder"};
  const std::string unwritable = UnwritableFolder(root_);
  if (!unwritable.empty()) paths.push_back(unwritable + "/out.mp4");
  for (const std::string& path : paths) {
    const ToolRun run = Capture({"--video", path, "--to", "500", "--quiet"});
    EXPECT_EQ(run.exitCode, 1) << path;
    EXPECT_NE(run.err.find("cannot write " + path), std::string::npos) << run.err;
    EXPECT_FALSE(Exists(path + ".partial")) << path;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
  EXPECT_FALSE(Exists(root_ + "/missing"));
  if (!unwritable.empty()) {
    EXPECT_FALSE(Exists(unwritable + "/out.mp4"));
  }
}

TEST_F(VideoTool, MissingWindowsFilesFailAndLeaveNothing) {
  const std::string path = root_ + "/out.mp4";
  std::vector<std::string> args = {
      "--windir", root_ + "/no-windows", "--video", path, "--to", "500", "--quiet"};
  const ToolRun run = Finish(Start(CAPTURE_TOOL, args, root_), root_);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("nothing written"), std::string::npos) << run.err;
  EXPECT_FALSE(Exists(path));
  EXPECT_FALSE(Exists(path + ".partial"));
}

TEST_F(VideoTool, UsageErrorsSayWhatIsWrong) {
  const std::string path = root_ + "/out.mp4";
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"--video", path, "--fps", "0"}, "--fps 0"},
      {{"--video", path, "--fps", "fast"}, "--fps fast"},
      {{"--video", path, "--to", "200000"}, "the show ends at 105532"},
      {{"--video", path, "--from", "2000", "--to", "1000"}, "--from must come before --to"},
      {{"--video", path, "--from", "-5"}, "not a show time"},
      {{"--video", path, "--with-loading", "--from", "100"}, "--with-loading"},
      {{"--video", path, "--at", "100"}, "--video writes one file"},
      {{"--fps", "30", "--at", "100"}, "go with --video"},
      {{"--video"}, "incomplete option"},
      {{"--video", path, "--fps", "0.001"}, "from 1 to 240 frames a second"},
      {{"--video", path, "--fps", "241"}, "from 1 to 240 frames a second"},
      {{"--video", root_ + "/film.mp4", "--lossless"}, "name the file .mkv"},
      {{"--lossless", "--at", "100"}, "go with --video"},
      {{"--loading", "--at", "100"}, "--loading writes"},
      {{"--loading", "--video", path}, "--loading writes"},
      {{"--loading", "--fps", "30"}, "--loading writes"},
      {{"--loading", "--lossless"}, "--loading writes"},
      {{"--out", root_}, "nothing to capture"},
      {{"--out", "", "--at", "100"}, "--out needs a folder name"},
      {{"--out", "", "--loading"}, "--out needs a folder name"},
      {{"--windir", "", "--at", "100"}, "--windir needs a folder name"},
      {{"--video", "", "--to", "100"}, "--video needs a file name"},
  };
  for (const Case& c : cases) {
    const ToolRun run = Capture(c.args);
    EXPECT_EQ(run.exitCode, 2) << c.says;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("usage:"), std::string::npos) << run.err;
  }
  EXPECT_FALSE(Exists(path));
}

TEST_F(VideoTool, WithLoadingHoldsTheLoadingScreenThenTheShow) {
  const std::string path = root_ + "/loading.mp4";
  const ToolRun run =
      Capture({"--video", path, "--with-loading", "--to", "1000", "--fps", "30", "--quiet"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const size_t at = run.out.find("loading screen ");
  ASSERT_NE(at, std::string::npos) << run.out;
  long loadingMs = -1;
  long progressFrames = -1;
  ASSERT_EQ(sscanf(run.out.c_str() + at, "loading screen %ld ms in %ld progress frames", &loadingMs,
                   &progressFrames),
            2)
      << run.out;
  // The progress screen is drawn at 0, 10, ... 100 per cent; the screens
  // drawn with no pause between them share their moment, which leaves one
  // frame at each of 0, 1, 2, 3 and 4 s, held through the four one-second
  // pauses.
  EXPECT_EQ(progressFrames, 5);
  EXPECT_EQ(loadingMs, 4000);
  // The loading screen's time and then the show to 1000 ms, at 30 fps.
  const MediaInfo info = ReadMedia(path, false);
  ASSERT_EQ(info.error, "");
  EXPECT_EQ(info.videoPackets, static_cast<int64_t>(FirstFrameAtOrAfter(
                                   FrameRate{30, 1}, static_cast<uint64_t>(loadingMs) + 1000)));
}

TEST_F(VideoTool, SameInputGivesTheSameFile) {
  const std::string first = root_ + "/a.mp4";
  const std::string second = root_ + "/b.mp4";
  ASSERT_EQ(Capture({"--video", first, "--to", "600", "--fps", "30", "--quiet"}).exitCode, 0);
  ASSERT_EQ(Capture({"--video", second, "--to", "600", "--fps", "30", "--quiet"}).exitCode, 0);
  const std::string a = ReadAll(first);
  EXPECT_FALSE(a.empty());
  EXPECT_TRUE(a == ReadAll(second)) << "two captures of the same stretch differ";
}

TEST_F(VideoTool, ProgressGoesToStandardErrorAsLines) {
  const std::string path = root_ + "/progress.mp4";
  const ToolRun run = Capture({"--video", path, "--to", "300", "--fps", "30"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Not a terminal here: whole lines, no carriage returns.
  EXPECT_NE(run.err.find("encoding ["), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("9/9 frames"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\r'), std::string::npos);
}

off_t SizeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Ctrl-C or a termination request while the show starts and loads, and
// while a verse is encoded with the drawing thread ahead of the encoder
// (the queue full): no file, no partial file, and a prompt end (a thread
// that did not stop would hold the process).
TEST_F(VideoTool, InterruptedCaptureLeavesNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int signal;
    off_t partialBytes;  // wait until the partial file holds this much
  };
  const Case cases[] = {
      {"start.mp4", {}, SIGINT, 0},
      {"encoding.mp4", {"--from", "13873"}, SIGINT, 200 * 1024},
      {"encoding.mkv", {"--from", "13873", "--lossless"}, SIGTERM, 1024 * 1024},
      {"slow-rate.mkv", {"--fps", "1", "--lossless"}, SIGTERM, 0},
  };
  for (const Case& c : cases) {
    const std::string path = root_ + "/" + c.name;
    std::vector<std::string> args = {"--windir", *windows_, "--video", path, "--quiet"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const pid_t pid = Start(CAPTURE_TOOL, args, root_);
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 2400 && SizeOf(path + ".partial") < c.partialBytes; ++i) {
      const timespec pause = {0, 25 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
    if (SizeOf(path + ".partial") < c.partialBytes) {
      kill(pid, SIGKILL);
      Finish(pid, root_);
      FAIL() << c.name << ": the capture did not get under way";
    }
    const double sent = Now();
    kill(pid, c.signal);
    const ToolRun run = Finish(pid, root_);
    const double took = Now() - sent;
    EXPECT_EQ(run.exitCode, 130) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find("interrupted; nothing written"), std::string::npos)
        << c.name << ": " << run.err;
    EXPECT_FALSE(Exists(path)) << c.name;
    EXPECT_FALSE(Exists(path + ".partial")) << c.name;
    // The tool looks at the flag every few milliseconds; the margin is for
    // a machine busy with other work.
    EXPECT_LT(took, 2.0) << c.name << " ended " << took << " s after the signal";
  }
}

// --video onto something that is not a regular file would replace its name
// with the film; --at onto one would write through it (or wait forever on a
// pipe). Made in the test's folder, never a real device node.
TEST_F(VideoTool, SpecialFilesAreNotWrittenOver) {
  const std::string pipe = root_ + "/pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  ASSERT_TRUE(testdir::MakeFolders(root_ + "/folder"));
  ASSERT_EQ(symlink(pipe.c_str(), (root_ + "/to-pipe").c_str()), 0);
  ASSERT_EQ(symlink((root_ + "/folder").c_str(), (root_ + "/to-folder").c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{"--video", pipe, "--to", "200"}, pipe + " is a named pipe, not a regular file"},
      {{"--video", root_ + "/to-pipe", "--to", "200"}, "is a named pipe, not a regular file"},
      {{"--video", root_ + "/to-pipe", "--to", "200", "--lossless"},
       "is a named pipe, not a regular file"},
      {{"--video", root_ + "/to-folder", "--to", "200"}, "is a folder"},
  };
  for (const Case& c : cases) {
    const ToolRun run = Capture(c.args);
    EXPECT_EQ(run.exitCode, 1) << c.says;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  // A PNG name taken by a pipe.
  ASSERT_TRUE(testdir::MakeFolders(root_ + "/frames"));
  ASSERT_EQ(mkfifo((root_ + "/frames/frame-100.png").c_str(), 0644), 0);
  const ToolRun png = Capture({"--out", root_ + "/frames", "--at", "100"});
  EXPECT_EQ(png.exitCode, 1);
  EXPECT_NE(png.err.find("cannot write " + root_ + "/frames/frame-100.png"), std::string::npos)
      << png.err;

  struct stat info;
  for (const char* name : {"/pipe", "/frames/frame-100.png"}) {
    ASSERT_EQ(lstat((root_ + name).c_str(), &info), 0) << name;
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << name << " was replaced";
  }
  for (const char* name : {"/to-pipe", "/to-folder"}) {
    ASSERT_EQ(lstat((root_ + name).c_str(), &info), 0) << name;
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << name << " was replaced";
  }
  EXPECT_FALSE(Exists(root_ + "/pipe.partial"));
  EXPECT_FALSE(Exists(root_ + "/to-pipe.partial"));
}

// The lossless film holds the frames exactly as drawn: each decodes to the
// bytes of a PNG captured at the same show time. Its sound is the intro's
// tone, stored as 16-bit samples from the sample of the frame that asked.
TEST_F(VideoTool, LosslessFilmMatchesPngCapturesByteForByte) {
  const std::string path = root_ + "/film.mkv";
  // Frames at 900, 933, ... 1366 ms (30 fps); the intro's tone starts at
  // the frame of 1033 ms.
  const ToolRun run = Capture(
      {"--video", path, "--lossless", "--fps", "30", "--from", "900", "--to", "1400", "--quiet"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const FrameRate rate = {30, 1};
  const uint64_t first = FirstFrameAtOrAfter(rate, 900);
  const uint64_t end = FirstFrameAtOrAfter(rate, 1400);
  std::vector<std::string> pngArgs = {"--out", root_ + "/frames"};
  for (uint64_t j = first; j < end; ++j) {
    pngArgs.push_back("--at");
    pngArgs.push_back(std::to_string(FrameTimeMs(rate, j)));
  }
  const ToolRun pngs = Capture(pngArgs);
  ASSERT_EQ(pngs.exitCode, 0) << pngs.err;

  std::string error;
  const std::vector<RgbPicture> film = ReadPictures(path, 1000, &error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(film.size(), end - first);
  for (uint64_t j = first; j < end; ++j) {
    const std::string png =
        root_ + "/frames/frame-" + std::to_string(FrameTimeMs(rate, j)) + ".png";
    const std::vector<RgbPicture> still = ReadPictures(png, 1, &error);
    ASSERT_EQ(error, "") << png;
    ASSERT_EQ(still.size(), 1u) << png;
    EXPECT_EQ(still[0].width, 1280);
    EXPECT_EQ(still[0].height, 720);
    EXPECT_TRUE(film[j - first].rgb == still[0].rgb) << "frame " << j << " differs from " << png;
  }

  const MediaInfo info = ReadMedia(path, true);
  ASSERT_EQ(info.error, "");
  filmtest::ExpectLosslessStreams(info);
  // Exactly the stretch's samples: 500 ms, from the start of frame 27 to
  // the start of frame 42.
  EXPECT_EQ(static_cast<int64_t>(info.pcm.size() / 2),
            FrameStartSample(rate, end, 48000) - FrameStartSample(rate, first, 48000));

  const std::vector<ReportedSound> sounds = Sounds(run.out);
  ASSERT_FALSE(sounds.empty()) << run.out;
  EXPECT_EQ(sounds[0].showTime, 1033) << sounds[0].text;
  EXPECT_NE(sounds[0].text.find("Ring05.wav"), std::string::npos) << sounds[0].text;
  // The tone as the sound track makes it, in 16 bits.
  std::vector<uint8_t> bytes;
  WavSound ring05;
  char reason[kWavReasonSize];
  ASSERT_TRUE(ReadWavFile((*windows_ + "/media/Ring05.wav").c_str(), &bytes, &ring05, reason))
      << reason;
  WholeSound clip;
  ASSERT_TRUE(ConvertWholeSound(ring05, 48000, &clip, reason)) << reason;
  size_t lead = 0;
  while (lead < clip.frames && PcmSample(clip.samples[2 * lead]) == 0 &&
         PcmSample(clip.samples[2 * lead + 1]) == 0)
    ++lead;
  ASSERT_LT(lead, clip.frames);
  // File sample 0 is show time 900 ms.
  const size_t cue = static_cast<size_t>(sounds[0].showTime - 900) * 48;
  size_t firstHeard = 0;
  while (firstHeard < info.pcm.size() / 2 && info.pcm[2 * firstHeard] == 0 &&
         info.pcm[2 * firstHeard + 1] == 0)
    ++firstHeard;
  EXPECT_EQ(firstHeard, cue + lead)
      << "the tone starts " << static_cast<long>(firstHeard) - static_cast<long>(cue + lead)
      << " samples from its frame";
  size_t wrong = 0;
  for (size_t i = 0; cue + i < info.pcm.size() / 2 && i < clip.frames; ++i) {
    wrong += info.pcm[2 * (cue + i)] != PcmSample(clip.samples[2 * i]);
    wrong += info.pcm[2 * (cue + i) + 1] != PcmSample(clip.samples[2 * i + 1]);
  }
  EXPECT_EQ(wrong, 0u) << "samples of the tone differ";
}

// PNG captures on a disk that fills up: each file is cut short by a size
// limit. The tool says which file and why, exits with 1, reports no file as
// written and leaves neither a truncated picture nor a partial file.
TEST_F(VideoTool, FailedPngWritesAreFailures) {
  const std::string folder = root_ + "/frames";
  const std::vector<std::vector<std::string>> cases = {{"--at", "20000", "--at", "30000"},
                                                       {"--loading"}};
  for (const std::vector<std::string>& capture : cases) {
    std::vector<std::string> args = {"--windir", *windows_, "--out", folder};
    args.insert(args.end(), capture.begin(), capture.end());
    const ToolRun run = Finish(Start(CAPTURE_TOOL, args, root_, 1024), root_);
    const std::string first =
        folder + (capture[0] == "--loading" ? "/loading-0.png" : "/frame-20000.png");
    EXPECT_EQ(run.exitCode, 1) << capture[0] << ": " << run.err;
    EXPECT_NE(run.err.find("cannot write " + first + ": " + strerror(EFBIG)), std::string::npos)
        << run.err;
    EXPECT_EQ(run.out.find("wrote"), std::string::npos) << run.out;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
      ADD_FAILURE() << capture[0] << " left " << entry.path();
    EXPECT_FALSE(error) << error.message();
  }
}

// sample-windows on a disk that fills up, or with a folder where a file
// goes: it names the file and the reason, exits with 1, and leaves nothing
// of that file (neither a truncated one nor its partial file). The tones
// come first (about 700 KB each), then the pictures (a JPEG of about
// 100 KB, then a PNG of about 2 MB).
TEST_F(VideoTool, SampleWindowsFailedWritesAreFailures) {
  struct Case {
    const char* what;
    rlim_t limit;
    const char* blocked;  // a folder made where this file goes
    const char* failing;
    std::string reason;
  };
  const Case cases[] = {
      // (The limit holds for the tool's standard error too: 1 KB leaves
      // room for what it says.)
      {"1 KB of room", 1024, nullptr, "media/Ring03.wav", strerror(EFBIG)},
      {"room for half a tone", 350 * 1024, nullptr, "media/Ring03.wav", strerror(EFBIG)},
      {"room for the tones and a JPEG", 1024 * 1024, nullptr, "web/screen/img101.png",
       strerror(EFBIG)},
      {"a folder in a tone's place", RLIM_INFINITY, "media/Ring05.wav", "media/Ring05.wav",
       "is a folder"},
      {"a folder in a picture's place", RLIM_INFINITY, "web/screen/img104.jpg",
       "web/screen/img104.jpg", "is a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = root_ + "/windows-" + std::to_string(&c - cases);
    if (c.blocked) {
      ASSERT_TRUE(testdir::MakeFolders(folder + "/" + c.blocked));
    }
    const ToolRun run = Finish(Start(SAMPLE_WINDOWS_TOOL, {folder}, root_, c.limit), root_);
    const std::string failing = folder + "/" + c.failing;
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("sample-windows: cannot write " + failing + ": "), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find(failing), std::string::npos) << run.out;
    struct stat info;
    const bool leftAFile = stat(failing.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
    EXPECT_FALSE(leftAFile) << "a truncated " << c.failing << " was left";
    EXPECT_FALSE(Exists(failing + ".partial"));
  }
}

// --loading writes the eleven progress frames; each shows its bar filled to
// its own step: white up to the fill's edge, black after it.
TEST_F(VideoTool, LoadingWritesElevenProgressFrames) {
  const std::string folder = root_ + "/loading";
  const ToolRun run = Capture({"--loading", "--out", folder});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  constexpr int kWidth = 1280;
  constexpr int kMiddle = 720 / 2;
  for (int p = 0; p <= 100; p += 10) {
    const std::string path = folder + "/loading-" + std::to_string(p) + ".png";
    EXPECT_NE(run.out.find("wrote " + path), std::string::npos) << run.out;
    std::string error;
    const std::vector<RgbPicture> picture = ReadPictures(path, 1, &error);
    ASSERT_EQ(error, "") << path;
    ASSERT_EQ(picture.size(), 1u);
    ASSERT_EQ(picture[0].width, kWidth);
    ASSERT_EQ(picture[0].height, 720);
    auto grey = [&](int x) {
      return picture[0].rgb[(static_cast<size_t>(kMiddle) * kWidth + x) * 3 + 1];
    };
    // The bar's inside runs from 52 to width - 52; the fill from 52 to
    // 52 + (width - 104) * p / 100.
    const int fillEnd = 52 + (kWidth - 104) * p / 100;
    if (p > 0) {
      EXPECT_EQ(grey(53), 255) << path;
      EXPECT_EQ(grey(fillEnd - 2), 255) << path;
    }
    if (p < 100) {
      EXPECT_EQ(grey(fillEnd + 2), 0) << path;
      EXPECT_EQ(grey(kWidth - 54), 0) << path;
    }
    EXPECT_EQ(grey(50), 255) << path << ": the bar's frame";
  }
  EXPECT_FALSE(Exists(folder + "/loading-110.png"));
}

}  // namespace
