// The progress line: its figures, and how it is drawn on a terminal, in a
// log, and not at all.
#include "progress.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

namespace {

// A quarter of a bar of 30 cells is 7.5, and the expected bar starts with seven filled cells. Time
// left is given in seconds: 95 prints as 1:35.
TEST(ProgressLine, FormatShowsCountRateAndTimeLeft) {
  const std::string line = ProgressLine::Format("encoding", 30, 120, 60.0, 95.0);
  EXPECT_NE(line.find("encoding"), std::string::npos) << line;
  EXPECT_NE(line.find("30/120 frames"), std::string::npos) << line;
  EXPECT_NE(line.find("(25%)"), std::string::npos) << line;
  EXPECT_NE(line.find("60.0 fps"), std::string::npos) << line;
  EXPECT_NE(line.find("1:35 left"), std::string::npos) << line;
  EXPECT_NE(line.find("[#######-----"), std::string::npos) << line;  // 30 of 120 in a bar of 30
}

// A rate of 0 and a time left below zero stand for unknown figures, and the line leaves them out.
TEST(ProgressLine, FormatLeavesOutWhatIsNotKnownYet) {
  const std::string line = ProgressLine::Format("encoding", 0, 120, 0.0, -1.0);
  EXPECT_EQ(line.find("fps"), std::string::npos) << line;
  EXPECT_EQ(line.find("left"), std::string::npos) << line;
  EXPECT_NE(line.find("0/120 frames"), std::string::npos) << line;
  // Nothing to do is done.
  EXPECT_NE(ProgressLine::Format("encoding", 0, 0, 0.0, -1.0).find("(100%)"), std::string::npos);
  // 7200 seconds left takes an hours field: 2:00:00.
  EXPECT_NE(ProgressLine::Format("encoding", 5, 5, 1.0, 7200.0).find("2:00:00 left"),
            std::string::npos);
}

// Draws a whole ten-frame run into an open_memstream buffer and returns it as text. The progress
// object sits in its own scope so that it is destroyed before fclose, and anything it writes then
// still reaches the buffer. The buffer belongs to the caller and is released with free.
std::string Drawn(bool interactive, bool quiet) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  {
    ProgressLine progress(out, interactive, quiet);
    progress.Begin("encoding", 10);
    for (size_t i = 1; i <= 10; ++i) progress.Update(i);
    progress.End();
  }
  fclose(out);
  std::string result(text, size);
  free(text);
  return result;
}

TEST(ProgressLine, TerminalRedrawsInPlaceLogGetsLines) {
  const std::string terminal = Drawn(true, false);
  ASSERT_FALSE(terminal.empty());
  EXPECT_EQ(terminal[0], '\r');
  EXPECT_EQ(terminal.back(), '\n');
  EXPECT_NE(terminal.find("10/10 frames"), std::string::npos) << terminal;
  // One line in all: every redraw starts with a carriage return.
  EXPECT_EQ(terminal.find('\n'), terminal.size() - 1);

  const std::string log = Drawn(false, false);
  EXPECT_EQ(log.find('\r'), std::string::npos) << log;
  EXPECT_NE(log.find("10/10 frames"), std::string::npos) << log;
  EXPECT_EQ(log.back(), '\n');

  // With quiet set nothing is written, on a terminal or in a log.
  EXPECT_EQ(Drawn(true, true), "");
  EXPECT_EQ(Drawn(false, true), "");
}

}  // namespace
