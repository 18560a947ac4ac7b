// Blur: a blurred rectangle, or a blur brush along the recorded points.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/annotate/layer_kind.h"
#include "render/annotate/pixels.h"

namespace pivra::annotate {

namespace {

bool is_brush(const OverlayLayer& l) { return l.view().points.size() >= 2; }

float brush_half_width(const OverlayLayer& l, const Scale& s) { return s.K * std::max(l.stroke_px, 8.0f) * 0.5f; }

void draw_box(const DrawContext& cx, const OverlayLayer& l) {
  const Rect r = box_bounds(l, cx.frame);
  const auto& br = l.view().blur_radius;
  const int radius = br ? std::clamp(static_cast<int>(std::lround(cx.scale.K * *br)), 2, 64)
                        : std::clamp(static_cast<int>(std::trunc(std::min(r.w, r.h) / 20)), 2, 64);
  box_blur_rect(cx.frame, r, radius);
}

int brush_radius(const OverlayLayer& l, const Scale& s) {
  const auto& br = l.view().blur_radius;
  const float want = br ? std::round(s.K * *br) : std::max(0.55f * brush_half_width(l, s), 3.0f);
  return std::clamp(static_cast<int>(std::trunc(want)), 2, 48);
}

// The pixels a brush blurs from: its width and the blur's radius around the path.
Rect brush_area(const OverlayLayer& l, const DrawContext& cx) {
  return path_bounds(to_pixels(l.view().points, cx.frame),
                     brush_half_width(l, cx.scale) + float(brush_radius(l, cx.scale)) + 2);
}

void draw_brush(const DrawContext& cx, const OverlayLayer& l) {
  const Frame& f = cx.frame;
  const std::vector<Point> path = to_pixels(l.view().points, f);
  const float hw = brush_half_width(l, cx.scale);
  const int radius = brush_radius(l, cx.scale);
  auto box = pixel_box(f, brush_area(l, cx));
  if (!box) return;
  std::vector<std::uint8_t> before(std::size_t{box->w()} * box->h() * 4);
  const std::size_t row = std::size_t{box->w()} * 4;
  for (std::uint32_t y = box->y0; y < box->y1; ++y)
    std::memcpy(&before[(y - box->y0) * row], f.at(box->x0, y), row);
  box_blur(f, *box, radius);
  // Only the pixels within the brush keep the blur.
  for (std::uint32_t y = box->y0; y < box->y1; ++y)
    for (std::uint32_t x = box->x0; x < box->x1; ++x)
      if (!near_path(path, {float(x) + 0.5f, float(y) + 0.5f}, hw + 0.5f))
        std::memcpy(f.at(x, y), &before[(y - box->y0) * row + (x - box->x0) * 4], 4);
}

void draw(const DrawContext& cx, const OverlayLayer& l) {
  if (is_brush(l)) {
    draw_brush(cx, l);
  } else {
    draw_box(cx, l);
  }
}

// Without the scale a brush is bounded by its width at scale 1.
Rect bounds(const OverlayLayer& l, const Frame& f) {
  if (!is_brush(l)) return box_bounds(l, f);
  return path_bounds(to_pixels(l.view().points, f), brush_half_width(l, {}) + 2);
}

Rect reach(const OverlayLayer& l, const DrawContext& cx) {
  return is_brush(l) ? brush_area(l, cx) : box_bounds(l, cx.frame);
}

bool hit(const OverlayLayer& l, const Frame& f, Point p, float slop) {
  if (!is_brush(l)) return box_hit(l, f, p, slop);
  return near_path(to_pixels(l.view().points, f), p, brush_half_width(l, {}) + slop);
}

}  // namespace

const LayerKind kBlur{draw, bounds, hit, true, true, reach};

}  // namespace pivra::annotate
