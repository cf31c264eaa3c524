/*
 * Turns a PlaySoundA name and flags into decoded PCM. FindRequestedSound tests the flags in a
 * fixed order: a resource request fails, a memory image is parsed where it lies, an alias id or a
 * known system alias gives the default chime, and an unknown alias fails. Any other name is
 * translated as a path and its file read into `bytes`. SoundNameForLog covers the same cases for
 * printing.
 */
#include "winmm/sound_lookup.h"

#include <mmsystem.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "crt/path_translate.h"
#include "winmm/default_sound.h"

namespace standin {

namespace {

bool IsSystemAlias(const char* name) {
  static const char* const kAliases[] = {
      ".Default",   "SystemAsterisk", "SystemDefault", "SystemExclamation", "SystemExit",
      "SystemHand", "SystemQuestion", "SystemStart",   "SystemNotification"};
  for (const char* alias : kAliases) {
    // Case is ignored, so "systemasterisk" matches too.
    if (strcasecmp(name, alias) == 0) return true;
  }
  return false;
}

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

std::string SoundNameForLog(LPCSTR name, DWORD flags) {
  // SND_RESOURCE shares its bit with SND_MEMORY, so it is tested whole and first; otherwise a
  // resource request would be read as a memory image.
  if ((flags & SND_RESOURCE) == SND_RESOURCE) return "(resource)";
  if (flags & SND_MEMORY) return "(memory)";
  // SND_ALIAS_ID contains the SND_ALIAS bit, so the whole value must match.
  if ((flags & SND_ALIAS_ID) == SND_ALIAS_ID) return "(alias id)";
  return name;
}

bool FindRequestedSound(LPCSTR name, DWORD flags, std::vector<uint8_t>* bytes, WavSound* sound,
                        bool* isSystemSound, char* reason) {
  *isSystemSound = false;
  if ((flags & SND_RESOURCE) == SND_RESOURCE) {
    snprintf(reason, kWavReasonSize, "sounds in module resources are not supported");
    return false;
  }
  if (flags & SND_MEMORY) {
    // A WAV image in the caller's memory: its RIFF header gives its size.
    const uint8_t* image = reinterpret_cast<const uint8_t*>(name);
    if (memcmp(image, "RIFF", 4) != 0) {
      snprintf(reason, kWavReasonSize, "memory image is not a RIFF file");
      return false;
    }
    // The RIFF size field leaves out the 8-byte header: a field of 36 gives a 44-byte image. The
    // sum is taken in 64 bits, so a field of 0xFFFFFFFF cannot wrap.
    const uint64_t size = static_cast<uint64_t>(Le32(image + 4)) + 8;
    if (size > kWavMaxFileBytes) {
      snprintf(reason, kWavReasonSize, "memory image too large (%llu bytes)",
               static_cast<unsigned long long>(size));
      return false;
    }
    return ParseWav(image, static_cast<size_t>(size), sound, reason);
  }
  // System sounds are the stand-in's chime. Without SND_FILENAME a name is
  // first taken as an alias, as Windows does.
  const bool aliasId = (flags & SND_ALIAS_ID) == SND_ALIAS_ID;
  // SND_FILENAME alone skips the alias lookup; with SND_ALIAS also set, aliases are tried first.
  const bool fileOnly = (flags & SND_FILENAME) && !(flags & SND_ALIAS);
  if (aliasId || (!fileOnly && IsSystemAlias(name))) {
    *sound = DefaultSound();
    *isSystemSound = true;
    return true;
  }
  // An alias request without SND_FILENAME that matched nothing above fails without trying a file.
  if ((flags & SND_ALIAS) && !(flags & SND_FILENAME)) {
    snprintf(reason, kWavReasonSize, "unknown sound alias");
    return false;
  }
  char path[kStandinMaxPath];
  if (!StandinTranslatePath(name, path, sizeof path)) {
    snprintf(reason, kWavReasonSize, "path too long");
    return false;
  }
  return ReadWavFile(path, bytes, sound, reason);
}

}  // namespace standin
