// Shading: the colour of one pixel from the interpolated attributes,
// through the fixed-function stages or the pixel shader, and the choice of
// the specialised span loops for a triangle.
#include "d3d9/shading.h"

#include <string.h>

#include "d3d9/pixel.h"
#include "d3d9/shader_program.h"

namespace standin {
namespace {

struct PixelInputs {
  float tex[kMaxTexcoordSets][4];
  float diffuse[4];
  float specular[4];
};

void Interpolate(const DrawContext& ctx, const Triangle& t, int x, int y, PixelInputs* in) {
  const double q = t.perspective ? EvalPlane(t.q, x, y) : 1.0;
  for (int set = 0; set < kMaxTexcoordSets; ++set) {
    if (!(ctx.texSetMask & (1u << set))) continue;
    for (int k = 0; k < 4; ++k) {
      const double value = EvalPlane(t.tex[set][k], x, y);
      in->tex[set][k] = static_cast<float>(t.perspective ? value / q : value);
    }
  }
  for (int k = 0; k < 4; ++k) {
    if (ctx.needsDiffuse) {
      if (ctx.flat) {
        in->diffuse[k] = t.v[0].diffuse[k];
      } else {
        const double value = EvalPlane(t.diffuse[k], x, y);
        in->diffuse[k] = Saturate(static_cast<float>(t.perspective ? value / q : value));
      }
    }
    if (ctx.needsSpecular) {
      if (ctx.flat) {
        in->specular[k] = t.v[0].specular[k];
      } else {
        const double value = EvalPlane(t.specular[k], x, y);
        in->specular[k] = Saturate(static_cast<float>(t.perspective ? value / q : value));
      }
    }
  }
}

// The level choice of texture read `read` at pixel (x, y).
LevelChoice ChoiceAt(const DrawContext& ctx, const Triangle& t, int read, int sampler, int x,
                     int y) {
  const SamplerView& view = ctx.samplers[sampler];
  if (read >= kMaxTexReads || ctx.readSampler[read] != sampler) return ChooseLevels(view, 0.0);
  const int set = ctx.readSet[read];
  if (!t.perspective || set < 0) return t.choice[read];
  // u = P / Q, so du/dx = (P_x Q - P Q_x) / Q^2.
  const double q = EvalPlane(t.q, x, y);
  const double pu = EvalPlane(t.tex[set][0], x, y), pv = EvalPlane(t.tex[set][1], x, y);
  const double q2 = q * q;
  const double w = LevelWidth(view, 0), h = LevelHeight(view, 0);
  const double ux = (t.tex[set][0].dx * q - pu * t.q.dx) / q2 * w;
  const double uy = (t.tex[set][0].dy * q - pu * t.q.dy) / q2 * w;
  const double vx = (t.tex[set][1].dx * q - pv * t.q.dx) / q2 * h;
  const double vy = (t.tex[set][1].dy * q - pv * t.q.dy) / q2 * h;
  return ChooseLevels(view, DerivativeLength(ux, vx, uy, vy));
}

// The derivative length of a texld whose coordinates are a coordinate set
// divided by its own w (texldp), at pixel (x, y): u = U / W whatever the
// triangle's perspective (its q cancels), so du/dx = (U_x W - U W_x) / W^2.
double ProjectedRho(const SamplerView& view, const Triangle& t, int set, int x, int y) {
  const Plane& pw = t.tex[set][3];
  const double W = EvalPlane(pw, x, y);
  const double U = EvalPlane(t.tex[set][0], x, y), V = EvalPlane(t.tex[set][1], x, y);
  const double w2 = W * W;
  const double w = LevelWidth(view, 0), h = LevelHeight(view, 0);
  const double ux = (t.tex[set][0].dx * W - U * pw.dx) / w2 * w;
  const double uy = (t.tex[set][0].dy * W - U * pw.dy) / w2 * w;
  const double vx = (t.tex[set][1].dx * W - V * pw.dx) / w2 * h;
  const double vy = (t.tex[set][1].dy * W - V * pw.dy) / w2 * h;
  return DerivativeLength(ux, vx, uy, vy);
}

// The derivative length of a plain texld (what ChoiceAt chooses from).
double RhoAt(const DrawContext& ctx, const Triangle& t, int read, int sampler, int x, int y) {
  const SamplerView& view = ctx.samplers[sampler];
  if (read >= kMaxTexReads || ctx.readSampler[read] != sampler) return 0.0;
  const int set = ctx.readSet[read];
  if (set < 0) return 0.0;
  const double w = LevelWidth(view, 0), h = LevelHeight(view, 0);
  if (!t.perspective)
    return DerivativeLength(t.tex[set][0].dx * w, t.tex[set][1].dx * h, t.tex[set][0].dy * w,
                            t.tex[set][1].dy * h);
  const double q = EvalPlane(t.q, x, y);
  const double pu = EvalPlane(t.tex[set][0], x, y), pv = EvalPlane(t.tex[set][1], x, y);
  const double q2 = q * q;
  return DerivativeLength(
      (t.tex[set][0].dx * q - pu * t.q.dx) / q2 * w, (t.tex[set][1].dx * q - pv * t.q.dx) / q2 * h,
      (t.tex[set][0].dy * q - pu * t.q.dy) / q2 * w, (t.tex[set][1].dy * q - pv * t.q.dy) / q2 * h);
}

struct SampleContext {
  const DrawContext* ctx;
  const Triangle* tri;
  int x, y;
  int nextRead;
  int sampleOverride;  // >= 0: every sample reads (n, n, n, n) with this n
};

void ShaderSample(void* context, uint32_t sampler, const float coords[4], float lodBias,
                  float rgba[4]) {
  SampleContext& sc = *static_cast<SampleContext*>(context);
  const int read = sc.nextRead++;
  if (sc.sampleOverride >= 0) {
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = kUnorm8.value[sc.sampleOverride];
    return;
  }
  const SamplerView& view = sc.ctx->samplers[sampler];
  if (!view.texture) {
    // A shader reading a sampler with nothing bound gets opaque black.
    rgba[0] = rgba[1] = rgba[2] = 0.0f;
    rgba[3] = 1.0f;
    return;
  }
  const int s = static_cast<int>(sampler);
  LevelChoice choice;
  const int kind = read < kMaxTexReads ? sc.ctx->readKind[read] : 0;
  if (kind == 0 && lodBias == 0.0f) {
    choice = ChoiceAt(*sc.ctx, *sc.tri, read, s, sc.x, sc.y);
  } else {
    // texldp and texldb: the level from the coordinates' own derivatives,
    // scaled by 2^bias (the level of detail is log2 of the length).
    double rho;
    if (kind == 1 && read < kMaxTexReads && sc.ctx->readSet[read] >= 0 &&
        sc.ctx->readSampler[read] == s)
      rho = ProjectedRho(view, *sc.tri, sc.ctx->readSet[read], sc.x, sc.y);
    else
      rho = RhoAt(*sc.ctx, *sc.tri, read, s, sc.x, sc.y);
    choice = ChooseLevels(view, rho * exp2(static_cast<double>(lodBias)));
  }
  UnpackColor(SampleTexture(view, choice, coords[0], coords[1]), rgba);
}

// What a stage's arguments select from at one pixel.
struct StageSources {
  const PixelInputs* in;
  const float* current;
  const float* temp;
  const float* texture;
  const float* tfactor;
  const float* constant;
};

void StageArgument(DWORD arg, const StageSources& src, float out[4]) {
  const float* source;
  switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: source = src.in->diffuse; break;
    case D3DTA_TEXTURE: source = src.texture; break;
    case D3DTA_TFACTOR: source = src.tfactor; break;
    case D3DTA_SPECULAR: source = src.in->specular; break;
    case D3DTA_TEMP: source = src.temp; break;
    case D3DTA_CONSTANT: source = src.constant; break;
    default: source = src.current; break;
  }
  for (int k = 0; k < 4; ++k) out[k] = (arg & D3DTA_ALPHAREPLICATE) ? source[3] : source[k];
  if (arg & D3DTA_COMPLEMENT)
    for (int k = 0; k < 4; ++k) out[k] = 1.0f - out[k];
}

// The signed dot product of DOTPRODUCT3: each colour channel read as
// 2 * x - 1, the three products summed.
float Dot3(const float* a, const float* b) {
  float sum = 0.0f;
  for (int k = 0; k < 3; ++k) sum += (a[k] - 0.5f) * (b[k] - 0.5f);
  return 4.0f * sum;
}

// Channel k (0..2 colour, 3 alpha) of operation `op` on the arguments
// (each a whole modified RGBA value, as the colour-plus-alpha operations
// read the alpha of a colour argument).
// Inlined: called for every channel of every stage at every pixel (and for
// each of the 256 entries of a textured loop's colour table).
__attribute__((always_inline)) inline float StageOp(DWORD op, int k, const float* a0,
                                                    const float* a1, const float* a2,
                                                    const StageSources& src) {
  const float a = a1[k], b = a2[k];
  switch (op) {
    case D3DTOP_SELECTARG1: return a;
    case D3DTOP_SELECTARG2: return b;
    case D3DTOP_MODULATE: return a * b;
    case D3DTOP_MODULATE2X: return 2.0f * (a * b);
    case D3DTOP_MODULATE4X: return 4.0f * (a * b);
    case D3DTOP_ADD: return a + b;
    case D3DTOP_ADDSIGNED: return a + b - 0.5f;
    case D3DTOP_ADDSIGNED2X: return 2.0f * (a + b - 0.5f);
    case D3DTOP_SUBTRACT: return a - b;
    case D3DTOP_ADDSMOOTH: return a + b - a * b;
    case D3DTOP_BLENDDIFFUSEALPHA: {
      const float f = src.in->diffuse[3];
      return a * f + b * (1.0f - f);
    }
    case D3DTOP_BLENDTEXTUREALPHA: {
      const float f = src.texture[3];
      return a * f + b * (1.0f - f);
    }
    case D3DTOP_BLENDFACTORALPHA: {
      const float f = src.tfactor[3];
      return a * f + b * (1.0f - f);
    }
    case D3DTOP_BLENDTEXTUREALPHAPM: return a + b * (1.0f - src.texture[3]);
    case D3DTOP_BLENDCURRENTALPHA: {
      const float f = src.current[3];
      return a * f + b * (1.0f - f);
    }
    case D3DTOP_MODULATEALPHA_ADDCOLOR: return a + a1[3] * b;
    case D3DTOP_MODULATECOLOR_ADDALPHA: return a * b + a1[3];
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return (1.0f - a1[3]) * b + a;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return (1.0f - a) * b + a1[3];
    case D3DTOP_DOTPRODUCT3: return Dot3(a1, a2);
    case D3DTOP_MULTIPLYADD: return a0[k] + a * b;
    case D3DTOP_LERP: return a0[k] * a + (1.0f - a0[k]) * b;
    default: return a;  // refused before drawing (StatesImplemented)
  }
}

DWORD ShadeFixedFunction(const DrawContext& ctx, const Triangle& t, int x, int y,
                         const PixelInputs& in, int sampleOverride) {
  float current[4], temp[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int k = 0; k < 4; ++k) current[k] = in.diffuse[k];
  for (int s = 0; s < ctx.stageCount; ++s) {
    const Stage& st = ctx.stages[s];
    float texture[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (st.readsTexture) {
      if (sampleOverride >= 0) {
        for (float& c : texture) c = kUnorm8.value[sampleOverride];
      } else if (ctx.samplers[s].texture) {
        const float* tc = in.tex[st.texSet];
        const LevelChoice choice = ChoiceAt(ctx, t, s, s, x, y);
        UnpackColor(SampleTexture(ctx.samplers[s], choice, tc[0], tc[1]), texture);
      }
    }
    const StageSources src{&in, current, temp, texture, ctx.tfactor, st.constant};
    // Arg0 is read by the three-argument operations only: most stages
    // (every one the show draws) skip it.
    float c0[4], c1[4], c2[4], a0[4], a1[4], a2[4];
    if (st.colorOp == D3DTOP_MULTIPLYADD || st.colorOp == D3DTOP_LERP)
      StageArgument(st.colorArg0, src, c0);
    StageArgument(st.colorArg1, src, c1);
    StageArgument(st.colorArg2, src, c2);
    if (st.alphaOp == D3DTOP_MULTIPLYADD || st.alphaOp == D3DTOP_LERP)
      StageArgument(st.alphaArg0, src, a0);
    StageArgument(st.alphaArg1, src, a1);
    StageArgument(st.alphaArg2, src, a2);
    float result[4];
    for (int k = 0; k < 3; ++k) result[k] = Saturate(StageOp(st.colorOp, k, c0, c1, c2, src));
    if (st.colorOp == D3DTOP_DOTPRODUCT3) {
      // The dot product goes to alpha as well, whatever the alpha operation.
      result[3] = result[0];
    } else if (st.alphaOp == D3DTOP_DISABLE) {
      // Alpha cannot be switched off on its own; a disabled alpha operation
      // passes the alpha through.
      result[3] = current[3];
    } else {
      result[3] = Saturate(StageOp(st.alphaOp, 3, a0, a1, a2, src));
    }
    float* target = (st.resultArg & D3DTA_SELECTMASK) == D3DTA_TEMP ? temp : current;
    for (int k = 0; k < 4; ++k) target[k] = result[k];
  }
  if (ctx.specularAdd)
    for (int k = 0; k < 3; ++k) current[k] = Saturate(current[k] + in.specular[k]);
  return PackColor(current);
}

// --- Choosing the span loops ------------------------------------------------------

bool ColorsConstant(const Plane (&planes)[4]) {
  for (const Plane& p : planes)
    if (!p.IsConstant()) return false;
  return true;
}

void BuildLut(const DrawContext& ctx, const Triangle& t, TexturedSource* source) {
  for (int n = 0; n < 256; ++n) {
    const DWORD c = ShadePixel(ctx, t, t.minX, t.minY, n);
    for (int ch = 0; ch < 4; ++ch) source->lut[ch][n] = static_cast<uint8_t>(ByteAt(c, 8 * ch));
  }
  bool identity = true;
  for (int ch = 0; ch < 4; ++ch)
    for (int n = 0; n < 256; ++n) identity = identity && source->lut[ch][n] == n;
  source->lutIdentity = identity;
}

}  // namespace

DWORD ShadePixel(const DrawContext& ctx, const Triangle& t, int x, int y, int sampleOverride,
                 bool* live) {
  PixelInputs in;
  Interpolate(ctx, t, x, y, &in);
  if (!ctx.shader) return ShadeFixedFunction(ctx, t, x, y, in, sampleOverride);
  const ShaderProgram& program = ctx.shader->program();
  PixelShaderInputs inputs;
  for (int set = 0; set < kMaxTexcoordSets; ++set)
    if (program.texcoordMask & (1u << set))
      for (int k = 0; k < 4; ++k) inputs.texcoord[set][k] = in.tex[set][k];
  for (int k = 0; k < 4; ++k) {
    inputs.color[0][k] = in.diffuse[k];
    inputs.color[1][k] = in.specular[k];
  }
  SampleContext sc{&ctx, &t, x, y, 0, sampleOverride};
  float out[4];
  const bool kept =
      RunPixelShader(program, ctx.device->bindings().psConstants, inputs, &ShaderSample, &sc, out);
  if (live) *live = kept;
  return PackColor(out);
}

bool VertexColorsConstant(const DrawContext& ctx, const Triangle& t) {
  if (ctx.needsDiffuse && !ctx.flat && !ColorsConstant(t.diffuse)) return false;
  if (ctx.needsSpecular && !ctx.flat && !ColorsConstant(t.specular)) return false;
  return true;
}

bool InputsConstant(const DrawContext& ctx, const Triangle& t) {
  if (!VertexColorsConstant(ctx, t)) return false;
  for (int set = 0; set < kMaxTexcoordSets; ++set)
    if ((ctx.texSetMask & (1u << set)) && !ColorsConstant(t.tex[set])) return false;
  return true;
}

bool StageIsPerChannel(const Stage& st) {
  // Operations whose channel k reads channel k of the arguments and
  // constants of the draw only: the blend weights of BLENDDIFFUSEALPHA and
  // BLENDFACTORALPHA are the same for every pixel of a triangle the
  // textured loops take (its diffuse colour is constant).
  auto perChannelOp = [](DWORD op) {
    switch (op) {
      case D3DTOP_SELECTARG1:
      case D3DTOP_SELECTARG2:
      case D3DTOP_MODULATE:
      case D3DTOP_MODULATE2X:
      case D3DTOP_MODULATE4X:
      case D3DTOP_ADD:
      case D3DTOP_ADDSIGNED:
      case D3DTOP_ADDSIGNED2X:
      case D3DTOP_SUBTRACT:
      case D3DTOP_ADDSMOOTH:
      case D3DTOP_BLENDDIFFUSEALPHA:
      case D3DTOP_BLENDFACTORALPHA:
      case D3DTOP_MULTIPLYADD:
      case D3DTOP_LERP: return true;
      default: return false;
    }
  };
  const DWORD args[6] = {st.colorArg0, st.colorArg1, st.colorArg2,
                         st.alphaArg0, st.alphaArg1, st.alphaArg2};
  for (DWORD a : args)
    if (a & D3DTA_ALPHAREPLICATE) return false;
  return perChannelOp(st.colorOp) && perChannelOp(st.alphaOp);
}

void PlanTexturedSpans(const DrawContext& ctx, const Triangle& t, int sampler, int set,
                       ShaderLutCache* lutCache, TexturedSource* source) {
  const SamplerView& view = ctx.samplers[sampler];
  const LevelChoice& choice = t.choice[0];
  const Plane& u = t.tex[set][0];
  const Plane& v = t.tex[set][1];
  source->view = &view;
  source->level = choice.level0;
  source->bilinear = choice.bilinear;
  source->u = u;
  source->v = v;
  if (ctx.shader) {
    const float* c = ctx.device->bindings().psConstants[ctx.shader->shape().constant];
    ShaderLutCache& cache = *lutCache;
    if (cache.shaderSerial != ctx.shader->serial() ||
        memcmp(cache.constant, c, sizeof cache.constant) != 0 || cache.sampler != sampler ||
        cache.format != view.format) {
      BuildLut(ctx, t, source);
      cache.shaderSerial = ctx.shader->serial();
      memcpy(cache.constant, c, sizeof cache.constant);
      cache.sampler = sampler;
      cache.format = view.format;
      memcpy(cache.lut, source->lut, sizeof cache.lut);
      cache.identity = source->lutIdentity;
    } else {
      memcpy(source->lut, cache.lut, sizeof cache.lut);
      source->lutIdentity = cache.identity;
    }
  } else {
    BuildLut(ctx, t, source);
  }
}

}  // namespace standin
