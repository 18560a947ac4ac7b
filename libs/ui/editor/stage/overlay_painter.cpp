// The vector painter of one overlay layer on the stage's card, by the
// overlay's mode: a quick preview made for the editor (mosaic and blur as
// placeholder patterns; text lives in its own text box, the magnifier
// draws nothing). Each shape is built as a path and painted once.

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QPainter>
#include <QPainterPath>

#include "model/project/overlay_mode.h"
#include "ui/editor/inspector/values.h"
#include "ui/editor/stage/overlays.h"
#include "ui/toolkit/previews.h"

namespace pivra::editor {

namespace {

using overlay::OverlayLayer;
using overlay::OverlayMode;
using overlay::OverlayShape;
using toolkit::widgets::PreviewShapes;

// The layer's colour as the stage reads it back from its hex text (a
// transparent one reads as nothing), with the alpha given.
gui::Rgba layer_color(const OverlayLayer& layer, float alpha) {
  if (layer.color.is_transparent()) return {0, 0, 0, 0};
  gui::Rgba c = parse_hex_rgba(layer.color.to_hex());
  c.a = std::clamp(alpha, 0.0f, 1.0f);
  return c;
}

gui::Point at(gui::Bounds b, overlay::Point p) {
  return {b.origin.x + b.size.width * p[0], b.origin.y + b.size.height * p[1]};
}
gui::Point clamped_at(gui::Bounds b, overlay::Point p) {
  return at(b, {std::clamp(p[0], 0.0f, 1.0f), std::clamp(p[1], 0.0f, 1.0f)});
}

// A closed ellipse of `segments` straight pieces inscribed in r.
gui::Path ellipse_path(gui::Bounds r, int segments) {
  gui::Path p;
  const float cx = r.origin.x + r.size.width / 2, cy = r.origin.y + r.size.height / 2;
  for (int i = 0; i < segments; ++i) {
    const float a = 2 * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(segments);
    p.points.push_back({cx + r.size.width / 2 * std::cos(a), cy + r.size.height / 2 * std::sin(a)});
  }
  p.closed = true;
  return p;
}

// A closed rounded rectangle, each corner a quarter circle of radius `radius`.
gui::Path rounded_rect_path(gui::Bounds r, float radius) {
  radius = std::clamp(radius, 0.0f, std::min(r.size.width, r.size.height) / 2);
  gui::Path p;
  p.closed = true;
  const float l = r.origin.x, t = r.origin.y, rt = l + r.size.width, b = t + r.size.height;
  if (radius < 0.5f) {
    p.points = {{l, t}, {rt, t}, {rt, b}, {l, b}};
    return p;
  }
  const struct {
    float cx, cy, from;
  } corners[] = {{rt - radius, t + radius, -90}, {rt - radius, b - radius, 0}, {l + radius, b - radius, 90},
                 {l + radius, t + radius, 180}};
  for (const auto& c : corners) {
    for (int i = 0; i <= 6; ++i) {
      const float a = (c.from + 15.0f * static_cast<float>(i)) * std::numbers::pi_v<float> / 180;
      p.points.push_back({c.cx + radius * std::cos(a), c.cy + radius * std::sin(a)});
    }
  }
  return p;
}

}  // namespace

gui::Path shape_path(const OverlayLayer& layer, gui::Bounds r) {
  switch (layer.shape) {
    case OverlayShape::rounded_rect:
    case OverlayShape::rectangle:
    case OverlayShape::square:
      return rounded_rect_path(r, std::min(r.size.width, r.size.height) * std::clamp(layer.round, 0.0f, 0.5f));
    case OverlayShape::polygon: return rounded_rect_path(r, 0);
    case OverlayShape::circle:
    case OverlayShape::ellipse: break;
  }
  return ellipse_path(r, 32);
}

namespace {

QPainterPath qt_path(const gui::Path& p) {
  QPainterPath q;
  if (p.points.empty()) return q;
  q.moveTo(p.points[0].x, p.points[0].y);
  for (std::size_t i = 1; i < p.points.size(); ++i) q.lineTo(p.points[i].x, p.points[i].y);
  if (p.closed) q.closeSubpath();
  return q;
}

// The first non-zero of the two stroke-style bytes.
std::uint8_t stroke_style_of(const OverlayLayer& layer) {
  if (layer.stroke_style != overlay::OverlayStrokeStyle::solid) return static_cast<std::uint8_t>(layer.stroke_style);
  return layer.dashed ? static_cast<std::uint8_t>(overlay::OverlayStrokeStyle::dashed) : 0;
}

// A path stroked piece by piece in the layer's stroke style.
void stroke_styled(PreviewShapes& out, const gui::Path& path, float width, std::uint8_t style) {
  const std::size_t n = path.points.size();
  if (n < 2) return;
  for (std::size_t i = 0; i + 1 < n; ++i)
    toolkit::widgets::styled_segment(out, path.points[i], path.points[i + 1], width, style);
  if (path.closed) toolkit::widgets::styled_segment(out, path.points[n - 1], path.points[0], width, style);
}

void paint_arrow(const OverlayLayer& layer, gui::Bounds b, gui::CanvasPainter& painter) {
  const auto [from, to] = layer.arrow_points();
  const gui::Rgba color = layer_color(layer, std::max(std::clamp(layer.opacity, 0.0f, 1.0f), 0.5f));
  const float width = std::clamp(layer.stroke_px, 2.0f, 64.0f);
  std::vector<gui::Point> line;
  if (layer.path_kind == overlay::PathKind::curved) {
    for (const overlay::Point& s : layer.path_samples(48)) line.push_back(at(b, s));
  } else {
    line = {clamped_at(b, from), clamped_at(b, to)};
  }
  if (line.size() < 2) return;
  if (layer.arrow_head == overlay::ArrowHead::taper) {
    std::vector<overlay::Point> pixels;
    for (const gui::Point& p : line) pixels.push_back({p.x, p.y});
    gui::Path outline;
    for (const overlay::Point& p : overlay::taper_arrow_polygon(pixels, width)) outline.points.push_back({p[0], p[1]});
    outline.closed = true;
    if (outline.points.size() >= 3) painter.fill_path(outline, color);
    return;
  }
  PreviewShapes shapes;
  gui::Path shaft;
  shaft.points = line;
  stroke_styled(shapes, shaft, width, stroke_style_of(layer));
  const auto head = static_cast<std::uint8_t>(layer.arrow_head);
  toolkit::widgets::arrow_head(shapes, line[line.size() - 2], line.back(), width, head);
  if (layer.both_ends && layer.arrow_head != overlay::ArrowHead::both)
    toolkit::widgets::arrow_head(shapes, line[1], line[0], width, head);
  shapes.paint(painter, color);
}

void paint_mosaic(const OverlayLayer& layer, gui::Bounds r, gui::CanvasPainter& painter) {
  const float cell = std::clamp(layer.stroke_px, 6.0f, 48.0f);
  const int cols = std::max(1, static_cast<int>(std::ceil(r.size.width / cell)));
  const int rows = std::max(1, static_cast<int>(std::ceil(r.size.height / cell)));
  const float right = r.origin.x + r.size.width, bottom = r.origin.y + r.size.height;
  for (int row = 0; row < rows; ++row)
    for (int col = 0; col < cols; ++col) {
      const float x = r.origin.x + cell * static_cast<float>(col), y = r.origin.y + cell * static_cast<float>(row);
      const float w = std::max(std::min(cell, right - x), 1.0f), h = std::max(std::min(cell, bottom - y), 1.0f);
      const float grey = (col + row) % 2 == 1 ? 0.28f : 0.42f;
      painter.fill_quad({{{x, y}, {w, h}}, {grey, grey, grey, 0.92f}, {}, 0, {}});
    }
}

void paint_blur(const OverlayLayer& layer, gui::Bounds r, gui::CanvasPainter& painter) {
  const float t = std::clamp(layer.opacity, 0.35f, 0.92f);
  gui::Rgba outer = parse_hex_rgba("#E8EEF5"), inner = parse_hex_rgba("#C9D4E0");
  outer.a = std::min(t * 0.72f, 1.0f);
  inner.a = std::min(t * 0.55f, 1.0f);
  painter.fill_path(shape_path(layer, r), outer);
  const float inset = std::clamp(layer.stroke_px * 0.15f, 2.0f, 10.0f);
  if (r.size.width > 2 * inset && r.size.height > 2 * inset) {
    const gui::Bounds shrunk{{r.origin.x + inset, r.origin.y + inset},
                             {r.size.width - 2 * inset, r.size.height - 2 * inset}};
    painter.fill_path(shape_path(layer, shrunk), inner);
  }
}

void paint_spotlight(const OverlayLayer& layer, gui::Bounds b, gui::Bounds r, gui::CanvasPainter& painter) {
  const float opacity = std::clamp(layer.opacity, 0.0f, 1.0f);
  if (opacity < 0.01f) return;
  // Everything but the shape: the card and the shape as one even-odd path.
  QPainterPath dim;
  dim.setFillRule(Qt::OddEvenFill);
  dim.addRect(b.origin.x, b.origin.y, b.size.width, b.size.height);
  dim.addPath(qt_path(shape_path(layer, r)));
  const gui::Rgba c = layer_color(layer, opacity);
  QPainter& q = painter.qt();
  q.save();
  q.setRenderHint(QPainter::Antialiasing, true);
  q.fillPath(dim, QColor::fromRgbF(c.r, c.g, c.b, c.a));
  q.restore();
}

void paint_outline(const OverlayLayer& layer, gui::Bounds r, gui::CanvasPainter& painter) {
  gui::Path path;
  switch (layer.shape) {
    case OverlayShape::rounded_rect:
    case OverlayShape::rectangle:
    case OverlayShape::square: path = shape_path(layer, r); break;
    case OverlayShape::polygon: path = rounded_rect_path(r, 0); break;
    case OverlayShape::circle:
    case OverlayShape::ellipse: path = ellipse_path(r, 32); break;
  }
  PreviewShapes shapes;
  stroke_styled(shapes, path, std::clamp(layer.stroke_px, 1.0f, 64.0f), stroke_style_of(layer));
  shapes.paint(painter, layer_color(layer, std::max(std::clamp(layer.opacity, 0.0f, 1.0f), 0.35f)));
}

void paint_pen(const OverlayLayer& layer, gui::Bounds b, gui::CanvasPainter& painter) {
  const auto& points = layer.view().points;
  if (points.size() < 2) return;
  gui::Path path;
  for (const overlay::Point& p : points) path.points.push_back(at(b, p));
  painter.stroke_path(path, {std::clamp(layer.stroke_px, 1.0f, 64.0f),
                             layer_color(layer, std::max(std::clamp(layer.opacity, 0.0f, 1.0f), 0.35f)),
                             gui::LineCap::Round, gui::LineJoin::Round});
}

}  // namespace

bool compositor_draws(OverlayMode mode) { return overlay::mode_info(mode).shader.has_value(); }

void paint_overlay_layer(const OverlayLayer& layer, OverlayMode mode, gui::Bounds bounds, gui::CanvasPainter& painter) {
  const gui::Bounds b{bounds.origin, {std::max(bounds.size.width, 1.0f), std::max(bounds.size.height, 1.0f)}};
  const overlay::Rect box = overlay::layer_bounds(layer, b.size.width, b.size.height);
  const gui::Bounds r{{b.origin.x + box.x, b.origin.y + box.y}, {box.w, box.h}};
  const float opacity = std::clamp(layer.opacity, 0.0f, 1.0f);
  switch (mode) {
    case OverlayMode::highlight: return paint_spotlight(layer, b, r, painter);
    case OverlayMode::arrow: return paint_arrow(layer, b, painter);
    case OverlayMode::outline: return paint_outline(layer, r, painter);
    case OverlayMode::text:
    case OverlayMode::magnifier: return;
    case OverlayMode::mosaic: return paint_mosaic(layer, r, painter);
    case OverlayMode::highlighter:
      return painter.fill_path(shape_path(layer, r), layer_color(layer, std::max(opacity * 0.55f, 0.18f)));
    case OverlayMode::blur: return paint_blur(layer, r, painter);
    case OverlayMode::pen: return paint_pen(layer, b, painter);
    case OverlayMode::mask:
    case OverlayMode::box:
    case OverlayMode::circle:
    case OverlayMode::step: break;
  }
  painter.fill_path(shape_path(layer, r), layer_color(layer, std::max(opacity, 0.15f)));
}

}  // namespace pivra::editor
