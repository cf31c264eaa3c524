// Font files for Windows face names and for pictographs in the web build:
// there is no fontconfig in a browser, so the page carries its fonts in
// /fonts (Debian's Liberation Sans for Arial and every other face, Symbola
// for pictographs; copied there at build time) and this table names them.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <strings.h>

#include <iterator>

#include "d3dx9/font_resolve.h"

namespace standin {
namespace {

constexpr const char* kSansFiles[4] = {
    "/fonts/LiberationSans-Regular.ttf", "/fonts/LiberationSans-Italic.ttf",
    "/fonts/LiberationSans-Bold.ttf", "/fonts/LiberationSans-BoldItalic.ttf"};

// Looked through in this order for a pictograph: the symbol font first, as
// on Linux.
constexpr const char* kCodepointFiles[] = {"/fonts/Symbola_hint.ttf",
                                           "/fonts/LiberationSans-Regular.ttf"};

// Whether the file's first face maps the code point; faces opened once.
bool FileHasCodepoint(size_t which, uint32_t codepoint) {
  static FT_Library library = nullptr;
  static FT_Face faces[std::size(kCodepointFiles)] = {};
  static bool tried[std::size(kCodepointFiles)] = {};
  if (!library && FT_Init_FreeType(&library) != 0) return false;
  if (!tried[which]) {
    tried[which] = true;
    if (FT_New_Face(library, kCodepointFiles[which], 0, &faces[which]) != 0) faces[which] = nullptr;
  }
  return faces[which] && FT_Get_Char_Index(faces[which], codepoint) != 0;
}

}  // namespace

bool ResolveFace(const char*, unsigned weight, bool italic, FaceFile* out) {
  if (!out) return false;
  // FW_SEMIBOLD and heavier take the bold face, as fontconfig's match does
  // with the two weights Liberation Sans has.
  const bool bold = weight >= 600;
  out->path = kSansFiles[(bold ? 2 : 0) + (italic ? 1 : 0)];
  out->index = 0;
  out->family = "Liberation Sans";
  out->italic = italic;
  return true;
}

bool IsWebdingsFace(const char* faceName) {
  return faceName && strcasecmp(faceName, "Webdings") == 0;
}

bool FindFaceWithCodepoint(uint32_t codepoint, FaceFile* out) {
  if (!out) return false;
  for (size_t i = 0; i < std::size(kCodepointFiles); ++i) {
    if (!FileHasCodepoint(i, codepoint)) continue;
    out->path = kCodepointFiles[i];
    out->index = 0;
    out->family = i == 0 ? "Symbola" : "Liberation Sans";
    out->italic = false;
    return true;
  }
  return false;
}

}  // namespace standin
