// The spotlight pass: outside the holes of the spotlight layers the shot is
// blurred and tinted; inside them it shows as it is. Then the other layers.
// oneTBB before Qt: Qt's "emit" keyword breaks TBB's headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/annotate/annotate.h"
#include "render/annotate/pixels.h"
#include "render/annotate/layer_kind.h"
#include "render/annotate/raster.h"

namespace pivra::annotate {

namespace {

using overlay::SpotlightHole;

bool inside_hole(const SpotlightHole& hole, float px, float py) {
  const Rect& r = hole.bounds;
  if (hole.elliptical) {
    const float rx = r.w / 2, ry = r.h / 2;
    const float dx = (px - r.x - rx) / rx, dy = (py - r.y - ry) / ry;
    return dx * dx + dy * dy <= 1;
  }
  const float rr = std::max(std::min(r.w, r.h) * hole.round, 0.0f);
  if (rr <= 0.25f) return true;
  // The right and bottom corner centres sit one pixel further in.
  const float left = r.x + rr, top = r.y + rr, right = r.x + r.w - rr - 1, bottom = r.y + r.h - rr - 1;
  const float cx = px < left ? left : px > right ? right : px;
  const float cy = py < top ? top : py > bottom ? bottom : py;
  if (cx == px || cy == py) return true;
  return std::hypot(px - cx, py - cy) <= rr;
}

// Within the frame's clip only.
void cut_hole(const Frame& out, std::span<const std::uint8_t> source, const SpotlightHole& hole) {
  const Rect& r = hole.bounds;
  if (hole.elliptical && (r.w / 2 < 1 || r.h / 2 < 1)) return;
  // Pixels whose centre lies in [x, x + w) x [y, y + h).
  const auto first = [](float v) { return static_cast<long>(std::max(std::ceil(v - 0.5f), 0.0f)); };
  const long x0 = std::max(first(r.x), long(out.clip_x0)), y0 = std::max(first(r.y), long(out.clip_y0));
  const long x1 = std::min({static_cast<long>(std::ceil(r.x + r.w - 0.5f)), long(out.w), long(std::min(out.clip_x1, out.w))});
  const long y1 = std::min({static_cast<long>(std::ceil(r.y + r.h - 0.5f)), long(out.h), long(std::min(out.clip_y1, out.h))});
  for (long y = y0; y < y1; ++y)
    for (long x = x0; x < x1; ++x) {
      if (!inside_hole(hole, float(x) + 0.5f, float(y) + 0.5f)) continue;
      std::uint8_t* p = out.at(std::uint32_t(x), std::uint32_t(y));
      std::memcpy(p, &source[(std::size_t(y) * out.w + std::size_t(x)) * 4], 3);
      p[3] = 255;
    }
}

bool is_spotlight(const shot_annotate::ShotLayer& l) {
  return l.layer.enabled && (l.mode == OverlayMode::highlight ||
                             (l.mode == OverlayMode::highlighter &&
                              l.layer.view().highlight_style == overlay::HighlightStyle::spotlight));
}

Rect united(const Rect& a, const Rect& b) {
  if (a.w <= 0 || a.h <= 0) return b;
  const float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const float x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
  return {x0, y0, x1 - x0, y1 - y0};
}

bool intersect(const Rect& a, const Rect& b) {
  return a.w > 0 && a.h > 0 && a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// The pixels to redraw when `layers` follow `cache.last_layers`: around the
// layers that changed, grown to take in whole every layer that reads the
// pixels it draws over. None when the whole shot must be drawn again (a
// spotlight changed, or most of the shot is touched); an empty box when
// nothing changed.
std::optional<PixelBox> changed_box(const SpotlightCache& cache, std::span<const ShotLayer> layers,
                                    const DrawContext& cx) {
  const auto& before = cache.last_layers;
  std::size_t head = 0;
  while (head < before.size() && head < layers.size() && before[head] == layers[head]) ++head;
  std::size_t tail = 0;
  while (tail < before.size() - head && tail < layers.size() - head &&
         before[before.size() - 1 - tail] == layers[layers.size() - 1 - tail])
    ++tail;

  Rect dirty{};
  const auto take_in = [&](const ShotLayer& l) {
    if (is_spotlight(l) || l.mode == OverlayMode::highlight) return false;
    if (auto r = layer_reach(l, cx)) dirty = united(dirty, *r);
    return true;
  };
  for (std::size_t i = head; i < before.size() - tail; ++i)
    if (!take_in(before[i])) return std::nullopt;
  for (std::size_t i = head; i < layers.size() - tail; ++i)
    if (!take_in(layers[i])) return std::nullopt;
  if (dirty.w <= 0 || dirty.h <= 0) return PixelBox{};

  // A blur half inside the box would read pixels outside it that already
  // carry the layers above it.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& l : layers) {
      const LayerKind* kind = layer_kind(l.mode);
      if (!l.layer.enabled || !kind || !kind->reads_pixels) continue;
      const auto r = layer_reach(l, cx);
      if (!r || !intersect(*r, dirty)) continue;
      const Rect u = united(dirty, *r);
      if (u == dirty) continue;
      dirty = u;
      grew = true;
    }
  }
  auto box = pixel_box(cx.frame, dirty);
  if (!box) return PixelBox{};
  if (std::uint64_t{box->w()} * box->h() * 2 > std::uint64_t{cx.frame.w} * cx.frame.h) return std::nullopt;
  return box;
}

}  // namespace

