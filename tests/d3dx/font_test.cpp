// D3DX fonts: which face a Windows name finds, the sizes GDI's rules give,
// the Webdings pictographs, and where DrawTextA puts each glyph (seen
// through a sprite that records what it is given).
#include <d3dx9.h>
#include <gtest/gtest.h>
#include <standin.h>

#include <cstring>
#include <string>
#include <vector>

#include "d3dx9/font.h"
#include "d3dx9/font_resolve.h"
#include "d3dx9/webdings.h"
#include "d3dx_device.h"
#include "support/com_ref.h"

namespace {

// Creates a font through the public D3DXCreateFontA and casts it down so tests can reach glyphs
// and metrics directly. The caller owns the single reference it returns. If creation fails, a
// non-fatal failure is reported and the pointer stays null.
standin::Font* MakeFont(const char* face, INT height, BOOL italic, UINT weight = 0,
                        UINT mipLevels = 1) {
  ID3DXFont* font = nullptr;
  // EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a function
  // returning void; callers check the returned pointer themselves.
  EXPECT_EQ(D3DXCreateFontA(TestDevice(), height, 0, weight, mipLevels, italic, DEFAULT_CHARSET,
                            OUT_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face,
                            &font),
            D3D_OK);
  return static_cast<standin::Font*>(font);
}

// Coverage of a glyph's texture, row-major, `width` x `height`.
std::vector<BYTE> Coverage(const standin::Font::Glyph& g) {
  std::vector<BYTE> alpha;
  // A glyph without a texture, or a texture that fails to lock, gives an empty vector, so two such
  // glyphs compare equal.
  if (!g.texture) return alpha;
  D3DLOCKED_RECT locked;
  if (FAILED(g.texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) return alpha;
  // Texels are four bytes and byte 3 is the alpha of A8R8G8B8 in little-endian memory. Rows step
  // by Pitch, which may be more than width * 4.
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x)
      alpha.push_back(static_cast<const BYTE*>(
          locked.pBits)[static_cast<size_t>(y) * locked.Pitch + x * 4 + 3]);
  g.texture->UnlockRect(0);
  return alpha;
}

// Counts rows from the first to the last holding any texel above half coverage (alpha > 127), with
// gaps in between included. A glyph with no such texel gives 0.
int InkRows(const standin::Font::Glyph& g) {
  const std::vector<BYTE> alpha = Coverage(g);
  int first = -1, last = -1;
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x)
      if (alpha[static_cast<size_t>(y) * g.width + x] > 127) {
        if (first < 0) first = y;
        last = y;
      }
  return first < 0 ? 0 : last - first + 1;
}

// --- Faces -------------------------------------------------------------------

TEST(FontFaces, ArialIsLiberationSans) {
  standin::FaceFile upright, italic;
  ASSERT_TRUE(standin::ResolveFace("Arial", 0, false, &upright));
  // The lowercase name checks that the lookup ignores case; the italic request must land on a
  // different file of the same family.
  ASSERT_TRUE(standin::ResolveFace("arial", 0, true, &italic));
  EXPECT_EQ(upright.family, "Liberation Sans");
  EXPECT_EQ(italic.family, "Liberation Sans");
  EXPECT_FALSE(upright.italic);
  EXPECT_TRUE(italic.italic);
  EXPECT_NE(upright.path, italic.path);
}

// The weight picks the file: FW_BOLD must give a path other than FW_NORMAL's, and one whose name
// contains "Bold".
TEST(FontFaces, BoldWeightFindsBoldFace) {
  standin::FaceFile regular, bold;
  ASSERT_TRUE(standin::ResolveFace("Arial", FW_NORMAL, false, &regular));
  ASSERT_TRUE(standin::ResolveFace("Arial", FW_BOLD, false, &bold));
  EXPECT_NE(regular.path, bold.path);
  EXPECT_NE(bold.path.find("Bold"), std::string::npos) << bold.path;
}

