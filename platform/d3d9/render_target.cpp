/*
 * Holds the back buffer and depth buffer as row-major vectors with pitch equal to width, together
 * with a full-surface clear that has not been written yet and a per-row record of which depth rows
 * hold one value. Fill and ApplyHeldClear write through FillPixels. Any write applies a pending
 * clear first. NoteDepthWritten resets the row record and drops the held clear, so a direct depth
 * writer must call it after writing.
 */
#include "d3d9/render_target.h"

#include "d3d9/raster.h"

namespace standin {

void RenderTargets::Allocate(UINT width, UINT height, bool withDepth) {
  width_ = width;
  height_ = height;
  const size_t n = static_cast<size_t>(width) * height;
  color_.assign(n, 0);
  depth_.assign(withDepth ? n : 0, kMaxDepth);
  rows_.assign(withDepth ? height : 0, DepthRowState());
  // Marks every depth row uniform at the far depth and ends any held clear; with no depth buffer
  // rows_ is empty and only the held clear is reset.
  NoteDepthWritten(0, height, kMaxDepth);
}

void RenderTargets::HoldClear(bool color, DWORD colorValue, bool depth, DWORD depthValue) {
  if (color) {
    held_.color = true;
    held_.colorValue = colorValue;
  }
  if (depth) {
    held_.depth = true;
    held_.depthValue = depthValue;
  }
}

void RenderTargets::Fill(LONG x0, LONG y0, LONG x1, LONG y1, bool color, DWORD colorValue,
                         bool depth, DWORD depthValue) {
  ApplyHeldClear();
  // Without a depth buffer the depth part of the request is ignored rather than written to an
  // empty vector.
  if (depth_.empty()) depth = false;
  // Rows across the whole width are one block of memory: fill it at once.
  const bool wholeWidth = x0 == 0 && static_cast<UINT>(x1) == width_;
  // For x0 = 0, x1 = width = 640, y0 = 10, y1 = 20, this is one fill of 6400 pixels starting at
  // row 10 instead of ten fills of 640.
  const size_t span = wholeWidth ? static_cast<size_t>(y1 - y0) * width_ : size_t(x1 - x0);
  const LONG rows = wholeWidth ? 1 : y1 - y0;
  for (LONG i = 0; i < rows; ++i) {
    const size_t at = static_cast<size_t>(y0 + i) * width_ + static_cast<size_t>(x0);
    if (color) FillPixels(color_.data() + at, colorValue, span, avx2_);
    if (depth) FillPixels(depth_.data() + at, depthValue, span, avx2_);
  }
}

void RenderTargets::DropHeldClear(bool color, bool depth) {
  if (color) held_.color = false;
  if (depth) held_.depth = false;
}

void RenderTargets::ApplyHeldClear() {
  // Copied and reset before filling.
  const HeldClear clear = held_;
  if (!clear.color && !clear.depth) return;
  held_ = HeldClear();
  if (clear.color) FillPixels(color_.data(), clear.colorValue, color_.size(), avx2_);
  if (clear.depth) {
    FillPixels(depth_.data(), clear.depthValue, depth_.size(), avx2_);
    NoteDepthWritten(0, height_, clear.depthValue);
  }
}

void RenderTargets::NoteDepthWritten(UINT rowsBegin, UINT rowsEnd, DWORD value) {
  for (UINT y = 0; y < rows_.size(); ++y) {
    // Rows outside the range become non-uniform; value is stored everywhere but means something
    // only where uniform is true.
    rows_[y].uniform = y >= rowsBegin && y < rowsEnd;
    rows_[y].value = value;
  }
  held_ = HeldClear();
}

}  // namespace standin
