/*
 * Makes one headless window and device, on a virtual clock, before the first text test and builds
 * the glyph atlas on it; tests that change the device rebuild the atlas through RebuildGlyphAtlas.
 */
#include "text_device.h"

#include <standin.h>
#include <windows.h>

#include "app/main_loop.h"
#include "gfx/device.h"
#include "support/environment.h"
#include "text/glyph_atlas.h"

bool StartTextDevice() {
  StandinSetHeadless(true);
  StandinUseVirtualClock(0);
  if (!CreateShowWindow(GetModuleHandleA(nullptr))) return false;
  BuildGlyphAtlas();
  return g_GlyphAtlas != nullptr;
}

void RebuildGlyphAtlas() {
  // The old texture is released and the pointer cleared first, so the rebuild starts from no atlas
  // and the old texture's reference is not kept.
  if (g_GlyphAtlas) g_GlyphAtlas->Release();
  g_GlyphAtlas = nullptr;
  BuildGlyphAtlas();
}

namespace {

const testing::Environment* const kTextDevice =
    testsupport::AddEnvironment([] { ASSERT_TRUE(StartTextDevice()); });

}  // namespace
