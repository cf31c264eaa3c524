// The choice of loop for each triangle (see front_end.h).
#include "d3d9/front_end.h"

#include <stdio.h>

#include "d3d9/shading.h"
#include "d3d9/span_walk.h"

namespace standin {
namespace {

// Why the textured loops cannot draw the triangle, or null when they can;
// `sampler` and `set` are then the texture read they take.
const char* TexturedRefusal(const DrawContext& ctx, const Triangle& t, int* sampler, int* set) {
  if (ctx.shader) {
    const PixelShaderClass& cls = ctx.shader->shape();
    if (cls.pattern != kPatternConstantTimesTexture)
      return "the pixel shader is not a constant times one texture sample";
    *sampler = static_cast<int>(cls.sampler);
    *set = static_cast<int>(cls.texcoord);
  } else {
    if (ctx.stageCount != 1) return "not exactly one texture stage";
    if (!ctx.stages[0].readsTexture) return "the texture stage reads no texture";
    if (!ctx.stages[0].perChannel) return "the texture stage mixes channels";
    if (!VertexColorsConstant(ctx, t)) return "vertex colours vary over the triangle";
    *sampler = 0;
    *set = ctx.stages[0].texSet;
  }
  // The loops take the draw's first texture read, at the coordinates of a
  // set as they are.
  const SamplerView& view = ctx.samplers[*sampler];
  if (!view.texture) return "no texture bound to the sampler";
  if (ctx.readSet[0] != *set || ctx.readSampler[0] != *sampler)
    return "texture coordinates computed in the shader";
  if (view.addressU == D3DTADDRESS_BORDER || view.addressV == D3DTADDRESS_BORDER)
    return "border addressing";
  if (t.choice[0].weight1 != 0) return "two mip levels blended";
  if (t.tex[*set][0].dy != 0.0 || t.tex[*set][1].dx != 0.0)
    return "texture coordinates not aligned with the screen axes";
  return nullptr;
}

// Writes each reason once per device: a draw repeated every frame says it
// once.
void LogFallback(const DrawContext& ctx, RasterScratch& scratch, const char* reason) {
  FallbackLog& log = scratch.fallbacks;
  for (int i = 0; i < log.count; ++i)
    if (log.reasons[i] == reason) return;
  if (log.count < kMaxLoggedFallbacks) log.reasons[log.count++] = reason;
  fprintf(stderr, "Direct3D 9 (stand-in): device %p: general path: %s\n",
          static_cast<const void*>(ctx.device), reason);
}

FrontEndChoice General(const DrawContext& ctx, RasterScratch& scratch, const char* reason) {
  if (ctx.device->rasterOptions().logFallbacks) LogFallback(ctx, scratch, reason);
  FrontEndChoice choice;
  choice.fallback = reason;
  return choice;
}

}  // namespace

FrontEndChoice ChooseFrontEnd(const DrawContext& ctx, const Triangle& t, RasterScratch& scratch) {
  FrontEndChoice choice;
  // Off, the draw is drawn as the reference; nothing to report.
  if (!ctx.fast) {
    choice.fallback = "fast paths switched off";
    return choice;
  }
  if (t.perspective)
    return General(ctx, scratch, "perspective-correct interpolation (rhw differs)");
  if (InputsConstant(ctx, t)) {
    choice.front = FrontEnd::kConstant;
    return choice;
  }
  int sampler = 0, set = 0;
  if (const char* refusal = TexturedRefusal(ctx, t, &sampler, &set))
    return General(ctx, scratch, refusal);
  PlanTexturedSpans(ctx, t, sampler, set, &scratch.lutCache, &scratch.textured);
  if (!PrepareTexturedSpans(scratch.texturing, scratch.textured, t.minX, t.maxX, t.minY, t.maxY))
    return General(ctx, scratch, "texture columns beyond the span tables");
  choice.front = FrontEnd::kTextured;
  return choice;
}

SpanTarget TexturedSpanTarget(const OutputState& out, const SpanDepth& depth) {
  if (OutputIsPlainStore(out, depth)) return SpanTarget::kStore;
  if (OutputIsPlainAdd(out, depth)) return SpanTarget::kAdd;
  return SpanTarget::kScratch;
}

}  // namespace standin
