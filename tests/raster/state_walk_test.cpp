// Every render, sampler and texture-stage state with each of its documented
// values: drawn by (implemented), unable to change what the stand-in draws
// (inert: the frame is the one drawn with the defaults), or refused (the
// draw fails with a message naming the state and value) -- never accepted
// and ignored. A value that is none of the documented ones fails at the Set
// call and leaves the state alone. The table is the documented API's, and
// what the stand-in is meant to do with each value; the conformance tests
// hold the pixels of the implemented ones.
//
// Its own program: each refusal is said once a process, and the walk asks
// for each message.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "d3d9/device.h"
#include "harness/raster_device.h"
#include "support/com_ref.h"
#include "support/environment.h"

using namespace rastertest;

namespace {

constexpr UINT kWidth = 16;
constexpr UINT kHeight = 12;

// The device is started once for the whole program, before any test runs; a failed start fails the
// environment's setup rather than a single test.
const testing::Environment* const kDevice =
    testsupport::AddEnvironment([] { ASSERT_TRUE(RasterDevice::Start(kWidth, kHeight)); });

enum Kind { kRender, kSampler, kStage };
enum Expect { I, N, R };  // implemented, inert, refused

// One documented value of a state, paired with the outcome the walk demands of it.
struct Value {
  DWORD value;
  Expect expect;
};

// A state's identity and name, its documented values, and values outside the documented ones that
// Set must refuse while the stored value stays unchanged. The name must be spelled as the device's
// messages spell it, because the walk searches stderr for it.
struct Row {
  Kind kind;
  DWORD state;
  const char* name;
  std::vector<Value> values;
  std::vector<DWORD> undocumented;
};

// Float states take the float's bit pattern in the DWORD argument; for example, F(1.0f) is
// 0x3F800000. memcpy copies the bits without converting the value.
DWORD F(float f) {
  DWORD d;
  std::memcpy(&d, &f, sizeof d);
  return d;
}

std::vector<Value> Bools(Expect onFalse, Expect onTrue) {
  return {{FALSE, onFalse}, {TRUE, onTrue}};
}
// Both ends are included, so Range(0, 15, I) gives sixteen values, 0 through 15.
std::vector<Value> Range(DWORD lo, DWORD hi, Expect e) {
  std::vector<Value> v;
  for (DWORD x = lo; x <= hi; ++x) v.push_back({x, e});
  return v;
}
// Four sample values for states that take any DWORD: zero, one, a mixed pattern, and all bits set.
std::vector<Value> Any(Expect e) { return {{0, e}, {1, e}, {0x80402010, e}, {0xFFFFFFFF, e}}; }
std::vector<Value> Floats(Expect e) {
  return {{F(0.0f), e}, {F(1.0f), e}, {F(-2.5f), e}, {F(64.0f), e}};
}
// a is taken by value, so the caller's vector is left as it was and the joined copy is returned.
std::vector<Value> Join(std::vector<Value> a, const std::vector<Value>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each macro expands to a kind, a state and the state's stringised name, so the name in the row
// always matches the enumerator's spelling.
#define RS(s) kRender, s, #s
#define SS(s) kSampler, s, #s
#define TS(s) kStage, s, #s

// The table is rebuilt on each call; only the wrap rows' names outlive a single call, and they are
// kept in static storage.
std::vector<Row> Rows() {
  // An undocumented list may be empty. For such a state, every DWORD is documented, so the walk
  // only draws with the sample values.
  std::vector<Row> rows = {
      {RS(D3DRS_ZENABLE), {{D3DZB_FALSE, I}, {D3DZB_TRUE, I}, {D3DZB_USEW, R}}, {3}},
      {RS(D3DRS_FILLMODE),
       {{D3DFILL_POINT, R}, {D3DFILL_WIREFRAME, R}, {D3DFILL_SOLID, I}},
       {0, 4}},
      {RS(D3DRS_SHADEMODE),
       {{D3DSHADE_FLAT, I}, {D3DSHADE_GOURAUD, I}, {D3DSHADE_PHONG, R}},
       {0, 4}},
      {RS(D3DRS_ZWRITEENABLE), Bools(I, I), {2}},
      {RS(D3DRS_ALPHATESTENABLE), Bools(I, I), {2}},
      {RS(D3DRS_LASTPIXEL), Bools(N, N), {2}},
      {RS(D3DRS_SRCBLEND), Range(D3DBLEND_ZERO, D3DBLEND_INVBLENDFACTOR, I), {0, 16}},
      {RS(D3DRS_DESTBLEND),
       Join(Join(Range(D3DBLEND_ZERO, D3DBLEND_SRCALPHASAT, I),
                 {{D3DBLEND_BOTHSRCALPHA, R}, {D3DBLEND_BOTHINVSRCALPHA, R}}),
            Range(D3DBLEND_BLENDFACTOR, D3DBLEND_INVBLENDFACTOR, I)),
       {0, 16}},
      {RS(D3DRS_CULLMODE), Range(D3DCULL_NONE, D3DCULL_CCW, I), {0, 4}},
      {RS(D3DRS_ZFUNC), Range(D3DCMP_NEVER, D3DCMP_ALWAYS, I), {0, 9}},
      {RS(D3DRS_ALPHAREF), {{0, I}, {0x80, I}, {0xFF, I}}, {0x100}},
      {RS(D3DRS_ALPHAFUNC), Range(D3DCMP_NEVER, D3DCMP_ALWAYS, I), {0, 9}},
      {RS(D3DRS_DITHERENABLE), Bools(I, N), {2}},
      {RS(D3DRS_ALPHABLENDENABLE), Bools(I, I), {2}},
      {RS(D3DRS_FOGENABLE), Bools(I, R), {2}},
      {RS(D3DRS_SPECULARENABLE), Bools(I, I), {2}},
      {RS(D3DRS_FOGCOLOR), Any(N), {}},
      {RS(D3DRS_FOGTABLEMODE), Range(0, 3, N), {4}},
      {RS(D3DRS_FOGSTART), Floats(N), {}},
      {RS(D3DRS_FOGEND), Floats(N), {}},
      {RS(D3DRS_FOGDENSITY), Floats(N), {}},
      {RS(D3DRS_RANGEFOGENABLE), Bools(N, N), {2}},
      {RS(D3DRS_STENCILENABLE), Bools(I, R), {2}},
      {RS(D3DRS_STENCILFAIL), Range(1, 8, N), {0, 9}},
      {RS(D3DRS_STENCILZFAIL), Range(1, 8, N), {0, 9}},
      {RS(D3DRS_STENCILPASS), Range(1, 8, N), {0, 9}},
      {RS(D3DRS_STENCILFUNC), Range(D3DCMP_NEVER, D3DCMP_ALWAYS, N), {0, 9}},
      {RS(D3DRS_STENCILREF), Any(N), {}},
      {RS(D3DRS_STENCILMASK), Any(N), {}},
      {RS(D3DRS_STENCILWRITEMASK), Any(N), {}},
      {RS(D3DRS_TEXTUREFACTOR), Any(I), {}},
      {RS(D3DRS_CLIPPING), Bools(N, N), {2}},
      {RS(D3DRS_LIGHTING), Bools(N, N), {2}},
      {RS(D3DRS_AMBIENT), Any(N), {}},
      {RS(D3DRS_FOGVERTEXMODE), Range(0, 3, N), {4}},
      {RS(D3DRS_COLORVERTEX), Bools(N, N), {2}},
      {RS(D3DRS_LOCALVIEWER), Bools(N, N), {2}},
      {RS(D3DRS_NORMALIZENORMALS), Bools(N, N), {2}},
      {RS(D3DRS_DIFFUSEMATERIALSOURCE), Range(0, 2, N), {3}},
      {RS(D3DRS_SPECULARMATERIALSOURCE), Range(0, 2, N), {3}},
      {RS(D3DRS_AMBIENTMATERIALSOURCE), Range(0, 2, N), {3}},
      {RS(D3DRS_EMISSIVEMATERIALSOURCE), Range(0, 2, N), {3}},
      {RS(D3DRS_VERTEXBLEND), Join(Range(0, 3, N), {{255, N}, {256, N}}), {4, 257}},
      {RS(D3DRS_CLIPPLANEENABLE), {{0, N}, {1, N}, {63, N}}, {64}},
      {RS(D3DRS_POINTSIZE), Floats(N), {}},
      {RS(D3DRS_POINTSIZE_MIN), Floats(N), {}},
      {RS(D3DRS_POINTSPRITEENABLE), Bools(N, N), {2}},
      {RS(D3DRS_POINTSCALEENABLE), Bools(N, N), {2}},
      {RS(D3DRS_POINTSCALE_A), Floats(N), {}},
      {RS(D3DRS_POINTSCALE_B), Floats(N), {}},
      {RS(D3DRS_POINTSCALE_C), Floats(N), {}},
      {RS(D3DRS_MULTISAMPLEANTIALIAS), Bools(N, N), {2}},
      {RS(D3DRS_MULTISAMPLEMASK), Any(N), {}},
      {RS(D3DRS_PATCHEDGESTYLE), Range(0, 1, N), {2}},
      {RS(D3DRS_DEBUGMONITORTOKEN), Range(0, 1, N), {2}},
      {RS(D3DRS_POINTSIZE_MAX), Floats(N), {}},
      {RS(D3DRS_INDEXEDVERTEXBLENDENABLE), Bools(N, N), {2}},
      {RS(D3DRS_COLORWRITEENABLE), Range(0, 15, I), {16}},
      {RS(D3DRS_TWEENFACTOR), Floats(N), {}},
      {RS(D3DRS_BLENDOP), Range(D3DBLENDOP_ADD, D3DBLENDOP_MAX, I), {0, 6}},
      {RS(D3DRS_POSITIONDEGREE), {{1, N}, {2, N}, {3, N}, {5, N}}, {0, 4, 6}},
      {RS(D3DRS_NORMALDEGREE), {{1, N}, {2, N}, {3, N}, {5, N}}, {0, 4, 6}},
      {RS(D3DRS_SCISSORTESTENABLE), Bools(I, R), {2}},
      {RS(D3DRS_SLOPESCALEDEPTHBIAS), {{F(0.0f), I}, {F(1.0f), R}, {F(-0.5f), R}}, {}},
      {RS(D3DRS_ANTIALIASEDLINEENABLE), Bools(N, N), {2}},
      {RS(D3DRS_MINTESSELLATIONLEVEL), Floats(N), {}},
      {RS(D3DRS_MAXTESSELLATIONLEVEL), Floats(N), {}},
      {RS(D3DRS_ADAPTIVETESS_X), Floats(N), {}},
      {RS(D3DRS_ADAPTIVETESS_Y), Floats(N), {}},
      {RS(D3DRS_ADAPTIVETESS_Z), Floats(N), {}},
      {RS(D3DRS_ADAPTIVETESS_W), Floats(N), {}},
      {RS(D3DRS_ENABLEADAPTIVETESSELLATION), Bools(N, N), {2}},
      {RS(D3DRS_TWOSIDEDSTENCILMODE), Bools(N, N), {2}},
      {RS(D3DRS_CCW_STENCILFAIL), Range(1, 8, N), {0, 9}},
      {RS(D3DRS_CCW_STENCILZFAIL), Range(1, 8, N), {0, 9}},
      {RS(D3DRS_CCW_STENCILPASS), Range(1, 8, N), {0, 9}},
      {RS(D3DRS_CCW_STENCILFUNC), Range(D3DCMP_NEVER, D3DCMP_ALWAYS, N), {0, 9}},
      {RS(D3DRS_COLORWRITEENABLE1), Range(0, 15, N), {16}},
      {RS(D3DRS_COLORWRITEENABLE2), Range(0, 15, N), {16}},
      {RS(D3DRS_COLORWRITEENABLE3), Range(0, 15, N), {16}},
      {RS(D3DRS_BLENDFACTOR), Any(I), {}},
      {RS(D3DRS_SRGBWRITEENABLE), Bools(I, R), {2}},
      {RS(D3DRS_DEPTHBIAS), {{F(0.0f), I}, {F(0.001f), R}}, {}},
      {RS(D3DRS_SEPARATEALPHABLENDENABLE), Bools(I, I), {2}},
      {RS(D3DRS_SRCBLENDALPHA),
       Join(Join(Range(D3DBLEND_ZERO, D3DBLEND_SRCALPHASAT, I),
                 {{D3DBLEND_BOTHSRCALPHA, R}, {D3DBLEND_BOTHINVSRCALPHA, R}}),
            Range(D3DBLEND_BLENDFACTOR, D3DBLEND_INVBLENDFACTOR, I)),
       {0, 16}},
      {RS(D3DRS_DESTBLENDALPHA),
       Join(Join(Range(D3DBLEND_ZERO, D3DBLEND_SRCALPHASAT, I),
                 {{D3DBLEND_BOTHSRCALPHA, R}, {D3DBLEND_BOTHINVSRCALPHA, R}}),
            Range(D3DBLEND_BLENDFACTOR, D3DBLEND_INVBLENDFACTOR, I)),
       {0, 16}},
      {RS(D3DRS_BLENDOPALPHA), Range(D3DBLENDOP_ADD, D3DBLENDOP_MAX, I), {0, 6}},

      {SS(D3DSAMP_ADDRESSU), Range(D3DTADDRESS_WRAP, D3DTADDRESS_MIRRORONCE, I), {0, 6}},
      {SS(D3DSAMP_ADDRESSV), Range(D3DTADDRESS_WRAP, D3DTADDRESS_MIRRORONCE, I), {0, 6}},
      {SS(D3DSAMP_ADDRESSW), Range(D3DTADDRESS_WRAP, D3DTADDRESS_MIRRORONCE, N), {0, 6}},
      {SS(D3DSAMP_BORDERCOLOR), Any(I), {}},
      // NONE, POINT, LINEAR, ANISOTROPIC, PYRAMIDALQUAD, GAUSSIANQUAD,
      // CONVOLUTIONMONO.
      {SS(D3DSAMP_MAGFILTER), {{0, R}, {1, I}, {2, I}, {3, R}, {6, R}, {7, R}, {8, R}}, {4, 5, 9}},
      {SS(D3DSAMP_MINFILTER), {{0, R}, {1, I}, {2, I}, {3, R}, {6, R}, {7, R}, {8, R}}, {4, 5, 9}},
      {SS(D3DSAMP_MIPFILTER), {{0, I}, {1, I}, {2, I}, {3, R}, {6, R}, {7, R}, {8, R}}, {4, 5, 9}},
      {SS(D3DSAMP_MIPMAPLODBIAS), Floats(I), {}},
      {SS(D3DSAMP_MAXMIPLEVEL), {{0, I}, {1, I}, {100, I}}, {}},
      {SS(D3DSAMP_MAXANISOTROPY), {{1, N}, {16, N}}, {}},
      {SS(D3DSAMP_SRGBTEXTURE), Bools(I, R), {2}},
      {SS(D3DSAMP_ELEMENTINDEX), {{0, N}, {1, N}}, {}},
      {SS(D3DSAMP_DMAPOFFSET), {{0, N}, {256, N}}, {}},

      {TS(D3DTSS_COLOROP),
       Join(Join(Range(D3DTOP_DISABLE, D3DTOP_BLENDCURRENTALPHA, I), {{D3DTOP_PREMODULATE, R}}),
            Join(Range(D3DTOP_MODULATEALPHA_ADDCOLOR, D3DTOP_MODULATEINVCOLOR_ADDALPHA, I),
                 {{D3DTOP_BUMPENVMAP, R},
                  {D3DTOP_BUMPENVMAPLUMINANCE, R},
                  {D3DTOP_DOTPRODUCT3, I},
                  {D3DTOP_MULTIPLYADD, I},
                  {D3DTOP_LERP, I}})),
       {0, 27}},
      // The colour-plus-alpha operations are colour operations only.
      {TS(D3DTSS_ALPHAOP),
       Join(Join(Range(D3DTOP_DISABLE, D3DTOP_BLENDCURRENTALPHA, I), {{D3DTOP_PREMODULATE, R}}),
            Join(Range(D3DTOP_MODULATEALPHA_ADDCOLOR, D3DTOP_MODULATEINVCOLOR_ADDALPHA, R),
                 {{D3DTOP_BUMPENVMAP, R},
                  {D3DTOP_BUMPENVMAPLUMINANCE, R},
                  {D3DTOP_DOTPRODUCT3, I},
                  {D3DTOP_MULTIPLYADD, I},
                  {D3DTOP_LERP, I}})),
       {0, 27}},
      {TS(D3DTSS_BUMPENVMAT00), Floats(N), {}},
      {TS(D3DTSS_BUMPENVMAT01), Floats(N), {}},
      {TS(D3DTSS_BUMPENVMAT10), Floats(N), {}},
      {TS(D3DTSS_BUMPENVMAT11), Floats(N), {}},
      // A set, or a generated coordinate (CAMERASPACENORMAL, POSITION,
      // REFLECTIONVECTOR, SPHEREMAP) over set 0.
      {TS(D3DTSS_TEXCOORDINDEX),
       Join(Range(0, 7, I), {{0x10000, R}, {0x20000, R}, {0x30000, R}, {0x40000, R}}),
       {8, 0x50000}},
      {TS(D3DTSS_BUMPENVLSCALE), Floats(N), {}},
      {TS(D3DTSS_BUMPENVLOFFSET), Floats(N), {}},
      {TS(D3DTSS_TEXTURETRANSFORMFLAGS),
       {{0, I}, {1, R}, {2, R}, {3, R}, {4, R}, {0x101, R}, {0x102, R}, {0x103, R}, {0x104, R}},
       {5, 0x200}},
      {TS(D3DTSS_RESULTARG),
       {{D3DTA_CURRENT, I}, {D3DTA_TEMP, I}},
       {D3DTA_DIFFUSE, D3DTA_TEXTURE, 7}},
      {TS(D3DTSS_CONSTANT), Any(I), {}},
  };
  // Every argument: each selector with each pair of modifiers.
  const std::pair<D3DTEXTURESTAGESTATETYPE, const char*> args[] = {
      {D3DTSS_COLORARG0, "D3DTSS_COLORARG0"}, {D3DTSS_COLORARG1, "D3DTSS_COLORARG1"},
      {D3DTSS_COLORARG2, "D3DTSS_COLORARG2"}, {D3DTSS_ALPHAARG0, "D3DTSS_ALPHAARG0"},
      {D3DTSS_ALPHAARG1, "D3DTSS_ALPHAARG1"}, {D3DTSS_ALPHAARG2, "D3DTSS_ALPHAARG2"}};
  // The six colour and alpha argument states get their rows in this loop rather than in the table
  // above.
  for (const auto& a : args) {
    // 7 is one past the last selector, and 0x40 and 0x100 are modifier bits that no row uses.
    Row row{kStage, static_cast<DWORD>(a.first), a.second, {}, {7, 0x40, 0x100}};
    // The selectors run from D3DTA_DIFFUSE to D3DTA_CONSTANT, seven in all. With four modifier
    // settings each (none, complement, alpha-replicate, or both), every argument state gets 28
    // values.
    for (DWORD select = D3DTA_DIFFUSE; select <= D3DTA_CONSTANT; ++select)
      for (DWORD modifiers : {0u, 0x10u, 0x20u, 0x30u})
        row.values.push_back({select | modifiers, I});
    rows.push_back(row);
  }
  // The sixteen texture wrap states: off, or any of U, V, W, and the fourth
  // coordinate, which are not implemented.
  for (DWORD i = 0; i < 16; ++i) {
    // Row::name is a bare pointer, so each generated name must outlive Rows(). The static array
    // keeps the strings alive, and a second call writes the same text again.
    static char names[16][16];
    std::snprintf(names[i], sizeof names[i], "D3DRS_WRAP%u", static_cast<unsigned>(i));
    // The wrap states are not contiguous: WRAP0 to WRAP7 are 128 to 135, and WRAP8 to WRAP15 are
    // 198 to 205. For example, i = 9 gives 198 + 1 = 199.
    const DWORD state = i < 8 ? 128 + i : 198 + (i - 8);
    // Only 0 is drawn. Every nonzero combination of the four coordinate flags (1 through 15) is
    // refused at the draw, and 16 is the first value outside them.
    Row row{kRender, state, names[i], {{0, I}}, {16}};
    for (DWORD flags = 1; flags <= 15; ++flags) row.values.push_back({flags, R});
    rows.push_back(row);
  }
  return rows;
}

// A quad through stage 0 (or the sampler 0 it reads), over a cleared target.
HRESULT DrawReference(IDirect3DTexture9* texture) {
  // The return of SetTexture is not checked; only the draw's result is judged.
  Device()->SetTexture(0, texture);
  // The quad's colour and coordinates are fixed, so every call draws the same frame unless the
  // state under test changes it.
  return Fan(Rect(0.5f, 0.5f, 13.5f, 9.5f, 0xC0806040, 0.1f, 0.2f, 0.9f, 0.7f));
}

// Sampler and stage states are set on index 0, the one DrawReference's quad reads; setting them on
// any other index would leave the drawn frame unchanged.
HRESULT Set(const Row& row, DWORD value) {
  IDirect3DDevice9* d = Device();
  switch (row.kind) {
    case kRender: return d->SetRenderState(static_cast<D3DRENDERSTATETYPE>(row.state), value);
    case kSampler: return d->SetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(row.state), value);
    default:
      return d->SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(row.state), value);
  }
}

