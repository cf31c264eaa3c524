// STANDIN_FRAME_REPORT: a released device says how many frames it presented
// (the only sign a headless program gives of drawing), and says nothing
// unless asked.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "harness/headless_device.h"

namespace {

// Presents `frames` frames on a fresh 64x32 device and releases it; what
// the release wrote to the standard error.
std::string PresentAndRelease(int frames) {
  IDirect3DDevice9* device = harness::StartHeadlessDevice(64, 32);
  if (!device) return "no device";
  for (int i = 0; i < frames; ++i) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u + static_cast<DWORD>(i), 1.0f, 0);
    if (device->Present(nullptr, nullptr, nullptr, nullptr) != D3D_OK) {
      device->Release();
      return "Present failed";
    }
  }
  testing::internal::CaptureStderr();
  device->Release();
  return testing::internal::GetCapturedStderr();
}

TEST(FrameReport, AReleasedDeviceCountsItsFramesOnlyWhenAsked) {
  struct Case {
    const char* value;  // nullptr: not set
    int frames;
    const char* expected;  // the line's start, or "" for silence
  };
  const Case cases[] = {
      {nullptr, 3, ""},
      {"", 3, ""},
      {"0", 3, ""},
      {"1", 3, "standin: the 64x32 device presented 3 frames in "},
      {"yes", 0, "standin: the 64x32 device presented 0 frames in "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("STANDIN_FRAME_REPORT=") + (c.value ? c.value : "(unset)") + ", " +
                 std::to_string(c.frames) + " frames");
    if (c.value)
      setenv("STANDIN_FRAME_REPORT", c.value, 1);
    else
      unsetenv("STANDIN_FRAME_REPORT");
    const std::string said = PresentAndRelease(c.frames);
    if (c.expected[0] == '\0') {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_EQ(said.rfind(c.expected, 0), 0u) << said;
      EXPECT_EQ(said.back(), '\n') << said;
      EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
    }
  }
  unsetenv("STANDIN_FRAME_REPORT");
}

}  // namespace
