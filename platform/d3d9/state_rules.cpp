// The documented values of every render, sampler and texture-stage state,
// and which of them the stand-in draws by, which cannot change what it
// draws, and which it refuses.
#include "d3d9/state_rules.h"

#include <stdio.h>
#include <string.h>

#include <mutex>

namespace standin {
namespace {

using S = StateSupport;

// Maps a boolean state: FALSE gives onFalse and TRUE gives onTrue. Any other DWORD, for example 2,
// is kUndocumented, so callers never range-check booleans themselves.
S Bool(DWORD v, S onFalse, S onTrue) {
  if (v == FALSE) return onFalse;
  return v == TRUE ? onTrue : S::kUndocumented;
}

// Both bounds are inclusive. InRange(3, 1, 3, s) returns s, and InRange(4, 1, 3, s) returns
// kUndocumented. When lo is 0, the first test always holds for an unsigned DWORD, so only hi
// matters.
S InRange(DWORD v, DWORD lo, DWORD hi, S support) {
  return v >= lo && v <= hi ? support : S::kUndocumented;
}

// These are the render states whose DWORD carries the bits of a float. RenderStateSupport's
// default case uses this list to accept any value for them, since every bit pattern is some float.
bool IsFloatState(DWORD state) {
  switch (state) {
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY:
    case D3DRS_POINTSIZE:
    case D3DRS_POINTSIZE_MIN:
    case D3DRS_POINTSCALE_A:
    case D3DRS_POINTSCALE_B:
    case D3DRS_POINTSCALE_C:
    case D3DRS_POINTSIZE_MAX:
    case D3DRS_TWEENFACTOR:
    case D3DRS_SLOPESCALEDEPTHBIAS:
    case D3DRS_MINTESSELLATIONLEVEL:
    case D3DRS_MAXTESSELLATIONLEVEL:
    case D3DRS_ADAPTIVETESS_X:
    case D3DRS_ADAPTIVETESS_Y:
    case D3DRS_ADAPTIVETESS_Z:
    case D3DRS_ADAPTIVETESS_W:
    case D3DRS_DEPTHBIAS: return true;
    default: return false;
  }
}

// The two ranges are the sixteen wrap states. 128..135 are WRAP0..7 and 198..205 are WRAP8..15,
// the same split RenderStateName uses to index its wrap table.
bool IsWrapState(DWORD state) {
  return (state >= 128 && state <= 135) || (state >= 198 && state <= 205);
}

}  // namespace

// Classifies one render-state write into four kinds. kImplemented is for values the renderer draws
// by, and kInert is for documented values that cannot change its output. kRefused is for
// documented values it will not draw, and kUndocumented is for anything outside the documented
// set, including unknown states.
StateSupport RenderStateSupport(DWORD state, DWORD value) {
  // Wrap states are tested before the switch because their numbers have no case labels below.
  if (IsWrapState(state)) {
    // Cylindrical wrapping of the texture coordinates is not implemented.
    if (value == 0) return S::kImplemented;
    // A nonzero mask within the four coordinate bits (1..15) is documented but refused. A value of
    // 16 or more sets a bit with no documented meaning.
    return value <= 15 ? S::kRefused : S::kUndocumented;
  }
  switch (state) {
    case D3DRS_ZENABLE:
      // W-buffering is documented but refused, so it is caught before the range check, which would
      // otherwise fall through to the plain off/on values.
      if (value == D3DZB_USEW) return S::kRefused;
      return InRange(value, D3DZB_FALSE, D3DZB_TRUE, S::kImplemented);
    case D3DRS_FILLMODE:
      if (value == D3DFILL_SOLID) return S::kImplemented;
      // Only solid fill is drawn. Point and wireframe fall inside the range and are refused, while
      // anything past wireframe is undocumented.
      return InRange(value, D3DFILL_POINT, D3DFILL_WIREFRAME, S::kRefused);
    case D3DRS_SHADEMODE:
      if (value == D3DSHADE_PHONG) return S::kRefused;
      // Phong is tested first so that only flat and Gouraud reach the implemented range.
      return InRange(value, D3DSHADE_FLAT, D3DSHADE_GOURAUD, S::kImplemented);
    case D3DRS_ZWRITEENABLE:
    case D3DRS_ALPHATESTENABLE:
    case D3DRS_ALPHABLENDENABLE:
    case D3DRS_SPECULARENABLE:
    // Both boolean values are drawn, so only a value other than FALSE or TRUE is rejected.
    case D3DRS_SEPARATEALPHABLENDENABLE: return Bool(value, S::kImplemented, S::kImplemented);
    case D3DRS_SRCBLEND:
      // The source factor accepts the whole factor range, including the two obsolete BOTH modes
      // that the next cases refuse.
      return InRange(value, D3DBLEND_ZERO, D3DBLEND_INVBLENDFACTOR, S::kImplemented);
    case D3DRS_DESTBLEND:
    case D3DRS_SRCBLENDALPHA:
    case D3DRS_DESTBLENDALPHA:
      // The two obsolete modes that set both factors mean something only as
      // D3DRS_SRCBLEND.
      if (value == D3DBLEND_BOTHSRCALPHA || value == D3DBLEND_BOTHINVSRCALPHA) return S::kRefused;
      return InRange(value, D3DBLEND_ZERO, D3DBLEND_INVBLENDFACTOR, S::kImplemented);
    case D3DRS_CULLMODE: return InRange(value, D3DCULL_NONE, D3DCULL_CCW, S::kImplemented);
    case D3DRS_ZFUNC:
    case D3DRS_ALPHAFUNC: return InRange(value, D3DCMP_NEVER, D3DCMP_ALWAYS, S::kImplemented);
    // The alpha reference is an 8-bit value, so 0x100 or above is undocumented.
    case D3DRS_ALPHAREF: return InRange(value, 0, 0xFF, S::kImplemented);
    case D3DRS_BLENDOP:
    case D3DRS_BLENDOPALPHA: return InRange(value, D3DBLENDOP_ADD, D3DBLENDOP_MAX, S::kImplemented);
    // One bit per channel, four bits in all, so 16 or more is undocumented.
    case D3DRS_COLORWRITEENABLE: return InRange(value, 0, 15, S::kImplemented);
    case D3DRS_TEXTUREFACTOR:
    // Both hold a colour, and every 32-bit pattern is a valid colour, so no check is made.
    case D3DRS_BLENDFACTOR: return S::kImplemented;
    // Eight bits a channel leave nothing to dither.
    case D3DRS_DITHERENABLE: return Bool(value, S::kImplemented, S::kInert);
    case D3DRS_FOGENABLE:
    case D3DRS_STENCILENABLE:
    case D3DRS_SCISSORTESTENABLE:
    // Enabling any of these is refused, while leaving them off is drawn.
    case D3DRS_SRGBWRITEENABLE: return Bool(value, S::kImplemented, S::kRefused);
    case D3DRS_SLOPESCALEDEPTHBIAS:
    case D3DRS_DEPTHBIAS: {
      // Any float; only no bias at all is drawn.
      float bias;
      // memcpy reinterprets the DWORD's bits as a float. Both +0 and -0 compare equal to 0.0f and
      // are drawn, while a NaN compares unequal and is refused.
      memcpy(&bias, &value, sizeof bias);
      return bias == 0.0f ? S::kImplemented : S::kRefused;
    }
    // Inert, with their documented values.
    case D3DRS_LASTPIXEL:
    case D3DRS_RANGEFOGENABLE:
    case D3DRS_CLIPPING:
    case D3DRS_LIGHTING:
    case D3DRS_COLORVERTEX:
    case D3DRS_LOCALVIEWER:
    case D3DRS_NORMALIZENORMALS:
    case D3DRS_POINTSPRITEENABLE:
    case D3DRS_POINTSCALEENABLE:
    case D3DRS_MULTISAMPLEANTIALIAS:
    case D3DRS_INDEXEDVERTEXBLENDENABLE:
    case D3DRS_ANTIALIASEDLINEENABLE:
    case D3DRS_ENABLEADAPTIVETESSELLATION:
    // Either boolean value is inert, and a non-boolean value is undocumented.
    case D3DRS_TWOSIDEDSTENCILMODE: return Bool(value, S::kInert, S::kInert);
    case D3DRS_FOGTABLEMODE:
    case D3DRS_FOGVERTEXMODE: return InRange(value, 0, 3, S::kInert);  // NONE, EXP, EXP2, LINEAR
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS:
    case D3DRS_CCW_STENCILFAIL:
    case D3DRS_CCW_STENCILZFAIL:
    case D3DRS_CCW_STENCILPASS: return InRange(value, 1, 8, S::kInert);  // KEEP .. DECR
    case D3DRS_STENCILFUNC:
    case D3DRS_CCW_STENCILFUNC: return InRange(value, D3DCMP_NEVER, D3DCMP_ALWAYS, S::kInert);
    case D3DRS_DIFFUSEMATERIALSOURCE:
    case D3DRS_SPECULARMATERIALSOURCE:
    case D3DRS_AMBIENTMATERIALSOURCE:
    case D3DRS_EMISSIVEMATERIALSOURCE:
      return InRange(value, D3DMCS_MATERIAL, D3DMCS_COLOR2, S::kInert);
    case D3DRS_VERTEXBLEND:  // DISABLE, 1..3 WEIGHTS, TWEENING, 0WEIGHTS
      // The list is an explicit set, not a range: 0..3 plus the two values named in the comment
      // above. For example, 4 is undocumented.
      return value <= 3 || value == 255 || value == 256 ? S::kInert : S::kUndocumented;
    // A mask of six bits, one per plane, so 64 or more is undocumented.
    case D3DRS_CLIPPLANEENABLE: return InRange(value, 0, 63, S::kInert);
    case D3DRS_PATCHEDGESTYLE:
    case D3DRS_DEBUGMONITORTOKEN: return InRange(value, 0, 1, S::kInert);
    case D3DRS_POSITIONDEGREE:
    case D3DRS_NORMALDEGREE:  // LINEAR, QUADRATIC, CUBIC, QUINTIC
      // The four listed degrees are documented, so a degree of 4 or anything above 5 is
      // undocumented.
      return value == 1 || value == 2 || value == 3 || value == 5 ? S::kInert : S::kUndocumented;
    case D3DRS_COLORWRITEENABLE1:
    case D3DRS_COLORWRITEENABLE2:
    case D3DRS_COLORWRITEENABLE3: return InRange(value, 0, 15, S::kInert);
    case D3DRS_FOGCOLOR:
    case D3DRS_STENCILREF:
    case D3DRS_STENCILMASK:
    case D3DRS_STENCILWRITEMASK:
    case D3DRS_AMBIENT:
    // These take any value, such as colours, masks and references, so no check is made.
    case D3DRS_MULTISAMPLEMASK: return S::kInert;
    // Float states are inert for any value. Every other state without its own case lands here as
    // undocumented, so a newly handled state needs its own label.
    default: return IsFloatState(state) ? S::kInert : S::kUndocumented;
  }
}

// Classifies sampler-state writes with the same four kinds as RenderStateSupport.
StateSupport SamplerStateSupport(DWORD type, DWORD value) {
  switch (type) {
    case D3DSAMP_ADDRESSU:
    case D3DSAMP_ADDRESSV:
      return InRange(value, D3DTADDRESS_WRAP, D3DTADDRESS_MIRRORONCE, S::kImplemented);
    case D3DSAMP_ADDRESSW:  // no volume textures
      return InRange(value, D3DTADDRESS_WRAP, D3DTADDRESS_MIRRORONCE, S::kInert);
    case D3DSAMP_BORDERCOLOR:
    case D3DSAMP_MIPMAPLODBIAS:
    // These accept any value: a colour, a bias held as float bits, and a level number.
    case D3DSAMP_MAXMIPLEVEL: return S::kImplemented;
    case D3DSAMP_MAGFILTER:
    case D3DSAMP_MINFILTER:
      // NONE is a mip filter only; anisotropic, the two quad filters and the
      // monochrome convolution are not implemented.
      if (value == D3DTEXF_POINT || value == D3DTEXF_LINEAR) return S::kImplemented;
      // Values up to 3 that are neither point nor linear are refused, as are 6..8. The gaps
      // between those ranges and anything above 8 are undocumented.
      return value <= 3 || (value >= 6 && value <= 8) ? S::kRefused : S::kUndocumented;
    case D3DSAMP_MIPFILTER:
      // This test also takes in NONE, which is valid for mip filtering, so NONE, point and linear
      // are all drawn.
      if (value <= D3DTEXF_LINEAR) return S::kImplemented;
      return value == 3 || (value >= 6 && value <= 8) ? S::kRefused : S::kUndocumented;
    case D3DSAMP_MAXANISOTROPY:  // read by anisotropic filtering only
    case D3DSAMP_ELEMENTINDEX:   // multi-element textures
    case D3DSAMP_DMAPOFFSET:     // displacement maps
      return S::kInert;
    // sRGB decoding is refused when on and drawn when off.
    case D3DSAMP_SRGBTEXTURE: return Bool(value, S::kImplemented, S::kRefused);
    default: return S::kUndocumented;
  }
}

// Classifies texture-stage-state writes. Only values are checked here, and combinations across
// stages are left to the draw.
StateSupport TextureStageStateSupport(DWORD type, DWORD value) {
  switch (type) {
    case D3DTSS_COLOROP:
    case D3DTSS_ALPHAOP:
      // Whether the stage can draw it is decided at the draw (an alpha
      // operation that is colour only, operations not implemented).
      return InRange(value, D3DTOP_DISABLE, D3DTOP_LERP, S::kImplemented);
    case D3DTSS_COLORARG0:
    case D3DTSS_COLORARG1:
    case D3DTSS_COLORARG2:
    case D3DTSS_ALPHAARG0:
    case D3DTSS_ALPHAARG1:
    case D3DTSS_ALPHAARG2:
      // One selector with either or both modifiers.
      return (value & ~(D3DTA_SELECTMASK | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE)) == 0 &&
                     (value & D3DTA_SELECTMASK) <= D3DTA_CONSTANT
                 ? S::kImplemented
                 : S::kUndocumented;
    case D3DTSS_RESULTARG:
      // Only the two writable registers are accepted, and no modifier bits may accompany them.
      return value == D3DTA_CURRENT || value == D3DTA_TEMP ? S::kImplemented : S::kUndocumented;
    case D3DTSS_TEXCOORDINDEX: {
      // A set 0..7, or one of the four generated coordinates (not
      // implemented) on top of it.
      const DWORD set = value & 0xFFFF, generated = value >> 16;
      if (set > 7 || generated > 4) return S::kUndocumented;
      return generated ? S::kRefused : S::kImplemented;
    }
    case D3DTSS_TEXTURETRANSFORMFLAGS: {
      // DISABLE, COUNT1..4, and PROJECTED with a count: not implemented.
      const DWORD count = value & ~0x100u;
      if (value == 0) return S::kImplemented;
      return count <= 4 ? S::kRefused : S::kUndocumented;
    }
    case D3DTSS_BUMPENVMAT00:
    case D3DTSS_BUMPENVMAT01:
    case D3DTSS_BUMPENVMAT10:
    case D3DTSS_BUMPENVMAT11:
    case D3DTSS_BUMPENVLSCALE:
    case D3DTSS_BUMPENVLOFFSET:
      return S::kInert;  // read by the bump-mapping operations, which are refused
    // The per-stage constant is a colour, so any value is accepted.
    case D3DTSS_CONSTANT: return S::kImplemented;
    default: return S::kUndocumented;
  }
}

// Returns the constant's spelling for messages, or nullptr for a state it does not know, so
// callers must handle a null result.
const char* RenderStateName(DWORD state) {
  static const char* const wrap[16] = {
      "D3DRS_WRAP0",  "D3DRS_WRAP1",  "D3DRS_WRAP2",  "D3DRS_WRAP3", "D3DRS_WRAP4",  "D3DRS_WRAP5",
      "D3DRS_WRAP6",  "D3DRS_WRAP7",  "D3DRS_WRAP8",  "D3DRS_WRAP9", "D3DRS_WRAP10", "D3DRS_WRAP11",
      "D3DRS_WRAP12", "D3DRS_WRAP13", "D3DRS_WRAP14", "D3DRS_WRAP15"};
  // For example, state 130 yields index 2, which is "D3DRS_WRAP2".
  if (state >= 128 && state <= 135) return wrap[state - 128];
  // Adding 8 places the upper range after WRAP7, so state 200 yields index 10, which is
  // "D3DRS_WRAP10".
  if (state >= 198 && state <= 205) return wrap[state - 198 + 8];
  switch (state) {
// The tables of names read as tables.
// clang-format off
#define NAME(s) \
  case s:       \
    return #s;
    // NAME expands to a case label that returns its argument stringized. The three name functions
    // share it until it is undefined in the last one.
    NAME(D3DRS_ZENABLE) NAME(D3DRS_FILLMODE) NAME(D3DRS_SHADEMODE) NAME(D3DRS_ZWRITEENABLE)
    NAME(D3DRS_ALPHATESTENABLE) NAME(D3DRS_LASTPIXEL) NAME(D3DRS_SRCBLEND) NAME(D3DRS_DESTBLEND)
    NAME(D3DRS_CULLMODE) NAME(D3DRS_ZFUNC) NAME(D3DRS_ALPHAREF) NAME(D3DRS_ALPHAFUNC)
    NAME(D3DRS_DITHERENABLE) NAME(D3DRS_ALPHABLENDENABLE) NAME(D3DRS_FOGENABLE)
    NAME(D3DRS_SPECULARENABLE) NAME(D3DRS_FOGCOLOR) NAME(D3DRS_FOGTABLEMODE) NAME(D3DRS_FOGSTART)
    NAME(D3DRS_FOGEND) NAME(D3DRS_FOGDENSITY) NAME(D3DRS_RANGEFOGENABLE) NAME(D3DRS_STENCILENABLE)
    NAME(D3DRS_STENCILFAIL) NAME(D3DRS_STENCILZFAIL) NAME(D3DRS_STENCILPASS) NAME(D3DRS_STENCILFUNC)
    NAME(D3DRS_STENCILREF) NAME(D3DRS_STENCILMASK) NAME(D3DRS_STENCILWRITEMASK)
    NAME(D3DRS_TEXTUREFACTOR) NAME(D3DRS_CLIPPING) NAME(D3DRS_LIGHTING) NAME(D3DRS_AMBIENT)
    NAME(D3DRS_FOGVERTEXMODE) NAME(D3DRS_COLORVERTEX) NAME(D3DRS_LOCALVIEWER)
    NAME(D3DRS_NORMALIZENORMALS) NAME(D3DRS_DIFFUSEMATERIALSOURCE) NAME(D3DRS_SPECULARMATERIALSOURCE)
    NAME(D3DRS_AMBIENTMATERIALSOURCE) NAME(D3DRS_EMISSIVEMATERIALSOURCE) NAME(D3DRS_VERTEXBLEND)
    NAME(D3DRS_CLIPPLANEENABLE) NAME(D3DRS_POINTSIZE) NAME(D3DRS_POINTSIZE_MIN)
    NAME(D3DRS_POINTSPRITEENABLE) NAME(D3DRS_POINTSCALEENABLE) NAME(D3DRS_POINTSCALE_A)
    NAME(D3DRS_POINTSCALE_B) NAME(D3DRS_POINTSCALE_C) NAME(D3DRS_MULTISAMPLEANTIALIAS)
    NAME(D3DRS_MULTISAMPLEMASK) NAME(D3DRS_PATCHEDGESTYLE) NAME(D3DRS_DEBUGMONITORTOKEN)
    NAME(D3DRS_POINTSIZE_MAX) NAME(D3DRS_INDEXEDVERTEXBLENDENABLE) NAME(D3DRS_COLORWRITEENABLE)
    NAME(D3DRS_TWEENFACTOR) NAME(D3DRS_BLENDOP) NAME(D3DRS_POSITIONDEGREE) NAME(D3DRS_NORMALDEGREE)
    NAME(D3DRS_SCISSORTESTENABLE) NAME(D3DRS_SLOPESCALEDEPTHBIAS) NAME(D3DRS_ANTIALIASEDLINEENABLE)
    NAME(D3DRS_MINTESSELLATIONLEVEL) NAME(D3DRS_MAXTESSELLATIONLEVEL) NAME(D3DRS_ADAPTIVETESS_X)
    NAME(D3DRS_ADAPTIVETESS_Y) NAME(D3DRS_ADAPTIVETESS_Z) NAME(D3DRS_ADAPTIVETESS_W)
    NAME(D3DRS_ENABLEADAPTIVETESSELLATION) NAME(D3DRS_TWOSIDEDSTENCILMODE)
    NAME(D3DRS_CCW_STENCILFAIL) NAME(D3DRS_CCW_STENCILZFAIL) NAME(D3DRS_CCW_STENCILPASS)
    NAME(D3DRS_CCW_STENCILFUNC) NAME(D3DRS_COLORWRITEENABLE1) NAME(D3DRS_COLORWRITEENABLE2)
    NAME(D3DRS_COLORWRITEENABLE3) NAME(D3DRS_BLENDFACTOR) NAME(D3DRS_SRGBWRITEENABLE)
    NAME(D3DRS_DEPTHBIAS) NAME(D3DRS_SEPARATEALPHABLENDENABLE) NAME(D3DRS_SRCBLENDALPHA)
    NAME(D3DRS_DESTBLENDALPHA) NAME(D3DRS_BLENDOPALPHA)
    default: return nullptr;
  }
}

// Returns the sampler-state constant's spelling, or nullptr for an unlisted type.
const char* SamplerStateName(DWORD type) {
  switch (type) {
    NAME(D3DSAMP_ADDRESSU) NAME(D3DSAMP_ADDRESSV) NAME(D3DSAMP_ADDRESSW) NAME(D3DSAMP_BORDERCOLOR)
    NAME(D3DSAMP_MAGFILTER) NAME(D3DSAMP_MINFILTER) NAME(D3DSAMP_MIPFILTER)
    NAME(D3DSAMP_MIPMAPLODBIAS) NAME(D3DSAMP_MAXMIPLEVEL) NAME(D3DSAMP_MAXANISOTROPY)
    NAME(D3DSAMP_SRGBTEXTURE) NAME(D3DSAMP_ELEMENTINDEX) NAME(D3DSAMP_DMAPOFFSET)
    default: return nullptr;
  }
}

// Returns the texture-stage-state constant's spelling, or nullptr for an unlisted type.
const char* TextureStageStateName(DWORD type) {
  switch (type) {
    NAME(D3DTSS_COLOROP) NAME(D3DTSS_COLORARG1) NAME(D3DTSS_COLORARG2) NAME(D3DTSS_ALPHAOP)
    NAME(D3DTSS_ALPHAARG1) NAME(D3DTSS_ALPHAARG2) NAME(D3DTSS_BUMPENVMAT00)
    NAME(D3DTSS_BUMPENVMAT01) NAME(D3DTSS_BUMPENVMAT10) NAME(D3DTSS_BUMPENVMAT11)
    NAME(D3DTSS_TEXCOORDINDEX) NAME(D3DTSS_BUMPENVLSCALE) NAME(D3DTSS_BUMPENVLOFFSET)
    NAME(D3DTSS_TEXTURETRANSFORMFLAGS) NAME(D3DTSS_COLORARG0) NAME(D3DTSS_ALPHAARG0)
    NAME(D3DTSS_RESULTARG) NAME(D3DTSS_CONSTANT)
#undef NAME
    default: return nullptr;
  }
}
// clang-format on

void ReportOnce(const char* call, const char* message) {
  // Shared by every device, on whatever thread it draws.
  static std::mutex lock;
  // Remembers up to 256 distinct messages of at most 159 characters plus the terminator, in a
  // static table shared across calls.
  static char reported[256][160];
  static int reportedCount = 0;
  // The lock covers both the search and the insert, so two threads reporting one message together
  // print it once while the table has room.
  std::lock_guard<std::mutex> hold(lock);
  for (int i = 0; i < reportedCount; ++i)
    if (strcmp(reported[i], message) == 0) return;
  // Once 256 messages are stored, new messages are still printed but not remembered, so they print
  // again on every report.
  if (reportedCount < 256) snprintf(reported[reportedCount++], sizeof reported[0], "%s", message);
  // Each first report goes to stderr, prefixed with the call that failed.
  fprintf(stderr, "Direct3D 9 (stand-in): %s failed: %s\n", call, message);
}

}  // namespace standin
