#include "model/screenshot/canvas.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/annotation/edit_geometry.h"

namespace pivra::shot_canvas {
namespace {

using shot_annotate::for_each_position;

float side(float v) { return std::max(v, 1.0f); }

bool overlaps(Rect a, float cx, float cy, float cw, float ch) {
  // Touching counts as outside.
  return a.x + a.w > cx && a.x < cx + cw && a.y + a.h > cy && a.y < cy + ch;
}

std::shared_ptr<const std::vector<std::uint8_t>> copy_rect(const CanvasCapture& c, std::uint32_t x0,
                                                           std::uint32_t y0, std::uint32_t w,
                                                           std::uint32_t h) {
  auto out = std::make_shared<std::vector<std::uint8_t>>(std::size_t{w} * h * 4);
  for (std::uint32_t row = 0; row < h; ++row)
    std::copy_n(c.image->data() + bgra::offset(x0, y0 + row, c.width), std::size_t{w} * 4,
                out->data() + bgra::offset(0, row, w));
  return out;
}

// The part of an unrotated capture inside the rectangle, as a locked piece
// in canvas coordinates; none when less than a pixel of it is inside.
std::optional<CanvasCapture> cut_upright(const CanvasCapture& c, Rect r) {
  if (!c.has_pixels()) return std::nullopt;
  const Rect box = c.displayed_box();
  const float s = c.effective_scale();
  const float left = std::max(box.x, r.x), top = std::max(box.y, r.y);
  const float vis_w = std::min(box.x + box.w, r.x + r.w) - left;
  const float vis_h = std::min(box.y + box.h, r.y + r.h) - top;
  if (vis_w < 1 || vis_h < 1) return std::nullopt;
  const auto ox = std::uint32_t(std::max(std::floor((left - box.x) / s), 0.0f));
  const auto oy = std::uint32_t(std::max(std::floor((top - box.y) / s), 0.0f));
  if (ox >= c.width || oy >= c.height) return std::nullopt;
  const auto size = [&](float visible, std::uint32_t left_over) {
    return std::clamp(std::uint32_t(std::ceil(visible / s)), 1u, left_over);
  };
  CanvasCapture piece = c;
  piece.width = size(vis_w, c.width - ox);
  piece.height = size(vis_h, c.height - oy);
  piece.image = copy_rect(c, ox, oy, piece.width, piece.height);
  piece.rotation = 0;
  piece.x = box.x + float(ox) * s;
  piece.y = box.y + float(oy) * s;
  piece.locked = true;
  return piece;
}

// A rotated capture drawn alone into the rectangle and cut to its visible pixels.
std::optional<CanvasCapture> cut_rotated(const CanvasCapture& c, Rect r) {
  if (!overlaps(c.bounding_box(), r.x, r.y, r.w, r.h)) return std::nullopt;
  CanvasCapture shifted = c;
  shifted.x -= r.x;
  shifted.y -= r.y;
  const auto w = std::max(std::uint32_t(std::ceil(r.w)), 1u);
  const auto h = std::max(std::uint32_t(std::ceil(r.h)), 1u);
  const bgra::Image drawn = composite_captures({&shifted, 1}, w, h, false);
  std::uint32_t x0 = w, y0 = h, x1 = 0, y1 = 0;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      if (drawn.pixels[bgra::offset(x, y, w) + 3] >= 9)
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
  if (x0 >= x1) return std::nullopt;
  CanvasCapture piece = c;
  CanvasCapture whole = c;
  whole.image = std::make_shared<const std::vector<std::uint8_t>>(drawn.pixels);
  whole.width = w;
  whole.height = h;
  piece.width = x1 - x0;
  piece.height = y1 - y0;
  piece.image = copy_rect(whole, x0, y0, piece.width, piece.height);
  piece.scale = 1;
  piece.rotation = 0;
  piece.x = r.x + float(x0);
  piece.y = r.y + float(y0);
  piece.locked = true;
  return piece;
}

void draw_shadow(bgra::Image& out, Rect bb) {
  const float L = bb.x, T = bb.y, R = bb.x + bb.w, B = bb.y + bb.h;
  const auto W = float(out.width), H = float(out.height);
  const auto col0 = std::uint32_t(std::max(std::floor(L - 8), 0.0f));
  const auto col1 = std::uint32_t(std::clamp(std::ceil(R + 8), 0.0f, W));
  const auto row0 = std::uint32_t(std::max(std::floor(T - 2.8f), 0.0f));
  const auto row1 = std::uint32_t(std::clamp(std::ceil(B + 8), 0.0f, H));
  for (std::uint32_t j = row0; j < row1; ++j)
    for (std::uint32_t i = col0; i < col1; ++i) {
      const float px = float(i) + 0.5f, py = float(j) + 0.5f;
      const float dx = std::max({L - px, px - R, 0.0f}), dy = std::max({T - py, py - B, 0.0f});
      const float dist = std::sqrt(dx * dx + dy * dy);
      if (!(dist > 0.5f && dist < 8)) continue;
      const float k = 1 - dist / 8;
      const auto alpha = std::uint8_t(std::lround(48 * k * k));
      if (alpha != 0) bgra::blend_over(out.pixels.data() + bgra::offset(i, j, out.width), {0, 0, 0, alpha}, alpha);
    }
}

bool near_whole(float v) { return std::fabs(v - std::trunc(v)) <= 0.01f; }

void draw_capture(bgra::Image& out, const CanvasCapture& c) {
  if (!c.has_pixels()) return;
  const std::span<const std::uint8_t> src(*c.image);
  if (c.scale > 0.99f && c.scale < 1.01f && std::fabs(c.rotation) < 0.05f && near_whole(c.x) &&
      near_whole(c.y)) {
    // Exact placement: pixels copied, no resampling.
    const long ox = std::lround(c.x), oy = std::lround(c.y);
    for (std::uint32_t v = 0; v < c.height; ++v) {
      const long ty = oy + long(v);
      if (ty < 0 || ty >= long(out.height)) continue;
      for (std::uint32_t u = 0; u < c.width; ++u) {
        const long tx = ox + long(u);
        if (tx < 0 || tx >= long(out.width)) continue;
        const std::uint8_t* p = src.data() + bgra::offset(u, v, c.width);
        if (p[3] != 0)
          bgra::blend_over(out.pixels.data() + bgra::offset(std::uint32_t(tx), std::uint32_t(ty), out.width),
                           {p[0], p[1], p[2], p[3]}, p[3]);
      }
    }
    return;
  }
  const float s = c.effective_scale();
  const Rect bb = c.bounding_box();
  const float cx = c.x + s * float(c.width) / 2, cy = c.y + s * float(c.height) / 2;
  const bool turned = c.rotated();
  const auto back = bgra::Turn::degrees(-c.rotation);
  const auto col0 = std::uint32_t(std::max(std::floor(bb.x), 0.0f));
  const auto col1 = std::uint32_t(std::clamp(std::ceil(bb.x + bb.w), 0.0f, float(out.width)));
  const auto row0 = std::uint32_t(std::max(std::floor(bb.y), 0.0f));
  const auto row1 = std::uint32_t(std::clamp(std::ceil(bb.y + bb.h), 0.0f, float(out.height)));
  for (std::uint32_t j = row0; j < row1; ++j)
    for (std::uint32_t i = col0; i < col1; ++i) {
      std::array<float, 2> p{float(i) + 0.5f, float(j) + 0.5f};
      if (turned) p = back.about(p[0], p[1], cx, cy);
      const float u = (p[0] - c.x) / s, v = (p[1] - c.y) / s;
      if (!(u >= 0 && u < float(c.width) && v >= 0 && v < float(c.height))) continue;
      const bgra::Pixel px = bgra::sample_clamped(src, c.width, c.height, u, v);
      if (px[3] != 0) bgra::blend_over(out.pixels.data() + bgra::offset(i, j, out.width), px, px[3]);
    }
}

template <class F>
void for_listed(std::span<ShotLayer> layers, std::span<const std::size_t> indices, F&& fn) {
  for (std::size_t i : indices)
    if (i < layers.size()) fn(layers[i].layer);
}

}  // namespace

float CanvasCapture::effective_scale() const { return std::max(scale, 0.05f); }

Rect CanvasCapture::displayed_box() const {
  const float s = effective_scale();
  return {x, y, std::max(s * float(width), 1.0f), std::max(s * float(height), 1.0f)};
}

bool CanvasCapture::rotated() const { return std::isfinite(rotation) && std::fabs(rotation) >= 0.01f; }

Rect CanvasCapture::bounding_box() const {
  const Rect box = displayed_box();
  return rotated() ? overlay::rotated_aabb(box, rotation) : box;
}

bool CanvasCapture::has_pixels() const {
  return image && bgra::usable(image->size(), width, height);
}

float append_gap(const CanvasCapture& first) {
  const double ratio = double(first.width) / std::max(first.capture_rect.width, 1.0);
  return std::max(float(std::lround(16 * std::max(ratio, 1.0))), 16.0f);
}

Point append_below(std::span<const CanvasCapture> captures, float gap) {
  if (captures.empty()) return {0, 0};
  float bottom = -std::numeric_limits<float>::infinity();
  for (const CanvasCapture& c : captures) {
    const Rect bb = c.bounding_box();
    bottom = std::max(bottom, bb.y + bb.h);
  }
  return {0, std::max(gap, 0.0f) + bottom};
}

Rect captures_bounds(std::span<const CanvasCapture> captures) {
  if (captures.empty()) return {0, 0, 1, 1};
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const CanvasCapture& c : captures) {
    const Rect bb = c.bounding_box();
    x0 = std::min(x0, bb.x), y0 = std::min(y0, bb.y);
    x1 = std::max(x1, bb.x + bb.w), y1 = std::max(y1, bb.y + bb.h);
  }
  return {x0, y0, std::max(x1 - x0, 1.0f), std::max(y1 - y0, 1.0f)};
}

