// Lines and arrows: straight or curved, with a head at one or both ends, or
// one tapered outline.
#include <cmath>

#include "render/annotate/layer_kind.h"

namespace pivra::annotate {

namespace {

std::vector<Point> path_of(const OverlayLayer& l, const Frame& f) {
  // path_samples gives the two clamped ends for a straight arrow.
  return to_pixels(l.path_samples(48), f);
}

Point direction(Point from, Point to) {
  const float dx = to[0] - from[0], dy = to[1] - from[1];
  const float n = std::max(std::hypot(dx, dy), 1.0f);
  return {dx / n, dy / n};
}

std::vector<Point> reversed(std::vector<Point> v) {
  std::reverse(v.begin(), v.end());
  return v;
}

void draw(const DrawContext& cx, const OverlayLayer& l) {
  std::vector<Point> path = path_of(l, cx.frame);
  const Rgb c = rgb_of(l.color);
  Painter p(cx.frame);
  if (l.arrow_head == ArrowHead::taper) {
    fill_polygon(*p, c, overlay::taper_arrow_polygon(path, l.stroke_px), l.opacity);
    return;
  }
  const std::size_t n = path.size();
  const Point start_dir = direction(path[0], path[1]);
  const Point end_dir = direction(path[n - 2], path[n - 1]);
  const Point tip = path.back(), tail = path.front();
  const float m = std::max(3.5f * l.stroke_px, 12.0f);
  const float o = std::max(l.stroke_px, 1.0f) / 2;
  const ArrowHead head = l.arrow_head == ArrowHead::both ? ArrowHead::filled : l.arrow_head;
  const bool two_heads = l.arrow_head == ArrowHead::both || l.both_ends;

  float trim = 0;
  if (head == ArrowHead::filled) trim = m;
  if (head == ArrowHead::diamond) trim = 1.4f * m;
  if (head == ArrowHead::circle) trim = 1.6f * o;
  if (trim > 0) {
    path = trim_polyline_end(std::move(path), trim);
    if (two_heads) path = reversed(trim_polyline_end(reversed(std::move(path)), trim));
  }
  if (path.size() >= 2) stroke_polyline(*p, c, path, false, l.stroke_px, l.opacity, stroke_style_of(l));
  draw_arrow_head(*p, c, head, tip, end_dir, m, o, l.opacity);
  if (two_heads) draw_arrow_head(*p, c, head, tail, {-start_dir[0], -start_dir[1]}, m, o, l.opacity);
}

Rect bounds(const OverlayLayer& l, const Frame& f) {
  return path_bounds(path_of(l, f), std::max(3.5f * l.stroke_px, 12.0f) + 1);
}

bool hit(const OverlayLayer& l, const Frame& f, Point p, float slop) {
  return near_path(path_of(l, f), p, l.stroke_px / 2 + slop);
}

}  // namespace

const LayerKind kArrow{draw, bounds, hit};

}  // namespace pivra::annotate
