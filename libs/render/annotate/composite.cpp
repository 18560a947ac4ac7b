// The renderer's loop and the table of layer kinds.
#include <algorithm>
#include <array>
#include <cmath>

#include "render/annotate/annotate.h"
#include "render/annotate/layer_kind.h"

namespace pivra::annotate {

namespace {

// In the order of OverlayMode; none for the spotlight.
const std::array<const LayerKind*, 13> kKinds{
    &kFilledShape,  // mask
    nullptr,        // highlight
    &kArrow,        &kFilledShape,  // box
    &kOutline,      &kFilledShape,  // circle
    &kText,         &kMosaic,       &kHighlighter, &kStep, &kBlur, &kPen, &kMagnifier,
};

}  // namespace

const LayerKind* layer_kind(OverlayMode mode) {
  const auto i = static_cast<std::size_t>(mode);
  return i < kKinds.size() ? kKinds[i] : nullptr;
}

Rect box_bounds(const OverlayLayer& layer, const Frame& frame) {
  return frame.boxes_inside ? overlay::layer_bounds(layer, float(frame.w), float(frame.h))
                            : overlay::layer_box(layer, float(frame.w), float(frame.h));
}

OverlayLayer drawn_layer(const OverlayLayer& stored) {
  OverlayLayer layer = stored.clamped();
  // clamped() keeps a layer inside the picture; here it stays where it is,
  // within the reach an edit gives it, and the picture's edge cuts it.
  const auto reach = [](float v, float fallback) { return std::isfinite(v) ? std::clamp(v, -1.5f, 2.5f) : fallback; };
  const auto place = [&](Point p, Point fallback) { return Point{reach(p[0], fallback[0]), reach(p[1], fallback[1])}; };
  layer.center = place(stored.center, layer.center);
  if (std::isfinite(stored.size) && stored.size > 0) layer.size = std::min(stored.size, 4.0f);
  const bool squared = layer.shape == overlay::OverlayShape::circle || layer.shape == overlay::OverlayShape::square;
  if (!squared && std::isfinite(stored.aspect) && stored.aspect > 0)
    layer.aspect = std::clamp(stored.aspect, 0.004f, 16.0f);
  if (!stored.content || !layer.content) return layer;
  const overlay::OverlayContent& was = stored.view();
  if (const overlay::OverlayContent& now = layer.view(); was.from != now.from || was.to != now.to || was.points != now.points) {
    overlay::OverlayContent& c = layer.content_mut();
    c.from = place(was.from, c.from);
    c.to = place(was.to, c.to);
    if (was.points.size() == c.points.size())
      for (std::size_t i = 0; i < c.points.size(); ++i) c.points[i] = place(was.points[i], c.points[i]);
  }
  return layer;
}

bool box_hit(const OverlayLayer& layer, const Frame& frame, Point p, float slop) {
  const Rect r = box_bounds(layer, frame);
  // Into the box's own upright frame.
  const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
  float dx = p[0] - cx, dy = p[1] - cy;
  if (std::isfinite(layer.rotate) && std::fabs(layer.rotate) >= 0.01f) {
    const float a = -layer.rotate * 3.14159265f / 180, c = std::cos(a), s = std::sin(a);
    const float rx = dx * c - dy * s, ry = dx * s + dy * c;
    dx = rx, dy = ry;
  }
  return std::fabs(dx) <= r.w / 2 + slop && std::fabs(dy) <= r.h / 2 + slop;
}

Rect path_bounds(std::span<const Point> path, float half_width) {
  if (path.empty()) return {};
  float x0 = path[0][0], x1 = x0, y0 = path[0][1], y1 = y0;
  for (const Point& p : path) x0 = std::min(x0, p[0]), x1 = std::max(x1, p[0]), y0 = std::min(y0, p[1]), y1 = std::max(y1, p[1]);
  return {x0 - half_width, y0 - half_width, x1 - x0 + 2 * half_width, y1 - y0 + 2 * half_width};
}

float distance_to_segment(Point p, Point a, Point b) {
  const float ax = b[0] - a[0], ay = b[1] - a[1], l2 = ax * ax + ay * ay;
  const float t = l2 < 1e-6f ? 0 : std::clamp(((p[0] - a[0]) * ax + (p[1] - a[1]) * ay) / l2, 0.0f, 1.0f);
  return std::hypot(p[0] - a[0] - t * ax, p[1] - a[1] - t * ay);
}

bool near_path(std::span<const Point> path, Point p, float reach) {
  if (path.size() == 1) return distance_to_segment(p, path[0], path[0]) <= reach;
  for (std::size_t i = 0; i + 1 < path.size(); ++i)
    if (distance_to_segment(p, path[i], path[i + 1]) <= reach) return true;
  return false;
}

std::optional<Scale> scale_of(float canvas_w, float canvas_h, float pixel_w) {
  Scale s;
  s.S = std::clamp(std::max(std::min(canvas_w, canvas_h), 1.0f) / 1080.0f, 0.75f, 4.0f);
  s.k = pixel_w / std::max(canvas_w, 1.0f);
  s.K = s.k * s.S;
  if (!std::isfinite(s.S) || !std::isfinite(s.k)) return std::nullopt;
  return s;
}

namespace {

// The layer as the loop draws it.
OverlayLayer drawn(const ShotLayer& entry) {
  OverlayLayer layer = drawn_layer(entry.layer);
  layer.enabled = true;
  return layer;
}

bool overlaps(const Rect& r, const Frame& f) {
  const float x1 = float(std::min(f.clip_x1, f.w)), y1 = float(std::min(f.clip_y1, f.h));
  return r.x < x1 && r.y < y1 && r.x + r.w > float(f.clip_x0) && r.y + r.h > float(f.clip_y0);
}

}  // namespace

namespace {
// Strokes and anti-aliasing reach past a layer's edges.
Rect grown_for_strokes(Rect r, const OverlayLayer& layer) {
  const float g = std::max(layer.stroke_px, 1.0f) + 2;
  return Rect{r.x - g, r.y - g, r.w + 2 * g, r.h + 2 * g};
}
}  // namespace

std::optional<Rect> layer_reach(const ShotLayer& entry, const DrawContext& cx) {
  const LayerKind* kind = layer_kind(entry.mode);
  if (!kind) return std::nullopt;
  const OverlayLayer layer = drawn(entry);
  Rect r = kind->reach ? kind->reach(layer, cx) : kind->bounds(layer, cx.frame);
  // Turned boxes reach past their upright bounds.
  if (std::isfinite(layer.rotate) && std::fabs(layer.rotate) >= 0.01f) r = overlay::rotated_aabb(r, layer.rotate);
  return grown_for_strokes(r, layer);
}

std::vector<Rect> layer_reach_parts(const ShotLayer& entry, const DrawContext& cx) {
  const LayerKind* kind = layer_kind(entry.mode);
  if (!kind) return {};
  // A kind with a scaled reach of its own keeps it whole.
  if (kind->parts && !kind->reach) {
    const OverlayLayer layer = drawn(entry);
    std::array<Rect, 4> parts{};
    const std::size_t n = kind->parts(layer, cx.frame, parts);
    if (n > 0) {
      std::vector<Rect> out;
      for (std::size_t i = 0; i < n; ++i) out.push_back(grown_for_strokes(parts[i], layer));
      return out;
    }
  }
  const auto whole = layer_reach(entry, cx);
  if (!whole) return {};
  return {*whole};
}

void draw_layers(const DrawContext& cx, std::span<const ShotLayer> layers) {
  for (const auto& entry : layers) {
    if (!entry.layer.enabled) continue;
    const LayerKind* kind = layer_kind(entry.mode);
    if (!kind) continue;
    const OverlayLayer layer = drawn(entry);
    if (layer.color.is_transparent() && !kind->draws_transparent) continue;
    if (cx.frame.clipped()) {
      const auto reach = layer_reach(entry, cx);
      if (!reach || !overlaps(*reach, cx.frame)) continue;
    }
    kind->draw(cx, layer);
  }
}

std::optional<Rect> layer_reach_scaled(const shot_annotate::ShotLayer& layer, std::uint32_t width, std::uint32_t height,
                                       float canvas_w, float canvas_h, float pixel_w) {
  const auto scale = scale_of(canvas_w, canvas_h, pixel_w);
  if (!scale || !width || !height) return std::nullopt;
  const Frame frame{nullptr, width, height};
  return layer_reach(layer, DrawContext{frame, *scale});
}

bool redraw_layers_over(std::span<const std::uint8_t> base, std::span<std::uint8_t> picture, std::uint32_t width,
                        std::uint32_t height, std::span<const shot_annotate::ShotLayer> layers, float canvas_w,
                        float canvas_h, float pixel_w, std::vector<Rect>& drawn, std::vector<Rect>& changed) {
  const std::size_t row = std::size_t(width) * 4, bytes = row * height;
  if (!width || !height || base.size() < bytes || picture.size() < bytes) return false;
  // Whole pixels of the picture; empty when the reach misses it.
  auto cut = [&](const Rect& r) {
    const float x0 = std::clamp(std::floor(r.x), 0.0f, float(width)), y0 = std::clamp(std::floor(r.y), 0.0f, float(height));
    const float x1 = std::clamp(std::ceil(r.x + r.w), 0.0f, float(width)), y1 = std::clamp(std::ceil(r.y + r.h), 0.0f, float(height));
    return Rect{x0, y0, x1 - x0, y1 - y0};
  };
  std::vector<Rect> now;
  now.reserve(layers.size());
  for (const auto& layer : layers) {
    // An outline's sides apart: a dragged box puts back and repaints its band, not its middle.
    const auto parts = layer_reach_parts_scaled(layer, width, height, canvas_w, canvas_h, pixel_w);
    if (parts.empty()) return false;
    for (const Rect& part : parts)
      if (const Rect r = cut(part); r.w > 0 && r.h > 0) now.push_back(r);
  }
  for (const Rect& r : drawn) {
    const auto x0 = std::size_t(r.x) * 4, n = std::size_t(r.w) * 4;
    for (auto y = std::size_t(r.y); y < std::size_t(r.y + r.h); ++y)
      std::copy_n(base.data() + y * row + x0, n, picture.data() + y * row + x0);
    changed.push_back(r);
  }
  composite_layers_scaled(picture, width, height, layers, canvas_w, canvas_h, pixel_w);
  changed.insert(changed.end(), now.begin(), now.end());
  drawn = std::move(now);
  return true;
}

std::vector<Rect> layer_reach_parts_scaled(const shot_annotate::ShotLayer& layer, std::uint32_t width,
                                           std::uint32_t height, float canvas_w, float canvas_h, float pixel_w) {
  const auto scale = scale_of(canvas_w, canvas_h, pixel_w);
  if (!scale || !width || !height) return {};
  const Frame frame{nullptr, width, height};
  return layer_reach_parts(layer, DrawContext{frame, *scale});
}

void composite_layers_scaled(std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                             std::span<const shot_annotate::ShotLayer> layers, float canvas_w, float canvas_h,
                             float pixel_w) {
  if (width == 0 || height == 0 || layers.empty()) return;
  if (pixels.size() / 4 / width < height) return;
  const auto scale = scale_of(canvas_w, canvas_h, pixel_w);
  if (!scale) return;
  const Frame frame{pixels.data(), width, height};
  draw_layers(DrawContext{frame, *scale}, layers);
}

}  // namespace pivra::annotate
