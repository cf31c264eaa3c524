#include "d3dx_device.h"

#include <gtest/gtest.h>

#include "harness/headless_device.h"

namespace {

IDirect3DDevice9* g_device = nullptr;

class DeviceEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    g_device = harness::StartHeadlessDevice(kTestWidth, kTestHeight);
    ASSERT_NE(g_device, nullptr);
  }
};

const testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new DeviceEnvironment);

}  // namespace

IDirect3DDevice9* TestDevice() { return g_device; }

ULONG References(IUnknown* object) {
  object->AddRef();
  return object->Release();
}
