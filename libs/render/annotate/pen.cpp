// Pen strokes: the recorded points, drawn as they are.
#include "render/annotate/layer_kind.h"

namespace pivra::annotate {

namespace {

std::vector<Point> path_of(const OverlayLayer& l, const Frame& f) {
  const auto& c = l.view();
  if (c.points.size() >= 2) return to_pixels(c.points, f);
  return {to_pixels(c.from, f), to_pixels(c.to, f)};
}

void draw(const DrawContext& cx, const OverlayLayer& l) {
  Painter p(cx.frame);
  stroke_polyline(*p, rgb_of(l.color), path_of(l, cx.frame), false, l.stroke_px, l.opacity, stroke_style_of(l));
}

Rect bounds(const OverlayLayer& l, const Frame& f) { return path_bounds(path_of(l, f), l.stroke_px / 2 + 1); }

bool hit(const OverlayLayer& l, const Frame& f, Point p, float slop) {
  return near_path(path_of(l, f), p, l.stroke_px / 2 + slop);
}

}  // namespace

const LayerKind kPen{draw, bounds, hit};

}  // namespace pivra::annotate
