// The span walk: each triangle's covered pixels row by row, handed to the
// span loops the triangle's shading allows (one colour, a textured plan, or
// the general per-pixel path); the fan quads the show draws merged into one
// rectangle, and the device's held clear settled before they are drawn.
#include "d3d9/span_walk.h"

#include <string.h>

#include "d3d9/front_end.h"
#include "d3d9/pixel.h"
#include "d3d9/shading.h"
#include "d3d9/simd.h"

namespace standin {
namespace {

// Spans at least this long are not prefetched a row ahead (see DrawSpans).
constexpr int kPrefetchSpanLimit = 256;

inline void PrefetchLine(const char* p) { __builtin_prefetch(p, 1, 3); }

// Orders the draw's streaming stores, if it made any, before whatever reads
// the target next.
void FinishSpans(RasterScratch& s) {
  if (s.write.streamed || s.texturing.streamed) OrderStreamedStores();
  s.write.streamed = s.texturing.streamed = false;
}

// Where a triangle's pixels are on each row: inside its three edges, or, for
// the two halves of an axis-aligned rectangle drawn as one, in its columns.
struct Coverage {
  bool rectangle = false;
  int rectX0 = 0, rectX1 = -1;
};

// Shades and writes every covered pixel of a set-up triangle.
void DrawSpans(const DrawContext& ctx, const Triangle& t, const Coverage& coverage) {
  RasterScratch& scratch = *ctx.scratch;
  SpanDepth depth;
  depth.rowWidth = static_cast<int>(ctx.pitch);
  const bool depthPerPixel = ctx.output.depthTest && !t.z.IsConstant();
  if (ctx.output.depthTest && !depthPerPixel)
    depth.value = QuantizeDepth(static_cast<float>(t.z.base));
  if (depthPerPixel) {
    depth.constant = false;
    depth.values = scratch.spanDepths;
  }

  const FrontEndChoice choice = ChooseFrontEnd(ctx, t, scratch);
  const FrontEnd front = choice.front;
  DWORD constantColor = 0;
  const TexturedSource& textured = scratch.textured;
  if (front == FrontEnd::kConstant) {
    bool live = true;
    constantColor = ShadePixel(ctx, t, t.minX, t.minY, -1, &live);
    if (!live) return;  // texkill discards every pixel alike
  }

  const bool kills = ctx.shader && ctx.shader->program().kills;
  const bool readsTarget = ctx.output.blend.enabled || ctx.output.writeMask != 0xFFFFFFFF;
  int64_t rowEdge[3] = {t.edgeAtMin[0], t.edgeAtMin[1], t.edgeAtMin[2]};
  for (int y = t.minY; y <= t.maxY; ++y) {
    int64_t lo = t.minX, hi = t.maxX;
    if (coverage.rectangle) {
      lo = coverage.rectX0;
      hi = coverage.rectX1;
    } else {
      // The run of centres on this row inside all three edges.
      for (int e = 0; e < 3 && lo <= hi; ++e) {
        const int64_t value = rowEdge[e], step = t.stepX[e];
        if (step > 0) {
          if (value < 0) {
            const int64_t first = t.minX + CeilDiv(-value, step);
            lo = lo > first ? lo : first;
          }
        } else if (step < 0) {
          if (value < 0)
            hi = lo - 1;
          else
            hi = hi < t.minX + value / -step ? hi : t.minX + value / -step;
        } else if (value < 0) {
          hi = lo - 1;
        }
      }
      for (int e = 0; e < 3; ++e) rowEdge[e] += t.stepY[e];
    }
    if (lo > hi) continue;
    const int xl = static_cast<int>(lo), xr = static_cast<int>(hi);
    DWORD* colorRow = ctx.color + static_cast<size_t>(y) * ctx.pitch;
    uint32_t* depthRow = ctx.depth ? ctx.depth + static_cast<size_t>(y) * ctx.pitch : nullptr;
    depth.row = ctx.depthRows ? ctx.depthRows + y : nullptr;
    if (depthPerPixel)
      for (int x = xl; x <= xr; ++x)
        scratch.spanDepths[x - xl] = QuantizeDepth(static_cast<float>(EvalPlane(t.z, x, y)));

    if (y < t.maxY && readsTarget && xr - xl < kPrefetchSpanLimit) {
      // The next row's pixels will be read for blending: ask for them now.
      // Long spans are left to the processor, which follows them on its own
      // and is only held up by a stream of prefetches.
      const char* next = reinterpret_cast<const char*>(colorRow + ctx.pitch + xl);
      for (int x = xl; x <= xr; x += 16) PrefetchLine(next + 4 * static_cast<size_t>(x - xl));
    }

    switch (front) {
      case FrontEnd::kConstant:
        WriteSpanConstant(scratch.write, ctx.output, colorRow, depthRow, xl, xr, constantColor,
                          depth, true);
        break;
      case FrontEnd::kTextured: {
        const SpanTarget target = TexturedSpanTarget(ctx.output, depth);
        if (target != SpanTarget::kScratch) {
          // Nothing between shading and the target: depth, then the colours
          // stored or added in place.
          WriteSpanDepth(scratch.write, ctx.output, depthRow, xl, xr, depth);
          ShadeTexturedSpan(scratch.texturing, textured, y, xl, xr, colorRow + xl, target);
        } else {
          ShadeTexturedSpan(scratch.texturing, textured, y, xl, xr, scratch.spanColors,
                            SpanTarget::kScratch);
          WriteSpan(scratch.write, ctx.output, colorRow, depthRow, xl, xr, scratch.spanColors,
                    depth, true);
        }
        break;
      }
      default:
        if (kills) {
          // Pixels that texkill discards write neither colour nor depth: the
          // runs between them are written on their own.
          int runStart = xl;
          for (int x = xl; x <= xr + 1; ++x) {
            bool live = false;
            if (x <= xr) scratch.spanColors[x - xl] = ShadePixel(ctx, t, x, y, -1, &live);
            if (live) continue;
            if (x > runStart) {
              SpanDepth run = depth;
              if (!run.constant) run.values = depth.values + (runStart - xl);
              WriteSpan(scratch.write, ctx.output, colorRow, depthRow, runStart, x - 1,
                        scratch.spanColors + (runStart - xl), run, ctx.fast);
            }
            runStart = x + 1;
          }
          break;
        }
        for (int x = xl; x <= xr; ++x) scratch.spanColors[x - xl] = ShadePixel(ctx, t, x, y, -1);
        WriteSpan(scratch.write, ctx.output, colorRow, depthRow, xl, xr, scratch.spanColors, depth,
                  ctx.fast);
        break;
    }
  }
}

void DrawTriangle(const DrawContext& ctx, const RasterVertex& a, const RasterVertex& b,
                  const RasterVertex& c) {
  Triangle t;
  if (SetupTriangle(ctx, a, b, c, &t)) DrawSpans(ctx, t, Coverage());
}

bool SamePlane(const Plane& a, const Plane& b) {
  return a.base == b.base && a.dx == b.dx && a.dy == b.dy;
}

bool SamePlanes(const Plane (&a)[4], const Plane (&b)[4]) {
  for (int k = 0; k < 4; ++k)
    if (!SamePlane(a[k], b[k])) return false;
  return true;
}

// Whether the two set-up halves of a fan quad can be drawn as one
// rectangle with the same pixels: the quad is axis-aligned (so the fill
// rule gives each centre of the rectangle to exactly one half, and the
// rectangle's pixels are those of its half-open pixel box) and every
// interpolant has the same plane in both halves.
bool MergeableHalves(const DrawContext& ctx, const Triangle& a, const Triangle& b) {
  if (a.perspective || b.perspective) return false;
  if (!SamePlane(a.z, b.z)) return false;
  if (ctx.needsDiffuse) {
    if (ctx.flat ? memcmp(a.v[0].diffuse, b.v[0].diffuse, sizeof a.v[0].diffuse) != 0
                 : !SamePlanes(a.diffuse, b.diffuse))
      return false;
  }
  if (ctx.needsSpecular) {
    if (ctx.flat ? memcmp(a.v[0].specular, b.v[0].specular, sizeof a.v[0].specular) != 0
                 : !SamePlanes(a.specular, b.specular))
      return false;
  }
  for (int set = 0; set < kMaxTexcoordSets; ++set)
    if ((ctx.texSetMask & (1u << set)) && !SamePlanes(a.tex[set], b.tex[set])) return false;
  return true;
}

// A clear of the whole surface still held when a rectangle is drawn:
// the parts the rectangle overwrites at every pixel, whatever they hold,
// need never be written (the show clears each frame and then covers it
// with its picture). The rest is written before the rectangle is.
void SettleHeldClear(DrawContext& ctx, const Triangle& t, bool coversSurface) {
  RenderTargets& targets = ctx.device->targets();
  const HeldClear clear = targets.heldClear();
  if (!clear.color && !clear.depth) return;
  OutputState& out = ctx.output;
  // Whether every pixel passes the depth test against the cleared buffer.
  bool depthPasses = !out.depthTest;
  if (out.depthTest && clear.depth && t.z.IsConstant())
    depthPasses =
        CompareValues(out.depthFunc, QuantizeDepth(static_cast<float>(t.z.base)), clear.depthValue);
  const bool everyPixel = coversSurface && !out.alphaTest && depthPasses;
  OutputState untested = out;
  untested.depthTest = false;
  const bool coversColor = everyPixel && OutputIsPlainStore(untested, SpanDepth());
  const bool coversDepth = everyPixel && out.depthWrite;
  if (!coversColor && !coversDepth) {
    targets.ApplyHeldClear();
    return;
  }
  targets.DropHeldClear(coversColor, coversDepth);
  targets.ApplyHeldClear();
  // The buffer may still hold what it held before the clear; the test is
  // known to pass everywhere against what it should hold.
  if (out.depthTest) out.depthFunc = D3DCMP_ALWAYS;
}

// A fan of two triangles: the show's every quad. Drawn as one rectangle
// when that gives the same pixels, as two triangles otherwise.
void DrawFanQuad(DrawContext& ctx, const RasterVertex (&v)[4]) {
  Triangle halves[2];
  const bool first = SetupTriangle(ctx, v[1], v[2], v[0], &halves[0]);
  const bool second = SetupTriangle(ctx, v[2], v[3], v[0], &halves[1]);
  if (first && second && ctx.fast) {
    int64_t X[4], Y[4];
    for (int i = 0; i < 4; ++i) {
      X[i] = llrint(static_cast<double>(v[i].x) * 256.0);
      Y[i] = llrint(static_cast<double>(v[i].y) * 256.0);
    }
    const bool aligned = (X[0] == X[3] && X[1] == X[2] && Y[0] == Y[1] && Y[2] == Y[3]) ||
                         (X[0] == X[1] && X[2] == X[3] && Y[0] == Y[3] && Y[1] == Y[2]);
    if (aligned && MergeableHalves(ctx, halves[0], halves[1])) {
      // Centres from the left and top edges (included) to the right and
      // bottom edges (excluded).
      const int64_t loX = X[0] < X[2] ? X[0] : X[2], hiX = X[0] < X[2] ? X[2] : X[0];
      const int64_t loY = Y[0] < Y[2] ? Y[0] : Y[2], hiY = Y[0] < Y[2] ? Y[2] : Y[0];
      int64_t x0 = CeilDiv(loX, 256), x1 = CeilDiv(hiX, 256) - 1;
      int64_t y0 = CeilDiv(loY, 256), y1 = CeilDiv(hiY, 256) - 1;
      if (x0 < ctx.clipX0) x0 = ctx.clipX0;
      if (y0 < ctx.clipY0) y0 = ctx.clipY0;
      if (x1 > ctx.clipX1 - 1) x1 = ctx.clipX1 - 1;
      if (y1 > ctx.clipY1 - 1) y1 = ctx.clipY1 - 1;
      if (x0 > x1 || y0 > y1) return;
      const RenderTargets& targets = ctx.device->targets();
      const bool coversSurface = x0 == 0 && y0 == 0 &&
                                 x1 == static_cast<int64_t>(targets.width()) - 1 &&
                                 y1 == static_cast<int64_t>(targets.height()) - 1;
      SettleHeldClear(ctx, halves[0], coversSurface);
      Triangle& t = halves[0];
      t.minX = static_cast<int>(x0);
      t.maxX = static_cast<int>(x1);
      t.minY = static_cast<int>(y0);
      t.maxY = static_cast<int>(y1);
      Coverage rect;
      rect.rectangle = true;
      rect.rectX0 = t.minX;
      rect.rectX1 = t.maxX;
      DrawSpans(ctx, t, rect);
      return;
    }
  }
  ctx.device->targets().ApplyHeldClear();
  if (first) DrawSpans(ctx, halves[0], Coverage());
  if (second) DrawSpans(ctx, halves[1], Coverage());
}

}  // namespace

void RasterScratchDeleter::operator()(RasterScratch* scratch) const { delete scratch; }

std::unique_ptr<RasterScratch, RasterScratchDeleter> MakeRasterScratch() {
  // Zeroed once, as the tables were when they were the process's.
  return std::unique_ptr<RasterScratch, RasterScratchDeleter>(new RasterScratch());
}

void SetRasterFastPaths(IDirect3DDevice9* device, bool enabled) {
  Device* d = AsDevice(device);
  if (!d) return;
  RasterOptions options = d->rasterOptions();
  options.fastPaths = enabled;
  d->SetRasterOptions(options);
}

void SetRasterAvx2(IDirect3DDevice9* device, bool allowed) {
  Device* d = AsDevice(device);
  if (!d) return;
  RasterOptions options = d->rasterOptions();
  options.avx2 = allowed;
  d->SetRasterOptions(options);
}

void RasterizePrimitives(Device& device, D3DPRIMITIVETYPE type, UINT count, const BYTE* vertices,
                         UINT stride, const VertexLayout& layout) {
  const RasterOptions& options = device.rasterOptions();
  // Only a rectangle can cover the surface and spare a held clear.
  if (!(type == D3DPT_TRIANGLEFAN && count == 2 && options.fastPaths))
    device.targets().ApplyHeldClear();
  DrawContext ctx;
  SetupContext(device, layout, &ctx);
  ctx.scratch->write.avx2 = ctx.scratch->texturing.avx2 = UseAvx2(options.avx2);
  RasterVertex v[4];
  auto fetch = [&](size_t index, RasterVertex* out) {
    FetchVertex(vertices + index * stride, layout, out);
  };
  if (type == D3DPT_TRIANGLEFAN && count == 2) {
    for (int i = 0; i < 4; ++i) fetch(static_cast<size_t>(i), &v[i]);
    DrawFanQuad(ctx, v);
    FinishSpans(*ctx.scratch);
    return;
  }
  for (UINT i = 0; i < count; ++i) {
    switch (type) {
      case D3DPT_TRIANGLELIST:
        fetch(3 * static_cast<size_t>(i), &v[0]);
        fetch(3 * static_cast<size_t>(i) + 1, &v[1]);
        fetch(3 * static_cast<size_t>(i) + 2, &v[2]);
        break;
      case D3DPT_TRIANGLESTRIP:
        // Odd triangles swap their last two vertices to keep the winding;
        // the first vertex still gives the flat colour.
        fetch(i, &v[0]);
        fetch(i + static_cast<size_t>(1 + (i & 1)), &v[1]);
        fetch(i + static_cast<size_t>(2 - (i & 1)), &v[2]);
        break;
      default:  // D3DPT_TRIANGLEFAN: (i + 1, i + 2, 0), same winding as (0, i + 1, i + 2)
        fetch(i + static_cast<size_t>(1), &v[0]);
        fetch(i + static_cast<size_t>(2), &v[1]);
        fetch(0, &v[2]);
        break;
    }
    DrawTriangle(ctx, v[0], v[1], v[2]);
  }
  FinishSpans(*ctx.scratch);
}

}  // namespace standin
