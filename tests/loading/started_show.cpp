/*
 * Starts the show once per test program in a global environment over a scratch folder of pictures.
 * While RunLoadingSequence runs, a present hook appends one ProgressRecord per presented frame to
 * g_Recorded. The hook is cleared afterwards, and the folder is removed at teardown.
 * RecordedProgress and ScratchRoot hand out those two globals.
 */
#include "started_show.h"

#include "gfx/shaders.h"
#include "harness/temp_dir.h"
#include "show/loading.h"
#include "support/environment.h"
#include "support/show_over_pictures.h"
#include "text/glyph_atlas.h"

namespace {

std::vector<ProgressRecord> g_Recorded;
std::string g_Root;

void RecordProgressFrame(DWORD, void*) {
  ProgressRecord record;
  record.frame = showtest::LastFrame();
  record.slept = StandinTotalSleep();
  for (int i = 0; i < kWallpaperTextureCount; ++i)
    if (g_Wallpapers[i]) record.loadedMask |= 1u << i;
  record.shadersReady = g_ColorShader.pShader && g_TextureShader.pShader;
  record.atlasReady = g_GlyphAtlas != nullptr;
  g_Recorded.push_back(std::move(record));
}

const testing::Environment* const kLoadedShow = testsupport::AddEnvironment(
    [] {
      ASSERT_TRUE(testsupport::StartShowOverPictures("loading-test", &g_Root, "/windows"));
      StandinSetPresentHook(RecordProgressFrame, nullptr);
      RunLoadingSequence();
      // Cleared so that frames presented by later tests are not recorded.
      StandinSetPresentHook(nullptr, nullptr);
    },
    [] { testdir::Remove(g_Root); });

}  // namespace

const std::vector<ProgressRecord>& RecordedProgress() { return g_Recorded; }

const std::string& ScratchRoot() { return g_Root; }