// A name nothing knows still resolves to some face with a path instead of failing.
TEST(FontFaces, UnknownNameFallsBackToSansSerif) {
  standin::FaceFile face;
  ASSERT_TRUE(standin::ResolveFace("No Such Face Anywhere", 0, false, &face));
  EXPECT_FALSE(face.path.empty());
}

// Compares the whole coverage of an 'l': a real italic slants it, so the two vectors differ.
TEST(FontFaces, ItalicDrawsDifferentlyFromUpright) {
  testcom::Ref<standin::Font> upright(MakeFont("Arial", -48, FALSE));
  testcom::Ref<standin::Font> italic(MakeFont("Arial", -48, TRUE));
  ASSERT_TRUE(upright && italic);
  EXPECT_FALSE(italic->syntheticItalic());  // Liberation Sans has a real italic
  EXPECT_NE(Coverage(upright->GetGlyph('l')), Coverage(italic->GetGlyph('l')));
}

// A face with no italic of its own is slanted: the top of an 'l' moves
// right of its foot.
TEST(FontFaces, ObliqueIsSynthesisedWithoutItalicFace) {
  standin::FaceFile symbola;
  // Skips unless the face found for this codepoint is the Symbola family, the face this test
  // relies on having no italic file.
  if (!standin::FindFaceWithCodepoint(0x1F5EB, &symbola) || symbola.family != "Symbola")
    GTEST_SKIP() << "Symbola (fonts-symbola) is not installed";
  testcom::Ref<standin::Font> font(MakeFont("Symbola", -64, TRUE));
  ASSERT_NE(font.get(), nullptr);
  EXPECT_TRUE(font->syntheticItalic());
  const standin::Font::Glyph& g = font->GetGlyph('l');
  const std::vector<BYTE> alpha = Coverage(g);
  // Mean x of the texels above half coverage in one row, or -1 when the row has none; integer
  // division rounds down.
  auto inkCentre = [&](int row) {
    int sum = 0, n = 0;
    for (int x = 0; x < g.width; ++x)
      if (alpha[static_cast<size_t>(row) * g.width + x] > 127) sum += x, ++n;
    return n ? sum / n : -1;
  };
  // Samples rows a few in from each end of the glyph box. The top must sit more than 5 pixels
  // right of the foot for the slant to count.
  const int top = inkCentre(4), foot = inkCentre(g.height - 5);
  ASSERT_GE(top, 0);
  ASSERT_GE(foot, 0);
  EXPECT_GT(top, foot + 5);
}

// --- Sizes -------------------------------------------------------------------

TEST(FontSizes, NegativeHeightIsTheEm) {
  testcom::Ref<standin::Font> font(MakeFont("Arial", -48, FALSE));
  ASSERT_NE(font.get(), nullptr);
  // A negative height asks for the em itself, so -48 gives 48 pixels per em.
  EXPECT_EQ(font->emPixels(), 48);
  // Liberation Sans, like Arial: ascent 0.905 em, descent 0.212 em, capital
  // height 0.716 em.
  EXPECT_EQ(font->ascent(), 43);
  // Worked from those ratios: 0.212 * 48 = 10.2 gives 10, and 0.905 * 48 = 43.4 gives 43.
  EXPECT_EQ(font->descent(), 10);
  // 0.716 * 48 = 34.4 rows of capital height. The tolerance of one allows an antialiased edge row
  // to fall either side of half coverage.
  EXPECT_NEAR(InkRows(font->GetGlyph('H')), 34, 1);
  EXPECT_NEAR(font->GetGlyph('M').advance, 40, 1);  // 0.833 em
}

