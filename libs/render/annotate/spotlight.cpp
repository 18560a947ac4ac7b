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

void cut_hole(const Frame& out, std::span<const std::uint8_t> source, const SpotlightHole& hole) {
  const Rect& r = hole.bounds;
  if (hole.elliptical && (r.w / 2 < 1 || r.h / 2 < 1)) return;
  // Pixels whose centre lies in [x, x + w) x [y, y + h).
  const auto first = [](float v) { return static_cast<long>(std::max(std::ceil(v - 0.5f), 0.0f)); };
  const long x0 = first(r.x), y0 = first(r.y);
  const long x1 = std::min<long>(static_cast<long>(std::ceil(r.x + r.w - 0.5f)), long(out.w));
  const long y1 = std::min<long>(static_cast<long>(std::ceil(r.y + r.h - 0.5f)), long(out.h));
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

}  // namespace

std::vector<std::uint8_t> burn_in_scaled(std::span<const std::uint8_t> source, std::uint32_t width,
                                         std::uint32_t height, std::span<const shot_annotate::ShotLayer> layers,
                                         SpotlightCache& cache, float canvas_w, float canvas_h, float pixel_w) {
  std::vector<std::uint8_t> out;
  if (width == 0 || height == 0 || source.size() / 4 / width < height) return {source.begin(), source.end()};

  std::vector<SpotlightHole> holes;
  std::vector<std::pair<OverlayLayer, OverlayMode>> entries;
  for (const auto& l : layers)
    if (is_spotlight(l)) entries.emplace_back(l.layer, l.mode);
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
    out.assign(cache.dimmed.begin(), cache.dimmed.end());
    const Frame frame{out.data(), width, height};
    for (const auto& hole : holes) cut_hole(frame, source, hole);
  }
  if (holes.empty()) out.assign(source.begin(), source.end());
  composite_layers_scaled(out, width, height, layers, canvas_w, canvas_h, pixel_w);
  return out;
}

}  // namespace pivra::annotate
