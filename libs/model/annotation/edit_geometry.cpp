#include "model/annotation/edit_geometry.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace pivra::shot_annotate {
namespace {

using overlay::OverlayShape;

constexpr float kMinResizePx = 16;

float side(float v) { return std::max(v, 1.0f); }
float clamp_pos(float v) { return std::clamp(v, -1.5f, 2.5f); }
Point clamp_pos(Point p) { return {clamp_pos(p[0]), clamp_pos(p[1])}; }

bool point_based(OverlayMode mode, const OverlayLayer& layer) {
  return (mode == OverlayMode::highlighter || mode == OverlayMode::blur || mode == OverlayMode::pen) &&
         layer.view().points.size() >= 2;
}

bool squared(OverlayShape s) { return s == OverlayShape::circle || s == OverlayShape::square; }

// p turned by `degrees` (clockwise on screen) about c.
Point turned(Point p, Point c, float degrees) {
  const auto [x, y] = bgra::Turn::degrees(degrees).about(p[0], p[1], c[0], c[1]);
  return {x, y};
}

}  // namespace

Rect layer_box_px(const OverlayLayer& layer, float canvas_w, float canvas_h) {
  return overlay::layer_box(layer, canvas_w, canvas_h);
}

BoxHandle hit_box_handle(Rect b, Point p, float radius) {
  const float r = std::max(radius, 1.0f);
  if (b.w <= 1 || b.h <= 1) return BoxHandle::none;
  const auto dist = [&](float x, float y) { return std::hypot(p[0] - x, p[1] - y); };
  const float tl = dist(b.x, b.y), tr = dist(b.x + b.w, b.y), bl = dist(b.x, b.y + b.h),
              br = dist(b.x + b.w, b.y + b.h);
  if (br <= std::min({bl, tr, tl, r})) return BoxHandle::bottom_right;
  if (bl <= std::min({tr, tl, r})) return BoxHandle::bottom_left;
  if (tr <= std::min(tl, r)) return BoxHandle::top_right;
  if (tl <= r) return BoxHandle::top_left;

  const float i = std::max(std::min(r, 0.3f * b.w), 1.0f);
  if (p[1] >= b.y - r && p[1] <= b.y + b.h + r && p[0] >= b.x + i && p[0] <= b.x + b.w - i) {
    if (std::fabs(p[1] - b.y) <= r) return BoxHandle::top;
    if (std::fabs(p[1] - (b.y + b.h)) <= r) return BoxHandle::bottom;
  }
  const float j = std::max(std::min(r, 0.3f * b.h), 1.0f);
  if (p[1] >= b.y + j && p[1] <= b.y + b.h - j && p[0] >= b.x - r && p[0] <= b.x + b.w + r) {
    if (std::fabs(p[0] - b.x) <= r) return BoxHandle::left;
    if (std::fabs(p[0] - (b.x + b.w)) <= r) return BoxHandle::right;
  }
  return BoxHandle::none;
}

BoxHandle hit_box_handle_rotated(Rect b, float rotation_deg, Point p, float radius) {
  if (std::fabs(rotation_deg) < 0.5f) return hit_box_handle(b, p, radius);
  if (b.w <= 1 || b.h <= 1) return BoxHandle::none;
  const float r = std::max(radius, 1.0f);
  const Point c{b.x + b.w / 2, b.y + b.h / 2};
  // In handle order: the four corners, then the top, bottom, right and left midpoints.
  const std::array<Point, 8> handles{{{b.x, b.y},
                                      {b.x + b.w, b.y},
                                      {b.x, b.y + b.h},
                                      {b.x + b.w, b.y + b.h},
                                      {c[0], b.y},
                                      {c[0], b.y + b.h},
                                      {b.x + b.w, c[1]},
                                      {b.x, c[1]}}};
  const float turn = std::isfinite(rotation_deg) ? rotation_deg : 0;
  BoxHandle best = BoxHandle::none;
  float best_d = r;
  // The higher number wins among equal distances.
  for (int k = 7; k >= 0; --k) {
    const Point q = turned(handles[std::size_t(k)], c, turn);
    const float d = std::hypot(p[0] - q[0], p[1] - q[1]);
    if (d < best_d || (best == BoxHandle::none && d <= r)) {
      best = BoxHandle(k);
      best_d = d;
    }
  }
  return best;
}