TEST(FontSizes, PositiveHeightIsTheCell) {
  // A positive height asks for the cell (ascent plus descent), so the em is scaled down by the
  // face's em over its cell.
  testcom::Ref<standin::Font> font(MakeFont("Arial", 53, FALSE));
  ASSERT_NE(font.get(), nullptr);
  EXPECT_EQ(font->emPixels(), 47);  // 53 * 2048 / (1854 + 434)
  // The rounded ascent and descent only need to add up to within one of the requested 53.
  EXPECT_NEAR(font->ascent() + font->descent(), 53, 1);
}

// GetDescA returns the creation arguments as given (negative height, italic flag and face name
// "Arial"), not the family the name resolved to.
TEST(FontSizes, FontsKeepTheirDescription) {
  testcom::Ref<standin::Font> font(MakeFont("Arial", -24, TRUE));
  ASSERT_NE(font.get(), nullptr);
  D3DXFONT_DESCA desc;
  ASSERT_EQ(font->GetDescA(&desc), D3D_OK);
  EXPECT_EQ(desc.Height, -24);
  EXPECT_TRUE(desc.Italic);
  EXPECT_STREQ(desc.FaceName, "Arial");
}

// Glyph textures must be one-level managed A8R8G8B8, with every texel's colour white and coverage
// in alpha. At least one texel must be fully opaque, and the outermost ring fully transparent.
TEST(FontSizes, GlyphTexturesAreWhiteWithCoverageInAlpha) {
  testcom::Ref<standin::Font> font(MakeFont("Arial", -24, FALSE));
  ASSERT_NE(font.get(), nullptr);
  const standin::Font::Glyph& g = font->GetGlyph('O');
  ASSERT_NE(g.texture, nullptr);
  D3DSURFACE_DESC desc;
  ASSERT_EQ(g.texture->GetLevelDesc(0, &desc), D3D_OK);
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
  EXPECT_EQ(g.texture->GetLevelCount(), 1u);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(g.texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  bool white = true, inked = false, clearBorder = true;
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x) {
      // Each row starts Pitch bytes after the previous one; a texel read as a DWORD has alpha in
      // the top byte and RGB in the low 24 bits.
      const DWORD texel = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) +
                                                         static_cast<size_t>(y) * locked.Pitch)[x];
      white = white && (texel & 0xFFFFFF) == 0xFFFFFF;
      inked = inked || (texel >> 24) == 0xFF;
      // Only the outermost ring of texels is held to zero alpha.
      if (x == 0 || y == 0 || x == g.width - 1 || y == g.height - 1)
        clearBorder = clearBorder && (texel >> 24) == 0;
    }
  g.texture->UnlockRect(0);
  EXPECT_TRUE(white);
  EXPECT_TRUE(inked);
  EXPECT_TRUE(clearBorder);
}

TEST(FontSizes, MipLevelsGiveGlyphMips) {
  // D3DX_DEFAULT for the mip levels must give a 32-pixel 'W' more than four levels.
  testcom::Ref<standin::Font> font(MakeFont("Arial", -32, FALSE, 0, D3DX_DEFAULT));
  ASSERT_NE(font.get(), nullptr);
  const standin::Font::Glyph& g = font->GetGlyph('W');
  ASSERT_NE(g.texture, nullptr);
  EXPECT_GT(g.texture->GetLevelCount(), 4u);
}

TEST(FontSizes, GlyphsAreRenderedOnce) {
  testcom::Ref<standin::Font> font(MakeFont("Arial", -24, FALSE));
  ASSERT_NE(font.get(), nullptr);
  const standin::Font::Glyph& first = font->GetGlyph('a');
  IDirect3DTexture9* texture = first.texture;
  // GetGlyph caches: asking again returns the same Glyph object by reference with the same
  // texture, so nothing is rendered twice.
  EXPECT_EQ(&font->GetGlyph('a'), &first);
  EXPECT_EQ(font->GetGlyph('a').texture, texture);
}

// --- Webdings ----------------------------------------------------------------

