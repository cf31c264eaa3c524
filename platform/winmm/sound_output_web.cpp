// The sound engine in a web page: Web Audio pulls float stereo from the
// engine (SoundEngine::Render) on the page's own thread, between the
// program's turns, at the audio context's rate. The page's start button
// made the context in the user's click, the moment browsers let sound start.
#include <emscripten.h>
#include <stdio.h>
#include <stdlib.h>

#include "winmm/sound_engine.h"
#include "web/page_interface.h"
#include "winmm/sound_output.h"

// The page's side of the interface keeps C names, outside the namespace.
namespace {

standin::SoundEngine* g_Engine = nullptr;
float* g_Buffer = nullptr;
size_t g_BufferFrames = 0;

}  // namespace

EM_JS(int, standin_web_audio_open, (), { return Module.standinPage.openAudio(); });

EMSCRIPTEN_KEEPALIVE float* standin_web_audio_pull(int frames) {
  if (!g_Engine || frames <= 0) return nullptr;
  if (static_cast<size_t>(frames) > g_BufferFrames) {
    free(g_Buffer);
    g_Buffer = static_cast<float*>(malloc(sizeof(float) * 2 * static_cast<size_t>(frames)));
    g_BufferFrames = g_Buffer ? static_cast<size_t>(frames) : 0;
    if (!g_Buffer) return nullptr;
  }
  g_Engine->Render(g_Buffer, static_cast<size_t>(frames));
  return g_Buffer;
}

namespace standin {

bool OpenSoundOutput(SoundEngine* engine) {
  const int rate = standin_web_audio_open();
  if (rate <= 0) {
    fprintf(stderr, "PlaySoundA: the page has no Web Audio; sounds will not be heard\n");
    return false;
  }
  // No threads here: the pull converts what it plays.
  engine->Configure(static_cast<uint32_t>(rate), SoundClock::kDevice, SoundConversion::kInThePull);
  g_Engine = engine;
  return true;
}

}  // namespace standin