void apply_box_resize(OverlayLayer& target, OverlayMode mode, BoxHandle handle,
                      const OverlayLayer& source, Point s, Point c, float canvas_w, float canvas_h) {
  if (mode == OverlayMode::text || mode == OverlayMode::step || handle == BoxHandle::none) return;
  const float W = side(canvas_w), H = side(canvas_h);
  // A turned box is measured in its own upright frame, about its centre; the
  // new centre is turned back, so that the corner or side opposite the handle
  // stays where it is on the canvas.
  const bool turned_box = std::fabs(source.rotate) > 0.5f && std::isfinite(source.rotate);
  const Point centre{source.center[0] * W, source.center[1] * H};
  if (turned_box) {
    const auto upright = [&](Point p) {
      const Point q = turned({p[0] * W, p[1] * H}, centre, -source.rotate);
      return Point{q[0] / W, q[1] / H};
    };
    s = upright(s);
    c = upright(c);
  }

  const bool points = point_based(mode, source);
  float x0, y0, x1, y1;
  if (points) {
    x0 = y0 = INFINITY, x1 = y1 = -INFINITY;
    for (const Point& p : source.view().points) {
      x0 = std::min(x0, p[0] * W), x1 = std::max(x1, p[0] * W);
      y0 = std::min(y0, p[1] * H), y1 = std::max(y1, p[1] * H);
    }
  } else {
    const Rect b = layer_box_px(source, W, H);
    x0 = b.x, y0 = b.y, x1 = b.x + b.w, y1 = b.y + b.h;
  }
  const float old_x = x0, old_y = y0, old_w = side(x1 - x0), old_h = side(y1 - y0);
  const float dx = (c[0] - s[0]) * W, dy = (c[1] - s[1]) * H;

  float nx0 = x0, ny0 = y0, nx1 = x1, ny1 = y1;
  const auto move_left = [&] { nx0 = std::min(x0 + dx, x1 - kMinResizePx); };
  const auto move_right = [&] { nx1 = std::max(x1 + dx, x0 + kMinResizePx); };
  const auto move_top = [&] { ny0 = std::min(y0 + dy, y1 - kMinResizePx); };
  const auto move_bottom = [&] { ny1 = std::max(y1 + dy, y0 + kMinResizePx); };
  switch (handle) {
    case BoxHandle::top_left: move_left(), move_top(); break;
    case BoxHandle::top_right: move_top(), move_right(); break;
    case BoxHandle::bottom_left: move_left(), move_bottom(); break;
    case BoxHandle::bottom_right: move_right(), move_bottom(); break;
    case BoxHandle::top: move_top(); break;
    case BoxHandle::bottom: move_bottom(); break;
    case BoxHandle::right: move_right(); break;
    case BoxHandle::left: move_left(); break;
    case BoxHandle::none: break;
  }
  nx0 = std::clamp(nx0, -W, 2 * W), nx1 = std::clamp(nx1, -W, 2 * W);
  ny0 = std::clamp(ny0, -H, 2 * H), ny1 = std::clamp(ny1, -H, 2 * H);

  float left = nx0, top = ny0;
  float new_w = std::max(nx1 - nx0, kMinResizePx), new_h = std::max(ny1 - ny0, kMinResizePx);
  // A stroke's points take the box they are dragged to; its stored shape
  // (a circle by default) is not its outline.
  if (!points && squared(source.shape)) {
    const float S = std::max(new_w, new_h);
    const float mid_x = (nx0 + nx1) / 2 - S / 2, mid_y = (ny0 + ny1) / 2 - S / 2;
    switch (handle) {
      case BoxHandle::top_left: left = nx0, top = ny1 - S; break;
      case BoxHandle::top_right: left = nx1 - S, top = ny1 - S; break;
      case BoxHandle::bottom_left: left = nx0, top = ny0; break;
      case BoxHandle::bottom_right: left = nx1 - S, top = ny0; break;
      case BoxHandle::top: left = mid_x, top = ny1 - S; break;
      case BoxHandle::bottom: left = mid_x, top = ny0; break;
      case BoxHandle::right: left = nx1 - S, top = mid_y; break;
      case BoxHandle::left: left = nx0, top = mid_y; break;
      case BoxHandle::none: break;
    }
    new_w = new_h = S;
  }

  target = source;
  if (points) {
    const float sw = side(new_w), sh = side(new_h);
    auto& pts = target.content_mut().points;
    for (Point& p : pts)
      p = clamp_pos(Point{(left + sw * (p[0] * W - old_x) / old_w) / W,
                          (top + sh * (p[1] * H - old_y) / old_h) / H});
    target.content_mut().from = pts.front();
    target.content_mut().to = pts.back();
    target.center = clamp_pos(Point{(left + new_w / 2) / W, (top + new_h / 2) / H});
    return;
  }
  if (turned_box) {
    const Point mid = turned({left + new_w / 2, top + new_h / 2}, centre, source.rotate);
    left = mid[0] - new_w / 2, top = mid[1] - new_h / 2;
  }
  apply_drag_geometry(target, mode, {left / W, top / H}, {(left + new_w) / W, (top + new_h) / H},
                      W, H);
}

