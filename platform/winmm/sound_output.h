// The audio device the sound engine plays on. One implementation per build,
// each in a file of its own: sound_output_sdl.cpp natively (SDL2's audio),
// sound_output_web.cpp in a web page (the page's Web Audio).
#pragma once

namespace standin {

class SoundEngine;

// Opens the default output device. On success the engine is configured for
// the device's rate with SoundClock::kDevice, the device starts pulling
// from it (SoundEngine::Render: on SDL2's audio thread, or in a page on the
// page's thread between the program's turns), and the result is true. Without a device it says why
// once on standard error and returns false; the caller then plays silently. Called once, by one
// thread.
bool OpenSoundOutput(SoundEngine* engine);

}  // namespace standin
