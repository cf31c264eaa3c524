// The device's render targets: the A8R8G8B8 back buffer, the D24X8 depth
// buffer, a clear of the whole surface not written yet, and which depth rows
// are known to hold one value. The rasteriser reaches the buffers through
// this interface only, so the held clear and the row bookkeeping stay true
// whoever writes.
#pragma once

#include <d3d9.h>
#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace standin {

// What the rasteriser knows of one row of the depth buffer: whether every
// pixel of it holds `value`. Spans at one depth on such a row are tested
// without reading the buffer, and skip writes that would change nothing.
struct DepthRowState {
  bool uniform = false;
  uint32_t value = 0;
};

// A Clear of the whole surface held back, not written yet. The first draw
// that overwrites every pixel whatever it held (the show's picture after
// each frame's clear) makes writing it unnecessary; anything else that
// reads or writes the buffers applies it first.
struct HeldClear {
  bool color = false, depth = false;
  DWORD colorValue = 0, depthValue = 0;
};

class RenderTargets {
 public:
  static constexpr DWORD kMaxDepth = 0xFFFFFF;

  // New buffers: colour 0, depth at its far end, no clear held. Allocates;
  // the device calls it when it is made and when Reset changes the size.
  void Allocate(UINT width, UINT height, bool withDepth);

  UINT width() const { return width_; }
  UINT height() const { return height_; }
  size_t pixels() const { return color_.size(); }
  bool hasDepth() const { return !depth_.empty(); }

  // The buffers as they are: a held clear is not in them (see
  // ApplyHeldClear). Row-major, pitch = width. Depth is null without a
  // depth buffer; code that writes it directly calls NoteDepthWritten.
  DWORD* color() { return color_.data(); }
  const DWORD* color() const { return color_.data(); }
  uint32_t* depth() { return depth_.empty() ? nullptr : depth_.data(); }
  const uint32_t* depth() const { return depth_.empty() ? nullptr : depth_.data(); }

  // A clear of the whole surface, held back: a later one replaces it.
  void HoldClear(bool color, DWORD colorValue, bool depth, DWORD depthValue);
  // Fills a rectangle [x0, x1) x [y0, y1) of the surface, inside it; a held
  // clear is applied first.
  void Fill(LONG x0, LONG y0, LONG x1, LONG y1, bool color, DWORD colorValue, bool depth,
            DWORD depthValue);
  const HeldClear& heldClear() const { return held_; }
  bool HasHeldClear() const { return held_.color || held_.depth; }
  // A draw about to overwrite every pixel of these buffers makes their part
  // of the held clear unnecessary.
  void DropHeldClear(bool color, bool depth);
  // Writes a held clear into the buffers.
  void ApplyHeldClear();

  // The state of depth row y, kept true by the span writers; null without a
  // depth buffer.
  DepthRowState* depthRows() { return depth_.empty() ? nullptr : rows_.data(); }
  // Rows [rowsBegin, rowsEnd) now hold `value` throughout; what any other
  // row holds is unknown. Also ends any held clear: whatever was written
  // came after it.
  void NoteDepthWritten(UINT rowsBegin, UINT rowsEnd, DWORD value);

  // Hands the colour buffer over (Present's flip) and takes `other`, of the
  // same size, in its place.
  void SwapColor(std::vector<DWORD>& other) { color_.swap(other); }

  // Whether clears may fill with AVX2 (the device's option; the processor
  // is asked too). On by default.
  void SetAvx2(bool allowed) { avx2_ = allowed; }

 private:
  UINT width_ = 0, height_ = 0;
  std::vector<DWORD> color_;
  std::vector<uint32_t> depth_;
  std::vector<DepthRowState> rows_;
  HeldClear held_;
  bool avx2_ = true;
};

}  // namespace standin
