// The sound engine on SDL2's audio: SDL's audio thread pulls float stereo
// from the engine; SDL converts it to whatever the device takes.
#include <SDL.h>
#include <stdio.h>

#include "winmm/sound_engine.h"
#include "winmm/sound_output.h"

namespace standin {

namespace {

// On SDL's audio thread, with SDL's device lock held.
void SDLCALL Pull(void* user, Uint8* stream, int length) {
  SoundEngine* engine = static_cast<SoundEngine*>(user);
  const size_t frames = length > 0 ? static_cast<size_t>(length) / (2 * sizeof(float)) : 0;
  engine->Render(reinterpret_cast<float*>(stream), frames);
}

}  // namespace

bool OpenSoundOutput(SoundEngine* engine) {
  // Signals are the stand-in's own (kernel32/host.h), not SDL_QUIT events.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    fprintf(stderr, "PlaySoundA: no audio (%s); sounds will not be heard\n", SDL_GetError());
    return false;
  }
  SDL_AudioSpec want;
  SDL_zero(want);
  want.freq = 44100;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = Pull;
  want.userdata = engine;
  // The engine runs at the device's own rate, so that sounds are resampled
  // once; the format and the two channels are the engine's, converted by
  // SDL where the device wants others.
  SDL_AudioSpec have;
  const SDL_AudioDeviceID device =
      SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (!device) {
    fprintf(stderr, "PlaySoundA: no audio device (%s); sounds will not be heard\n", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  if (have.freq <= 0) {
    fprintf(stderr, "PlaySoundA: the audio device has no rate (%d); sounds will not be heard\n",
            have.freq);
    SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  // The device opens paused: the engine is set up before the first pull.
  // The audio thread only copies: the engine's own thread converts ahead.
  engine->Configure(static_cast<uint32_t>(have.freq), SoundClock::kDevice, SoundConversion::kAhead);
  SDL_PauseAudioDevice(device, 0);
  return true;
}

}  // namespace standin