TEST(Webdings, TableHasTheShowsPictographs) {
  // Pairs of a Webdings code and the codepoint WebdingsToUnicode must map it to.
  const struct {
    unsigned char code;
    uint32_t codepoint;
  } kShow[] = {{0x5F, 0x1F5EB}, {0x94, 0x1F46A}, {0x42, 0x1F3D8}, {0xFC, 0x1F30D},
               {0x59, 0x1F394}, {0x84, 0x1F6BC}, {0x60, 0x2B94}};
  for (const auto& s : kShow)
    EXPECT_EQ(standin::WebdingsToUnicode(s.code), s.codepoint) << int(s.code);
  // Space maps to itself, while 0x1F and 0x7F map to 0, which the font treats as having no
  // pictograph.
  EXPECT_EQ(standin::WebdingsToUnicode(0x20), 0x20u);
  EXPECT_EQ(standin::WebdingsToUnicode(0x1F), 0u);
  EXPECT_EQ(standin::WebdingsToUnicode(0x7F), 0u);
  // Every printable code has its own pictograph.
  std::vector<uint32_t> seen;
  // Every code from 0x21 to 0xFF except 0x7F, 222 codes in all, must map to a nonzero codepoint
  // that no earlier code already took.
  for (int code = 0x21; code <= 0xFF; ++code) {
    if (code == 0x7F) continue;
    const uint32_t cp = standin::WebdingsToUnicode(static_cast<unsigned char>(code));
    EXPECT_NE(cp, 0u) << code;
    for (uint32_t other : seen) EXPECT_NE(cp, other) << code;
    seen.push_back(cp);
  }
}

TEST(Webdings, PictographIsDrawnFromASymbolFont) {
  // A 512-pixel em makes each pictograph large, so its share of inked texels is a meaningful
  // check.
  testcom::Ref<standin::Font> font(MakeFont("Webdings", -512, FALSE));
  ASSERT_NE(font.get(), nullptr);
  EXPECT_TRUE(font->symbolFont());
  for (unsigned char code : {0x5F, 0x94, 0x42, 0xFC, 0x59, 0x84, 0x60}) {
    const standin::Font::Glyph& g = font->GetGlyph(code);
    ASSERT_NE(g.texture, nullptr) << int(code);
    const std::vector<BYTE> alpha = Coverage(g);
    size_t inked = 0;
    // Counts texels with any coverage, not only those above half. More than a tenth of the box
    // must be inked, and the box must be wider than 100 pixels.
    for (BYTE a : alpha) inked += a > 0;
    // A pictograph at 512 pixels covers a good part of its box.
    EXPECT_GT(inked, alpha.size() / 10) << int(code);
    EXPECT_GT(g.width, 100) << int(code);
  }
}

TEST(Webdings, CodeWithoutPictographDrawsNothing) {
  testcom::Ref<standin::Font> font(MakeFont("Webdings", -64, FALSE));
  ASSERT_NE(font.get(), nullptr);
  // These codes get a Glyph with no texture; ExpectLine shows such glyphs draw nothing but still
  // move the pen by their advance.
  for (unsigned char code : {0x01, 0x0A, 0x7F, 0x20}) {
    EXPECT_EQ(font->GetGlyph(code).texture, nullptr) << int(code);
  }
}

// --- DrawTextA -----------------------------------------------------------------

// A sprite that only records what it is asked to draw.
class RecordingSprite final : public ID3DXSprite {
 public:
  // One Draw call: the texture, the source rectangle and position copied out of the pointers, and
  // the colour.
  struct Call {
    IDirect3DTexture9* texture;
    RECT source;
    D3DXVECTOR3 position;
    D3DCOLOR color;
  };
  std::vector<Call> calls;