std::vector<std::uint8_t> burn_in_scaled(std::span<const std::uint8_t> source, std::uint32_t width,
                                         std::uint32_t height, std::span<const shot_annotate::ShotLayer> layers,
                                         SpotlightCache& cache, float canvas_w, float canvas_h, float pixel_w) {
  std::vector<std::uint8_t> out;
  if (width == 0 || height == 0 || source.size() / 4 / width < height) return {source.begin(), source.end()};

  std::vector<SpotlightHole> holes;
  std::vector<std::pair<OverlayLayer, OverlayMode>> entries;
  for (const auto& l : layers)
    if (is_spotlight(l)) entries.emplace_back(drawn_layer(l.layer), l.mode);
  auto it = entries.begin();
  while (auto hole = overlay::next_spotlight_hole(it, entries.end(), width, height)) holes.push_back(*hole);

  if (!holes.empty()) {
    const OverlayLayer first = entries.front().first.clamped();
    const OverlayColor tint_color =
        first.color.is_transparent() || first.color.value == 0 ? OverlayColor::rgb(0x243044) : first.color;
    const Rgb tint = rgb_of(tint_color);
    const float opacity = std::clamp(first.opacity, 0.08f, 0.85f);

    const float S = std::clamp(std::max(std::min(canvas_w, canvas_h), 1.0f) / 1080.0f, 0.75f, 4.0f);
    const float K = pixel_w / std::max(canvas_w, 1.0f) * S;
    float largest = 0;
    for (const auto& [layer, mode] : entries)
      if (auto b = layer.clamped().view().blur_radius) largest = std::max(largest, *b);
    const int radius = largest > 0 ? static_cast<int>(std::lround(K * largest))
                                   : std::clamp(static_cast<int>(std::lround(std::min(width, height) / 90.0)), 4, 18);

    const bool blurred = cache.source == source.data() && cache.source_len == source.size() &&
                         cache.width == width && cache.height == height && cache.radius == radius;
    if (!blurred) {
      cache.blurred.assign(source.begin(), source.end());
      if (radius > 0) box_blur(Frame{cache.blurred.data(), width, height}, {0, 0, width, height}, radius);
      cache.source = source.data();
      cache.source_len = source.size();
      cache.width = width;
      cache.height = height;
      cache.radius = radius;
      cache.opacity = -1;
      ++cache.blurs;
    }
    const std::array<float, 3> t = {tint.b * opacity, tint.g * opacity, tint.r * opacity};
    if (cache.opacity != opacity || cache.tint != t) {
      cache.dimmed.resize(cache.blurred.size());
      // Rows at a time on the pool: a 4K shot is eight million pixels.
      const auto dim_rows = [&](const tbb::blocked_range<std::size_t>& rows) {
        const std::size_t end = rows.end() * width * 4;
        for (std::size_t i = rows.begin() * width * 4; i < end; i += 4) {
          for (int c = 0; c < 3; ++c)
            cache.dimmed[i + c] = static_cast<std::uint8_t>(
                std::min(std::trunc(t[c] + (1 - opacity) * cache.blurred[i + c]), 255.0f));
          cache.dimmed[i + 3] = 255;
        }
      };
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height, 16), dim_rows);
      const std::size_t pixels_end = std::size_t{width} * height * 4;  // a longer buffer keeps its tail
      std::copy(cache.blurred.begin() + std::ptrdiff_t(pixels_end), cache.blurred.end(),
                cache.dimmed.begin() + std::ptrdiff_t(pixels_end));
      cache.tint = t;
      cache.opacity = opacity;
    }
  }

  // What the layers are drawn on: the dimmed copy with the holes cut, or
  // the shot itself.
  const auto base = [&](const Frame& f) {
    const std::uint8_t* from = holes.empty() ? source.data() : cache.dimmed.data();
    const std::size_t row = std::size_t{f.w} * 4;
    const std::uint32_t x1 = std::min(f.clip_x1, f.w), y1 = std::min(f.clip_y1, f.h);
    for (std::uint32_t y = f.clip_y0; y < y1; ++y)
      std::memcpy(f.px + y * row + std::size_t{f.clip_x0} * 4, from + y * row + std::size_t{f.clip_x0} * 4,
                  std::size_t{x1 - f.clip_x0} * 4);
    for (const auto& hole : holes) cut_hole(f, source, hole);
  };

  const std::array<float, 3> canvas{canvas_w, canvas_h, pixel_w};
  const auto scale = scale_of(canvas_w, canvas_h, pixel_w);
  if (cache.keep_last && scale && cache.last.size() == source.size() && cache.last_canvas == canvas &&
      cache.last_source == source.data() && cache.last_width == width) {
    Frame frame{cache.last.data(), width, height};
    if (const auto box = changed_box(cache, layers, DrawContext{frame, *scale})) {
      if (box->w() > 0 && box->h() > 0) {
        frame.clip_x0 = box->x0, frame.clip_y0 = box->y0, frame.clip_x1 = box->x1, frame.clip_y1 = box->y1;
        base(frame);
        draw_layers(DrawContext{frame, *scale}, layers);
      }
      cache.last_layers.assign(layers.begin(), layers.end());
      ++cache.partial_draws;
      return cache.last;
    }
  }

  if (holes.empty()) {
    out.assign(source.begin(), source.end());
  } else {
    out.assign(cache.dimmed.begin(), cache.dimmed.end());
    for (const auto& hole : holes) cut_hole(Frame{out.data(), width, height}, source, hole);
  }
  composite_layers_scaled(out, width, height, layers, canvas_w, canvas_h, pixel_w);
  if (cache.keep_last) {
    cache.last = out;
    cache.last_layers.assign(layers.begin(), layers.end());
    cache.last_canvas = canvas;
    cache.last_source = source.data();
    cache.last_width = width;
  }
  return out;
}

}  // namespace pivra::annotate
