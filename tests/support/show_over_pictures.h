// The show started headless over a Windows folder of generated pictures and
// tones (harness/show_start.h), in a new scratch folder, for the environment
// of a test program that renders the show's frames.
#pragma once

#include <string>

#include "harness/show_start.h"
#include "harness/temp_dir.h"

namespace testsupport {

// Makes a scratch folder named after `name` into *root, writes the Windows
// folder at *root + `windows` ("" for the scratch folder itself) and starts
// the show on it: its window and device, before the loading sequence. The
// caller removes *root (testdir::Remove) when the program ends. False when
// any step fails.
inline bool StartShowOverPictures(const char* name, std::string* root,
                                  const std::string& windows = "") {
  *root = testdir::Make(name);
  if (root->empty()) return false;
  return showtest::WriteWindowsFolder(*root + windows) && showtest::StartShow(*root + windows);
}

}  // namespace testsupport
