#include "model/project/overlay_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pivra::overlay {

namespace {

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
Point clamp_point(Point p) { return {clamp01(p[0]), clamp01(p[1])}; }
Point add(Point a, Point b) { return {a[0] + b[0], a[1] + b[1]}; }
Point sub(Point a, Point b) { return {a[0] - b[0], a[1] - b[1]}; }
Point mul(Point a, float k) { return {a[0] * k, a[1] * k}; }
float dot(Point a, Point b) { return a[0] * b[0] + a[1] * b[1]; }
float len(Point a) { return std::hypot(a[0], a[1]); }

// Nearest point of segment a..b to p.
Point nearest_on_segment(Point p, Point a, Point b) {
  Point ab = sub(b, a);
  float t = std::clamp(dot(sub(p, a), ab) / std::max(dot(ab, ab), 0.00000001f), 0.0f, 1.0f);
  return add(a, mul(ab, t));
}

// Index of the span of `poly` nearest to p (first minimum) and the nearest point.
std::pair<std::size_t, Point> nearest_span(const std::vector<Point>& poly, Point p) {
  std::size_t best = 0;
  Point best_q = p;
  float best_d = INFINITY;
  for (std::size_t i = 0; i + 1 < poly.size(); ++i) {
    Point q = nearest_on_segment(p, poly[i], poly[i + 1]);
    float d = len(sub(p, q));
    if (d < best_d) {
      best_d = d;
      best = i;
      best_q = q;
    }
  }
  return {best, best_q};
}

}  // namespace

std::pair<Point, Point> OverlayLayer::arrow_points() const {
  return {clamp_point(view().from), clamp_point(view().to)};
}

void OverlayLayer::flip_arrow() {
  OverlayContent& c = content_mut();
  std::swap(c.from, c.to);
  std::reverse(c.points.begin(), c.points.end());
  center = clamp_point(mul(add(c.from, c.to), 0.5f));
}

std::vector<Point> OverlayLayer::curve_knots() const {
  const OverlayContent& c = view();
  std::vector<Point> k;
  k.reserve(c.points.size() + 2);
  k.push_back(clamp_point(c.from));
  k.insert(k.end(), c.points.begin(), c.points.end());
  k.push_back(clamp_point(c.to));
  return k;
}

std::vector<Point> OverlayLayer::path_samples(unsigned budget) const {
  std::vector<Point> k = curve_knots();
  if (path_kind == PathKind::straight || k.size() <= 2) return {k.front(), k.back()};
  std::size_t s = k.size() - 1;
  std::size_t n = std::max<std::size_t>(std::max<std::size_t>(budget, 8) / s, 4);
  std::vector<Point> out;
  out.reserve(s * n + 1);
  for (std::size_t j = 0; j < s; ++j) {
    Point p0 = k[j == 0 ? 0 : j - 1], p1 = k[j], p2 = k[j + 1], p3 = k[std::min(j + 2, s)];
    for (std::size_t i = j == 0 ? 0 : 1; i <= n; ++i) {
      float t = static_cast<float>(i) / static_cast<float>(n);
      float t2 = t * t, t3 = t2 * t;
      Point v{};
      for (int a = 0; a < 2; ++a)
        v[a] = 0.5f * (2 * p1[a] + (p2[a] - p0[a]) * t +
                       (2 * p0[a] - 5 * p1[a] + 4 * p2[a] - p3[a]) * t2 +
                       (-p0[a] + 3 * p1[a] - 3 * p2[a] + p3[a]) * t3);
      out.push_back(v);
    }
  }
  return out;
}

void OverlayLayer::reset_curve_controls_directed(const std::vector<Point>& trail) {
  OverlayContent& c = content_mut();
  Point a = clamp_point(c.from), b = clamp_point(c.to);
  Point d = sub(b, a);
  float l = std::max(len(d), 0.0001f);
  float best_c = 0;
  bool found = false;
  for (const Point& p : trail) {
    float cross = d[0] * (p[1] - a[1]) - d[1] * (p[0] - a[0]);
    if (!found || std::fabs(cross) > std::fabs(best_c)) {
      best_c = cross;
      found = true;
    }
  }
  float h = std::fabs(best_c) / l;
  float side = 1, r = 0.28f;
  if (h >= 0.02f) {
    r = std::clamp(0.9f * h, 0.16f, 0.48f);
    side = best_c < 0 ? -1.0f : 1.0f;
  }
  float bulge = l * r;
  Point n{-d[1] / l, d[0] / l};
  Point off = mul(n, side * bulge);
  c.points = {clamp_point(add(add(a, mul(d, 0.33f)), off)),
              clamp_point(add(add(a, mul(d, 0.67f)), off))};
}

