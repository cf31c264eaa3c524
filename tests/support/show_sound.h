// The show's sound as a fresh start leaves it, for fixtures of tests that
// check which sounds its scenes start: no cue started, the finale's stop not
// yet made, nothing playing, and an empty sound log.
#pragma once

#include <standin.h>
#include <windows.h>
#include <mmsystem.h>

#include "show/finale.h"
#include "show/sound_cues.h"

namespace showtest {

inline void ResetShowSound() {
  for (bool& started : g_SoundCueStarted) started = false;
  g_FinaleSoundStopped = false;
  PlaySoundA(nullptr, nullptr, 0);
  StandinClearSoundLog();
}

}  // namespace showtest