void crop_captures(std::vector<CanvasCapture>& captures, Rect crop) {
  crop.w = side(crop.w);
  crop.h = side(crop.h);
  std::vector<CanvasCapture> pieces;
  for (const CanvasCapture& c : captures) {
    auto piece = std::fabs(c.rotation) < 0.5f ? cut_upright(c, crop) : cut_rotated(c, crop);
    if (piece) pieces.push_back(std::move(*piece));
  }
  for (CanvasCapture& p : pieces) p.x -= crop.x, p.y -= crop.y;
  captures = std::move(pieces);
}

void slice_captures(std::vector<CanvasCapture>& captures, float y1, float y2) {
  const float lo = std::min(y1, y2), hi = std::max(y1, y2), band = hi - lo;
  if (!(band >= 1)) return;
  std::uint32_t largest = 0;
  for (const CanvasCapture& c : captures) largest = std::max(largest, c.id);
  std::uint32_t next_id = largest == std::numeric_limits<std::uint32_t>::max() ? largest : largest + 1;

  std::vector<CanvasCapture> out;
  for (const CanvasCapture& c : captures) {
    const Rect box = c.displayed_box();
    const float t = box.y, b = box.y + box.h;
    if (lo + 0.5f >= b) {
      out.push_back(c);
    } else if (hi - 0.5f <= t) {
      out.push_back(c);
      out.back().y -= band;
    } else if (std::fabs(c.rotation) >= 0.5f) {
      // Turned captures are not cut: they move with the part their middle is in.
      CanvasCapture kept = c;
      if ((lo + hi) / 2 <= t + c.effective_scale() * float(c.height) / 2) kept.y -= band;
      kept.locked = true;
      out.push_back(std::move(kept));
    } else {
      if (lo - 0.5f > t)
        if (auto upper = cut_upright(c, {box.x, t, box.w, lo - t})) out.push_back(std::move(*upper));
      if (hi + 0.5f < b)
        if (auto lower = cut_upright(c, {box.x, hi, box.w, b - hi})) {
          lower->y -= band;
          const bool taken = std::any_of(out.begin(), out.end(),
                                         [&](const CanvasCapture& o) { return o.id == lower->id; });
          if (taken) {
            lower->id = next_id;
            if (next_id != std::numeric_limits<std::uint32_t>::max()) ++next_id;
          }
          out.push_back(std::move(*lower));
        }
    }
  }
  captures = std::move(out);
}