  // Fixed reference counts let the fake live as a plain fixture member that no Release ever
  // deletes.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  // These return E_FAIL; the DrawText tests look only at what Draw records.
  HRESULT GetDevice(LPDIRECT3DDEVICE9*) override { return E_FAIL; }
  HRESULT GetTransform(D3DXMATRIX*) override { return E_FAIL; }
  HRESULT SetTransform(const D3DXMATRIX*) override { return E_FAIL; }
  HRESULT Begin(DWORD) override { return D3D_OK; }
  HRESULT Draw(LPDIRECT3DTEXTURE9 texture, const RECT* source, const D3DXVECTOR3* center,
               const D3DXVECTOR3* position, D3DCOLOR color) override {
    // A font passes no centre, since glyph positions are top-left corners; any non-null centre is
    // reported as a failure.
    EXPECT_EQ(center, nullptr);
    // Both source and position are dereferenced, so the font must pass both.
    calls.push_back(Call{texture, *source, *position, color});
    return D3D_OK;
  }
  HRESULT Flush() override { return D3D_OK; }
  HRESULT End() override { return D3D_OK; }
  HRESULT OnLostDevice() override { return D3D_OK; }
  HRESULT OnResetDevice() override { return D3D_OK; }
};

// Each test gets a new italic 48-pixel Arial and an empty recording sprite; TearDown releases the
// one reference MakeFont returned.
class DrawText : public testing::Test {
 protected:
  void SetUp() override {
    font_ = MakeFont("Arial", -48, TRUE);
    ASSERT_NE(font_, nullptr);
  }
  void TearDown() override {
    if (font_) font_->Release();
  }

  // Sums the advance of each byte's glyph, including those without a texture such as space. The
  // alignment checks expect DrawTextA to lay lines out by this same sum.
  int Width(const char* text) {
    int w = 0;
    for (const char* p = text; *p; ++p)
      w += font_->GetGlyph(static_cast<unsigned char>(*p)).advance;
    return w;
  }

  // Checks that the recorded glyphs, from `first` on, spell `text` on one
  // line whose pen starts at `penX` and whose top is `top`.
  void ExpectLine(const char* text, size_t first, int penX, int top) {
    // Walks the text with a pen. Each textured glyph must be the next recorded call, at the pen
    // plus its left bearing and at top + ascent - glyph top. For example, line top 100, ascent 43
    // and glyph top 34 give y = 109. Untextured glyphs only move the pen.
    int x = penX;
    size_t call = first;
    for (const char* p = text; *p; ++p) {
      const standin::Font::Glyph& g = font_->GetGlyph(static_cast<unsigned char>(*p));
      if (g.texture) {
        // A fatal assertion here returns from ExpectLine before it indexes past the recorded
        // calls.
        ASSERT_LT(call, sprite_.calls.size()) << *p;
        const RecordingSprite::Call& c = sprite_.calls[call++];
        EXPECT_EQ(c.texture, g.texture) << *p;
        EXPECT_EQ(c.position.x, static_cast<float>(x + g.left)) << *p;
        EXPECT_EQ(c.position.y, static_cast<float>(top + font_->ascent() - g.top)) << *p;
      }
      x += g.advance;
    }
  }

  standin::Font* font_ = nullptr;
  RecordingSprite sprite_;
};

TEST_F(DrawText, CenteredLineStartsAtTheTop) {
  // DT_CENTER puts the pen at half the spare width, integer-divided, and the line's top at
  // rect.top. The return value is the height of one line.
  RECT rect = {0, 100, 1280, 720};
  const INT height =
      font_->DrawTextA(&sprite_, "loading", -1, &rect, DT_CENTER | DT_NOCLIP, 0xFFFFFFFF);
  EXPECT_EQ(height, font_->ascent() + font_->descent());
  ExpectLine("loading", 0, (1280 - Width("loading")) / 2, 100);
  for (const RecordingSprite::Call& c : sprite_.calls) EXPECT_EQ(c.color, 0xFFFFFFFFu);
  // The rectangle is not changed.
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.bottom, 720);
}

