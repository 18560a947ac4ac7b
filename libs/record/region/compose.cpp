#include "record/region/compose.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "store/capture_event.h"
#include "store/keystroke.h"
#include "render/annotate/annotate.h"
#include "render/keystroke_draw.h"
#include "base/saturating.h"

namespace pivra::region_record {
namespace {

// An absent content block draws the same as the default one.
bool same_drawing(const ShotLayer& a, const ShotLayer& b) {
  return a.mode == b.mode && a.group == b.group &&
         static_cast<const overlay::OverlayLayerFixed&>(a.layer) ==
             static_cast<const overlay::OverlayLayerFixed&>(b.layer) &&
         a.layer.view() == b.layer.view();
}

struct Canvas {
  std::vector<std::uint8_t>& px;
  std::uint32_t w;
  std::uint32_t h;

  std::uint8_t* at(long x, long y) {
    if (x < 0 || y < 0 || x >= long(w) || y >= long(h)) return nullptr;
    return &px[(std::size_t(y) * w + std::size_t(x)) * 4];
  }
  void set(long x, long y, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    if (auto* p = at(x, y)) {
      p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
    }
  }
};

// The frame seen a point of the area at a time. The pointer and the click
// rings are drawn in points: each point fills the block of device pixels
// under it (two by two on a 200 % desktop), so that a mark is as large and
// as thick in the file as at 100 %.
struct PointGrid {
  Canvas& c;
  double scale;  // device pixels a point

  // The area's size in points along a side of `pixels`.
  double points(std::uint32_t pixels) const { return pixels / scale; }
  // Calls fn with every pixel of the frame under point (x, y).
  template <class Fn>
  void each_pixel(long x, long y, Fn fn) {
    const auto edge = [this](long v) { return long(std::floor(double(v) * scale)); };
    const long x1 = std::max(edge(x + 1), edge(x) + 1), y1 = std::max(edge(y + 1), edge(y) + 1);
    for (long py = edge(y); py < y1; ++py)
      for (long px = edge(x); px < x1; ++px)
        if (std::uint8_t* p = c.at(px, py)) fn(p);
  }
  void set(long x, long y, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    each_pixel(x, y, [&](std::uint8_t* p) { p[0] = b, p[1] = g, p[2] = r, p[3] = 255; });
  }
};

template <class Plot>
void bresenham(int x0, int y0, int x1, int y1, Plot plot) {
  int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    plot(x0, y0);
    if (x0 == x1 && y0 == y1) break;
    int e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
}

long to_pixel(float v, double size) {
  return std::lround(double(std::clamp(v, 0.0f, 1.0f)) * size);
}

constexpr std::array<std::array<int, 2>, 7> kArrow{{{0, 0}, {0, 16}, {5, 12}, {9, 20}, {12, 19}, {8, 11}, {14, 11}}};

// The tip at point (tx, ty).
void draw_pointer(PointGrid& c, long tx, long ty) {
  // Scanline fill of the arrow polygon, then its outline.
  for (int y = 0; y <= 20; ++y) {
    std::vector<long> xs;
    for (std::size_t i = 0; i < kArrow.size(); ++i) {
      auto [ax, ay] = kArrow[i];
      auto [bx, by] = kArrow[(i + 1) % kArrow.size()];
      if (ay == by) continue;
      if (y < std::min(ay, by) || y >= std::max(ay, by)) continue;  // half-open: vertices count once
      double t = double(y - ay) / double(by - ay);
      xs.push_back(std::lround(ax + t * (bx - ax)));
    }
    std::sort(xs.begin(), xs.end());
    for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
      for (long x = xs[i]; x <= xs[i + 1]; ++x) c.set(tx + x, ty + y, 255, 255, 255);
    }
  }
  for (std::size_t i = 0; i < kArrow.size(); ++i) {
    auto [ax, ay] = kArrow[i];
    auto [bx, by] = kArrow[(i + 1) % kArrow.size()];
    bresenham(int(tx + ax), int(ty + ay), int(tx + bx), int(ty + by), [&](int x, int y) { c.set(x, y, 20, 20, 20); });
  }
}

constexpr std::uint64_t kRippleMs = 280;

// In points, as the pointer.
void draw_ripple(PointGrid& c, const RegionClick& click, std::uint64_t t) {
  static constexpr std::array<std::array<std::uint8_t, 3>, 3> kRgb{{{0xF6, 0x82, 0x3B}, {0x5E, 0x3F, 0xF4}, {0x15, 0xCC, 0xFA}}};
  const auto& rgb = kRgb[std::min<std::size_t>(std::size_t(click.kind), 2)];
  double p = double(t - click.time_ms) / double(kRippleMs);
  double r = 16 * p + 8;
  double a = std::min(std::trunc(std::clamp(1 - p, 0.0, 1.0) * 200), 255.0) / 255.0;
  long cx = to_pixel(click.x, c.points(c.c.w)), cy = to_pixel(click.y, c.points(c.c.h));
  int n = int(std::trunc(std::max(8 * r, 12.0)));
  auto point = [&](int k) {
    double th = 2 * std::numbers::pi * k / n;
    return std::array<int, 2>{int(cx + std::lround(r * std::cos(th))), int(cy + std::lround(r * std::sin(th)))};
  };
  auto blend = [&](std::uint8_t col, std::uint8_t old) {
    return std::uint8_t(std::min(std::lround(a * col + (1 - a) * old), 255L));
  };
  for (int k = 0; k < n; ++k) {
    auto p0 = point(k), p1 = point(k + 1);
    bresenham(p0[0], p0[1], p1[0], p1[1], [&](int x, int y) {
      c.each_pixel(x, y, [&](std::uint8_t* px) {
        px[0] = blend(rgb[2], px[0]);
        px[1] = blend(rgb[1], px[1]);
        px[2] = blend(rgb[0], px[2]);
        px[3] = 255;
      });
    });
  }
}

// A scale that is not a finite number above 0 counts as 1; one past any
// desktop's is held (a mark's block of pixels grows with its square).
double usable_pixels_per_point(float scale) {
  return std::isfinite(scale) && scale > 0 ? std::clamp(double(scale), 0.25, 8.0) : 1.0;
}

bool passes(KeyFilter filter, const std::string& key) {
  switch (filter) {
    case KeyFilter::all: return true;
    case KeyFilter::modifiers: return keystroke::is_modifier_key(key);
    case KeyFilter::letters:
      return key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0])) != 0;
  }
  return false;
}

