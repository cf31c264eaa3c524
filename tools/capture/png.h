// Writes a presented frame as an 8-bit RGB PNG.
#pragma once

#include <standin.h>

#include <string>

// False with a reason when the file cannot be written. A path that exists
// and is not a regular file (a folder, a pipe, a device) is refused rather
// than written through.
bool WriteFramePng(const std::string& path, const StandinFrame& frame, std::string* reason);
