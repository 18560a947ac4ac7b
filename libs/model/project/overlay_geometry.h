#pragma once
// Geometry shared by the overlay tools, the annotation tools and the
// renderers: pixel bounds of layers, tapered arrow outlines, spotlight holes.
// The per-layer point operations are members of OverlayLayer.

#include <cstdint>
#include <optional>
#include <vector>

#include "model/project/overlay_layer.h"

namespace pivra::overlay {

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

// The layer's box in pixels, centred on its centre and as large as its size
// says, where it is: past the canvas's edge too (W and H at least 1); no
// rotation. What the screenshot annotations are drawn, hit and framed in.
Rect layer_box(const OverlayLayer& layer, float canvas_w, float canvas_h);
// The clamped layer's box in pixels, pushed inside the canvas; no rotation.
// The video overlays keep their layers in the picture this way.
Rect layer_bounds(const OverlayLayer& layer, float canvas_w, float canvas_h);
Rect rotated_aabb(Rect r, float degrees);
// layer_box as canvas fractions.
Rect layer_box_norm_canvas(const OverlayLayer& layer, float canvas_w, float canvas_h);

// Filled outline of a "taper" arrow along a pixel polyline.
std::vector<Point> taper_arrow_polygon(const std::vector<Point>& path, float line_width);

struct SpotlightHole {
  Rect bounds;
  float round = 0;
  bool elliptical = false;
  bool operator==(const SpotlightHole&) const = default;
};

// The hole of one screenshot layer, its box where it is: enabled highlights,
// and highlighters in the spotlight style. The layer comes as it is drawn.
std::optional<SpotlightHole> spotlight_hole(const OverlayLayer& layer, OverlayMode mode,
                                            std::uint32_t canvas_w, std::uint32_t canvas_h);

// Steps `it` through entries with `.first` a layer and `.second` its mode,
// yielding the next hole; none at the end.
template <class It>
std::optional<SpotlightHole> next_spotlight_hole(It& it, It end, std::uint32_t canvas_w,
                                                 std::uint32_t canvas_h) {
  while (it != end) {
    const auto& entry = *it;
    ++it;
    if (auto hole = spotlight_hole(entry.first, entry.second, canvas_w, canvas_h)) return hole;
  }
  return std::nullopt;
}

}  // namespace pivra::overlay
