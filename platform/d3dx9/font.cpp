// D3DX fonts on FreeType: GDI's sizing rules, glyphs rendered once into
// textures (white, coverage in alpha), DrawTextA laying lines out and
// handing each glyph to a sprite.
#include "d3dx9/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <standin.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "d3dx9/texture_loader.h"
#include "d3dx9/webdings.h"

namespace standin {
namespace {

FT_Library Library() {
  static FT_Library library = nullptr;
  static bool tried = false;
  if (!tried) {
    tried = true;
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
  }
  return library;
}

// Windows-1252, the ANSI code page: 0x80 to 0x9F hold punctuation and a
// few letters (0 where the code page has no character); the rest is
// Latin-1.
uint32_t AnsiToUnicode(unsigned char c) {
  static const uint16_t k80[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                   0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  if (c < 0x20 || c == 0x7F) return 0;
  if (c >= 0x80 && c < 0xA0) return k80[c - 0x80];
  return c;
}

// GDI's cell: the OS/2 table's Windows ascent and descent, in font units.
void CellMetrics(FT_Face face, int* ascent, int* descent) {
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    *ascent = os2->usWinAscent;
    *descent = os2->usWinDescent;
  } else {
    *ascent = face->ascender;
    *descent = -face->descender;
  }
  if (*ascent + *descent <= 0) {
    *ascent = static_cast<int>(face->bbox.yMax);
    *descent = static_cast<int>(-face->bbox.yMin);
  }
  if (*ascent + *descent <= 0) {
    *ascent = face->units_per_EM;
    *descent = 0;
  }
}

int Scale(int units, int em, int unitsPerEm) {
  return static_cast<int>(std::lround(static_cast<double>(units) * em / unitsPerEm));
}

// The largest em the font renders at: heights past it are refused, and a
// wider em asked for through Width is drawn at this.
constexpr int kMaxEm = kMaxFontPixels;

// A size in pixels worked out in floating point, kept to 1..kMaxEm before
// it becomes an integer (a request near INT_MAX must not wrap).
int ClampEm(double pixels) {
  if (!(pixels >= 1.0)) return 1;
  if (pixels >= kMaxEm) return kMaxEm;
  return static_cast<int>(std::lround(pixels));
}

// Text is laid out in 64 bits (a rectangle may span the whole LONG range
// and a line may be millions of glyphs wide); what reaches a RECT or the
// result is clamped to the 32-bit range instead of wrapping.
LONG ClampLong(int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<LONG>(value);
}

// Where the line starting at `start` ends: at its '\n', or at the end.
int LineEnd(const char* text, int start, int length, bool singleLine) {
  int end = start;
  while (end < length && (singleLine || text[end] != '\n')) ++end;
  return end;
}

// The end of what a line shows: a '\r' before its '\n' is no character.
int Shown(const char* text, int start, int end, bool singleLine) {
  return !singleLine && end > start && text[end - 1] == '\r' ? end - 1 : end;
}

// The slant GDI gives a face with no italic of its own (about 12 degrees).
constexpr FT_Matrix kOblique = {0x10000, 0x0366A, 0, 0x10000};

}  // namespace

Font::Font(IDirect3DDevice9* d, const D3DXFONT_DESCA& fontDesc) : device_(d), desc_(fontDesc) {
  device_->AddRef();
}

Font::~Font() {
  for (Glyph& g : glyphs_)
    if (g.texture) g.texture->Release();
  if (ownSprite_) ownSprite_->Release();
  for (ExtraFace& e : extraFaces_) FT_Done_Face(e.face);
  if (ftFace_) FT_Done_Face(ftFace_);
  device_->Release();
}

FT_FaceRec_* Font::OpenFace(const FaceFile& file) {
  FT_Library library = Library();
  FT_Face face = nullptr;
  if (!library || FT_New_Face(library, file.path.c_str(), file.index, &face) != 0) return nullptr;
  // Not every face has a Unicode map selected by default.
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  if (FT_Set_Char_Size(face, emWidth_ * 64, em_ * 64, 72, 72) != 0) {
    FT_Done_Face(face);
    return nullptr;
  }
  return face;
}

HRESULT Font::Open() {
  symbol_ = IsWebdingsFace(desc_.FaceName);
  bool found = false;
  if (symbol_) {
    // A symbol font's line metrics come from the face of its first
    // pictograph that some installed font has.
    for (unsigned code = 0x21; code <= 0xFF && !found; ++code) {
      const uint32_t cp = WebdingsToUnicode(static_cast<unsigned char>(code));
      found = cp && FindFaceWithCodepoint(cp, &face_);
    }
    if (!found) {
      std::fprintf(stderr, "D3DXCreateFontA: no installed font has the pictographs of %s\n",
                   desc_.FaceName);
      found = ResolveFace("sans-serif", desc_.Weight, false, &face_);
    }
  } else {
    found = ResolveFace(desc_.FaceName, desc_.Weight, desc_.Italic != FALSE, &face_);
  }
  if (!found) {
    std::fprintf(stderr, "D3DXCreateFontA: no installed font can stand in for %s\n",
                 desc_.FaceName);
    return E_FAIL;
  }

  FT_Library library = Library();
  FT_Face face = nullptr;
  if (!library || FT_New_Face(library, face_.path.c_str(), face_.index, &face) != 0) {
    std::fprintf(stderr, "D3DXCreateFontA: cannot open %s\n", face_.path.c_str());
    return E_FAIL;
  }
  ftFace_ = face;
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  // The face's own style decides whether a slant must be made.
  face_.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  syntheticItalic_ = desc_.Italic && !face_.italic;
  const int unitsPerEm = face->units_per_EM > 0 ? face->units_per_EM : 2048;
  int cellAscent = 0, cellDescent = 0;
  CellMetrics(face, &cellAscent, &cellDescent);

  // A negative height asks for the em, a positive one for the cell
  // (ascent + descent), as in GDI's LOGFONT; 0 takes a default cell.
  // In double: -INT_MIN has no int, and a cell near INT_MAX scaled to an
  // em would not fit one either.
  const double height = desc_.Height == 0 ? 16.0 : static_cast<double>(desc_.Height);
  em_ = height < 0 ? ClampEm(-height) : ClampEm(height * unitsPerEm / (cellAscent + cellDescent));
  emWidth_ = em_;
  if (desc_.Width > 0) {
    // Width is GDI's average character width; scale the em to match.
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const int average = os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : unitsPerEm / 2;
    emWidth_ = ClampEm(static_cast<double>(desc_.Width) * unitsPerEm / (average > 0 ? average : 1));
  }
  ascent_ = Scale(cellAscent, em_, unitsPerEm);
  descent_ = Scale(cellDescent, em_, unitsPerEm);
  if (FT_Set_Char_Size(face, emWidth_ * 64, em_ * 64, 72, 72) != 0) {
    std::fprintf(stderr, "D3DXCreateFontA: %s cannot be drawn at %d pixels\n", face_.path.c_str(),
                 em_);
    return E_FAIL;
  }
  return D3D_OK;
}

HRESULT Font::Create(IDirect3DDevice9* device, const D3DXFONT_DESCA& desc, Font** out) {
  *out = nullptr;
  Font* font = new Font(device, desc);
  const HRESULT hr = font->Open();
  if (FAILED(hr)) {
    font->Release();
    return hr;
  }
  *out = font;
  return D3D_OK;
}

HRESULT Font::GetDevice(LPDIRECT3DDEVICE9* out) {
  if (!out) return D3DERR_INVALIDCALL;
  device_->AddRef();
  *out = device_;
  return D3D_OK;
}

HRESULT Font::GetDescA(D3DXFONT_DESCA* out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = desc_;
  return D3D_OK;
}

FT_FaceRec_* Font::FaceForCodepoint(uint32_t codepoint) {
  if (!symbol_) return ftFace_;
  if (ftFace_ && FT_Get_Char_Index(ftFace_, codepoint) != 0) return ftFace_;
  FaceFile file;
  if (!FindFaceWithCodepoint(codepoint, &file)) return nullptr;
  for (const ExtraFace& e : extraFaces_)
    if (e.file.path == file.path && e.file.index == file.index) return e.face;
  FT_FaceRec_* face = OpenFace(file);
  if (face) extraFaces_.push_back(ExtraFace{file, face});
  return face;
}

void Font::RenderGlyph(unsigned char code, Glyph* glyph) {
  glyph->ready = true;
  const uint32_t cp = symbol_ ? WebdingsToUnicode(code) : AnsiToUnicode(code);
  if (cp == 0) return;  // control codes leave no mark and take no room
  FT_Face face = FaceForCodepoint(cp);
  FT_UInt index = face ? FT_Get_Char_Index(face, cp) : 0;
  if (symbol_ && index == 0) {
    // A pictograph no installed font has: an empty em, never a wrong mark.
    glyph->advance = emWidth_;
    return;
  }
  // A text font draws its missing-character box for a character it lacks,
  // as GDI does.
  if (!face || FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return;
  FT_GlyphSlot slot = face->glyph;
  glyph->advance = static_cast<int>((slot->advance.x + 32) >> 6);
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE && syntheticItalic_)
    FT_Outline_Transform(&slot->outline, &kOblique);
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return;
  const FT_Bitmap& bitmap = slot->bitmap;
  if (bitmap.width == 0 || bitmap.rows == 0 || bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return;

  // One clear texel around the coverage, so filtered edges fade out
  // instead of being cut.
  const UINT w = bitmap.width + 2, h = bitmap.rows + 2;
  // As D3DX's texture creation does, more levels than the glyph's chain
  // has (D3DX_DEFAULT among them) make the full chain.
  UINT chain = 1;
  for (UINT side = w > h ? w : h; side > 1; side /= 2) ++chain;
  const UINT levels = desc_.MipLevels > chain ? 0 : desc_.MipLevels;
  size_t bytes = 0;
  UINT lw = w, lh = h;
  for (UINT level = 0; level < (levels ? levels : chain); ++level) {
    bytes += size_t{lw} * lh * 4;
    lw = lw > 1 ? lw / 2 : 1;
    lh = lh > 1 ? lh / 2 : 1;
  }
  if (glyphBytes_ + bytes > kMaxFontGlyphBytes) {
    glyph->overBudget = true;
    if (!budgetReported_)
      std::fprintf(stderr,
                   "ID3DXFont::DrawText: the glyphs of a %d-pixel %s font would pass the %zu MB "
                   "one font may "
                   "hold; text that needs more of them is not drawn\n",
                   em_, desc_.FaceName, kMaxFontGlyphBytes >> 20);
    budgetReported_ = true;
    return;
  }
  IDirect3DTexture9* texture = nullptr;
  if (FAILED(device_->CreateTexture(w, h, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture,
                                    nullptr)) ||
      !texture)
    return;
  D3DLOCKED_RECT locked;
  if (FAILED(texture->LockRect(0, &locked, nullptr, 0))) {
    texture->Release();
    return;
  }
  const unsigned grays = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255;
  for (UINT y = 0; y < h; ++y) {
    DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) +
                                          static_cast<size_t>(locked.Pitch) * y);
    for (UINT x = 0; x < w; ++x) {
      unsigned coverage = 0;
      if (x >= 1 && y >= 1 && x <= bitmap.width && y <= bitmap.rows) {
        const unsigned char* src = bitmap.buffer + static_cast<ptrdiff_t>(y - 1) * bitmap.pitch;
        coverage = src[x - 1] * 255u / grays;
      }
      row[x] = (static_cast<DWORD>(coverage) << 24) | 0x00FFFFFFu;
    }
  }
  texture->UnlockRect(0);
  glyphBytes_ += bytes;
  if (texture->GetLevelCount() > 1) FillMipChain(texture);
  glyph->texture = texture;
  glyph->left = slot->bitmap_left - 1;
  glyph->top = slot->bitmap_top + 1;
  glyph->width = static_cast<int>(w);
  glyph->height = static_cast<int>(h);
}

