// Vertex decoding: a vertex in memory, laid out by its FVF code (see
// VertexLayout in raster.h), as the floats set-up works on.
#pragma once

#include <d3d9.h>

#include "d3d9/raster.h"

namespace standin {

struct RasterVertex {
  float x, y, z, rhw;
  float diffuse[4];
  float specular[4];
  float tex[kMaxTexcoordSets][4];
};

// Reads the vertex at p; colours the format lacks are opaque white, texture
// coordinates it lacks (0, 0, 0, 1).
void FetchVertex(const BYTE* p, const VertexLayout& layout, RasterVertex* v);

}  // namespace standin
