// Swap with base: the reference picture and the capture beneath it trade
// places, so that the shot can be compared against the picture the other
// way round (the picture becomes the canvas, the capture the overlay).

#include <algorithm>
#include <cmath>

#include "model/annotation/bgra.h"
#include "ui/shot_annotate/overlays/overlays.h"

namespace pivra::shot_annotate::overlays {

namespace {

// The capture whose drawn rectangle holds the point (the last in the list
// first), turned back by the capture's rotation first.
std::optional<std::size_t> capture_under(std::span<const CanvasCapture> captures, float px, float py) {
  for (std::size_t i = captures.size(); i-- > 0;) {
    const CanvasCapture& c = captures[i];
    const float t = c.effective_scale();
    const float w = float(c.width) * t, h = float(c.height) * t;
    float x = px, y = py;
    if (std::isfinite(c.rotation) && std::fabs(c.rotation) >= 0.01f) {
      const auto back = bgra::Turn::degrees(-c.rotation).about(px, py, c.x + w / 2, c.y + h / 2);
      x = back[0];
      y = back[1];
    }
    if (x >= c.x && x <= c.x + w && y >= c.y && y <= c.y + h) return i;
  }
  return std::nullopt;
}

}  // namespace

void swap_overlay_with_base(ShotAnnotateView& v, AnnotateContext& cx) {
  if (!v.selected_overlay || *v.selected_overlay >= v.image_overlays.size() || v.captures.empty()) return;
  ShotImageOverlay& o = v.image_overlays[*v.selected_overlay];
  const float s = std::max(o.scale, 0.05f);
  const float cx_ = o.x + float(o.width) * s / 2, cy_ = o.y + float(o.height) * s / 2;
  std::size_t target = capture_under(v.captures, cx_, cy_)
                           .value_or(v.selected_capture && *v.selected_capture < v.captures.size() ? *v.selected_capture : 0);
  v.push_undo();
  ShotImageOverlay& overlay = v.image_overlays[*v.selected_overlay];
  CanvasCapture& capture = v.captures[target];
  // The capture keeps its drawn width: the picture it takes is drawn as wide.
  const float drawn_w = float(capture.width) * capture.effective_scale();
  std::swap(overlay.pixels, capture.image);
  std::swap(overlay.width, capture.width);
  std::swap(overlay.height, capture.height);
  capture.width = std::max(capture.width, 1u);
  capture.height = std::max(capture.height, 1u);
  if (v.captures.size() == 1) capture.scale = drawn_w / float(capture.width);
  v.recomposite_captures(cx);
  place_fitted(v.image_overlays[*v.selected_overlay], {std::max(v.canvas_size.first, 1u), std::max(v.canvas_size.second, 1u)});
  invalidate(v, cx);
}

}  // namespace pivra::shot_annotate::overlays