DWORD Get(const Row& row) {
  IDirect3DDevice9* d = Device();
  // The pre-filled value is what Get returns if the device writes nothing, so such a failure shows
  // as a mismatch rather than a read of uninitialised memory.
  DWORD value = 0xDEADBEEF;
  switch (row.kind) {
    case kRender: d->GetRenderState(static_cast<D3DRENDERSTATETYPE>(row.state), &value); break;
    case kSampler:
      d->GetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(row.state), &value);
      break;
    default:
      d->GetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(row.state), &value);
      break;
  }
  return value;
}

// The message passes only if the first occurrence of the state's name is followed at once by a
// space and the value, in decimal or hex. For example, D3DRS_FILLMODE with value 1 is matched by
// "D3DRS_FILLMODE 1" or "D3DRS_FILLMODE 0x1".
bool Names(const std::string& said, const char* name, DWORD value) {
  char decimal[16], hex[16];
  std::snprintf(decimal, sizeof decimal, " %lu", static_cast<unsigned long>(value));
  std::snprintf(hex, sizeof hex, " 0x%lX", static_cast<unsigned long>(value));
  const size_t at = said.find(name);
  if (at == std::string::npos) return false;
  const std::string after = said.substr(at + std::strlen(name));
  // rfind with a start of 0 can only match at position 0, so this tests whether after begins with
  // the text.
  return after.rfind(decimal, 0) == 0 || after.rfind(hex, 0) == 0;
}

