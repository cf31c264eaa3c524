// The stand-in D3DX font: a Windows face name resolved to an installed face
// (FreeType renders it), glyphs cached as textures, text drawn through a
// sprite.
#pragma once

#include <d3dx9.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "com/ref_counted.h"
#include "d3dx9/font_resolve.h"

struct FT_FaceRec_;

namespace standin {

// The largest font there is, in pixels: a height (cell or em) or an average
// character width beyond it is taller or wider than any screen's line and
// is refused when the font is made.
constexpr int kMaxFontPixels = 4096;
// What one font's glyph textures may hold in all (the show's largest font
// holds about 9 MB). Text whose glyphs would pass it is not drawn: at the
// largest size with a full mip chain a glyph takes tens of megabytes, and a
// few hundred of them would take gigabytes.
constexpr size_t kMaxFontGlyphBytes = size_t{256} << 20;

class Font final : public RefCounted<ID3DXFont> {
 public:
  // Resolves and opens the face; fails when no installed font can serve.
  static HRESULT Create(IDirect3DDevice9* device, const D3DXFONT_DESCA& desc, Font** out);

  HRESULT GetDevice(LPDIRECT3DDEVICE9* device) override;
  HRESULT GetDescA(D3DXFONT_DESCA* desc) override;
  INT DrawTextA(LPD3DXSPRITE sprite, LPCSTR string, INT count, LPRECT rect, DWORD format,
                D3DCOLOR color) override;
  HRESULT OnLostDevice() override;
  HRESULT OnResetDevice() override;

  // How a character code is drawn: its texture (null when it leaves no
  // mark) with its top-left corner at (pen x + left, baseline - top), and
  // how far it moves the pen. Rendered and cached at first use.
  struct Glyph {
    bool ready = false;
    IDirect3DTexture9* texture = nullptr;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int advance = 0;
    bool overBudget = false;  // its texture would pass kMaxFontGlyphBytes
  };
  const Glyph& GetGlyph(unsigned char code);

  // The face text is drawn with (for a symbol font, the face its line
  // metrics come from; empty when no font has any of its pictographs).
  const FaceFile& face() const { return face_; }
  bool symbolFont() const { return symbol_; }
  bool syntheticItalic() const { return syntheticItalic_; }
  int emPixels() const { return em_; }
  int ascent() const { return ascent_; }
  int descent() const { return descent_; }

 private:
  Font(IDirect3DDevice9* device, const D3DXFONT_DESCA& desc);
  ~Font() override;
  HRESULT Open();
  FT_FaceRec_* FaceForCodepoint(uint32_t codepoint);
  FT_FaceRec_* OpenFace(const FaceFile& file);
  void RenderGlyph(unsigned char code, Glyph* glyph);
  int64_t LineWidth(const char* text, int length);

  IDirect3DDevice9* device_;
  D3DXFONT_DESCA desc_;
  FaceFile face_;
  FT_FaceRec_* ftFace_ = nullptr;
  bool symbol_ = false;
  bool syntheticItalic_ = false;
  int em_ = 0;
  int emWidth_ = 0;  // the horizontal em, different when Width is given
  int ascent_ = 0;
  int descent_ = 0;
  // Faces opened for a symbol font's pictographs, by file.
  struct ExtraFace {
    FaceFile file;
    FT_FaceRec_* face;
  };
  std::vector<ExtraFace> extraFaces_;
  Glyph glyphs_[256];
  size_t glyphBytes_ = 0;  // held by the glyphs' textures
  bool budgetReported_ = false;
  // Draws text given no sprite, as D3DX does, made at first need.
  ID3DXSprite* ownSprite_ = nullptr;
};

}  // namespace standin