const Font::Glyph& Font::GetGlyph(unsigned char code) {
  Glyph& g = glyphs_[code];
  if (!g.ready) RenderGlyph(code, &g);
  return g;
}

int64_t Font::LineWidth(const char* text, int length) {
  int64_t width = 0;
  for (int i = 0; i < length; ++i) width += GetGlyph(static_cast<unsigned char>(text[i])).advance;
  return width;
}

INT Font::DrawTextA(LPD3DXSPRITE sprite, LPCSTR text, INT count, LPRECT rect, DWORD format,
                    D3DCOLOR color) {
  if (!text) return 0;
  const int length = count < 0 ? static_cast<int>(std::strlen(text)) : count;
  // Every coordinate below is 64-bit (see ClampLong).
  const int64_t left = rect ? rect->left : 0, right = rect ? rect->right : 0;
  const int64_t rectTop = rect ? rect->top : 0, bottom = rect ? rect->bottom : 0;
  const bool clip = rect && !(format & DT_NOCLIP);
  const bool singleLine = (format & DT_SINGLELINE) != 0;
  const int64_t lineHeight = ascent_ + descent_;

  // Line by line: a line ends at '\n' (a '\r' before it is dropped) unless
  // the text is one line.
  int64_t lines = 0, widest = 0;
  for (int start = 0; start < length;) {
    const int end = LineEnd(text, start, length, singleLine);
    const int64_t width = LineWidth(text + start, Shown(text, start, end, singleLine) - start);
    if (width > widest) widest = width;
    ++lines;
    start = end + 1;
  }

  int64_t top = rectTop;
  if (singleLine && (format & DT_VCENTER)) top = rectTop + (bottom - rectTop - lineHeight) / 2;
  if (singleLine && (format & DT_BOTTOM)) top = bottom - lineHeight;
  const int64_t textHeight = lines * lineHeight;
  const INT result =
      ClampLong((singleLine && (format & (DT_VCENTER | DT_BOTTOM))) ? top + textHeight - rectTop
                                                                    : textHeight);
  if (format & DT_CALCRECT) {
    if (rect) {
      rect->right = ClampLong(left + widest);
      rect->top = ClampLong(top);
      rect->bottom = ClampLong(top + textHeight);
    }
    return result;
  }
  if (length == 0) return 0;

  ID3DXSprite* target = sprite;
  if (!target) {
    if (!ownSprite_ && FAILED(D3DXCreateSprite(device_, &ownSprite_))) return 0;
    if (FAILED(ownSprite_->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_SORT_TEXTURE))) return 0;
    target = ownSprite_;
  }

  bool overBudget = false;
  int64_t y = top;
  for (int start = 0; start < length; y += lineHeight) {
    const int end = LineEnd(text, start, length, singleLine);
    const int shown = Shown(text, start, end, singleLine);
    if (clip && y >= bottom) break;
    const int64_t width = LineWidth(text + start, shown - start);
    int64_t x = left;
    if (format & DT_CENTER)
      x = left + (right - left - width) / 2;
    else if (format & DT_RIGHT)
      x = right - width;
    const int64_t baseline = y + ascent_;
    for (int i = start; i < shown; ++i) {
      const Glyph& g = GetGlyph(static_cast<unsigned char>(text[i]));
      overBudget = overBudget || g.overBudget;
      if (g.texture) {
        int64_t gx = x + g.left, gy = baseline - g.top;
        // The part of the glyph inside the rectangle, in glyph texels.
        int64_t sl = 0, st = 0, sr = g.width, sb = g.height;
        if (clip) {
          const int64_t cl = gx > left ? gx : left, ct = gy > rectTop ? gy : rectTop;
          const int64_t cr = gx + g.width < right ? gx + g.width : right;
          const int64_t cb = gy + g.height < bottom ? gy + g.height : bottom;
          sl = cl - gx;
          st = ct - gy;
          sr = cr - gx;
          sb = cb - gy;
          gx = cl;
          gy = ct;
        }
        if (sr > sl && sb > st) {
          // Within the glyph, so these fit a LONG.
          const RECT source = {static_cast<LONG>(sl), static_cast<LONG>(st), static_cast<LONG>(sr),
                               static_cast<LONG>(sb)};
          const D3DXVECTOR3 position = {static_cast<FLOAT>(gx), static_cast<FLOAT>(gy), 0.0f};
          target->Draw(g.texture, &source, nullptr, &position, color);
        }
      }
      x += g.advance;
    }
    start = end + 1;
  }
  if (target == ownSprite_) ownSprite_->End();
  // D3DX's DrawText says it failed with 0.
  return overBudget ? 0 : result;
}