TEST(StateWalk, EveryDocumentedValueIsImplementedInertOrRefusedWithAMessage) {
  // A 4x4 texture with one level and a different colour in each texel. Alpha is 0x80, red rises
  // with x, green rises with y, and blue is 0x20; for example, texel (1,2) is 0x80408020.
  testcom::Ref<IDirect3DTexture9> texture(MakeTexture(
      D3DFMT_A8R8G8B8, 4, 4, 1,
      [](UINT, UINT x, UINT y) { return 0x80000000u | (x * 0x400000u) | (y * 0x4000u) | 0x20u; }));
  ASSERT_NE(texture.get(), nullptr);
  // The reference frame is drawn with every state at its Reset value, over the same clear colour
  // each walked value uses.
  Reset(0xFF102030);
  ASSERT_EQ(DrawReference(texture.get()), D3D_OK);
  const std::vector<DWORD> reference = BackBuffer();

  // The counts are printed at the end, so a run shows how the table splits among the four
  // outcomes.
  int implemented = 0, inert = 0, refused = 0, undocumented = 0;
  for (const Row& row : Rows()) {
    for (const Value& v : row.values) {
      SCOPED_TRACE(std::string(row.name) + " " + std::to_string(v.value));
      // Every value starts from a fresh Reset over the reference's clear colour. The whole-frame
      // comparison for inert values and the pixel check for refused ones both rely on that same
      // starting target.
      Reset(0xFF102030);
      // A documented value must be accepted at the call even when the draw will refuse it; ASSERT
      // stops the walk on the first value refused here.
      ASSERT_EQ(Set(row, v.value), D3D_OK) << "a documented value";
      EXPECT_EQ(Get(row), v.value);
      // Only the draw is captured, so the message the walk looks for must come from the draw and
      // not from Set. Because each refusal is said once per process, visiting the same row and
      // value a second time would find an empty capture.
      testing::internal::CaptureStderr();
      const HRESULT hr = DrawReference(texture.get());
      const std::string said = testing::internal::GetCapturedStderr();
      switch (v.expect) {
        case I:
          ++implemented;
          EXPECT_EQ(hr, D3D_OK) << said;
          EXPECT_EQ(said, "");
          break;
        case N:
          ++inert;
          EXPECT_EQ(hr, D3D_OK) << said;
          // The whole back buffer is compared, so an inert value that changes even one pixel
          // fails.
          EXPECT_TRUE(BackBuffer() == reference) << "an inert value changed the frame";
          break;
        case R:
          ++refused;
          EXPECT_EQ(hr, D3DERR_INVALIDCALL) << "accepted and drawn";
          EXPECT_TRUE(Names(said, row.name, v.value)) << "the message: " << said;
          // (5,5) lies well inside the quad, so any drawing by a refused draw would change this
          // pixel from the clear colour.
          EXPECT_EQ(Pixel(5, 5), 0xFF102030u) << "a refused draw drew";
          break;
      }
    }
    for (DWORD bad : row.undocumented) {
      SCOPED_TRACE(std::string(row.name) + " undocumented " + std::to_string(bad));
      // Reset() with no colour is enough here, because no frame is drawn for an undocumented
      // value.
      Reset();
      const DWORD before = Get(row);
      // The capture covers the Set call, because undocumented values are refused there and not at
      // a draw.
      testing::internal::CaptureStderr();
      EXPECT_EQ(Set(row, bad), D3DERR_INVALIDCALL);
      const std::string said = testing::internal::GetCapturedStderr();
      EXPECT_NE(said.find(row.name), std::string::npos) << "the message: " << said;
      // The value read before the refused Set must still be there afterwards, so a refused call
      // has not half-applied the value.
      EXPECT_EQ(Get(row), before) << "the state keeps its value";
      ++undocumented;
    }
  }
  std::printf(
      "state walk: %d values implemented, %d inert, %d refused at the draw, %d undocumented "
      "refused at the call\n",
      implemented, inert, refused, undocumented);
  // The device is left at its Reset state for the tests that follow in the same program.
  Reset();
}

