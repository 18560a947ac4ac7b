// Outlined shapes: rectangles inside their box, polygons and ellipses on it.
#include <algorithm>
#include <cmath>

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

// An upright rectangle's outline touches only a band along its sides (as
// wide as the stroke and the corners' rounding): the band's four sides.
std::size_t parts(const OverlayLayer& l, const Frame& f, std::span<Rect, 4> out) {
  if (l.shape != OverlayShape::rectangle && l.shape != OverlayShape::rounded_rect && l.shape != OverlayShape::square)
    return 0;
  if (!std::isfinite(l.rotate) || std::fabs(l.rotate) >= 0.01f) return 0;
  const Rect r = box_bounds(l, f);
  const float shorter = std::min(r.w, r.h);
  if (!(shorter > 0)) return 0;
  const float corner = l.round > 0 ? std::min(std::max(shorter * l.round, 1.0f), shorter / 2) : 0;
  const float band = std::max(l.stroke_px, 1.0f) + corner + 2;
  if (2 * band >= shorter) return 0;
  out[0] = {r.x, r.y, r.w, band};
  out[1] = {r.x, r.y + r.h - band, r.w, band};
  out[2] = {r.x, r.y + band, band, r.h - 2 * band};
  out[3] = {r.x + r.w - band, r.y + band, band, r.h - 2 * band};
  return 4;
}

}  // namespace

const LayerKind kOutline{draw, bounds, hit, false, false, nullptr, parts};

}  // namespace pivra::annotate
