// Writes a presented frame as an 8-bit RGB PNG.
#pragma once

#include <standin.h>

#include <string>

// False with a reason when the file cannot be written whole; written as
// WriteWholeFile (whole_file.h) writes, so a full disk or a size limit
// leaves no truncated picture (and an older file of the name stays as it
// was), and a path that exists and is not a regular file (a folder, a pipe,
// a device) is refused rather than written through.
bool WriteFramePng(const std::string& path, const StandinFrame& frame, std::string* reason);
