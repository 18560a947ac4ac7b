#include "ui/toolkit/previews.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "model/project/overlay_geometry.h"
#include "model/project/overlay_layer.h"
#include "render/annotate/dashes.h"

namespace pivra::toolkit::widgets {

using gui::Bounds;
using gui::Path;
using gui::Point;

void PreviewShapes::paint(gui::CanvasPainter& painter, gui::Rgba color) const {
  for (const Bounds& r : rects) painter.fill_quad({r, color, {}, 0, {}});
  for (const Segment& s : strokes)
    painter.stroke_path(s.path, {s.width, color, gui::LineCap::Butt, gui::LineJoin::Miter});
  for (const Path& f : fills) painter.fill_path(f, color);
}

PreviewShapes mosaic_style_shapes(std::uint8_t style, Bounds bounds) {
  float x = bounds.origin.x, y = bounds.origin.y;
  float w = std::max(bounds.size.width, 4.f), h = std::max(bounds.size.height, 4.f);
  PreviewShapes out;
  auto rect = [&](float left, float top, float width, float height) {
    out.rects.push_back({{x + left, y + top}, {width, height}});
  };
  switch (style) {
    case 0:  // classic: a checkerboard of 4 px cells, cut at the edges
      for (int r = 0; 4.f * r < h; ++r)
        for (int c = 0; 4.f * c < w; ++c)
          if ((r + c) % 2 == 0)
            rect(4.f * c, 4.f * r, std::max(std::min(4.f, w - 4.f * c), 0.5f),
                 std::max(std::min(4.f, h - 4.f * r), 0.5f));
      break;
    case 1:  // dots
      for (float left : {1.5f, 6.5f, 11.5f})
        for (float top : {1.5f, 6.5f, 11.5f}) rect(left, top, 2.2f, 2.2f);
      break;
    case 2:  // stripes
      for (int i = 0; 7.2f * i < h; ++i) rect(0, 7.2f * i, w, 2.2f);
      break;
    case 3:  // frost: the 4 × 4 grid without its diagonal
      for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
          if (c != r) rect(4.f * c, 4.f * r, 3.4f, 3.4f);
      break;
    case 4:  // brick
      for (Point p :
           {Point{0, 0}, Point{10, 0}, Point{7, 4}, Point{0, 8}, Point{10, 8}, Point{7, 12}})
        rect(p.x, p.y, 4.4f, 3.4f);
      break;
    case 5:  // solid
      rect(1, 1, std::max(w - 2, 0.5f), std::max(h - 2, 0.5f));
      break;
    case 6:  // blur_smooth
      rect(1, 4, 6, 8);
      rect(5, 2, 7, 11);
      rect(10, 4.5f, 5, 7);
      break;
    default:  // blur_secure
      for (Point p : {Point{0, 0}, Point{7.7f, 6}, Point{3.3f, 1.2f}, Point{11, 7.2f},
                      Point{6.6f, 2.4f}, Point{2.2f, 8.4f}})
        rect(p.x, p.y, 5, 3.5f);
      break;
  }
  return out;
}

namespace {

Path line(Point a, Point b) {
  Path p;
  p.points = {a, b};
  return p;
}

Point scaled(Point p, float k) { return {p.x * k, p.y * k}; }

}  // namespace

void styled_segment(PreviewShapes& out, Point p, Point q, float width, std::uint8_t style) {
  // The export's own dash cutting, so that a sample shows what the export draws.
  const auto pieces =
      annotate::dash_pieces(static_cast<overlay::OverlayStrokeStyle>(style), {p.x, p.y}, {q.x, q.y}, width);
  for (const auto& d : pieces) out.strokes.push_back({line({d.from[0], d.from[1]}, {d.to[0], d.to[1]}), width});
}

void arrow_head(PreviewShapes& out, Point from, Point tip, float width, std::uint8_t head) {
  Point d = tip - from;
  float l = std::max(std::hypot(d.x, d.y), 1.f);
  Point u = scaled(d, 1 / l);
  auto wings = [&](float f, float k, Point at, Point dir) {
    float len = std::max(width * f, 10.f);
    Point base = at - scaled(dir, len);
    Point n{dir.y, -dir.x};
    return std::pair{base + scaled(n, k * len), base - scaled(n, k * len)};
  };
  auto filled = [&](Point at, Point dir) {
    auto [w1, w2] = wings(2.4f, 0.55f, at, dir);
    Path p;
    p.points = {at, w1, w2};
    p.closed = true;
    out.fills.push_back(std::move(p));
  };
  switch (head) {
    case 0:
      return;
    case 2:
      filled(tip, u);
      return;
    case 3:
      filled(tip, u);
      filled(from, scaled(u, -1));
      return;
    case 5: {
      float e = std::max(2.2f * width, 9.f);
      Point a = scaled(u, e), side{a.y, -a.x};
      Path p;
      p.points = {tip, tip - scaled(a, 0.45f) + scaled(side, 0.42f), tip - scaled(a, 0.9f),
                  tip - scaled(a, 0.45f) - scaled(side, 0.42f)};
      p.closed = true;
      out.fills.push_back(std::move(p));
      return;
    }
    case 6: {
      float r = std::max(1.15f * width, 4.f);
      Path p;
      for (int i = 0; i < 24; ++i) {
        float theta = static_cast<float>(i) * 15.f * std::numbers::pi_v<float> / 180.f;
        p.points.push_back({tip.x + r * std::cos(theta), tip.y + r * std::sin(theta)});
      }
      p.closed = true;
      out.fills.push_back(std::move(p));
      return;
    }
    default: {  // open (1), stick (4) and unknown kinds: an open polyline
      bool open = head == 1;
      auto [w1, w2] = wings(open ? 2.4f : 3.2f, open ? 0.55f : 0.38f, tip, u);
      Path p;
      p.points = {w1, tip, w2};
      out.strokes.push_back({std::move(p), width});
      return;
    }
  }
}

PreviewShapes line_style_shapes(std::uint8_t style, Bounds bounds) {
  PreviewShapes out;
  float cy = bounds.origin.y + bounds.size.height / 2;
  styled_segment(out, {bounds.origin.x + 4, cy}, {bounds.right() - 4, cy}, 2.2f, style);
  return out;
}

namespace {

// Taper: one filled outline of width 3; nothing below three vertices.
void taper_shape(PreviewShapes& out, Point a, Point b) {
  auto polygon = overlay::taper_arrow_polygon({{a.x, a.y}, {b.x, b.y}}, 3);
  if (polygon.size() < 3) return;
  Path p;
  for (const auto& q : polygon) p.points.push_back({q[0], q[1]});
  p.closed = true;
  out.fills.push_back(std::move(p));
}

// The sample's ends: through the vertical centre, 8 px in from each side.
std::pair<Point, Point> sample_ends(Bounds bounds) {
  float cy = bounds.origin.y + bounds.size.height / 2;
  return {{bounds.origin.x + 8, cy}, {bounds.right() - 8, cy}};
}

}  // namespace

PreviewShapes arrow_head_shapes(std::uint8_t head, Bounds bounds) {
  PreviewShapes out;
  auto [a, b] = sample_ends(bounds);
  if (head == 7) {
    taper_shape(out, a, b);
    return out;
  }
  styled_segment(out, a, b, 2, 0);
  arrow_head(out, a, b, 2, head);
  return out;
}

PreviewShapes arrow_head_swatch_shapes(std::uint8_t head, Bounds bounds, std::uint8_t stroke_style,
                                       float stroke_width) {
  PreviewShapes out;
  auto [s, e] = sample_ends(bounds);
  if (head == 7) {
    taper_shape(out, s, e);
    return out;
  }
  styled_segment(out, s, e, stroke_width, stroke_style);
  Point d = e - s;
  Point u = scaled(d, 1 / std::max(std::hypot(d.x, d.y), 1.f));
  Point n{-u.y, u.x};
  constexpr float kHead = 9;
  auto filled = [&](Point tip, Point dir, std::optional<float> back) {
    Point base = tip - scaled(dir, kHead);
    Path p;
    p.points = {tip, base + scaled(n, 0.5f * kHead)};
    if (back) p.points.push_back(tip - scaled(dir, *back * kHead));
    p.points.push_back(base - scaled(n, 0.5f * kHead));
    p.closed = true;
    out.fills.push_back(std::move(p));
  };
  switch (head) {
    case 2:
      filled(e, u, std::nullopt);
      break;
    case 3:
      filled(e, u, std::nullopt);
      filled(s, scaled(u, -1), std::nullopt);
      break;
    case 5:
      filled(e, u, 1.4f);
      break;
    case 1:
    case 4: {
      Point base = e - scaled(u, kHead);
      float side = (head == 1 ? 0.55f : 0.38f) * kHead;
      Path p;
      p.points = {base + scaled(n, side), e, base - scaled(n, side)};
      out.strokes.push_back({std::move(p), stroke_width});
      break;
    }
    case 6: {
      Path p;
      for (int i = 0; i < 24; ++i) {
        float theta = static_cast<float>(i) * 15.f * std::numbers::pi_v<float> / 180.f;
        p.points.push_back({e.x + 2.8f * std::cos(theta), e.y + 2.8f * std::sin(theta)});
      }
      p.closed = true;
      out.fills.push_back(std::move(p));
      break;
    }
    default:  // none: the line only
      break;
  }
  return out;
}

void paint_mosaic_style_glyph(gui::Rgba color, std::uint8_t style, Bounds bounds,
                              gui::CanvasPainter& painter) {
  mosaic_style_shapes(style, bounds).paint(painter, color);
}
void paint_line_style_preview(gui::Rgba color, std::uint8_t style, Bounds bounds,
                              gui::CanvasPainter& painter) {
  line_style_shapes(style, bounds).paint(painter, color);
}
void paint_arrow_head_preview(gui::Rgba color, std::uint8_t head, Bounds bounds,
                              gui::CanvasPainter& painter) {
  arrow_head_shapes(head, bounds).paint(painter, color);
}

gui::Element mosaic_style_glyph(gui::Rgba color, std::uint8_t style) {
  return gui::canvas([color, style](Bounds b, gui::CanvasPainter& p) {
           paint_mosaic_style_glyph(color, style, b, p);
         })
      .paint_key(gui::paint_key_of(color, style))
      .size(16);
}
gui::Element line_style_preview(gui::Rgba color, std::uint8_t style, float width, float height) {
  return gui::canvas([color, style](Bounds b, gui::CanvasPainter& p) {
           paint_line_style_preview(color, style, b, p);
         })
      .paint_key(gui::paint_key_of(color, style))
      .w(width)
      .h(height);
}
gui::Element arrow_head_preview(gui::Rgba color, std::uint8_t head, float width, float height) {
  return gui::canvas([color, head](Bounds b, gui::CanvasPainter& p) {
           paint_arrow_head_preview(color, head, b, p);
         })
      .paint_key(gui::paint_key_of(color, head))
      .w(width)
      .h(height);
}

}  // namespace pivra::toolkit::widgets
