// The audio device the sound engine plays on. One implementation per build,
// each in a file of its own: sound_output_sdl.cpp here.
#pragma once

class SoundEngine;

// Opens the default output device. On success the engine is configured for
// the device's rate with SoundClock::kDevice, the device starts pulling
// from it (SoundEngine::Render, on the device's own thread), and the
// result is true. Without a device it says why once on standard error and
// returns false; the caller then plays silently. Called once, by one thread.
bool OpenSoundOutput(SoundEngine* engine);