HRESULT Font::OnLostDevice() {
  // Glyph textures are managed and survive a reset; only the own sprite's
  // batch is dropped.
  return ownSprite_ ? ownSprite_->OnLostDevice() : D3D_OK;
}

HRESULT Font::OnResetDevice() { return ownSprite_ ? ownSprite_->OnResetDevice() : D3D_OK; }

}  // namespace standin

HRESULT WINAPI D3DXCreateFontA(LPDIRECT3DDEVICE9 device, INT height, UINT width, UINT weight,
                               UINT mipLevels, BOOL italic, DWORD charSet, DWORD outputPrecision,
                               DWORD quality, DWORD pitchAndFamily, LPCSTR faceName,
                               LPD3DXFONT* font) {
  if (!font) return D3DERR_INVALIDCALL;
  *font = nullptr;
  if (!device || !faceName || std::strlen(faceName) >= 32) return D3DERR_INVALIDCALL;
  if (StandinShouldFail(kStandinFailCreateFont)) return E_OUTOFMEMORY;
  // In 64 bits: -INT_MIN has no int.
  const int64_t tall = height < 0 ? -static_cast<int64_t>(height) : height;
  if (tall > standin::kMaxFontPixels || width > static_cast<UINT>(standin::kMaxFontPixels)) {
    std::fprintf(stderr,
                 "D3DXCreateFontA: a font %lld pixels high and %u wide is larger than any screen "
                 "(%d at most)\n",
                 static_cast<long long>(tall), width, standin::kMaxFontPixels);
    return D3DERR_INVALIDCALL;
  }
  D3DXFONT_DESCA desc = {};
  desc.Height = height;
  desc.Width = width;
  desc.Weight = weight;
  desc.MipLevels = mipLevels;
  desc.Italic = italic;
  desc.CharSet = static_cast<BYTE>(charSet);
  desc.OutputPrecision = static_cast<BYTE>(outputPrecision);
  desc.Quality = static_cast<BYTE>(quality);
  desc.PitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  std::strcpy(desc.FaceName, faceName);
  standin::Font* created = nullptr;
  const HRESULT hr = standin::Font::Create(device, desc, &created);
  *font = created;
  return hr;
}
