#pragma once
// The frame the annotation renderer draws into, and the scale of a drawing.

#include <cstddef>
#include <cstdint>

#include "model/project/overlay_geometry.h"

namespace pivra::annotate {

using overlay::Point;
using overlay::Rect;

// A usable BGRA frame: both sides non-zero, enough bytes, rows unpadded.
struct Frame {
  std::uint8_t* px = nullptr;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  // Painted drawing stays inside [clip_x0, clip_x1) x [clip_y0, clip_y1):
  // a redraw of only the part that changed. The whole frame by default.
  std::uint32_t clip_x0 = 0, clip_y0 = 0;
  std::uint32_t clip_x1 = UINT32_MAX, clip_y1 = UINT32_MAX;
  // Boxes pushed inside the frame, as the video editor keeps its overlays
  // (overlay::layer_bounds); else drawn where they are, cut by the edge.
  bool boxes_inside = false;

  bool clipped() const { return clip_x0 > 0 || clip_y0 > 0 || clip_x1 < w || clip_y1 < h; }

  std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return px + (std::size_t{y} * w + x) * 4; }
};

// The scale factors of one drawing: S relates the canvas to one whose
// shorter side is 1080, k is pixels per canvas unit, K = k * S.
struct Scale {
  float S = 1;
  float k = 1;
  float K = 1;
};

}  // namespace pivra::annotate
