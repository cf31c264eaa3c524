// Triangle set-up: a draw's state read from the device (DrawContext), and
// each triangle's snapped positions, edge equations and attribute planes.
#pragma once

#include <math.h>
#include <stddef.h>
#include <stdint.h>

#include "d3d9/device.h"
#include "d3d9/sampling.h"
#include "d3d9/span_write.h"
#include "d3d9/vertices.h"

namespace standin {

struct RasterScratch;

// The texture reads of one pixel that keep their own level choice.
constexpr int kMaxTexReads = 16;

// An attribute over a triangle: base + dx * x + dy * y at pixel (x, y).
// Taken from the origin rather than from a vertex, the two halves of a
// rectangle come out with the same three numbers and can be drawn as one.
struct Plane {
  double base = 0.0;
  double dx = 0.0;
  double dy = 0.0;

  bool IsConstant() const { return dx == 0.0 && dy == 0.0; }
};

// Every path evaluates attributes through this one expression, so a plane
// whose y gradient is exactly zero gives the same value on every row.
inline double EvalPlane(const Plane& p, int x, int y) {
  return p.base + p.dx * static_cast<double>(x) + p.dy * static_cast<double>(y);
}

struct Stage {
  DWORD colorOp, colorArg0, colorArg1, colorArg2;
  DWORD alphaOp, alphaArg0, alphaArg1, alphaArg2;
  DWORD resultArg;
  int texSet;
  bool readsTexture;  // an argument in use is D3DTA_TEXTURE
  bool perChannel;    // every channel of the result depends on that channel only
  float constant[4];
};

// One draw call's state, read from the device once: where the pixels go,
// what tests and blending they pass through, and how they are shaded.
struct DrawContext {
  Device* device = nullptr;
  RasterScratch* scratch = nullptr;
  const VertexLayout* layout = nullptr;
  DWORD* color = nullptr;
  uint32_t* depth = nullptr;
  DepthRowState* depthRows = nullptr;  // null without a depth buffer
  size_t pitch = 0;
  int clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;  // [x0, x1) x [y0, y1)
  DWORD cull = D3DCULL_CCW;
  bool flat = false;
  bool fast = true;
  OutputState output;

  const PixelShader* shader = nullptr;  // null: the fixed-function stages
  SamplerView samplers[kMaxSamplers];
  // The texture reads: the shader's TEX instructions in program order, or
  // the fixed-function stages. Each reads a sampler, and a texture
  // coordinate set directly (-1 when the coordinates are computed).
  int texReads = 0;
  int readSampler[kMaxTexReads] = {};
  int readSet[kMaxTexReads] = {};
  int readKind[kMaxTexReads] = {};  // texld controls: 0 plain, 1 projected, 2 biased

  int stageCount = 0;
  Stage stages[kMaxStages];
  float tfactor[4] = {};
  bool specularAdd = false;

  // The interpolants shading reads.
  bool needsDiffuse = false;
  bool needsSpecular = false;
  uint32_t texSetMask = 0;
};

// A triangle set up for drawing: its vertices in order, the planes of the
// attributes shading reads, and the edge equations of the span walk.
struct Triangle {
  RasterVertex v[3];     // clockwise on screen; v[0] gives the flat-shaded colour
  double px[3], py[3];   // snapped positions in pixels
  int originVertex = 0;  // the vertex the planes are taken from
  bool perspective = false;
  Plane q;  // rhw, when perspective
  Plane z;
  Plane diffuse[4], specular[4];
  Plane tex[kMaxTexcoordSets][4];  // of value * rhw when perspective
  LevelChoice choice[kMaxTexReads];
  int minX = 0, maxX = -1, minY = 0, maxY = -1;
  int64_t edgeAtMin[3];  // edge value at (minX, minY), fill-rule bias included
  int64_t stepX[3], stepY[3];
};

inline int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
  int64_t q = a / b;
  if (a % b != 0 && a < 0) --q;
  return q;
}

inline int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }  // b > 0

// The length of the larger screen-space derivative (u, v per x; per y).
inline double DerivativeLength(double ux, double vx, double uy, double vy) {
  const double lx = sqrt(ux * ux + vx * vx), ly = sqrt(uy * uy + vy * vy);
  return lx > ly ? lx : ly;
}

// Reads the device's states for a draw of vertices laid out as `layout`.
void SetupContext(Device& device, const VertexLayout& layout, DrawContext* ctx);

// Whether the states a draw would read are all ones the rasteriser
// implements; if not, `message` (of `size` bytes) names the state and value.
bool StatesImplemented(const Device& device, char* message, size_t size);

// Sets up triangle (a, b, c): false when nothing of it is drawn (culled,
// degenerate, off the clip rectangle, or with unusable positions).
bool SetupTriangle(const DrawContext& ctx, const RasterVertex& a, const RasterVertex& b,
                   const RasterVertex& c, Triangle* t);

}  // namespace standin