// Sized for the area's points, drawn at its pixels.
void draw_keys(Canvas& c, double scale, std::span<const RegionKeyPress> keys, KeyFilter filter, std::uint64_t t) {
  std::vector<store::CaptureEvent> events;
  for (const auto& k : keys) {
    if (passes(filter, k.key)) events.push_back(store::CaptureEvent::key_press(k.time_ms, k.key));
  }
  if (events.empty()) return;
  auto hud = keystroke::resolve_hud(t, events, nullptr);
  if (!hud) return;
  const store::KeystrokeStyle style;
  auto image = keystroke_draw::rasterize_hud(*hud, style, false, float(c.w / scale), float(c.h / scale), float(scale));
  if (!image) return;
  long ox = std::lround(image->x), oy = std::lround(image->y);
  for (std::uint32_t y = 0; y < image->image.height; ++y) {
    for (std::uint32_t x = 0; x < image->image.width; ++x) {
      const std::uint8_t* s = image->image.at(x, y);
      if (s[3] == 0) continue;
      std::uint8_t* d = c.at(ox + long(x), oy + long(y));
      if (!d) continue;
      double a = s[3] / 255.0;
      auto mix = [&](std::uint8_t f, std::uint8_t hud_v) {
        return std::uint8_t(std::min(std::lround((1 - a) * f + a * hud_v), 255L));
      };
      d[0] = mix(d[0], s[2]);
      d[1] = mix(d[1], s[1]);
      d[2] = mix(d[2], s[0]);
      d[3] = 255;
    }
  }
}

// As high as at 100 % for an area of the same points.
void draw_progress(Canvas& c, double scale, const RegionComposeOptions& o, std::uint64_t t) {
  const double points = std::trunc(std::clamp(double(c.h) / scale * 0.035, 3.0, 8.0));
  auto bar = std::uint32_t(std::lround(points * scale));
  std::uint64_t span = base::sub_sat(o.trim_end_ms, o.trim_start_ms);
  if (span < 2) span = 1;
  std::uint64_t into = base::sub_sat(t, o.trim_start_ms);
  double fraction = double(std::min(into, span)) / double(span);
  auto filled = std::uint32_t(std::lround(std::min(fraction, 1.0) * c.w));
  for (std::uint32_t y = base::sub_sat(c.h, bar); y < c.h; ++y) {
    for (std::uint32_t x = 0; x < c.w; ++x) {
      std::uint8_t* p = c.at(x, y);
      if (x < filled) {
        p[0] = 0xF5, p[1] = 0xE6, p[2] = 0x42;
      } else {
        for (int k = 0; k < 3; ++k) p[k] = std::uint8_t(std::lround(p[k] * 0.55));
      }
      p[3] = 255;
    }
  }
}

}  // namespace

