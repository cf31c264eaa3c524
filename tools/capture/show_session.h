// The show's own start-up, headless and on a virtual clock, shared by the
// PNG and the video captures.
#pragma once

#include <standin.h>

// Headless display, virtual clock from 0, no audio device; then the
// program's start-up checks, window and device. The loading sequence is
// the caller's to run. False (with the reason on standard error) when the
// show could not start.
bool StartShowHeadless();

// The frame the device presented last, when it has the show's size (from a
// present hook, for the loading screen's frames). False when there is none,
// and with *wrongSize set when the frame had another size.
bool LastShowFrame(StandinFrame* frame, bool* wrongSize);
