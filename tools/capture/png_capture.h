// The capture tool's two ways to PNG files: chosen moments of the show, and
// the loading screen's progress frames. Each runs the show's start-up, makes
// the folder (and those above it) when missing, writes each file whole (see
// png.h), says "wrote PATH" for each, and returns the process exit code: 0
// when all were written, 1 on failure (said on standard error).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// `folder`/frame-T.png for each show time T, in the order given; the sounds
// the show starts on the way are listed on standard output.
int CaptureFramePngs(const std::string& folder, const std::vector<DWORD>& times);

// `folder`/loading-P.png for P = 0, 10, ... 100, as the loading screen
// presented them.
int CaptureLoadingPngs(const std::string& folder);