SnappedMove qorm_capture_move(std::span<const CanvasCapture> captures, std::size_t index, float px,
                              float py, float snap_distance) {
  if (index >= captures.size()) return {{}, px, py};
  std::vector<float> xs, ys;
  for (std::size_t i = 0; i < captures.size(); ++i) {
    if (i == index) continue;
    const Rect bb = captures[i].bounding_box();
    xs.insert(xs.end(), {bb.x, bb.x + bb.w / 2, bb.x + bb.w});
    ys.insert(ys.end(), {bb.y, bb.y + bb.h / 2, bb.y + bb.h});
  }
  xs.push_back(0);
  ys.push_back(0);
  const CanvasCapture& moving = captures[index];
  const float s = moving.effective_scale();
  const float threshold = std::max(snap_distance, 1.0f);

  struct Axis {
    bool snapped = false;
    float value = 0, line = 0;
  };
  const auto snap = [&](float start, float extent, const std::vector<float>& lines) {
    Axis axis{false, start, 0};
    float best = threshold;
    for (float edge : {start, start + extent / 2, start + extent})
      for (float line : lines)
        if (std::fabs(line - edge) < best) {
          best = std::fabs(line - edge);
          axis.value = start + (line - edge);
          axis.line = line;
        }
    axis.snapped = best < threshold;
    if (!axis.snapped) axis.value = start;
    return axis;
  };
  const Axis ax = snap(px, s * float(moving.width), xs);
  const Axis ay = snap(py, s * float(moving.height), ys);
  SnappedMove out{{}, ax.value, ay.value};
  if (ax.snapped || ay.snapped) out.guides.push_back({ax.snapped, ax.line, ay.snapped, ay.line});
  return out;
}

