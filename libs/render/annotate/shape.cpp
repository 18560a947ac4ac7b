// Filled shapes (mask, box, circle): rounded rectangles, polygons, ellipses.
#include "render/annotate/layer_kind.h"

namespace pivra::annotate {

namespace {

using overlay::OverlayShape;

void draw(const DrawContext& cx, const OverlayLayer& l) {
  const Rect r = box_bounds(l, cx.frame);
  const Rgb c = rgb_of(l.color);
  Painter p(cx.frame);
  switch (l.shape) {
    case OverlayShape::rounded_rect:
    case OverlayShape::rectangle:
    case OverlayShape::square: fill_rounded_rect(*p, c, r, l.round, l.opacity, l.rotate); break;
    case OverlayShape::polygon:
      fill_polygon(*p, c, polygon_vertices(r, l.polygon_sides, l.rotate), l.opacity);
      break;
    case OverlayShape::circle:
    case OverlayShape::ellipse: fill_ellipse(*p, c, r, l.opacity, l.rotate); break;
  }
}

}  // namespace

const LayerKind kFilledShape{draw, box_bounds, box_hit};

}  // namespace pivra::annotate
