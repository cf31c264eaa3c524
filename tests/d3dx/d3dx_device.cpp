/*
 * Creates the shared headless device in an environment registered during static initialisation;
 * TestDevice returns it, null until then.
 */
#include "d3dx_device.h"

#include "harness/headless_device.h"
#include "support/environment.h"

namespace {

IDirect3DDevice9* g_device = nullptr;

const testing::Environment* const kDevice = testsupport::AddEnvironment([] {
  g_device = harness::StartHeadlessDevice(kTestWidth, kTestHeight);
  ASSERT_NE(g_device, nullptr);
});

}  // namespace

IDirect3DDevice9* TestDevice() { return g_device; }
