// The finale scene.
#include "show/finale.h"

#include <d3d9.h>
#include <d3dx9.h>

#include "gfx/device.h"
#include "gfx/fade.h"
#include "gfx/shaders.h"
#include "show/fade_colors.h"
#include "show/frame.h"
#include "show/sound_cues.h"
#include "text/atlas_text.h"

const char* const kFinaleWords[kFinaleWordCount] = {"REDUCE ", "REUSE ", "RECYCLE"};
// Set by the first finale frame so the cues are stopped once; nothing shown here clears it.
bool g_FinaleSoundStopped = false;

// A word brightens linearly over its own period, from 0 to just under 1, and is 1 outside it: at f
// of one and a half periods, word 1 gets 0.5 and word 0 gets 1.
float FinaleWordBrightness(DWORD f, DWORD word) {
  const DWORD start = kFinaleWordPeriod * word;
  const float now = static_cast<float>(f);
  if (static_cast<float>(start) <= now && now < static_cast<float>(kFinaleWordPeriod * (word + 1)))
    return static_cast<float>(f - start) / static_cast<float>(kFinaleWordPeriod);
  return 1.0f;
}

void DrawFinaleScene(DWORD t) {
  // Unsigned: a time before kFinaleStart wraps to a large f, which still stops the sound and then
  // fails the length test.
  const DWORD f = t - kFinaleStart;
  // Before the length test: a first finale frame that comes late still stops
  // the verse tone.
  if (!g_FinaleSoundStopped) {
    StopSoundCues();
    g_FinaleSoundStopped = true;
  }
  if (f >= kFinaleLength) return;

  // Additive blending: each glyph's color is added to what is already drawn.
  g_pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  g_pDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  g_pDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  BeginAtlasText();

  // One more word appears each period, capped at all of them: at f of 1.5 periods this gives 1
  // before the increment, so two words are drawn.
  DWORD words = f / kFinaleWordPeriod;
  if (words > kFinaleWordCount - 1) words = kFinaleWordCount - 1;
  words += 1;
  for (DWORD w = 0; w < words; ++w) {
    float penX = kFinaleWordX[w];
    float penY = kFinaleWordY;
    for (const char* c = kFinaleWords[w]; *c; ++c) {
      stbtt_aligned_quad quad;
      GetGlyphQuad(static_cast<unsigned char>(*c), penX, penY, quad);
      const float b = FinaleWordBrightness(f, w);
      const D3DXVECTOR4 color(b, b, b, 1.0f);
      if (g_TextureShader.pConstantTable)
        g_TextureShader.pConstantTable->SetVector(g_pDevice, "vColor", &color);
      DrawGlyphQuad(quad);
    }
  }
  g_pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);

  DrawTimedFade(97532, 100532, kClearBlack, kOpaqueBlack);
  DrawTimedFade(100532, 101532, kOpaqueBlack, kOpaqueBlack);
}
