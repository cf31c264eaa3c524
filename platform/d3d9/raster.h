// The stand-in's software rasteriser, as the device's draw calls use it.
//
// Direct3D 9's rules: pre-transformed vertices in back-buffer pixels, pixel
// centres on integer coordinates, the top-left fill rule (positions snapped
// to 1/256 pixel), attributes interpolated at pixel centres (with 1/w when
// the vertices' rhw differ), clockwise triangles kept by D3DCULL_CCW.
//
// Its stages, each a file with an internal header of the same name:
//   vertices     FVF codes and vertices decoded to floats
//   setup        the draw's state from the device; per triangle the edges,
//                the fill rule and the attribute planes
//   shading      one pixel's colour (fixed-function stages or pixel shader),
//                and the plans of the loops that shade many at once
//   front_end    which loop shades a triangle (the general path or a
//                specialised one), and why it fell back; how a feature is
//                added
//   span_walk    each triangle's pixels row by row, handed to the loops
//                below; the working memory (RasterScratch)
//   span_write   spans into the target: alpha and depth tests, blending
//   textured_spans  rows of texture samples for axis-aligned textured quads
//   sampling     texel addressing, filtering and mip levels
// and render_target, the buffers they draw into. simd.h says which vector
// instructions the span loops use.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <d3d9.h>

#include <memory>

namespace standin {

class Device;

// The rasteriser's working memory (span tables, shaded rows, caches), about
// 1.3 MB: each device makes its own when it is created, so that drawing
// allocates nothing and devices do not share it.
struct RasterScratch;
struct RasterScratchDeleter {
  void operator()(RasterScratch* scratch) const;
};
std::unique_ptr<RasterScratch, RasterScratchDeleter> MakeRasterScratch();

constexpr int kMaxTexcoordSets = 8;

// Where each part of a vertex lies, from its FVF code.
struct VertexLayout {
  UINT size = 0;     // bytes of one vertex
  int diffuse = -1;  // byte offsets; -1 when the format has none
  int specular = -1;
  int texCount = 0;
  int texOffset[kMaxTexcoordSets] = {};
  int texDimension[kMaxTexcoordSets] = {};  // 1 to 4 floats
};

// Decodes a format the rasteriser can draw: D3DFVF_XYZRHW with optional
// point size, diffuse, specular and up to eight texture coordinate sets.
// Anything else gives false and a reason.
bool DecodeVertexFormat(DWORD fvf, VertexLayout* layout, const char** reason);

// Draws `count` primitives (triangle list, strip or fan) from vertices in
// memory into the device's back buffer. Arguments already validated.
// Allocates nothing.
void RasterizePrimitives(Device& device, D3DPRIMITIVETYPE type, UINT count, const BYTE* vertices,
                         UINT stride, const VertexLayout& layout);

// How one device draws; each device has its own, so that tests can hold the
// paths of one device to another's in the same process.
struct RasterOptions {
  // Off, every pixel takes the general per-pixel path: tests compare the
  // specialised span loops with it.
  bool fastPaths = true;
  // Off, the span loops keep to SSE2 where the processor also has AVX2
  // (tests compare the two). AVX2 is used only if the processor has it.
  bool avx2 = true;
  // Row padding in bytes added to the pitch of textures created from now
  // on, as some drivers do.
  UINT texturePitchPadding = 0;
  // Each reason a triangle did not take a specialised span loop, written
  // once to stderr (front_end.h). Set from STANDIN_RASTER_LOG=1 when the
  // device is made.
  bool logFallbacks = false;
};

// The options of a device the stand-in made (tests name the device they
// set them on).
void SetRasterFastPaths(IDirect3DDevice9* device, bool enabled);
void SetRasterAvx2(IDirect3DDevice9* device, bool allowed);
// Whether the processor has AVX2.
bool RasterHasAvx2();

// Sets n DWORDs to value, with AVX2 stores when `avx2` and the processor
// has it: the device's Clear.
void FillPixels(DWORD* dst, DWORD value, size_t n, bool avx2);

}  // namespace standin