float take_pixels_per_point(std::uint32_t frame_width, std::uint32_t area_width) {
  if (frame_width == 0 || area_width == 0) return 1;
  return float(frame_width) / float(area_width);
}

RegionComposeOptions RegionComposeOptions::from_prefs(const settings::RegionRecordPrefs& p, std::uint64_t trim_start_ms,
                                                      std::uint64_t trim_end_ms) {
  return {trim_start_ms,     trim_end_ms,         p.key_filter, p.show_cursor, p.show_left_click,
          p.show_right_click, p.show_scroll,       p.show_keys,  p.progress};
}

std::vector<ShotLayer> layers_at(std::span<const TimedShotLayer> layers, std::uint64_t t_ms) {
  std::vector<ShotLayer> out;
  for (const auto& l : layers) {
    if (l.visible_from_ms <= t_ms) out.push_back(l.layer);
  }
  return out;
}

void push_layer_keyframe(std::vector<LayerKeyframe>& keyframes, std::uint64_t t_ms, std::vector<ShotLayer> layers) {
  if (!keyframes.empty()) {
    const auto& last = keyframes.back().layers;
    if (std::equal(last.begin(), last.end(), layers.begin(), layers.end(), same_drawing)) return;
  }
  keyframes.push_back({std::move(layers), t_ms});
}

std::vector<std::uint8_t> compose_frame(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                        std::uint32_t height, std::uint64_t t, const RegionLogs& logs,
                                        const RegionComposeOptions& o) {
  std::vector<std::uint8_t> out(bgra.begin(), bgra.end());
  if (width == 0 || height == 0 || out.size() < std::size_t{width} * height * 4) return out;
  Canvas c{out, width, height};
  const double scale = usable_pixels_per_point(o.pixels_per_point);
  PointGrid grid{c, scale};

  {
    std::vector<ShotLayer> layers;
    if (!logs.keyframes.empty()) {
      for (const auto& k : logs.keyframes) {
        if (k.time_ms <= t) layers = k.layers;
      }
    } else {
      layers = layers_at(logs.timed_layers, t);
    }
    if (!layers.empty()) {
      // Each frame is a new source: the spotlight's blur cannot be kept.
      annotate::SpotlightCache cache;
      // Sized on the area's points, as the picker drew them, at its pixels.
      out = annotate::burn_in_scaled(out, width, height, layers, cache, float(grid.points(width)),
                                     float(grid.points(height)), float(width));
    }
  }
  if (o.show_cursor) {
    auto it = std::find_if(logs.cursor.rbegin(), logs.cursor.rend(),
                           [t](const RegionCursorSample& s) { return s.time_ms <= t; });
    if (it != logs.cursor.rend())
      draw_pointer(grid, to_pixel(it->x, grid.points(width)), to_pixel(it->y, grid.points(height)));
  }
  for (const auto& click : logs.clicks) {
    bool on = click.kind == ClickKind::left    ? o.show_left_clicks
              : click.kind == ClickKind::right ? o.show_right_clicks
                                               : o.show_scrolls;
    if (on && click.time_ms <= t && t < click.time_ms + kRippleMs) draw_ripple(grid, click, t);
  }
  if (o.show_keys) draw_keys(c, scale, logs.keys, o.key_filter, t);
  if (o.show_progress) draw_progress(c, scale, o, t);
  return out;
}

void draw_line(std::span<std::uint8_t> bgra, std::uint32_t width, std::uint32_t height, int x0, int y0, int x1,
               int y1) {
  bresenham(x0, y0, x1, y1, [&](int x, int y) {
    if (x < 0 || y < 0 || x >= int(width) || y >= int(height)) return;
    std::size_t i = (std::size_t(y) * width + std::size_t(x)) * 4;
    if (i + 3 >= bgra.size()) return;
    bgra[i] = bgra[i + 1] = bgra[i + 2] = 20;
    bgra[i + 3] = 255;
  });
}

}  // namespace pivra::region_record