// A type number that is no state at all is refused at the call.
TEST(StateWalk, NumbersThatAreNoStateAreRefused) {
  IDirect3DDevice9* d = Device();
  // Each number lies between, before or after the defined render states; setting any of them, even
  // to 0, must fail at the call.
  for (DWORD s : {0u, 6u, 10u, 17u, 49u, 127u, 138u, 144u, 196u, 210u, 255u})
    EXPECT_EQ(d->SetRenderState(static_cast<D3DRENDERSTATETYPE>(s), 0), D3DERR_INVALIDCALL) << s;
  for (DWORD t : {0u, 14u, 15u, 12u, 21u, 25u, 29u, 31u})
    EXPECT_EQ(d->SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(t), 0),
              D3DERR_INVALIDCALL)
        << t;
  // Sampler state type 0 is below the first sampler state.
  EXPECT_EQ(d->SetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(0), 1), D3DERR_INVALIDCALL);
}

// The caps say what the walk above finds: the operations, filters, blend
// factors and comparisons drawn, nothing refused.
TEST(StateWalk, DeviceCapsSayWhatTheDeviceDraws) {
  D3DCAPS9 caps;
  ASSERT_EQ(Device()->GetDeviceCaps(&caps), D3D_OK);
  // A null caps pointer is refused rather than written through.
  EXPECT_EQ(Device()->GetDeviceCaps(nullptr), D3DERR_INVALIDCALL);
  for (DWORD op = D3DTOP_DISABLE; op <= D3DTOP_LERP; ++op) {
    const bool drawn =
        op != D3DTOP_PREMODULATE && op != D3DTOP_BUMPENVMAP && op != D3DTOP_BUMPENVMAPLUMINANCE;
    // Texture operation N maps to bit N - 1 of TextureOpCaps; for example, D3DTOP_DISABLE (1) is
    // bit 0 and D3DTOP_LERP (26) is bit 25. Exactly the three operations the walk refuses for
    // COLOROP must be missing.
    EXPECT_EQ((caps.TextureOpCaps >> (op - 1)) & 1, drawn ? 1u : 0u) << "D3DTOP " << op;
  }
  // The filter caps must be exactly point and linear for min, mip and mag. The anisotropic,
  // pyramidal, Gaussian and convolution filters the walk refuses must not be claimed.
  EXPECT_EQ(caps.TextureFilterCaps,
            static_cast<DWORD>(D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                               D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR |
                               D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR));
  // These are the two destination factors the DESTBLEND and DESTBLENDALPHA rows refuse.
  EXPECT_EQ(caps.DestBlendCaps & (D3DPBLENDCAPS_BOTHSRCALPHA | D3DPBLENDCAPS_BOTHINVSRCALPHA), 0u);
  // Only the low fourteen bits are checked, so any higher bits are free either way.
  EXPECT_EQ(caps.SrcBlendCaps & 0x3FFFu, 0x3FFFu) << "every D3DBLEND as a source factor";
  // All eight comparison bits are set, one per D3DCMP value from NEVER to ALWAYS, as the ZFUNC and
  // ALPHAFUNC rows draw every one of them.
  EXPECT_EQ(caps.ZCmpCaps, 0xFFu);
  EXPECT_EQ(caps.AlphaCmpCaps, 0xFFu);
  EXPECT_EQ(caps.StencilCaps, 0u) << "the stencil test is refused";
  // Each of these bits matches a refusal or an inert row in the walk: fog on, scissor on, nonzero
  // depth biases refused, and anisotropy inert.
  EXPECT_EQ(caps.RasterCaps & (D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_FOGVERTEX |
                               D3DPRASTERCAPS_SCISSORTEST | D3DPRASTERCAPS_DEPTHBIAS |
                               D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS | D3DPRASTERCAPS_ANISOTROPY),
            0u);
  EXPECT_EQ(caps.Caps2 & D3DCAPS2_CANAUTOGENMIPMAP, 0u) << "D3DUSAGE_AUTOGENMIPMAP is refused";
  // With neither bit set, a texture of any size is used with every address mode and mip level,
  // without restriction.
  EXPECT_EQ(caps.TextureCaps & (D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL), 0u)
      << "any texture size, fully";
  EXPECT_EQ(caps.PixelShaderVersion, static_cast<DWORD>(D3DPS_VERSION(2, 0)));
  EXPECT_EQ(caps.PS20Caps.NumTemps, 12);
  EXPECT_EQ(caps.PS20Caps.NumInstructionSlots, 96);
  EXPECT_EQ(caps.PS20Caps.Caps, 0u);  // no arbitrary swizzle, predication or the like
  EXPECT_EQ(caps.VertexShaderVersion, static_cast<DWORD>(D3DVS_VERSION(0, 0)));
  EXPECT_EQ(caps.MaxTextureBlendStages, 8u);
  EXPECT_EQ(caps.MaxSimultaneousTextures, 8u);
  EXPECT_EQ(caps.NumSimultaneousRTs, 1u);
  EXPECT_EQ(caps.MaxTextureWidth, 8192u);
  // Textures of exactly the largest size are made; one texel more is not.
  IDirect3DTexture9* t = nullptr;
  // The creation one texel over the limit must fail before the exact-limit one succeeds; t is only
  // read after the second call.
  EXPECT_EQ(Device()->CreateTexture(caps.MaxTextureWidth + 1, 1, 1, 0, D3DFMT_A8, D3DPOOL_MANAGED,
                                    &t, nullptr),
            D3DERR_INVALIDCALL);
  // ASSERT, because t is released on the next line and must be valid to release.
  ASSERT_EQ(Device()->CreateTexture(caps.MaxTextureWidth, 1, 1, 0, D3DFMT_A8, D3DPOOL_MANAGED, &t,
                                    nullptr),
            D3D_OK);
  t->Release();

  // GetDirect3D hands back a reference that is released at the end of the test.
  IDirect3D9* d3d = nullptr;
  ASSERT_EQ(Device()->GetDirect3D(&d3d), D3D_OK);
  D3DCAPS9 fromD3d;
  ASSERT_EQ(d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &fromD3d), D3D_OK);
  // The caps from the device and from the Direct3D object must match byte for byte, padding
  // included.
  EXPECT_EQ(std::memcmp(&fromD3d, &caps, sizeof caps), 0);
  // Only the default adapter exists, so adapter 1 is refused.
  EXPECT_EQ(d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &fromD3d), D3DERR_INVALIDCALL);
  d3d->Release();
}

}  // namespace