std::pair<bool, std::size_t> OverlayLayer::insert_curve_knot(float x, float y) {
  if (path_kind == PathKind::curved && view().points.empty()) reset_curve_controls_directed({});
  if (view().points.size() > 7) return {false, 0};
  Point p{clamp01(x), clamp01(y)};
  std::vector<Point> samples = path_samples(48);
  Point q = samples.size() < 2 ? p : nearest_span(samples, p).second;
  std::vector<Point> knots = curve_knots();
  std::size_t l = nearest_span(knots, q).first;
  for (const Point& k : knots)
    if (len(sub(k, q)) < 0.012f) return {false, l};
  path_kind = PathKind::curved;
  auto& points = content_mut().points;
  points.insert(points.begin() + static_cast<std::ptrdiff_t>(std::min(l, points.size())), q);
  return {true, l};
}

void OverlayLayer::set_curve_control(std::size_t index, float x, float y) {
  if (path_kind == PathKind::curved && view().points.empty()) reset_curve_controls_directed({});
  OverlayContent& c = content_mut();
  if (index < c.points.size()) c.points[index] = {clamp01(x), clamp01(y)};
}

void OverlayLayer::offset_sparse(float dx, float dy) {
  if (!content) return;
  auto move = [&](Point& p) { p = {p[0] + dx, p[1] + dy}; };
  move(content->from);
  move(content->to);
  if (content->text_tail) move(*content->text_tail);
  for (Point& p : content->points) move(p);
}

void OverlayLayer::translate_sparse(float dx, float dy) {
  if (!content) return;
  auto move = [&](Point& p) { p = {clamp01(p[0] + dx), clamp01(p[1] + dy)}; };
  move(content->from);
  move(content->to);
  if (content->text_tail) move(*content->text_tail);
  for (Point& p : content->points) move(p);
}

void OverlayLayer::remap_slice_y(float y0, float y1) {
  float cut = std::max(y1 - y0, 0.0f);
  float keep = std::max(1 - cut, 0.0001f);
  auto remap = [&](float& y) {
    float v = y <= y0 ? y : y >= y1 ? y - cut : y0;
    y = clamp01(v / keep);
  };
  remap(center[1]);
  if (!content) return;
  remap(content->from[1]);
  remap(content->to[1]);
  if (content->text_tail) remap((*content->text_tail)[1]);
  for (Point& p : content->points) remap(p[1]);
}

Rect layer_box(const OverlayLayer& layer, float W, float H) {
  W = std::max(W, 1.0f);
  H = std::max(H, 1.0f);
  float w, h;
  if (layer.shape == OverlayShape::circle) {
    w = h = std::max(std::min(W, H) * layer.size, 8.0f);
  } else {
    w = std::max(layer.size * W, 8.0f);
    h = layer.shape == OverlayShape::square ? w : std::max(w * layer.aspect, 8.0f);
  }
  return {layer.center[0] * W - w / 2, layer.center[1] * H - h / 2, w, h};
}

Rect layer_bounds(const OverlayLayer& layer, float W, float H) {
  OverlayLayer l = layer.clamped();
  float w, h;
  if (l.shape == OverlayShape::circle) {
    w = h = std::max(std::max(std::min(W, H), 1.0f) * l.size, 8.0f);
  } else {
    w = std::max(W * l.size, 8.0f);
    h = l.shape == OverlayShape::square ? w : std::max(l.aspect * w, 8.0f);
    w = std::min(w, std::max(W, 8.0f));
    h = std::min(h, std::max(H, 8.0f));
  }
  float x = std::clamp(W * l.center[0] - w / 2, 0.0f, std::max(W - w, 0.0f));
  float y = std::clamp(H * l.center[1] - h / 2, 0.0f, std::max(H - h, 0.0f));
  return {x, y, w, h};
}

