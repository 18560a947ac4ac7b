// The highlighter: a translucent box, or a marker, chisel or soft stroke that
// darkens what it covers (multiply) unless its colour is near white. A
// stroke is blended once through one coverage mask, so its own overlaps do
// not darken twice; level strokes snap to one horizontal band.
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "render/annotate/layer_kind.h"
#include "render/annotate/pixels.h"

namespace pivra::annotate {

namespace {

using overlay::HighlightStyle;

constexpr double kMaxMaskPixels = 8'000'000;

struct Stamp {
  Point a, b;
  float radius;
  float strength;
};

std::vector<Point> stroke_path(const OverlayLayer& l, const Frame& f, float R) {
  const auto& c = l.view();
  std::vector<Point> path = c.points.size() >= 2 ? to_pixels(c.points, f)
                                                 : std::vector<Point>{to_pixels(c.from, f), to_pixels(c.to, f)};
  if (path.size() >= 3) {
    auto [lo, hi] = std::minmax_element(path.begin(), path.end(), [](auto& a, auto& b) { return a[1] < b[1]; });
    if ((*hi)[1] - (*lo)[1] <= 0.45f * R) {
      float x0 = path[0][0], x1 = x0, y = 0;
      for (const Point& p : path) x0 = std::min(x0, p[0]), x1 = std::max(x1, p[0]), y += p[1];
      y /= float(path.size());
      path = {{x0, y}, {x1, y}};
    }
  }
  return path;
}

float stroke_radius(const OverlayLayer& l) {
  switch (l.view().highlight_style) {
    case HighlightStyle::chisel: return std::max(l.stroke_px, 10.0f) * 0.95f;
    case HighlightStyle::soft: return std::max(l.stroke_px, 8.0f) * 0.85f;
    case HighlightStyle::rect:
    case HighlightStyle::marker:
    case HighlightStyle::spotlight: break;
  }
  return std::max(l.stroke_px, 8.0f) * 0.7f;
}

std::vector<Stamp> stamps_of(const OverlayLayer& l, const std::vector<Point>& path, float R) {
  std::vector<Stamp> out;
  const HighlightStyle style = l.view().highlight_style;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const Point a = path[i], b = path[i + 1];
    if (std::fabs(b[1] - a[1]) > 1.15f * R) continue;  // a jump to another line of text
    if (style == HighlightStyle::marker) {
      out.push_back({a, b, R, 1});
    } else if (style == HighlightStyle::soft) {
      out.push_back({a, b, 1.45f * R, 0.4f});
      out.push_back({a, b, R, 1});
    } else {
      const float dx = b[0] - a[0], dy = b[1] - a[1], len = std::hypot(dx, dy);
      const int n = static_cast<int>(std::ceil(std::max(len, 1.0f)));
      const float s = 1 / std::max(len, 1.0f) * std::max(R, 2.0f);
      const Point q{-dy * s, dx * s};
      for (int k = 0; k <= n; ++k) {
        const float t = float(k) / float(n);
        const Point m{a[0] + t * dx, a[1] + t * dy};
        out.push_back({{m[0] - q[0], m[1] - q[1]}, {m[0] + q[0], m[1] + q[1]}, 1.6f, 1});
      }
    }
  }
  return out;
}

// Blends `color` into the frame through the mask (one value per pixel of `box`).
void blend_mask(const Frame& f, const PixelBox& box, const std::vector<float>& mask, Rgb color, float opacity,
                bool multiply) {
  const float col[3] = {float(color.b), float(color.g), float(color.r)};
  for (std::uint32_t y = box.y0; y < box.y1; ++y) {
    std::uint8_t* p = f.at(box.x0, y);
    const float* m = &mask[std::size_t{y - box.y0} * box.w()];
    for (std::uint32_t x = 0; x < box.w(); ++x, p += 4) {
      if (m[x] <= 0) continue;
      const float a = std::min(m[x] * opacity, 1.0f);
      for (int c = 0; c < 3; ++c) {
        const float src = multiply ? p[c] * col[c] / 255 : col[c];
        p[c] = static_cast<std::uint8_t>(std::min((1 - a) * p[c] + a * src, 255.0f));
      }
      p[3] = 255;
    }
  }
}

void draw_stroke(const DrawContext& cx, const OverlayLayer& l, bool multiply) {
  const Frame& f = cx.frame;
  const float R = stroke_radius(l);
  const float o = std::clamp(l.opacity, 0.22f, 0.62f);
  const std::vector<Stamp> stamps = stamps_of(l, stroke_path(l, f, R), R);
  if (stamps.empty()) return;
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const Stamp& s : stamps)
    for (const Point& p : {s.a, s.b}) {
      x0 = std::min(x0, p[0] - s.radius - 1.5f), x1 = std::max(x1, p[0] + s.radius + 1.5f);
      y0 = std::min(y0, p[1] - s.radius - 1.5f), y1 = std::max(y1, p[1] + s.radius + 1.5f);
    }
  auto box = pixel_box(f, {x0, y0, x1 - x0, y1 - y0});
  if (!box) return;
  const Rgb color = rgb_of(l.color);
  if (double(box->w()) * box->h() > kMaxMaskPixels) {
    Painter p(f);
    p.multiply(multiply);
    for (const Stamp& s : stamps) stroke_segment(*p, color, s.a, s.b, s.radius, s.strength * o);
    return;
  }
  // One coverage image per (radius, strength) group, combined by maximum.
  std::vector<float> mask(std::size_t{box->w()} * box->h(), 0);
  QImage coverage(int(box->w()), int(box->h()), QImage::Format_ARGB32_Premultiplied);
  for (std::size_t first = 0; first < stamps.size();) {
    std::size_t end = first;
    QPainterPath path;
    while (end < stamps.size() && stamps[end].radius == stamps[first].radius &&
           stamps[end].strength == stamps[first].strength) {
      path.moveTo(stamps[end].a[0] - box->x0, stamps[end].a[1] - box->y0);
      path.lineTo(stamps[end].b[0] - box->x0, stamps[end].b[1] - box->y0);
      ++end;
    }
    coverage.fill(Qt::transparent);
    {
      QPainter p(&coverage);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(Qt::white, 2 * stamps[first].radius, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPath(path);
    }
    const float strength = stamps[first].strength;
    for (std::uint32_t y = 0; y < box->h(); ++y) {
      const std::uint8_t* row = coverage.constScanLine(int(y));
      float* m = &mask[std::size_t{y} * box->w()];
      for (std::uint32_t x = 0; x < box->w(); ++x) m[x] = std::max(m[x], row[x * 4 + 3] / 255.0f * strength);
    }
    first = end;
  }
  blend_mask(f, *box, mask, color, o, multiply);
}

void draw(const DrawContext& cx, const OverlayLayer& l) {
  const bool multiply = luma(rgb_of(l.color)) < 230;
  switch (l.view().highlight_style) {
    case HighlightStyle::spotlight: return;  // drawn by the spotlight pass
    case HighlightStyle::rect: {
      Painter p(cx.frame);
      p.multiply(multiply);
      fill_rounded_rect(*p, rgb_of(l.color), box_bounds(l, cx.frame), l.round, std::clamp(l.opacity, 0.22f, 0.7f),
                        l.rotate);
      return;
    }
    case HighlightStyle::marker:
    case HighlightStyle::chisel:
    case HighlightStyle::soft: draw_stroke(cx, l, multiply);
  }
}

bool is_box(const OverlayLayer& l) {
  const HighlightStyle s = l.view().highlight_style;
  return s == HighlightStyle::rect || s == HighlightStyle::spotlight;
}

Rect bounds(const OverlayLayer& l, const Frame& f) {
  if (is_box(l)) return box_bounds(l, f);
  const float R = stroke_radius(l);
  return path_bounds(stroke_path(l, f, R), 1.45f * R + 1.5f);
}

bool hit(const OverlayLayer& l, const Frame& f, Point p, float slop) {
  if (is_box(l)) return box_hit(l, f, p, slop);
  const float R = stroke_radius(l);
  return near_path(stroke_path(l, f, R), p, R + slop);
}

}  // namespace

const LayerKind kHighlighter{draw, bounds, hit, false, true};

}  // namespace pivra::annotate