void apply_drag_geometry(OverlayLayer& layer, OverlayMode mode, Point a, Point b, float canvas_w,
                         float canvas_h) {
  const float W = side(canvas_w), H = side(canvas_h);
  a = clamp_pos(a);
  if (std::fabs(b[0] - a[0]) * W < 4 && std::fabs(b[1] - a[1]) * H < 4) {
    layer.center = a;  // a click, not a drag
    return;
  }
  b = clamp_pos(b);
  if (mode == OverlayMode::arrow) {
    auto& content = layer.content_mut();
    content.from = a;
    content.to = b;
    layer.center = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2};
    if (layer.path_kind != overlay::PathKind::straight) layer.reset_curve_controls_directed({});
    return;
  }
  layer.center = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2};
  const float gw = std::fabs(b[0] - a[0]) * W, gh = std::fabs(b[1] - a[1]) * H;
  if (layer.shape == OverlayShape::circle) {
    const float m = std::min(W, H);
    layer.size = std::clamp(std::max(gw, gh) / m, 1 / m, 4.0f);
    layer.aspect = 1;
    return;
  }
  layer.size = std::clamp(std::max(gw, 1.0f) / W, 1 / W, 4.0f);
  if (layer.shape == OverlayShape::square) {
    layer.aspect = 1;
    return;
  }
  const bool mosaic = mode == OverlayMode::mosaic;
  layer.aspect = std::clamp(std::max(gh, 1.0f) / std::max(gw, 1.0f), mosaic ? 0.004f : 0.1f,
                            mosaic ? 16.0f : 4.0f);
}

Point lock_drag_square(Point a, Point b, float canvas_w, float canvas_h) {
  const float W = side(canvas_w), H = side(canvas_h);
  const float dx = (b[0] - a[0]) * W, dy = (b[1] - a[1]) * H;
  if (std::fabs(dx) < 0.5f && std::fabs(dy) < 0.5f) return b;
  const float l = std::max({std::fabs(dx), std::fabs(dy), 1.0f});
  const float sx = dx < 0 ? -1.0f : 1.0f, sy = dy < 0 ? -1.0f : 1.0f;
  return clamp_pos(Point{a[0] + sx * l / W, a[1] + sy * l / H});
}

void apply_layer_rotate(OverlayLayer& target, const OverlayLayer& source, Point s, Point c,
                        float canvas_w, float canvas_h) {
  const float W = side(canvas_w), H = side(canvas_h);
  const auto angle = [&](Point p) {
    return std::atan2((p[1] - source.center[1]) * H, (p[0] - source.center[0]) * W);
  };
  target = source;
  target.rotate = source.rotate + (angle(c) - angle(s)) * 57.29578f;
}

