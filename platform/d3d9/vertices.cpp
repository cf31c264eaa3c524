// Vertex decoding: FVF codes to layouts, vertices to floats.
#include "d3d9/vertices.h"

#include <string.h>

#include "d3d9/pixel.h"

namespace standin {

// Resets the layout first, then lays the parts out in the order the vertex stores them. For
// example, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1 with set 0's size bits at 0 puts diffuse
// at 16 and set 0 at 20 with two floats, so size is 28.
bool DecodeVertexFormat(DWORD fvf, VertexLayout* layout, const char** reason) {
  *layout = VertexLayout();
  if ((fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZRHW) {
    *reason = "only pre-transformed vertices (D3DFVF_XYZRHW) can be drawn";
    return false;
  }
  // The upper 16 bits hold the per-set size codes read below, so they count as known.
  const DWORD known = D3DFVF_POSITION_MASK | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_SPECULAR |
                      D3DFVF_TEXCOUNT_MASK | 0xFFFF0000u;
  if (fvf & ~known) {
    *reason = "the vertex format has parts a pre-transformed vertex cannot have";
    return false;
  }
  // The first 16 bytes are the four position floats x, y, z and rhw.
  UINT offset = 16;
  // Point size takes space but gets no offset in the layout.
  if (fvf & D3DFVF_PSIZE) offset += 4;
  if (fvf & D3DFVF_DIFFUSE) {
    layout->diffuse = static_cast<int>(offset);
    offset += 4;
  }
  if (fvf & D3DFVF_SPECULAR) {
    layout->specular = static_cast<int>(offset);
    offset += 4;
  }
  const int sets = static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
  if (sets > kMaxTexcoordSets) {
    *reason = "more than eight texture coordinate sets";
    return false;
  }
  // Bits 16 + 2k give the size of set k: 0 two floats, 1 three, 2 four, 3 one.
  static const int kDimensions[4] = {2, 3, 4, 1};
  for (int k = 0; k < sets; ++k) {
    layout->texOffset[k] = static_cast<int>(offset);
    // Set 1 with bits 18..19 equal to 1 gets three floats, so the next set starts 12 bytes later.
    layout->texDimension[k] = kDimensions[(fvf >> (16 + 2 * k)) & 3];
    offset += 4 * static_cast<UINT>(layout->texDimension[k]);
  }
  layout->texCount = sets;
  layout->size = offset;
  return true;
}

// Copies with memcpy, so p may be unaligned; a negative colour offset means the format has no such
// colour.
void FetchVertex(const BYTE* p, const VertexLayout& layout, RasterVertex* v) {
  float position[4];
  memcpy(position, p, sizeof position);
  v->x = position[0];
  v->y = position[1];
  v->z = position[2];
  v->rhw = position[3];
  DWORD c = 0xFFFFFFFF;
  if (layout.diffuse >= 0) memcpy(&c, p + layout.diffuse, 4);
  UnpackColor(c, v->diffuse);
  c = 0xFFFFFFFF;
  if (layout.specular >= 0) memcpy(&c, p + layout.specular, 4);
  UnpackColor(c, v->specular);
  for (int k = 0; k < kMaxTexcoordSets; ++k) {
    float* t = v->tex[k];
    // The defaults stay where the set has fewer floats, so a two-float set reads as (u, v, 0, 1).
    t[0] = t[1] = t[2] = 0.0f;
    t[3] = 1.0f;
    if (k < layout.texCount) memcpy(t, p + layout.texOffset[k], 4 * layout.texDimension[k]);
  }
}

}  // namespace standin
