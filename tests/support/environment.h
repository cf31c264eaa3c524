// A global test environment from two functions: what a test program sets up
// once before its first test (its device, the show started over a scratch
// folder) and takes down after its last, without a class of its own each
// time. An assertion that fails in the set-up fails every test.
//
//   const testing::Environment* const kDevice = testsupport::AddEnvironment(
//       [] { ASSERT_TRUE(rastertest::RasterDevice::Start(kWidth, kHeight)); });
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace testsupport {

class FunctionEnvironment : public testing::Environment {
 public:
  FunctionEnvironment(std::function<void()> setUp, std::function<void()> tearDown)
      : setUp_(std::move(setUp)), tearDown_(std::move(tearDown)) {}
  void SetUp() override {
    if (setUp_) setUp_();
  }
  void TearDown() override {
    if (tearDown_) tearDown_();
  }

 private:
  std::function<void()> setUp_;
  std::function<void()> tearDown_;
};

// Registers the environment (GoogleTest owns it); call at namespace scope.
inline const testing::Environment* AddEnvironment(std::function<void()> setUp,
                                                  std::function<void()> tearDown = nullptr) {
  return testing::AddGlobalTestEnvironment(
      new FunctionEnvironment(std::move(setUp), std::move(tearDown)));
}

}  // namespace testsupport
