// Writes a presented frame as an 8-bit RGB PNG.
#pragma once

#include <standin.h>

#include <string>

// False with a reason when the file cannot be written whole. The file is
// written under `path` + ".partial" and renamed to `path` only once every
// byte has reached the file and it has been closed, so a full disk or a
// size limit leaves no truncated picture (and an older file of the name
// stays as it was). A path that exists and is not a regular file (a folder,
// a pipe, a device) is refused rather than written through.
bool WriteFramePng(const std::string& path, const StandinFrame& frame, std::string* reason);