LayerList remap_layers_to_canvas(std::span<const ShotLayer> layers, Rect placement,
                                 const ShotTransform& transform, float shot_width_px,
                                 float canvas_width_px) {
  const float rw = std::max(placement.w, 0.0001f), rh = std::max(placement.h, 0.0001f);
  const float k = side(canvas_width_px) * rw / side(shot_width_px);
  const std::uint16_t turn = transform.quarter_turn();
  const bool orient = transform.changes_image();
  LayerList out;
  out.reserve(layers.size());
  for (const ShotLayer& source : layers) {
    ShotLayer l = source;
    OverlayLayer& layer = l.layer;
    for_each_position(layer, [&](Point& p) {
      if (orient) {
        if (transform.flip_h) p[0] = 1 - p[0];
        if (transform.flip_v) p[1] = 1 - p[1];
        if (turn == 90) p = {1 - p[1], p[0]};
        else if (turn == 180) p = {1 - p[0], 1 - p[1]};
        else if (turn == 270) p = {p[1], 1 - p[0]};
      }
      p = {placement.x + rw * p[0], placement.y + rh * p[1]};
    });
    if (orient) layer.rotate += float(turn);
    layer.size = std::clamp(layer.size * rw, 0.002f, 2.0f);
    layer.stroke_px = std::clamp(layer.stroke_px * k, 1.0f, 192.0f);
    if (layer.content) {
      if (layer.content->blur_radius) *layer.content->blur_radius *= k;
      if (layer.content->mosaic_cell > 0) layer.content->mosaic_cell *= k;
    }
    out.push_back(std::move(l));
  }
  return out;
}

std::vector<Rect> rect_subtract(Rect a, Rect b) {
  if (a.w <= 0 || a.h <= 0) return {};
  const bool overlap =
      a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
  if (!overlap) return {a};
  if (b.x <= a.x && b.y <= a.y && b.x + b.w >= a.x + a.w && b.y + b.h >= a.y + a.h) return {};
  const float top = std::max(a.y, b.y), bottom = std::min(a.y + a.h, b.y + b.h);
  std::vector<Rect> out;
  const auto add = [&](Rect r) {
    if (r.w > 0 && r.h > 0) out.push_back(r);
  };
  add({a.x, a.y, a.w, top - a.y});
  add({a.x, bottom, a.w, a.y + a.h - bottom});
  const float left_end = std::max(a.x, b.x), right_start = std::min(a.x + a.w, b.x + b.w);
  add({a.x, top, left_end - a.x, bottom - top});
  add({right_start, top, a.x + a.w - right_start, bottom - top});
  return out;
}

LayerList erase_mosaic_layers(std::span<const ShotLayer> layers, Rect e, float canvas_w,
                              float canvas_h) {
  const float W = side(canvas_w), H = side(canvas_h);
  LayerList out;
  for (const ShotLayer& l : layers) {
    if (l.mode != OverlayMode::mosaic || std::fabs(l.layer.rotate) > 0.5f) {
      out.push_back(l);
      continue;
    }
    const Rect px = layer_box_px(l.layer, W, H);
    const Rect box{px.x / W, px.y / H, px.w / W, px.h / H};
    const bool overlap =
        box.x < e.x + e.w && e.x < box.x + box.w && box.y < e.y + e.h && e.y < box.y + box.h;
    if (!overlap) {
      out.push_back(l);
      continue;
    }
    for (const Rect& piece : rect_subtract(box, e)) {
      if (piece.w * W < 4 || piece.h * H < 4) continue;
      ShotLayer part = l;
      apply_drag_geometry(part.layer, OverlayMode::mosaic, {piece.x, piece.y},
                          {piece.x + piece.w, piece.y + piece.h}, W, H);
      out.push_back(std::move(part));
    }
  }
  return out;
}

std::optional<SplicedRows> splice_out_rows(std::span<const std::uint8_t> pixels,
                                           std::uint32_t width, std::uint32_t height,
                                           std::uint32_t y0, std::uint32_t y1) {
  if (width == 0 || height == 0) return std::nullopt;
  const std::uint32_t end = std::min(y1, height);
  if (y0 >= end) return std::nullopt;
  const std::uint32_t start = std::min(y0, height);
  const std::uint32_t n = end - start;
  if (n == 0 || n >= height || !bgra::usable(pixels.size(), width, height)) return std::nullopt;
  const std::size_t row = std::size_t{width} * 4;
  SplicedRows out;
  out.height = height - n;
  out.pixels.reserve(row * out.height);
  out.pixels.insert(out.pixels.end(), pixels.begin(), pixels.begin() + std::ptrdiff_t(row * start));
  out.pixels.insert(out.pixels.end(), pixels.begin() + std::ptrdiff_t(row * end),
                    pixels.begin() + std::ptrdiff_t(row * height));
  return out;
}

}  // namespace pivra::shot_annotate
