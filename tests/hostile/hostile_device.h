// The small device that the hostile tables of the device and of D3DX call
// into, started once per test program.
#pragma once

#include <gtest/gtest.h>

#include <limits>

#include "harness/raster_device.h"
#include "support/environment.h"

namespace hostile {

constexpr UINT kWidth = 64;
constexpr UINT kHeight = 48;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

inline const testing::Environment* const kDeviceEnvironment = testsupport::AddEnvironment(
    [] { ASSERT_TRUE(rastertest::RasterDevice::Start(kWidth, kHeight)); });

}  // namespace hostile