TEST_F(DrawText, AlignmentsAndCount) {
  // A count of 6 draws only the first six bytes. DT_RIGHT ends the pen at rect.right and DT_LEFT
  // starts it at rect.left, both on rect.top.
  RECT rect = {10, 20, 610, 400};
  font_->DrawTextA(&sprite_, "rendering", 6, &rect, DT_RIGHT | DT_NOCLIP, 0xFF00FF00);  // "render"
  ExpectLine("render", 0, 610 - Width("render"), 20);
  // The sprite keeps every call, so the second draw is checked from where the first one's calls
  // end.
  const size_t afterRight = sprite_.calls.size();
  font_->DrawTextA(&sprite_, "left", -1, &rect, DT_LEFT | DT_NOCLIP, 0xFF00FF00);
  ExpectLine("left", afterRight, 10, 20);
  EXPECT_EQ(sprite_.calls.back().color, 0xFF00FF00u);
}

TEST_F(DrawText, NewlineStartsALineBelowEachCentred) {
  RECT rect = {0, 0, 800, 600};
  const INT height =
      font_->DrawTextA(&sprite_, "one\r\ntwo three", -1, &rect, DT_CENTER | DT_NOCLIP, 0xFFFFFFFF);
  const int line = font_->ascent() + font_->descent();
  EXPECT_EQ(height, 2 * line);
  ExpectLine("one", 0, (800 - Width("one")) / 2, 0);
  ExpectLine("two three", 3, (800 - Width("two three")) / 2, line);  // a space leaves no mark
  // 3 glyphs on the first line plus 8 on the second give 11.
  EXPECT_EQ(sprite_.calls.size(), 11u);
}

// Without DT_NOCLIP the rectangle clips: a glyph across its edge keeps the
// part inside (its source rectangle cut to match), lines below it are not
// drawn.
TEST_F(DrawText, ClipsToTheRectangle) {
  const standin::Font::Glyph& m = font_->GetGlyph('M');
  const int line = font_->ascent() + font_->descent();
  // The rectangle ends halfway across the first M and is exactly one line high, so the second line
  // falls wholly below it.
  RECT rect = {0, 0, m.left + m.width / 2, line};
  font_->DrawTextA(&sprite_, "M\nM", -1, &rect, DT_LEFT, 0xFFFFFFFF);
  ASSERT_EQ(sprite_.calls.size(), 1u);
  const RecordingSprite::Call& c = sprite_.calls[0];
  // With a negative left bearing, the quad starts at edge 0 and the source skips -left texels;
  // otherwise it starts at left with no skip. Either way, the source ends at width / 2, the
  // rectangle's right edge minus left.
  EXPECT_EQ(c.position.x, static_cast<float>(m.left > 0 ? m.left : 0));
  EXPECT_EQ(c.source.left, m.left < 0 ? -m.left : 0);
  EXPECT_EQ(c.source.right, m.width / 2);
  // Nothing is cut vertically: the glyph's full height fits inside the line.
  EXPECT_EQ(c.source.bottom - c.source.top, m.height);

  sprite_.calls.clear();
  // With DT_NOCLIP the same call draws both lines, and the first M keeps its whole source width.
  font_->DrawTextA(&sprite_, "M\nM", -1, &rect, DT_LEFT | DT_NOCLIP, 0xFFFFFFFF);
  ASSERT_EQ(sprite_.calls.size(), 2u);
  EXPECT_EQ(sprite_.calls[0].source.right, m.width);
}

TEST_F(DrawText, CalcRectMeasuresOnly) {
  RECT rect = {5, 7, 5, 7};
  // DT_CALCRECT draws nothing and only grows the rectangle from its top-left corner: to the widest
  // line, "abcd", and to two line heights, which it also returns.
  const INT height = font_->DrawTextA(&sprite_, "ab\nabcd", -1, &rect, DT_CALCRECT, 0xFFFFFFFF);
  const int line = font_->ascent() + font_->descent();
  EXPECT_TRUE(sprite_.calls.empty());
  EXPECT_EQ(height, 2 * line);
  EXPECT_EQ(rect.left, 5);
  EXPECT_EQ(rect.right, 5 + Width("abcd"));
  EXPECT_EQ(rect.top, 7);
  EXPECT_EQ(rect.bottom, 7 + 2 * line);
}

