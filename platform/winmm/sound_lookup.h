// Finding the sound a PlaySoundA call names: a file on a Windows-style path,
// a WAV image in the caller's memory, or a system sound.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "winmm/wav.h"

namespace standin {

// The name as text for the log and messages: a memory image or an alias
// number is not a string.
std::string SoundNameForLog(LPCSTR name, DWORD flags);

// Finds and decodes the requested sound; `bytes` holds a file's contents,
// which `sound` points into. `isSystemSound` is set when the request names a
// system sound, which is the stand-in's chime. On failure writes a reason
// (kWavReasonSize bytes) and returns false.
bool FindRequestedSound(LPCSTR name, DWORD flags, std::vector<uint8_t>* bytes, WavSound* sound,
                        bool* isSystemSound, char* reason);

}  // namespace standin