Rect rotated_aabb(Rect r, float degrees) {
  if (!std::isfinite(degrees) || std::fabs(degrees) < 0.01f) return r;
  float a = degrees * std::numbers::pi_v<float> / 180.0f;
  float c = std::cos(a), s = std::sin(a);
  float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
  float min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
  for (float px : {-r.w / 2, r.w / 2})
    for (float py : {-r.h / 2, r.h / 2}) {
      float x = cx + px * c - py * s, y = cy + px * s + py * c;
      min_x = std::min(min_x, x);
      max_x = std::max(max_x, x);
      min_y = std::min(min_y, y);
      max_y = std::max(max_y, y);
    }
  return {min_x, min_y, std::max(max_x - min_x, 0.0f), std::max(max_y - min_y, 0.0f)};
}

Rect layer_box_norm_canvas(const OverlayLayer& layer, float W, float H) {
  W = std::max(W, 1.0f);
  H = std::max(H, 1.0f);
  Rect r = layer_box(layer, W, H);
  return {r.x / W, r.y / H, r.w / W, r.h / H};
}

std::vector<Point> taper_arrow_polygon(const std::vector<Point>& pts, float line_width) {
  if (pts.size() < 2) return {};
  std::vector<float> c(pts.size(), 0);
  for (std::size_t i = 1; i < pts.size(); ++i) c[i] = c[i - 1] + len(sub(pts[i], pts[i - 1]));
  float total = c.back();
  if (!(total >= 1)) return {};
  float w = std::max(line_width, 1.0f);
  float tail = std::max(0.1f * w, 0.55f);
  float shaft = std::max(0.58f * w, tail + 0.5f);
  float head = std::max(2.55f * w, 2.2f * shaft);
  float head_len = std::max(std::min(std::max(3.4f * w, 11.0f), 0.45f * total), 0.18f * total);
  float neck = std::max(total - head_len, 0.5f);

  float target = std::min(neck, total);
  Point u = pts.back();
  Point g = sub(pts.back(), pts[pts.size() - 2]);
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    if (c[i + 1] >= target - 0.0001f) {
      float f = std::clamp((target - c[i]) / std::max(c[i + 1] - c[i], 0.0001f), 0.0f, 1.0f);
      g = sub(pts[i + 1], pts[i]);
      u = add(pts[i], mul(g, f));
      break;
    }
  }
  Point side = mul(Point{-g[1], g[0]}, 1.0f / std::max(len(g), 0.0001f));

  std::vector<Point> left, right;
  for (std::size_t i = 0; i < pts.size() && c[i] <= neck + 0.05f; ++i) {
    Point e = i + 1 < pts.size() ? sub(pts[i + 1], pts[i]) : sub(pts[i], pts[i - 1]);
    Point m = mul(Point{-e[1], e[0]}, 1.0f / std::max(len(e), 0.0001f));
    float half = tail + (shaft - tail) * std::clamp(c[i] / neck, 0.0f, 1.0f);
    left.push_back(sub(pts[i], mul(m, half)));
    right.push_back(add(pts[i], mul(m, half)));
  }
  left.push_back(sub(u, mul(side, shaft)));
  right.push_back(add(u, mul(side, shaft)));

  std::vector<Point> poly = std::move(left);
  poly.push_back(sub(u, mul(side, head)));
  poly.push_back(pts.back());
  poly.push_back(add(u, mul(side, head)));
  poly.insert(poly.end(), right.rbegin(), right.rend());
  return poly;
}

std::optional<SpotlightHole> spotlight_hole(const OverlayLayer& layer, OverlayMode mode,
                                            std::uint32_t canvas_w, std::uint32_t canvas_h) {
  bool spot = mode == OverlayMode::highlight ||
              (mode == OverlayMode::highlighter &&
               layer.view().highlight_style == HighlightStyle::spotlight);
  if (!layer.enabled || !spot) return std::nullopt;
  return SpotlightHole{layer_box(layer, static_cast<float>(canvas_w), static_cast<float>(canvas_h)),
                       layer.round,
                       layer.shape == OverlayShape::circle || layer.shape == OverlayShape::ellipse};
}

}  // namespace pivra::overlay