TEST_F(DrawText, SingleLineCentresVertically) {
  const int line = font_->ascent() + font_->descent();
  RECT rect = {0, 0, 400, 300};
  // DT_SINGLELINE with DT_VCENTER puts the one line's top at (300 - line) / 2, integer-divided;
  // DT_BOTTOM puts it at 300 - line.
  font_->DrawTextA(&sprite_, "x\ny", -1, &rect, DT_SINGLELINE | DT_VCENTER | DT_NOCLIP, 0xFFFFFFFF);
  ExpectLine("x\ny", 0, 0, (300 - line) / 2);  // the newline is no line break
  sprite_.calls.clear();
  font_->DrawTextA(&sprite_, "x", -1, &rect, DT_SINGLELINE | DT_BOTTOM | DT_NOCLIP, 0xFFFFFFFF);
  ExpectLine("x", 0, 0, 300 - line);
}

TEST_F(DrawText, NothingToDraw) {
  RECT rect = {0, 0, 100, 100};
  // Empty text, a count of 0 and a null string each return 0 and record no call.
  EXPECT_EQ(font_->DrawTextA(&sprite_, "", -1, &rect, DT_LEFT, 0xFFFFFFFF), 0);
  EXPECT_EQ(font_->DrawTextA(&sprite_, "abc", 0, &rect, DT_LEFT, 0xFFFFFFFF), 0);
  EXPECT_EQ(font_->DrawTextA(&sprite_, nullptr, -1, &rect, DT_LEFT, 0xFFFFFFFF), 0);
  EXPECT_TRUE(sprite_.calls.empty());
}

TEST(FontCreation, BadArgumentsAndFailures) {
  // Starts as a non-null junk value so the test can see that a failed create writes null.
  ID3DXFont* font = reinterpret_cast<ID3DXFont*>(0x1);
  EXPECT_EQ(D3DXCreateFontA(nullptr, -12, 0, 0, 1, FALSE, 1, 0, 0, 0, "Arial", &font),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(font, nullptr);
  EXPECT_EQ(D3DXCreateFontA(TestDevice(), -12, 0, 0, 1, FALSE, 1, 0, 0, 0, nullptr, &font),
            D3DERR_INVALIDCALL);
  // A face name must fit in LF_FACESIZE, 32 characters including the terminator, so a longer one
  // is rejected.
  EXPECT_EQ(D3DXCreateFontA(TestDevice(), -12, 0, 0, 1, FALSE, 1, 0, 0, 0,
                            "A face name far longer than thirty-one characters", &font),
            D3DERR_INVALIDCALL);
  // Forces font creation to fail, then turns the failure off again so later tests are unaffected;
  // font must still come back null.
  StandinSetFailure(kStandinFailCreateFont, true);
  EXPECT_TRUE(
      FAILED(D3DXCreateFontA(TestDevice(), -12, 0, 0, 1, FALSE, 1, 0, 0, 0, "Arial", &font)));
  StandinSetFailure(kStandinFailCreateFont, false);
  EXPECT_EQ(font, nullptr);
}

TEST(FontCreation, FontHoldsTheDevice) {
  // The font holds exactly one device reference. After Reset, with a glyph texture made in
  // between, the count returns to its starting value.
  const ULONG before = References(TestDevice());
  testcom::Ref<standin::Font> font(MakeFont("Arial", -12, FALSE));
  ASSERT_NE(font.get(), nullptr);
  EXPECT_EQ(References(TestDevice()), before + 1);
  font->GetGlyph('a');  // its texture holds the device too, until the font goes
  font.Reset();
  EXPECT_EQ(References(TestDevice()), before);
}

}  // namespace
