// Triangle set-up: the draw's state from the device, then per triangle the
// snapped positions, the fill rule's edge equations, the attribute planes
// and the level of detail of affine texture reads.
#include "d3d9/setup.h"

#include <math.h>
#include <stdio.h>

#include "d3d9/pixel.h"
#include "d3d9/shading.h"
#include "d3d9/shader_program.h"
#include "d3d9/state_rules.h"

namespace standin {
namespace {

// Positions beyond this many pixels from the origin are far outside any
// guard band; such triangles are not drawn (and the fixed-point edge
// arithmetic below stays well inside 64 bits).
constexpr double kPositionLimit = 1048576.0;

Plane MakePlane(const Triangle& t, double a0, double a1, double a2, double area) {
  const double d1x = t.px[1] - t.px[0], d1y = t.py[1] - t.py[0];
  const double d2x = t.px[2] - t.px[0], d2y = t.py[2] - t.py[0];
  Plane p;
  // Adding +0 turns a zero gradient of either sign into +0, so that equal
  // planes compare equal bit for bit.
  p.dx = ((a1 - a0) * d2y - (a2 - a0) * d1y) / area + 0.0;
  p.dy = ((a2 - a0) * d1x - (a1 - a0) * d2x) / area + 0.0;
  // Taken back to the origin from the topmost-leftmost vertex, which both
  // halves of a fan rectangle share. A zero gradient adds nothing, so a
  // constant stays exactly its value.
  const double a[3] = {a0, a1, a2};
  const int m = t.originVertex;
  p.base = a[m];
  if (p.dx != 0.0) p.base -= p.dx * t.px[m];
  if (p.dy != 0.0) p.base -= p.dy * t.py[m];
  return p;
}

Plane AttributePlane(const Triangle& t, const float* (&values)[3], int component, double area) {
  double a[3];
  for (int i = 0; i < 3; ++i) {
    a[i] = values[i][component];
    if (t.perspective) a[i] *= t.v[i].rhw;
  }
  return MakePlane(t, a[0], a[1], a[2], area);
}

// Whether operation `op` on these arguments reads the stage's texture.
bool ReadsTexture(DWORD op, DWORD arg0, DWORD arg1, DWORD arg2) {
  auto isTexture = [](DWORD a) { return (a & D3DTA_SELECTMASK) == D3DTA_TEXTURE; };
  switch (op) {
    case D3DTOP_DISABLE: return false;
    case D3DTOP_SELECTARG1: return isTexture(arg1);
    case D3DTOP_SELECTARG2: return isTexture(arg2);
    case D3DTOP_BLENDTEXTUREALPHA:
    case D3DTOP_BLENDTEXTUREALPHAPM: return true;
    case D3DTOP_MULTIPLYADD:
    case D3DTOP_LERP: return isTexture(arg0) || isTexture(arg1) || isTexture(arg2);
    default: return isTexture(arg1) || isTexture(arg2);
  }
}

bool ReadsSelector(const Stage& st, DWORD selector) {
  auto is = [selector](DWORD a) { return (a & D3DTA_SELECTMASK) == selector; };
  return is(st.colorArg0) || is(st.colorArg1) || is(st.colorArg2) || is(st.alphaArg0) ||
         is(st.alphaArg1) || is(st.alphaArg2);
}

const char* TextureOpName(DWORD op) {
  static const char* const names[] = {"?",
                                      "DISABLE",
                                      "SELECTARG1",
                                      "SELECTARG2",
                                      "MODULATE",
                                      "MODULATE2X",
                                      "MODULATE4X",
                                      "ADD",
                                      "ADDSIGNED",
                                      "ADDSIGNED2X",
                                      "SUBTRACT",
                                      "ADDSMOOTH",
                                      "BLENDDIFFUSEALPHA",
                                      "BLENDTEXTUREALPHA",
                                      "BLENDFACTORALPHA",
                                      "BLENDTEXTUREALPHAPM",
                                      "BLENDCURRENTALPHA",
                                      "PREMODULATE",
                                      "MODULATEALPHA_ADDCOLOR",
                                      "MODULATECOLOR_ADDALPHA",
                                      "MODULATEINVALPHA_ADDCOLOR",
                                      "MODULATEINVCOLOR_ADDALPHA",
                                      "BUMPENVMAP",
                                      "BUMPENVMAPLUMINANCE",
                                      "DOTPRODUCT3",
                                      "MULTIPLYADD",
                                      "LERP"};
  return op < sizeof names / sizeof names[0] ? names[op] : "not a D3DTEXTUREOP";
}

// Why a stage's operation cannot be drawn, or null. PREMODULATE and the two
// bump-mapping operations need what the stand-in does not have (a
// pre-modulated next stage, signed bump formats); the four colour-plus-alpha
// operations are colour operations only.
const char* RefusedOp(DWORD op, bool alpha) {
  if (op == D3DTOP_PREMODULATE || op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE)
    return "is not implemented";
  if (alpha && op >= D3DTOP_MODULATEALPHA_ADDCOLOR && op <= D3DTOP_MODULATEINVCOLOR_ADDALPHA)
    return "is a colour operation only";
  return nullptr;
}

bool StagesImplemented(const Device& device, char* message, size_t size) {
  for (int s = 0; s < kMaxStages; ++s) {
    const DWORD* ts = device.states().stage[s];
    const DWORD colorOp = ts[D3DTSS_COLOROP];
    if (colorOp == D3DTOP_DISABLE) return true;
    const struct {
      DWORD op;
      const char* name;
      bool alpha;
    } ops[2] = {{colorOp, "D3DTSS_COLOROP", false}, {ts[D3DTSS_ALPHAOP], "D3DTSS_ALPHAOP", true}};
    for (const auto& o : ops) {
      if (const char* why = RefusedOp(o.op, o.alpha)) {
        snprintf(message, size, "stage %d: %s %lu (D3DTOP_%s) %s", s, o.name,
                 static_cast<unsigned long>(o.op), TextureOpName(o.op), why);
        return false;
      }
    }
    for (DWORD type : {D3DTSS_TEXCOORDINDEX, D3DTSS_TEXTURETRANSFORMFLAGS}) {
      if (TextureStageStateSupport(type, ts[type]) == StateSupport::kRefused) {
        snprintf(message, size, "stage %d: %s 0x%lX is not implemented", s,
                 TextureStageStateName(type), static_cast<unsigned long>(ts[type]));
        return false;
      }
    }
  }
  return true;
}

// A texld of computed coordinates (or past the reads the set-up tracks) has
// no derivatives here, so it may only read a sampler whose choice does not
// depend on them: one usable level and the same filter either way. Anything
// else would be drawn at level 0, magnified, where Windows would not.
bool ShaderSamplingImplemented(const Device& device, const ShaderProgram& program, char* message,
                               size_t size) {
  int read = 0;
  for (uint32_t i = 0; i < program.instructionCount; ++i) {
    const ShaderInstruction& ins = program.instructions[i];
    if (ins.op != kOpTexld) continue;
    if (read++ < kMaxTexReads && TexldReadsACoordinateSet(ins)) continue;
    const int sampler = static_cast<int>(ins.src[1].index);
    SamplerView view;
    MakeSamplerView(device, sampler, &view);
    if (!view.texture) continue;
    const bool levels = view.mipFilter != D3DTEXF_NONE && view.baseLevel < view.levelCount - 1;
    if (levels || view.minFilter != view.magFilter) {
      snprintf(message, size,
               "sampler %d: a texld of computed coordinates with %s is not implemented (no "
               "screen derivatives of them here)",
               sampler, levels ? "a mip filter over several levels" : "MINFILTER unlike MAGFILTER");
      return false;
    }
  }
  return true;
}

bool SamplerImplemented(const Device& device, int sampler, char* message, size_t size) {
  const DWORD* ss = device.states().sampler[sampler];
  for (DWORD type = D3DSAMP_ADDRESSU; type <= D3DSAMP_DMAPOFFSET; ++type) {
    if (SamplerStateSupport(type, ss[type]) == StateSupport::kRefused) {
      snprintf(message, size, "sampler %d: %s %lu is not implemented", sampler,
               SamplerStateName(type), static_cast<unsigned long>(ss[type]));
      return false;
    }
  }
  return true;
}

}  // namespace

bool StatesImplemented(const Device& device, char* message, size_t size) {
  const int refused = device.FirstRefusedRenderState();
  if (refused >= 0) {
    snprintf(message, size, "%s %lu is not implemented",
             RenderStateName(static_cast<DWORD>(refused)),
             static_cast<unsigned long>(device.states().render[refused]));
    return false;
  }
  // The samplers the draw reads: the shader's, or those of the stages in use
  // that have a texture.
  const PixelShader* shader = device.bindings().pixelShader;
  for (int s = 0; s < kMaxSamplers; ++s) {
    const bool used = shader ? (shader->program().samplerMask & (1u << s)) != 0
                             : s < kMaxStages && device.bindings().textures[s] &&
                                   device.states().stage[s][D3DTSS_COLOROP] != D3DTOP_DISABLE;
    if (used && !SamplerImplemented(device, s, message, size)) return false;
    if (!shader && s < kMaxStages && device.states().stage[s][D3DTSS_COLOROP] == D3DTOP_DISABLE)
      break;
  }
  if (shader) return ShaderSamplingImplemented(device, shader->program(), message, size);
  return StagesImplemented(device, message, size);
}

bool SetupTriangle(const DrawContext& ctx, const RasterVertex& a, const RasterVertex& b,
                   const RasterVertex& c, Triangle* t) {
  const RasterVertex* in[3] = {&a, &b, &c};
  int64_t X[3], Y[3];
  for (int i = 0; i < 3; ++i) {
    const RasterVertex& v = *in[i];
    if (!isfinite(v.x) || !isfinite(v.y) || !isfinite(v.z) || !isfinite(v.rhw)) return false;
    if (fabs(v.x) > kPositionLimit || fabs(v.y) > kPositionLimit) return false;
    X[i] = llrint(static_cast<double>(v.x) * 256.0);
    Y[i] = llrint(static_cast<double>(v.y) * 256.0);
  }
  int64_t area2 = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
  if (area2 == 0) return false;
  // Positive area is clockwise on screen (y grows downward).
  if (ctx.cull == D3DCULL_CCW && area2 < 0) return false;
  if (ctx.cull == D3DCULL_CW && area2 > 0) return false;
  int order[3] = {0, 1, 2};
  if (area2 < 0) {
    order[1] = 2;
    order[2] = 1;
    area2 = -area2;
  }
  int64_t sx[3], sy[3];
  for (int i = 0; i < 3; ++i) {
    t->v[i] = *in[order[i]];
    sx[i] = X[order[i]];
    sy[i] = Y[order[i]];
    t->px[i] = static_cast<double>(sx[i]) / 256.0;
    t->py[i] = static_cast<double>(sy[i]) / 256.0;
  }
  t->originVertex = 0;
  for (int i = 1; i < 3; ++i) {
    const int m = t->originVertex;
    if (sy[i] < sy[m] || (sy[i] == sy[m] && sx[i] < sx[m])) t->originVertex = i;
  }

  // Pixel centres inside the bounding box and the clip rectangle.
  int64_t loX = sx[0], hiX = sx[0], loY = sy[0], hiY = sy[0];
  for (int i = 1; i < 3; ++i) {
    loX = sx[i] < loX ? sx[i] : loX;
    hiX = sx[i] > hiX ? sx[i] : hiX;
    loY = sy[i] < loY ? sy[i] : loY;
    hiY = sy[i] > hiY ? sy[i] : hiY;
  }
  int64_t minX = CeilDiv(loX, 256), maxX = FloorDiv(hiX, 256);
  int64_t minY = CeilDiv(loY, 256), maxY = FloorDiv(hiY, 256);
  if (minX < ctx.clipX0) minX = ctx.clipX0;
  if (minY < ctx.clipY0) minY = ctx.clipY0;
  if (maxX > ctx.clipX1 - 1) maxX = ctx.clipX1 - 1;
  if (maxY > ctx.clipY1 - 1) maxY = ctx.clipY1 - 1;
  if (minX > maxX || minY > maxY) return false;
  t->minX = static_cast<int>(minX);
  t->maxX = static_cast<int>(maxX);
  t->minY = static_cast<int>(minY);
  t->maxY = static_cast<int>(maxY);

  // Edge a->b: E(p) = (Xb - Xa)(Py - Ya) - (Yb - Ya)(Px - Xa), positive
  // inside. A centre exactly on an edge is inside only for a top edge
  // (horizontal, running right) or a left edge (running up).
  for (int e = 0; e < 3; ++e) {
    const int i = e, j = (e + 1) % 3;
    const int64_t dx = sx[j] - sx[i], dy = sy[j] - sy[i];
    const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
    t->stepX[e] = -dy * 256;
    t->stepY[e] = dx * 256;
    t->edgeAtMin[e] = dx * (minY * 256 - sy[i]) - dy * (minX * 256 - sx[i]) - (topLeft ? 0 : 1);
  }

  t->perspective = !(t->v[0].rhw == t->v[1].rhw && t->v[1].rhw == t->v[2].rhw);
  if (t->perspective && !(t->v[0].rhw > 0.0f && t->v[1].rhw > 0.0f && t->v[2].rhw > 0.0f))
    return false;
  const double area = static_cast<double>(area2) / 65536.0;
  // Depth is interpolated linearly on screen, never divided by w.
  t->z = MakePlane(*t, t->v[0].z, t->v[1].z, t->v[2].z, area);
  if (t->perspective) t->q = MakePlane(*t, t->v[0].rhw, t->v[1].rhw, t->v[2].rhw, area);
  if (ctx.needsDiffuse && !ctx.flat) {
    const float* d[3] = {t->v[0].diffuse, t->v[1].diffuse, t->v[2].diffuse};
    for (int k = 0; k < 4; ++k) t->diffuse[k] = AttributePlane(*t, d, k, area);
  }
  if (ctx.needsSpecular && !ctx.flat) {
    const float* s[3] = {t->v[0].specular, t->v[1].specular, t->v[2].specular};
    for (int k = 0; k < 4; ++k) t->specular[k] = AttributePlane(*t, s, k, area);
  }
  for (int set = 0; set < kMaxTexcoordSets; ++set) {
    if (!(ctx.texSetMask & (1u << set))) continue;
    const float* tc[3] = {t->v[0].tex[set], t->v[1].tex[set], t->v[2].tex[set]};
    for (int k = 0; k < 4; ++k) t->tex[set][k] = AttributePlane(*t, tc, k, area);
  }

  // Affine coordinates have one level of detail over the whole triangle.
  const int reads = ctx.texReads < kMaxTexReads ? ctx.texReads : kMaxTexReads;
  for (int r = 0; r < reads; ++r) {
    const SamplerView& view = ctx.samplers[ctx.readSampler[r]];
    if (!view.texture) continue;
    const int set = ctx.readSet[r];
    double rho = 0.0;
    if (set >= 0 && !t->perspective) {
      const double w = LevelWidth(view, 0), h = LevelHeight(view, 0);
      rho = DerivativeLength(t->tex[set][0].dx * w, t->tex[set][1].dx * h, t->tex[set][0].dy * w,
                             t->tex[set][1].dy * h);
    }
    t->choice[r] = ChooseLevels(view, rho);
  }
  return true;
}

void SetupContext(Device& device, const VertexLayout& layout, DrawContext* ctx) {
  const DWORD* rs = device.states().render;
  RenderTargets& targets = device.targets();
  const UINT width = targets.width(), height = targets.height();
  ctx->device = &device;
  ctx->scratch = &device.scratch();
  ctx->layout = &layout;
  ctx->color = targets.color();
  ctx->pitch = width;
  ctx->depth = targets.depth();
  ctx->depthRows = targets.depthRows();
  // The clip rectangle is the viewport's part of the surface: the viewport
  // may reach past the edges (as on Windows), so it is taken in 64 bits and
  // clamped, and no viewport value can send a span outside the buffers.
  const D3DVIEWPORT9& vp = device.viewport();
  auto clamp = [](uint64_t value, UINT limit) {
    return static_cast<int>(value < limit ? value : limit);
  };
  ctx->clipX0 = clamp(vp.X, width);
  ctx->clipY0 = clamp(vp.Y, height);
  ctx->clipX1 = clamp(uint64_t{vp.X} + vp.Width, width);
  ctx->clipY1 = clamp(uint64_t{vp.Y} + vp.Height, height);
  ctx->cull = rs[D3DRS_CULLMODE];
  ctx->flat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
  ctx->fast = device.rasterOptions().fastPaths;

  OutputState& out = ctx->output;
  out.alphaTest = rs[D3DRS_ALPHATESTENABLE] != FALSE;
  out.alphaFunc = rs[D3DRS_ALPHAFUNC];
  out.alphaRef = rs[D3DRS_ALPHAREF] & 0xFF;
  out.depthTest = ctx->depth && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
  out.depthWrite = out.depthTest && rs[D3DRS_ZWRITEENABLE] != FALSE;
  out.depthFunc = rs[D3DRS_ZFUNC];
  BlendState& b = out.blend;
  b.enabled = rs[D3DRS_ALPHABLENDENABLE] != FALSE;
  b.src = rs[D3DRS_SRCBLEND];
  b.dst = rs[D3DRS_DESTBLEND];
  b.op = rs[D3DRS_BLENDOP];
  // The two obsolete modes set both factors from the source blend.
  if (b.src == D3DBLEND_BOTHSRCALPHA) {
    b.src = D3DBLEND_SRCALPHA;
    b.dst = D3DBLEND_INVSRCALPHA;
  } else if (b.src == D3DBLEND_BOTHINVSRCALPHA) {
    b.src = D3DBLEND_INVSRCALPHA;
    b.dst = D3DBLEND_SRCALPHA;
  }
  if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
    b.srcAlpha = rs[D3DRS_SRCBLENDALPHA];
    b.dstAlpha = rs[D3DRS_DESTBLENDALPHA];
    b.opAlpha = rs[D3DRS_BLENDOPALPHA];
  } else {
    b.srcAlpha = b.src;
    b.dstAlpha = b.dst;
    b.opAlpha = b.op;
  }
  b.factor = rs[D3DRS_BLENDFACTOR];
  if (device.presentParameters().BackBufferFormat == D3DFMT_X8R8G8B8) {
    // The target has no alpha: the destination alpha blending reads is 1,
    // whatever a clear or a draw left in the unused byte.
    auto noDestAlpha = [](DWORD& mode, bool alphaChannel) {
      if (mode == D3DBLEND_DESTALPHA)
        mode = D3DBLEND_ONE;
      else if (mode == D3DBLEND_INVDESTALPHA)
        mode = D3DBLEND_ZERO;
      // min(As, 1 - Ad) is 0 for colour; the alpha channel's factor is 1.
      else if (mode == D3DBLEND_SRCALPHASAT)
        mode = alphaChannel ? D3DBLEND_ONE : D3DBLEND_ZERO;
    };
    noDestAlpha(b.src, false);
    noDestAlpha(b.dst, false);
    noDestAlpha(b.srcAlpha, true);
    noDestAlpha(b.dstAlpha, true);
  }
  const DWORD mask = rs[D3DRS_COLORWRITEENABLE];
  out.writeMask = ((mask & 1) ? 0x00FF0000u : 0) | ((mask & 2) ? 0x0000FF00u : 0) |
                  ((mask & 4) ? 0x000000FFu : 0) | ((mask & 8) ? 0xFF000000u : 0);
  PrepareOutput(&out);