bgra::Image composite_captures(std::span<const CanvasCapture> captures, std::uint32_t width,
                               std::uint32_t height, bool shadow) {
  bgra::Image out;
  out.width = std::max(width, 1u);
  out.height = std::max(height, 1u);
  out.pixels.assign(std::size_t{out.width} * out.height * 4, 0);
  for (const CanvasCapture& c : captures) {
    if (shadow) draw_shadow(out, c.bounding_box());
    draw_capture(out, c);
  }
  return out;
}

bool layer_on_capture(const ShotLayer& layer, const CanvasCapture& c, float canvas_w, float canvas_h) {
  std::array<float, 2> p{side(canvas_w) * layer.layer.center[0], side(canvas_h) * layer.layer.center[1]};
  const float s = c.effective_scale();
  const float w = s * float(c.width), h = s * float(c.height);
  if (c.rotated()) p = bgra::Turn::degrees(-c.rotation).about(p[0], p[1], c.x + w / 2, c.y + h / 2);
  return p[0] >= c.x && p[0] <= c.x + w && p[1] >= c.y && p[1] <= c.y + h;
}

void translate_layers_px(std::span<ShotLayer> layers, std::span<const std::size_t> indices,
                         float dx, float dy, float canvas_w, float canvas_h) {
  const float ux = dx / side(canvas_w), uy = dy / side(canvas_h);
  if (std::fabs(ux) < 1e-8f && std::fabs(uy) < 1e-8f) return;
  for_listed(layers, indices, [&](overlay::OverlayLayer& l) {
    for_each_position(l, [&](Point& p) { p = {p[0] + ux, p[1] + uy}; });
  });
}

void scale_layers_around_px(std::span<ShotLayer> layers, std::span<const std::size_t> indices,
                            Point a, float factor, float canvas_w, float canvas_h) {
  const float f = std::clamp(factor, 0.05f, 8.0f);
  if (std::fabs(f - 1) < 0.0001f) return;
  const float W = side(canvas_w), H = side(canvas_h);
  for_listed(layers, indices, [&](overlay::OverlayLayer& l) {
    for_each_position(l, [&](Point& p) {
      p = {(a[0] + (W * p[0] - a[0]) * f) / W, (a[1] + (H * p[1] - a[1]) * f) / H};
    });
    l.size = std::clamp(f * l.size, 0.002f, 8.0f);
    if (l.content && l.content->text_size)
      *l.content->text_size = std::clamp(f * *l.content->text_size, 8.0f, 256.0f);
    l.stroke_px = std::clamp(f * l.stroke_px, 1.0f, 192.0f);
  });
}

void rotate_layers_around_px(std::span<ShotLayer> layers, std::span<const std::size_t> indices,
                             Point a, float degrees, float canvas_w, float canvas_h) {
  if (!std::isfinite(degrees) || std::fabs(degrees) < 0.01f) return;
  const float W = side(canvas_w), H = side(canvas_h);
  const auto turn = bgra::Turn::degrees(degrees);
  for_listed(layers, indices, [&](overlay::OverlayLayer& l) {
    for_each_position(l, [&](Point& p) {
      const auto q = turn.about(W * p[0], H * p[1], a[0], a[1]);
      p = {q[0] / W, q[1] / H};
    });
    float r = std::fmod(degrees + l.rotate, 360.0f);
    if (r > 180) r -= 360;
    if (r < -180) r += 360;
    l.rotate = r;
  });
}

std::vector<ShotLayer> remap_layers_keep_pixels(std::span<const ShotLayer> layers, CanvasSize from,
                                                CanvasSize to, Point offset) {
  const float wo = side(from.width), ho = side(from.height), wn = side(to.width), hn = side(to.height);
  std::vector<ShotLayer> out(layers.begin(), layers.end());
  for (ShotLayer& sl : out) {
    overlay::OverlayLayer& l = sl.layer;
    for_each_position(l, [&](Point& p) {
      p = {(offset[0] + wo * p[0]) / wn, (offset[1] + ho * p[1]) / hn};
    });
    const float ratio = l.shape == overlay::OverlayShape::circle ? std::min(wo, ho) / std::min(wn, hn) : wo / wn;
    l.size = std::clamp(l.size * ratio, 0.002f, 8.0f);
  }
  return out;
}

}  // namespace pivra::shot_canvas
