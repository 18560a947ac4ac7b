// Outlined shapes: rectangles inside their box, polygons and ellipses on it.
#include "render/annotate/layer_kind.h"

namespace pivra::annotate {

namespace {

using overlay::OverlayShape;

void draw(const DrawContext& cx, const OverlayLayer& l) {
  const Rect r = box_bounds(l, cx.frame);
  const Rgb c = rgb_of(l.color);
  const OverlayStrokeStyle style = stroke_style_of(l);
  Painter p(cx.frame);
  switch (l.shape) {
    case OverlayShape::rounded_rect:
    case OverlayShape::rectangle:
    case OverlayShape::square:
      stroke_rounded_rect(*p, c, r, l.stroke_px, l.opacity, l.round, style, l.rotate);
      break;
    case OverlayShape::polygon:
      stroke_polyline(*p, c, polygon_vertices(r, l.polygon_sides, l.rotate), true, l.stroke_px, l.opacity, style);
      break;
    case OverlayShape::circle:
    case OverlayShape::ellipse:
      if (style == OverlayStrokeStyle::solid) {
        stroke_ellipse(*p, c, r, l.stroke_px, l.opacity, l.rotate);
      } else {
        stroke_polyline(*p, c, ellipse_outline(r, l.rotate), true, l.stroke_px, l.opacity, style);
      }
      break;
  }
}

Rect bounds(const OverlayLayer& l, const Frame& f) {
  const Rect r = overlay::rotated_aabb(box_bounds(l, f), l.rotate);
  const float g = l.stroke_px / 2 + 1;
  return {r.x - g, r.y - g, r.w + 2 * g, r.h + 2 * g};
}

bool hit(const OverlayLayer& l, const Frame& f, Point p, float slop) {
  return box_hit(l, f, p, slop + l.stroke_px / 2);
}

}  // namespace

const LayerKind kOutline{draw, bounds, hit};

}  // namespace pivra::annotate
