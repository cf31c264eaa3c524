// Hostile calls to the stand-in D3DX objects: the font, the sprite, shader
// compilation with its buffers and constant table, and textures from files.
// Each table row is one call with the result D3DX documents for it; sizes
// and rectangles at the ends of their types must neither wrap (the results
// say so) nor write outside memory (AddressSanitizer and
// UndefinedBehaviorSanitizer say so). Last, the reference counts of every
// kind of COM object, the device's own children included.
#include <d3dx9.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "d3dx9/buffer.h"
#include "d3dx9/font.h"
#include "hostile/hostile_device.h"
#include "hostile/hostile_table.h"
#include "support/com_ref.h"

using namespace rastertest;
using hostile::kHeight;
using hostile::kInf;
using hostile::kNaN;
using hostile::kWidth;
using hostile::Row;
using testcom::Ref;

namespace {

ID3DXFont* MakeFont(INT height, UINT width = 0, UINT weight = FW_NORMAL, UINT mipLevels = 1,
                    DWORD charSet = DEFAULT_CHARSET) {
  // Starts null and the HRESULT is dropped, so a caller's nullptr check is the only sign that
  // creation failed.
  ID3DXFont* font = nullptr;
  D3DXCreateFontA(Device(), height, width, weight, mipLevels, FALSE, charSet, OUT_DEFAULT_PRECIS,
                  ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "Arial", &font);
  return font;
}

// The height of one line of `font`, measured by DT_CALCRECT.
INT LineHeight(ID3DXFont* font) {
  RECT r = {0, 0, 0, 0};
  // DT_CALCRECT measures without drawing, which is why callers use it outside any BeginScene
  // bracket. For one character on one line, the returned height is one line's height. A count of
  // -1 reads "A" up to its NUL.
  return font->DrawTextA(nullptr, "A", -1, &r, DT_CALCRECT, 0xFFFFFFFF);
}

// --- The font ------------------------------------------------------------------------

TEST(HostileFont, CreationAtTheEndsOfEveryParameter) {
  IDirect3DDevice9* d = Device();
  // A font made from extreme parameters still measures a line of a
  // sensible height: at least a pixel, at most a few times its largest em.
  auto create = [d](INT height, UINT width, UINT weight, UINT mipLevels, DWORD charSet) {
    // A poison value: the check below, that font is null exactly when hr failed, only passes if
    // the call overwrote this pointer on the failing path too.
    ID3DXFont* font = reinterpret_cast<ID3DXFont*>(0x1);
    // Precision, quality and pitch are all 0xFFFFFFFF, so every row also passes out-of-range
    // values for those three parameters.
    const HRESULT hr = D3DXCreateFontA(d, height, width, weight, mipLevels, FALSE, charSet,
                                       0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, "Arial", &font);
    // Ties the out pointer to the HRESULT both ways: success with a null font fails this check,
    // and so does failure with a font.
    EXPECT_EQ(font == nullptr, FAILED(hr));
    if (font) {
      const INT line = LineHeight(font);
      EXPECT_GE(line, 1);
      // The upper bound is a fixed figure that does not depend on the height requested. Even an
      // accepted extreme height must not produce a line taller than it.
      EXPECT_LE(line, 4 * 4096);
      D3DXFONT_DESCA desc;
      EXPECT_EQ(font->GetDescA(&desc), D3D_OK);
      // The description is expected to echo the requested height and width unchanged, so any limit
      // applied inside the font must not show in what GetDescA reports.
      EXPECT_EQ(desc.Height, height);
      EXPECT_EQ(desc.Width, width);
      // Released before the row returns, so no font outlives its row and later reference counts
      // are not disturbed.
      font->Release();
    }
    return hr;
  };
  const std::vector<Row<HRESULT>> table = {
      {"no font pointer",
       [&] { return D3DXCreateFontA(d, -12, 0, 0, 1, FALSE, 1, 0, 0, 0, "Arial", nullptr); },
       D3DERR_INVALIDCALL},
      {"no device",
       [&] {
         // Poisoned so the check below proves a failed call with no device clears the out pointer
         // rather than leaving it as it was.
         ID3DXFont* font = reinterpret_cast<ID3DXFont*>(0x1);
         const HRESULT hr =
             D3DXCreateFontA(nullptr, -12, 0, 0, 1, FALSE, 1, 0, 0, 0, "Arial", &font);
         EXPECT_EQ(font, nullptr);
         return hr;
       },
       D3DERR_INVALIDCALL},
      {"no face name",
       [&] {
         ID3DXFont* font = nullptr;
         return D3DXCreateFontA(d, -12, 0, 0, 1, FALSE, 1, 0, 0, 0, nullptr, &font);
       },
       D3DERR_INVALIDCALL},
      {"a face name of 32 characters (LF_FACESIZE with its NUL)",
       [&] {
         ID3DXFont* font = nullptr;
         // 32 'A's plus the terminating NUL make 33 bytes, one more than an LF_FACESIZE array of
         // 32 holds, so the name cannot be copied whole.
         return D3DXCreateFontA(d, -12, 0, 0, 1, FALSE, 1, 0, 0, 0, std::string(32, 'A').c_str(),
                                &font);
       },
       D3DERR_INVALIDCALL},
      // Beyond any screen: refused rather than drawn at gigabytes a text.
      {"height INT_MIN (an em of -INT_MIN)", [&] { return create(INT_MIN, 0, 0, 0xFFFFFFFF, 0); },
       D3DERR_INVALIDCALL},
      {"height INT_MAX (a cell of INT_MAX)", [&] { return create(INT_MAX, 0, 0, 1, 0); },
       D3DERR_INVALIDCALL},
      {"an em one past the largest",
       [&] { return create(-(standin::kMaxFontPixels + 1), 0, 0, 1, 0); }, D3DERR_INVALIDCALL},
      {"a cell one past the largest",
       [&] { return create(standin::kMaxFontPixels + 1, 0, 0, 1, 0); }, D3DERR_INVALIDCALL},
      {"width 0xFFFFFFFF", [&] { return create(-12, 0xFFFFFFFF, 0, 1, 0); }, D3DERR_INVALIDCALL},
      {"the largest em", [&] { return create(-standin::kMaxFontPixels, 0, 0, 1, 0); }, D3D_OK},
      {"the largest cell", [&] { return create(standin::kMaxFontPixels, 0, 0, 1, 0); }, D3D_OK},
      {"the largest width", [&] { return create(-12, standin::kMaxFontPixels, 0, 1, 0); }, D3D_OK},
      {"height -1", [&] { return create(-1, 0, 0, 1, 0); }, D3D_OK},
      {"weight 0xFFFFFFFF", [&] { return create(-12, 0, 0xFFFFFFFF, 1, 0); }, D3D_OK},
      {"mip levels D3DX_DEFAULT (0xFFFFFFFF)", [&] { return create(-12, 0, 0, 0xFFFFFFFF, 0); },
       D3D_OK},
      {"mip levels 100", [&] { return create(-12, 0, 0, 100, 0); }, D3D_OK},
      {"charset 0xFFFFFFFF", [&] { return create(-12, 0, 0, 1, 0xFFFFFFFF); }, D3D_OK},
  };
  // Row order matters only in that every row creates and releases its own font, so each row runs
  // alone.
  hostile::Run(table);
}

TEST(HostileFont, MipLevelsBeyondTheGlyphsChainStillDrawTheGlyph) {
  // A hundred mip levels is more than the few halvings a 24-pixel glyph allows, so the font has to
  // shorten the chain rather than fail or draw nothing.
  Ref<ID3DXFont> font(MakeFont(-24, 0, FW_BOLD, 100));
  ASSERT_NE(font.get(), nullptr);
  Reset(0xFF000000);
  Device()->BeginScene();
  // The rectangle is the whole back buffer, so the glyph is drawn at the top-left corner inside
  // it.
  RECT r = {0, 0, static_cast<LONG>(kWidth), static_cast<LONG>(kHeight)};
  EXPECT_GT(font->DrawTextA(nullptr, "W", -1, &r, DT_LEFT | DT_TOP, 0xFFFFFFFF), 0);
  Device()->EndScene();
  StandinFrame frame;
  // The back buffer is read only after EndScene, once the glyph's draw has been submitted.
  ASSERT_TRUE(StandinBackBuffer(&frame));
  int lit = 0;
  // Widening width to size_t before multiplying keeps the pixel count from wrapping in 32-bit
  // arithmetic. The mask drops the top byte, so only the colour channels decide whether a pixel is
  // lit.
  for (size_t i = 0; i < size_t{frame.width} * frame.height; ++i)
    lit += (frame.pixels[i] & 0x00FFFFFF) != 0;
  EXPECT_GT(lit, 0) << "the glyph has a texture";
}

// At the largest em with full mip chains a glyph takes tens of megabytes:
// text that needs more glyphs than one font may hold is refused (0) once
// the budget is reached, instead of taking gigabytes, and a line that fits
// in it is still drawn.
TEST(HostileFont, GlyphsPastTheFontsBudgetAreRefused) {
  // D3DX_DEFAULT asks for a full mip chain at the largest em, the costliest glyph the font can be
  // asked for.
  Ref<ID3DXFont> huge(MakeFont(-standin::kMaxFontPixels, 0, FW_NORMAL, D3DX_DEFAULT));
  ASSERT_NE(huge.get(), nullptr);
  const INT line = LineHeight(huge);
  ASSERT_GT(line, 0);
  const RECT screen = {0, 0, static_cast<LONG>(kWidth), static_cast<LONG>(kHeight)};
  auto draw = [&](const char* text) {
    RECT r = screen;
    Device()->BeginScene();
    // DT_NOCLIP keeps clipping from skipping glyphs outside the screen, so every glyph in the text
    // has to be created.
    const INT result = huge->DrawTextA(nullptr, text, -1, &r, DT_LEFT | DT_NOCLIP, 0xFFFFFFFF);
    Device()->EndScene();
    return result;
  };
  // A successful draw returns the line height, so the result tells a drawn line from a refused
  // one, which returns 0.
  EXPECT_EQ(draw("I"), line) << "one glyph fits";
  EXPECT_EQ(draw("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 0) << "26 glyphs of 4096 pixels do not";
  // Drawing "I" again after the refusal still returns the line height, which shows that glyphs
  // already in the font are kept when the budget runs out.
  EXPECT_EQ(draw("I"), line) << "what was drawn before still is";
  // Measuring still works: a refused glyph keeps its advance.
  RECT r = {0, 0, 0, 0};
  // Colour 0 and DT_CALCRECT: only the measurement is asked for, and it still succeeds for text
  // whose glyphs were refused.
  EXPECT_EQ(huge->DrawTextA(nullptr, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", -1, &r, DT_CALCRECT, 0), line);
  // Across 26 letters, the average advance must exceed half the em, so a refused glyph is not
  // measured as zero width.
  EXPECT_GT(r.right, 26 * standin::kMaxFontPixels / 2);
}

TEST(HostileFont, DrawTextWithExtremeRectanglesCountsAndLines) {
  Ref<ID3DXFont> small(MakeFont(-16));
  ASSERT_NE(small.get(), nullptr);
  // The largest em there is.
  Ref<ID3DXFont> huge(MakeFont(-standin::kMaxFontPixels));
  ASSERT_NE(huge.get(), nullptr);
  // The small font's line height is the expected result of most rows below; the huge font's is
  // expected only for the wide text.
  const INT line = LineHeight(small);
  const INT hugeLine = LineHeight(huge);
  ASSERT_GT(line, 0);
  // A line at the largest em is at least that em high, which the million-line row relies on to
  // pass INT_MAX.
  EXPECT_GE(hugeLine, standin::kMaxFontPixels);

  // Two million wide glyphs: their width passes INT_MAX.
  const std::string wide(2000000, 'W');
  // A million lines: their height passes INT_MAX at the largest em.
  const std::string tall(1000000, '\n');
  // Shared with draw, which copies each row's rectangle in first, because DrawTextA writes the
  // measured rectangle back into it.
  RECT r;
  auto draw = [&r](ID3DXFont* font, const char* text, INT count, RECT rect, DWORD format) {
    r = rect;
    Device()->BeginScene();
    const INT result = font->DrawTextA(nullptr, text, count, &r, format, 0xFFFFFFFF);
    Device()->EndScene();
    return result;
  };
  const RECT screen = {0, 0, static_cast<LONG>(kWidth), static_cast<LONG>(kHeight)};
  // Right minus left is 4294967295 for this rectangle, a span that no INT holds; the inverted
  // rectangle gives the same span with its sign flipped.
  const RECT everything = {INT_MIN, INT_MIN, INT_MAX, INT_MAX};
  const RECT inverted = {INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  // A rectangle of zero size pinned at INT_MAX, so any text drawn from it runs past the largest
  // coordinate.
  const RECT atTheEnd = {INT_MAX, INT_MAX, INT_MAX, INT_MAX};
  // Rows expecting INT_MAX or INT_MIN are those whose exact result passes the 32-bit range and is
  // expected to saturate there. The other rows expect one line of the font in use, and 0 where
  // nothing is given to draw. A negative count other than -1 is expected to read to the NUL.
  const std::vector<Row<INT>> table = {
      {"no text", [&] { return small->DrawTextA(nullptr, nullptr, -1, nullptr, 0, 0xFFFFFFFF); },
       0},
      {"count 0", [&] { return draw(small, "text", 0, screen, DT_LEFT); }, 0},
      {"count -5 reads to the NUL as -1 does",
       [&] { return draw(small, "text", -5, screen, DT_LEFT); }, line},
      {"no rectangle, drawn",
       [&] {
         Device()->BeginScene();
         const INT result = small->DrawTextA(nullptr, "text", -1, nullptr, 0, 0xFFFFFFFF);
         Device()->EndScene();
         return result;
       },
       line},
      {"no rectangle, DT_CALCRECT",
       [&] { return small->DrawTextA(nullptr, "text", -1, nullptr, DT_CALCRECT, 0); }, line},
      {"INT_MIN..INT_MAX, centred both ways (the offset passes INT_MAX)",
       [&] { return draw(small, "text", -1, everything, DT_CENTER | DT_VCENTER | DT_SINGLELINE); },
       INT_MAX},
      {"INT_MIN..INT_MAX, at the bottom",
       [&] { return draw(small, "text", -1, everything, DT_BOTTOM | DT_SINGLELINE); }, INT_MAX},
      {"INT_MIN..INT_MAX, on the right",
       [&] { return draw(small, "text", -1, everything, DT_RIGHT); }, line},
      {"INT_MAX..INT_MIN, inverted and centred",
       [&] { return draw(small, "text", -1, inverted, DT_CENTER); }, line},
      {"INT_MAX..INT_MIN, inverted, at the bottom",
       [&] { return draw(small, "text", -1, inverted, DT_BOTTOM | DT_SINGLELINE); }, INT_MIN},
      {"at INT_MAX, not clipped", [&] { return draw(small, "text", -1, atTheEnd, DT_NOCLIP); },
       line},
      {"two million wide glyphs, clipped to the screen",
       [&] { return draw(huge, wide.c_str(), -1, screen, DT_LEFT); }, hugeLine},
      {"a million lines (their height passes INT_MAX)",
       [&] { return draw(huge, tall.c_str(), -1, screen, DT_CALCRECT); }, INT_MAX},
  };
  hostile::Run(table);

  // What DT_CALCRECT gives back is clamped where the exact figure has no
  // 32-bit value: a line wider than INT_MAX pixels ends at INT_MAX.
  struct Rect {
    // Labels the case in SCOPED_TRACE, so a failing edge names its rectangle.
    const char* what;
    ID3DXFont* font;
    // Held by pointer, so the two-million-character text is not copied into each case.
    const std::string* text;
    RECT in;
    DWORD format;
    RECT expected;
  };
  const std::string word = "text";
  RECT wordRect = {0, 0, 0, 0};
  // Measured once so the expected rectangles can be built from the word's real width and height
  // instead of fixed figures.
  const INT wordHeight = small->DrawTextA(nullptr, word.c_str(), -1, &wordRect, DT_CALCRECT, 0);
  const LONG wordWidth = wordRect.right;
  ASSERT_GT(wordWidth, 0);
  // Worked case: starting at INT_MAX - wordWidth, the word ends exactly at INT_MAX and keeps its
  // full width. Starting at INT_MAX, the exact end would be INT_MAX + wordWidth, so right is
  // expected to stop at INT_MAX and the width becomes zero.
  const Rect rects[] = {
      {"two million wide glyphs from 0",
       huge,
       &wide,
       {0, 0, 0, 0},
       DT_CALCRECT,
       {0, 0, INT_MAX, hugeLine}},
      {"two million wide glyphs from INT_MIN",
       huge,
       &wide,
       {INT_MIN, 0, 0, 0},
       DT_CALCRECT,
       {INT_MIN, 0, INT_MAX, hugeLine}},
      {"a word from INT_MAX",
       small,
       &word,
       {INT_MAX, 0, 0, 0},
       DT_CALCRECT,
       {INT_MAX, 0, INT_MAX, wordHeight}},
      {"a word from INT_MAX - its width",
       small,
       &word,
       {INT_MAX - wordWidth, 0, 0, 0},
       DT_CALCRECT,
       {INT_MAX - wordWidth, 0, INT_MAX, wordHeight}},
      {"a word on the line at INT_MAX",
       small,
       &word,
       {0, INT_MAX, 0, 0},
       DT_CALCRECT,
       {0, INT_MAX, wordWidth, INT_MAX}},
      // The line would stand above INT_MIN: both its edges stop there.
      {"a word at the bottom of INT_MIN",
       small,
       &word,
       {0, 0, 0, INT_MIN},
       DT_CALCRECT | DT_BOTTOM | DT_SINGLELINE,
       {0, INT_MIN, wordWidth, INT_MIN}},
  };
  for (const Rect& c : rects) {
    SCOPED_TRACE(c.what);
    RECT out = c.in;
    // The returned height is ignored here; only the four edges written back are compared.
    c.font->DrawTextA(nullptr, c.text->c_str(), -1, &out, c.format, 0);
    EXPECT_EQ(out.left, c.expected.left);
    EXPECT_EQ(out.top, c.expected.top);
    EXPECT_EQ(out.right, c.expected.right);
    EXPECT_EQ(out.bottom, c.expected.bottom);
  }
}

TEST(HostileFont, QueriesWithoutOutPointers) {
  Ref<ID3DXFont> font(MakeFont(-12));
  ASSERT_NE(font.get(), nullptr);
  const std::vector<Row<HRESULT>> table = {
      {"GetDescA(NULL)", [&] { return font->GetDescA(nullptr); }, D3DERR_INVALIDCALL},
      {"GetDevice(NULL)", [&] { return font->GetDevice(nullptr); }, D3DERR_INVALIDCALL},
      {"OnLostDevice twice",
       [&] {
         font->OnLostDevice();
         // The second loss finds the font already lost and is expected to succeed without doing
         // anything more.
         return font->OnLostDevice();
       },
       D3D_OK},
      {"OnResetDevice without a loss", [&] { return font->OnResetDevice(); }, D3D_OK},
  };
  hostile::Run(table);
}

// --- The sprite ------------------------------------------------------------------------

TEST(HostileSprite, CallsOutOfOrderAndDrawsAtTheEndsOfFloatAndLong) {
  IDirect3DDevice9* d = Device();
  Ref<ID3DXSprite> sprite;
  ASSERT_EQ(D3DXCreateSprite(d, sprite.Out()), D3D_OK);
  // Fills the texture with a gradient: x * 32 goes into red and y * 32 into blue. At most 7 * 32 =
  // 224, so each fits in its byte and no channel spills into its neighbour.
  Ref<IDirect3DTexture9> texture(MakeTexture(D3DFMT_A8R8G8B8, 8, 8, 1, [](UINT, UINT x, UINT y) {
    return 0xFF000000u | (x * 32) << 16 | (y * 32);
  }));
  ASSERT_NE(texture.get(), nullptr);
  D3DXMATRIX matrix;
  D3DXMatrixIdentity(&matrix);
  // Draw in a bracket of its own, inside a scene: Draw's result, once End
  // has drawn the batch.
  auto drawOne = [&](const RECT* source, const D3DXVECTOR3* center, const D3DXVECTOR3* position,
                     DWORD flags) {
    d->BeginScene();
    EXPECT_EQ(sprite->Begin(flags), D3D_OK);
    const HRESULT hr = sprite->Draw(texture, source, center, position, 0xFFFFFFFF);
    EXPECT_EQ(sprite->End(), D3D_OK);
    d->EndScene();
    return hr;
  };
  const RECT everything = {INT_MIN, INT_MIN, INT_MAX, INT_MAX};
  const RECT inverted = {INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  const RECT far = {0, 0, INT_MAX, INT_MAX};
  const RECT empty = {4, 4, 4, 4};
  // NaN in every component, so no component of the centre can hide the fault behind a valid value.
  const D3DXVECTOR3 nan = {kNaN, kNaN, kNaN};
  const D3DXVECTOR3 inf = {kInf, -kInf, kInf};
  // Close to the largest finite float, so a transform or scale of these positions can overflow to
  // infinity.
  const D3DXVECTOR3 big = {3e38f, -3e38f, 0.0f};
  const std::vector<Row<HRESULT>> table = {
      {"D3DXCreateSprite without a device",
       [&] {
         // Poisoned so the check below shows a failed call clears the out pointer.
         ID3DXSprite* s = reinterpret_cast<ID3DXSprite*>(0x1);
         const HRESULT hr = D3DXCreateSprite(nullptr, &s);
         EXPECT_EQ(s, nullptr);
         return hr;
       },
       D3DERR_INVALIDCALL},
      {"D3DXCreateSprite(NULL)", [&] { return D3DXCreateSprite(d, nullptr); }, D3DERR_INVALIDCALL},
      {"GetDevice(NULL)", [&] { return sprite->GetDevice(nullptr); }, D3DERR_INVALIDCALL},
      {"GetTransform(NULL)", [&] { return sprite->GetTransform(nullptr); }, D3DERR_INVALIDCALL},
      {"SetTransform(NULL)", [&] { return sprite->SetTransform(nullptr); }, D3DERR_INVALIDCALL},
      {"End without Begin", [&] { return sprite->End(); }, D3DERR_INVALIDCALL},
      {"Flush without Begin", [&] { return sprite->Flush(); }, D3DERR_INVALIDCALL},
      {"Draw without Begin",
       [&] { return sprite->Draw(texture, nullptr, nullptr, nullptr, 0xFFFFFFFF); },
       D3DERR_INVALIDCALL},
      {"Begin with flags that are none of the sprite's", [&] { return sprite->Begin(0xFFFFFE00); },
       D3DERR_INVALIDCALL},
      {"Begin twice",
       [&] {
         EXPECT_EQ(sprite->Begin(0), D3D_OK);
         // The second Begin is expected to fail while the first bracket stays open, so End closes
         // that bracket and later rows start outside one.
         const HRESULT hr = sprite->Begin(0);
         sprite->End();
         return hr;
       },
       D3DERR_INVALIDCALL},
      {"Draw(NULL texture)",
       [&] {
         EXPECT_EQ(sprite->Begin(0), D3D_OK);
         const HRESULT hr = sprite->Draw(nullptr, nullptr, nullptr, nullptr, 0xFFFFFFFF);
         // Closes the bracket even though the draw failed, so the sprite is back outside Begin for
         // the next row.
         sprite->End();
         return hr;
       },
       D3DERR_INVALIDCALL},
      {"a source spanning INT_MIN..INT_MAX (its width has no 32-bit value)",
       [&] { return drawOne(&everything, nullptr, nullptr, D3DXSPRITE_ALPHABLEND); }, D3D_OK},
      {"a source spanning INT_MAX..INT_MIN",
       [&] { return drawOne(&inverted, nullptr, nullptr, 0); }, D3D_OK},
      {"a source from 0 to INT_MAX", [&] { return drawOne(&far, nullptr, nullptr, 0); }, D3D_OK},
      {"an empty source", [&] { return drawOne(&empty, nullptr, nullptr, 0); }, D3D_OK},
      {"a NaN centre", [&] { return drawOne(nullptr, &nan, nullptr, 0); }, D3D_OK},
      {"an infinite position", [&] { return drawOne(nullptr, nullptr, &inf, 0); }, D3D_OK},
      {"a position at the ends of float", [&] { return drawOne(nullptr, nullptr, &big, 0); },
       D3D_OK},
      {"an INT_MIN..INT_MAX source in object space",
       [&] { return drawOne(&everything, nullptr, nullptr, D3DXSPRITE_OBJECTSPACE); }, D3D_OK},
      {"a NaN transform",
       [&] {
         D3DXMATRIX m;
         // Scaling by NaN fills the matrix diagonal with NaN, so every transformed vertex becomes
         // NaN.
         D3DXMatrixScaling(&m, kNaN, kNaN, kNaN);
         sprite->SetTransform(&m);
         const HRESULT hr = drawOne(nullptr, nullptr, nullptr, 0);
         // Restores the identity transform, because the sprite is shared and later rows would
         // otherwise draw through the NaN matrix.
         sprite->SetTransform(&matrix);
         return hr;
       },
       D3D_OK},
      {"three batches and a half in one bracket",
       [&] {
         d->BeginScene();
         EXPECT_EQ(sprite->Begin(D3DXSPRITE_SORT_TEXTURE | D3DXSPRITE_SORT_DEPTH_BACKTOFRONT),
                   D3D_OK);
         HRESULT hr = D3D_OK;
         // The loop stops at the first failed Draw and returns that result. The modulo values keep
         // positions within 60 by 40, and the depths run from 0 to 6/7, giving the depth sort
         // distinct keys to order.
         for (int i = 0; i < 3500 && hr == D3D_OK; ++i) {
           const D3DXVECTOR3 at = {static_cast<float>(i % 60), static_cast<float>(i % 40),
                                   (i % 7) / 7.0f};
           hr = sprite->Draw(texture, nullptr, nullptr, &at, 0xFFFFFFFF);
         }
         EXPECT_EQ(sprite->End(), D3D_OK);
         d->EndScene();
         return hr;
       },
       D3D_OK},
      {"OnLostDevice inside a bracket, then End",
       [&] {
         EXPECT_EQ(sprite->Begin(0), D3D_OK);
         EXPECT_EQ(sprite->Draw(texture, nullptr, nullptr, nullptr, 0xFFFFFFFF), D3D_OK);
         // Losing the device inside a bracket is expected to end it, so the End that follows finds
         // no open bracket.
         EXPECT_EQ(sprite->OnLostDevice(), D3D_OK);
         return sprite->End();
       },
       D3DERR_INVALIDCALL},
  };
  hostile::Run(table);
}

// --- Shader compilation, its buffers and its constant table ---------------------------

const char kShader[] =
    "texture g_Texture;\n"
    "sampler s = sampler_state { Texture = <g_Texture>; };\n"
    "float4 tint;\n"
    "float scale = 2;\n"
    "float4 main(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(s, uv) * tint * scale; }\n";

TEST(HostileCompile, BadSourcesProfilesAndEntries) {
  const UINT length = static_cast<UINT>(std::strlen(kShader));
  // Compiles, checks that what comes back is whole (the message buffer is
  // one NUL-terminated text), and releases it.
  auto compile = [](const char* source, UINT size, const D3DXMACRO* defines, const char* entry,
                    const char* profile, bool wantOutputs = true) {
    // All three outputs are poisoned, so the checks below prove each one is written on both
    // success and failure.
    ID3DXBuffer* code = reinterpret_cast<ID3DXBuffer*>(0x1);
    ID3DXBuffer* errors = reinterpret_cast<ID3DXBuffer*>(0x1);
    ID3DXConstantTable* table = reinterpret_cast<ID3DXConstantTable*>(0x1);
    const HRESULT hr = D3DXCompileShader(
        source, size, defines, nullptr, entry, profile, 0, wantOutputs ? &code : nullptr,
        wantOutputs ? &errors : nullptr, wantOutputs ? &table : nullptr);
    // With no outputs there is nothing to inspect, so only the HRESULT is returned.
    if (!wantOutputs) return hr;
    EXPECT_EQ(code == nullptr, FAILED(hr));
    EXPECT_EQ(table == nullptr, FAILED(hr));
    if (FAILED(hr)) {
      EXPECT_NE(errors, nullptr) << "a failure says why";
    }
    if (errors) {
      const char* text = static_cast<const char*>(errors->GetBufferPointer());
      const DWORD textSize = errors->GetBufferSize();
      EXPECT_GT(textSize, 0u);
      if (textSize > 0) {
        // The error text must end in NUL within its reported size, so reading it as a C string
        // stays inside the buffer.
        EXPECT_EQ(text[textSize - 1], '\0');
      }
      errors->Release();
    }
    if (code) {
      EXPECT_GT(code->GetBufferSize(), 0u);
      // Shader bytecode is a sequence of DWORD tokens, so its size has to be a multiple of 4.
      EXPECT_EQ(code->GetBufferSize() % 4, 0u);
      EXPECT_NE(code->GetBufferPointer(), nullptr);
      code->Release();
    }
    if (table) table->Release();
    return hr;
  };
  // Each macro list ends in a pair of nulls; noMacros holds only that terminator.
  const D3DXMACRO macros[] = {{"ANSWER", "42"}, {nullptr, nullptr}};
  const D3DXMACRO noMacros[] = {{nullptr, nullptr}};
  // Null arguments and a null source with a length are expected to give D3DERR_INVALIDCALL; as the
  // table runs, the macros row does too. Sources that cannot compile give E_FAIL, and compile
  // checks that each failure brings its error text. These include a missing or wrong profile, an
  // entry point that is missing, empty, overlong or misspelled, an overlong length, and the source
  // cut at half its length.
  const std::vector<Row<HRESULT>> table = {
      {"no source and a length", [&] { return compile(nullptr, 10, nullptr, "main", "ps_2_0"); },
       D3DERR_INVALIDCALL},
      {"macros", [&] { return compile(kShader, length, macros, "main", "ps_2_0"); },
       D3DERR_INVALIDCALL},
      {"an empty macro list", [&] { return compile(kShader, length, noMacros, "main", "ps_2_0"); },
       D3D_OK},
      {"no profile", [&] { return compile(kShader, length, nullptr, "main", nullptr); }, E_FAIL},
      {"a vertex profile", [&] { return compile(kShader, length, nullptr, "main", "vs_2_0"); },
       E_FAIL},
      {"no entry point", [&] { return compile(kShader, length, nullptr, nullptr, "ps_2_0"); },
       E_FAIL},
      {"an empty entry point", [&] { return compile(kShader, length, nullptr, "", "ps_2_0"); },
       E_FAIL},
      {"an entry point of 5000 characters",
       [&] { return compile(kShader, length, nullptr, std::string(5000, 'm').c_str(), "ps_2_0"); },
       E_FAIL},
      {"an entry point that is not there",
       [&] { return compile(kShader, length, nullptr, "mian", "ps_2_0"); }, E_FAIL},
      {"a length of 0xFFFFFFFF",
       [&] { return compile(kShader, 0xFFFFFFFF, nullptr, "main", "ps_2_0"); }, E_FAIL},
      {"no source and no length", [&] { return compile(nullptr, 0, nullptr, "main", "ps_2_0"); },
       E_FAIL},
      {"the source cut in the middle",
       [&] { return compile(kShader, length / 2, nullptr, "main", "ps_2_0"); }, E_FAIL},
      {"no outputs wanted",
       [&] { return compile(kShader, length, nullptr, "main", "ps_2_0", false); }, D3D_OK},
      {"the whole source", [&] { return compile(kShader, length, nullptr, "main", "ps_2_0"); },
       D3D_OK},
  };
  hostile::Run(table);
}

TEST(HostileBuffer, EmptyAndMissingBuffers) {
  Ref<ID3DXBuffer> empty;
  // The first row fills the empty buffer, which is checked after Run once its creation has been
  // counted as a success.
  const std::vector<Row<HRESULT>> table = {
      {"a buffer of 0 bytes", [&] { return standin::CreateD3DXBuffer(0, empty.Out()); }, D3D_OK},
      {"a buffer without an out pointer", [&] { return standin::CreateD3DXBuffer(16, nullptr); },
       D3DERR_INVALIDCALL},
      {"a text buffer of no text",
       [&] {
         // Poisoned so the check shows a refused text buffer still clears the out pointer.
         ID3DXBuffer* b = reinterpret_cast<ID3DXBuffer*>(0x1);
         const HRESULT hr = standin::CreateD3DXTextBuffer(nullptr, &b);
         EXPECT_EQ(b, nullptr);
         return hr;
       },
       D3DERR_INVALIDCALL},
  };
  hostile::Run(table);
  // A buffer of 0 bytes is a real object, not a null one, and reports size 0.
  ASSERT_NE(empty.get(), nullptr);
  EXPECT_EQ(empty->GetBufferSize(), 0u);
}

TEST(HostileConstantTable, UnknownHandlesNullsAndWrongKinds) {
  Ref<ID3DXConstantTable> table;
  Ref<ID3DXBuffer> errors;
  // Only the error buffer and constant table are requested. If compilation fails, the assertion
  // message carries the error text, or an empty string when there is none.
  ASSERT_EQ(D3DXCompileShader(kShader, static_cast<UINT>(std::strlen(kShader)), nullptr, nullptr,
                              "main", "ps_2_0", 0, nullptr, errors.Out(), table.Out()),
            D3D_OK)
      << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
  IDirect3DDevice9* d = Device();
  // Handles are looked up once, and every row below reuses them.
  const D3DXHANDLE tint = table->GetConstantByName(nullptr, "tint");
  const D3DXHANDLE sampler = table->GetConstantByName(nullptr, "s");
  ASSERT_NE(tint, nullptr);
  ASSERT_NE(sampler, nullptr);
  const D3DXVECTOR4 v(1, 2, 3, 4);
  // GetSamplerIndex returns a UINT, so -1 is compared through the cast, which gives 0xFFFFFFFF.
  // The sampler is expected at index 0, since s is the shader's only sampler.
  const std::vector<Row<bool>> handles = {
      {"GetConstantByName(NULL, NULL) is null",
       [&] { return table->GetConstantByName(nullptr, nullptr) == nullptr; }, true},
      {"GetConstantByName of a member of a constant is null",
       [&] { return table->GetConstantByName(tint, "x") == nullptr; }, true},
      {"GetConstantByName of a name not there is null",
       [&] { return table->GetConstantByName(nullptr, "nothing") == nullptr; }, true},
      {"GetConstantByName of an empty name is null",
       [&] { return table->GetConstantByName(nullptr, "") == nullptr; }, true},
      {"GetSamplerIndex(NULL) is -1",
       [&] { return table->GetSamplerIndex(nullptr) == static_cast<UINT>(-1); }, true},
      {"GetSamplerIndex of a float4 is -1",
       [&] { return table->GetSamplerIndex(tint) == static_cast<UINT>(-1); }, true},
      {"GetSamplerIndex of the sampler is 0", [&] { return table->GetSamplerIndex(sampler) == 0; },
       true},
  };
  hostile::Run(handles);
  // A D3DXHANDLE can also be a constant's name, so rows passing a string look the constant up by
  // name. Writing a vector or float to the sampler is refused, but NaN written to a float constant
  // is accepted as an ordinary value.
  const std::vector<Row<HRESULT>> calls = {
      {"SetDefaults(NULL)", [&] { return table->SetDefaults(nullptr); }, D3DERR_INVALIDCALL},
      {"SetVector without a device", [&] { return table->SetVector(nullptr, tint, &v); },
       D3DERR_INVALIDCALL},
      {"SetVector(NULL handle)", [&] { return table->SetVector(d, nullptr, &v); },
       D3DERR_INVALIDCALL},
      {"SetVector(NULL vector)", [&] { return table->SetVector(d, tint, nullptr); },
       D3DERR_INVALIDCALL},
      {"SetVector of a name not there", [&] { return table->SetVector(d, "nothing", &v); },
       D3DERR_INVALIDCALL},
      {"SetVector of the sampler", [&] { return table->SetVector(d, sampler, &v); },
       D3DERR_INVALIDCALL},
      {"SetFloat without a device", [&] { return table->SetFloat(nullptr, "scale", 1.0f); },
       D3DERR_INVALIDCALL},
      {"SetFloat of the sampler", [&] { return table->SetFloat(d, "s", kNaN); },
       D3DERR_INVALIDCALL},
      {"SetFloat of NaN", [&] { return table->SetFloat(d, "scale", kNaN); }, D3D_OK},
      {"SetDefaults", [&] { return table->SetDefaults(d); }, D3D_OK},
  };
  hostile::Run(calls);
}

// --- Textures from files -----------------------------------------------------------------

TEST(HostileTextureFile, NamesThatAreNoFiles) {
  IDirect3DDevice9* d = Device();
  // The texture is poisoned, and it is released only when the call succeeded, so a failing row
  // never releases the 0x1 poison value.
  auto load = [d](const char* path) {
    IDirect3DTexture9* t = reinterpret_cast<IDirect3DTexture9*>(0x1);
    const HRESULT hr = D3DXCreateTextureFromFileA(d, path, &t);
    EXPECT_EQ(t == nullptr, FAILED(hr));
    if (t && SUCCEEDED(hr)) t->Release();
    return hr;
  };
  const std::string tooLong(5000, 'a');
  // Null arguments are expected to give D3DERR_INVALIDCALL. An empty name, a name of 5000
  // characters and a missing file all give D3DXERR_INVALIDDATA.
  const std::vector<Row<HRESULT>> table = {
      {"no device",
       [&] {
         IDirect3DTexture9* t = nullptr;
         return D3DXCreateTextureFromFileA(nullptr, "x.png", &t);
       },
       D3DERR_INVALIDCALL},
      {"no name", [&] { return load(nullptr); }, D3DERR_INVALIDCALL},
      {"no out pointer", [&] { return D3DXCreateTextureFromFileA(d, "x.png", nullptr); },
       D3DERR_INVALIDCALL},
      {"an empty name", [&] { return load(""); }, D3DXERR_INVALIDDATA},
      {"a name of 5000 characters", [&] { return load(tooLong.c_str()); }, D3DXERR_INVALIDDATA},
      {"a file that is not there", [&] { return load("C:\\no\\such\\picture.jpg"); },
       D3DXERR_INVALIDDATA},
  };
  hostile::Run(table);
}

// --- Reference counts ----------------------------------------------------------------------

// Every kind of COM object the stand-in makes: AddRef and Release answer the
// count they leave, the object goes at zero, and an object that holds its
// device (the device's children, fonts and sprites) gives that reference
// back only then, after the object is gone.
TEST(ReferenceCounts, EveryObjectCountsAndGivesBackItsDeviceAtZero) {
  IDirect3DDevice9* d = Device();
  // holdsDevice says whether creating the object should add one reference to the device, and
  // releasing its last reference give it back.
  struct Kind {
    const char* name;
    std::function<IUnknown*()> make;
    bool holdsDevice;
  };
  const std::vector<Kind> kinds = {
      {"a texture",
       [d]() -> IUnknown* {
         IDirect3DTexture9* t = nullptr;
         // The result is not checked here; a failed creation leaves t null, which the loop's
         // assertion catches.
         d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
         return t;
       },
       true},
      {"a pixel shader",
       [d]() -> IUnknown* {
         // The Ref releases the bytecode buffer when the lambda returns, after CreatePixelShader
         // has read it.
         Ref<ID3DXBuffer> code;
         if (FAILED(D3DXCompileShader(kShader, static_cast<UINT>(std::strlen(kShader)), nullptr,
                                      nullptr, "main", "ps_2_0", 0, code.Out(), nullptr, nullptr)))
           return nullptr;
         IDirect3DPixelShader9* s = nullptr;
         d->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &s);
         return s;
       },
       true},
      {"a buffer",
       []() -> IUnknown* {
         ID3DXBuffer* b = nullptr;
         standin::CreateD3DXBuffer(16, &b);
         return b;
       },
       false},
      {"a constant table",
       []() -> IUnknown* {
         ID3DXConstantTable* table = nullptr;
         D3DXCompileShader(kShader, static_cast<UINT>(std::strlen(kShader)), nullptr, nullptr,
                           "main", "ps_2_0", 0, nullptr, nullptr, &table);
         return table;
       },
       false},
      {"a font", []() -> IUnknown* { return MakeFont(16); }, true},
      {"a sprite",
       [d]() -> IUnknown* {
         ID3DXSprite* s = nullptr;
         D3DXCreateSprite(d, &s);
         return s;
       },
       true},
      {"a Direct3D object", []() -> IUnknown* { return Direct3DCreate9(D3D_SDK_VERSION); }, false},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    // Read before each object is made, so each kind is measured against the count left by the kind
    // before it.
    const ULONG before = testcom::References(d);
    IUnknown* object = kind.make();
    ASSERT_NE(object, nullptr);
    const ULONG held = before + (kind.holdsDevice ? 1 : 0);
    EXPECT_EQ(testcom::References(d), held);
    // AddRef answering 2 requires make to have handed back exactly one reference, not one plus
    // another held elsewhere.
    EXPECT_EQ(object->AddRef(), 2u);
    EXPECT_EQ(object->AddRef(), 3u);
    EXPECT_EQ(object->Release(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    // Taking references on the object and giving them back leaves the device's count unchanged,
    // because only the object's own lifetime holds the device.
    EXPECT_EQ(testcom::References(d), held);
    EXPECT_EQ(object->Release(), 0u);
    // The device reference comes back only at the final Release. For a texture, held goes from
    // before + 1 back to before.
    EXPECT_EQ(testcom::References(d), before);
  }
}

}  // namespace