  ctx->shader = device.bindings().pixelShader;
  if (ctx->shader) {
    const ShaderProgram& program = ctx->shader->program();
    for (int s = 0; s < kMaxSamplers; ++s)
      if (program.samplerMask & (1u << s)) MakeSamplerView(device, s, &ctx->samplers[s]);
    ctx->texReads = 0;
    for (uint32_t i = 0; i < program.instructionCount; ++i) {
      const ShaderInstruction& ins = program.instructions[i];
      if (ins.op != kOpTexld) continue;
      const int r = ctx->texReads++;
      if (r >= kMaxTexReads) continue;
      ctx->readSampler[r] = ins.src[1].index;
      ctx->readSet[r] = TexldReadsACoordinateSet(ins) ? ins.src[0].index : -1;
      ctx->readKind[r] = ins.controls;
    }
    ctx->texSetMask = program.texcoordMask;
    ctx->needsDiffuse = program.colorMask & 1;
    ctx->needsSpecular = program.colorMask & 2;
    return;
  }

  const DWORD tfactor = rs[D3DRS_TEXTUREFACTOR];
  UnpackColor(tfactor, ctx->tfactor);
  ctx->needsDiffuse = true;
  ctx->specularAdd = rs[D3DRS_SPECULARENABLE] != FALSE && layout.specular >= 0;
  ctx->needsSpecular = ctx->specularAdd;
  int s = 0;
  for (; s < kMaxStages; ++s) {
    const DWORD* ts = device.states().stage[s];
    if (ts[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
    Stage& st = ctx->stages[s];
    st.colorOp = ts[D3DTSS_COLOROP];
    st.colorArg0 = ts[D3DTSS_COLORARG0];
    st.colorArg1 = ts[D3DTSS_COLORARG1];
    st.colorArg2 = ts[D3DTSS_COLORARG2];
    st.alphaOp = ts[D3DTSS_ALPHAOP];
    st.alphaArg0 = ts[D3DTSS_ALPHAARG0];
    st.alphaArg1 = ts[D3DTSS_ALPHAARG1];
    st.alphaArg2 = ts[D3DTSS_ALPHAARG2];
    st.resultArg = ts[D3DTSS_RESULTARG];
    st.texSet = static_cast<int>(ts[D3DTSS_TEXCOORDINDEX] & 0x7);
    UnpackColor(ts[D3DTSS_CONSTANT], st.constant);
    if (!device.bindings().textures[s]) {
      // With no texture on the stage, an operation that reads it passes the
      // current colour (or alpha) through instead, as Windows does: the
      // default stage 0 then draws the vertex colour and alpha.
      if (ReadsTexture(st.colorOp, st.colorArg0, st.colorArg1, st.colorArg2)) {
        st.colorOp = D3DTOP_SELECTARG1;
        st.colorArg1 = D3DTA_CURRENT;
      }
      if (ReadsTexture(st.alphaOp, st.alphaArg0, st.alphaArg1, st.alphaArg2)) {
        st.alphaOp = D3DTOP_SELECTARG1;
        st.alphaArg1 = D3DTA_CURRENT;
      }
    }
    st.readsTexture = ReadsTexture(st.colorOp, st.colorArg0, st.colorArg1, st.colorArg2) ||
                      ReadsTexture(st.alphaOp, st.alphaArg0, st.alphaArg1, st.alphaArg2);
    st.perChannel = StageIsPerChannel(st);
    if (ReadsSelector(st, D3DTA_SPECULAR)) ctx->needsSpecular = true;
    MakeSamplerView(device, s, &ctx->samplers[s]);
    ctx->readSampler[s] = s;
    ctx->readSet[s] = st.texSet;
    if (st.readsTexture && ctx->samplers[s].texture) ctx->texSetMask |= 1u << st.texSet;
  }
  ctx->stageCount = s;
  ctx->texReads = s;
}

}  // namespace standin
