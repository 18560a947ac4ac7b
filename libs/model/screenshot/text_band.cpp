#include "model/screenshot/text_band.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

namespace pivra::screenshot::text_band {

namespace {

constexpr int kInkContrast = 28;  // luma distance from the background
constexpr int kInkEdge = 40;      // luma range of a 3 × 3 neighbourhood at a glyph edge

int luma(const Image& image, std::int64_t x, std::int64_t y) {
  const auto* p = image.pixels.data() + (std::size_t(y) * image.width + std::size_t(x)) * 4;
  return (11 * p[0] + 59 * p[1] + 30 * p[2]) / 100;
}

bool is_ink(const Image& image, std::int64_t x, std::int64_t y, int bg) {
  const int l = luma(image, x, y);
  if (std::abs(l - bg) >= kInkContrast) return true;
  int lo = 255, hi = 0;
  for (std::int64_t yy = std::max<std::int64_t>(y - 1, 0);
       yy <= std::min<std::int64_t>(y + 1, image.height - 1); ++yy)
    for (std::int64_t xx = std::max<std::int64_t>(x - 1, 0);
         xx <= std::min<std::int64_t>(x + 1, image.width - 1); ++xx) {
      const int v = luma(image, xx, yy);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  return hi - lo >= kInkEdge;
}

std::uint64_t row_ink(const Image& image, std::int64_t y, std::int64_t from, std::int64_t to,
                      int bg) {
  return ink_count(image, {from, to}, {y, y}, bg);
}

std::uint64_t column_ink(const BandContext& band, std::int64_t x) {
  return ink_count(band.image, {x, x}, {band.y0, band.y1}, band.background);
}

bool empty_column(const BandContext& band, std::int64_t x) { return column_ink(band, x) < 2; }

// The median luma of a sparse grid around the point.
int background_luma(const Image& image, std::int64_t px, std::int64_t py) {
  constexpr std::int64_t kReach = 48, kStep = 4;
  std::array<std::uint32_t, 256> histogram{};
  std::uint32_t samples = 0;
  const std::int64_t x0 = std::max<std::int64_t>(px - kReach, 0);
  const std::int64_t x1 = std::min<std::int64_t>(px + kReach, image.width - 1);
  const std::int64_t y0 = std::max<std::int64_t>(py - kReach, 0);
  const std::int64_t y1 = std::min<std::int64_t>(py + kReach, image.height - 1);
  for (std::int64_t y = y0; y <= y1; y += kStep)
    for (std::int64_t x = x0; x <= x1; x += kStep) {
      ++histogram[std::size_t(luma(image, x, y))];
      ++samples;
    }
  std::uint32_t cumulative = 0;
  for (int v = 0; v < 256; ++v) {
    cumulative += histogram[std::size_t(v)];
    if (cumulative > samples / 2.0) return v;
  }
  return 255;
}

std::uint32_t saturating_sum(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t sum = std::uint64_t(a) + b;
  return sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : std::uint32_t(sum);
}

}  // namespace

std::uint64_t ink_count(const Image& image, Range columns, Range rows, int bg) {
  if (image.width == 0 || image.height == 0) return 0;
  const std::int64_t x0 = std::max<std::int64_t>(columns.from, 0);
  const std::int64_t x1 = std::min<std::int64_t>(columns.to, image.width - 1);
  const std::int64_t y0 = std::max<std::int64_t>(rows.from, 0);
  const std::int64_t y1 = std::min<std::int64_t>(rows.to, image.height - 1);
  std::uint64_t count = 0;
  for (std::int64_t y = y0; y <= y1; ++y)
    for (std::int64_t x = x0; x <= x1; ++x) count += is_ink(image, x, y, bg) ? 1 : 0;
  return count;
}

std::int64_t scan_edge(std::int64_t start, int direction, std::int64_t limit,
                       const GapLimits& gaps, const BandContext& band) {
  const std::int64_t d = direction < 0 ? -1 : 1;
  const std::int64_t g = band.run_height;
  const std::int64_t narrow = std::max<std::int64_t>(80 * g / 100, 6);
  const std::int64_t thin = std::max<std::int64_t>(42 * g / 100, 4);
  const std::int64_t sparse_width = std::max<std::int64_t>(120 * g / 100, 10);
  auto beyond = [&](std::int64_t x) { return d > 0 ? x > limit : x < limit; };
  auto inside = [&](std::int64_t x) { return x >= 0 && x < std::int64_t(band.image.width); };

  std::int64_t edge = start;
  bool bridge = false;
  for (;;) {
    // The gap of empty columns after the edge.
    std::int64_t gap = 0;
    std::int64_t x = edge + d;
    for (;;) {
      if (beyond(x) || !inside(x)) return edge;
      if (!empty_column(band, x)) break;
      ++gap;
      if (gap >= (bridge ? gaps.bridge_gap : gaps.long_gap) + 1) return edge;
      x += d;
    }
    // The run of ink that follows, up to three empty columns in a row.
    const std::int64_t w = x;
    std::int64_t run_end = w;
    int empties = 0;
    for (std::int64_t c = w + d; inside(c) && !beyond(c); c += d) {
      if (empty_column(band, c)) {
        if (++empties == 3) break;
      } else {
        empties = 0;
        run_end = c;
      }
    }
    const std::int64_t width = std::abs(run_end - w);
    const std::int64_t lo = std::min(w, run_end), hi = std::max(w, run_end);
    if (width + 1 <= narrow) {
      edge = run_end;
      bridge = true;
      continue;
    }
    std::optional<std::int64_t> first_row, last_row;
    for (std::int64_t y = band.y0; y <= band.y1; ++y)
      if (ink_count(band.image, {lo, hi}, {y, y}, band.background) > 0) {
        if (!first_row) first_row = y;
        last_row = y;
      }
    if (first_row && *last_row - *first_row + 1 <= thin) {
      edge = run_end;
      bridge = true;
      continue;
    }
    const std::int64_t box_rows = std::max<std::int64_t>(band.y1 - band.y0 + 1, 1);
    const bool sparse =
        first_row && width < sparse_width &&
        ink_count(band.image, {lo, hi}, {band.y0, band.y1}, band.background) * 100 <
            std::uint64_t(18 * (width + 1) * box_rows);
    if (gap <= gaps.short_gap || sparse || bridge) {
      edge = run_end;
      bridge = sparse;
      continue;
    }
    return edge;
  }
}

std::optional<TextBand> detect_text_band(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                         std::uint32_t height, std::uint32_t x, std::uint32_t y) {
  if (width <= 7 || height <= 7 || pixels.size() < std::size_t(width) * height * 4 || x >= width ||
      y >= height)
    return std::nullopt;
  const Image image{pixels, width, height};
  const std::int64_t px = x, py = y, w = width, h = height;
  const int bg = background_luma(image, px, py);
  constexpr std::int64_t kRowReach = 22;
  auto row_has_ink = [&](std::int64_t row) {
    return row_ink(image, row, px - kRowReach, px + kRowReach, bg) >= 2;
  };
  if (!row_has_ink(py)) return std::nullopt;

  const std::int64_t limit = std::clamp<std::int64_t>(h / 3, 28, 140);
  std::int64_t top = py, bottom = py;
  while (top > 0 && py - (top - 1) <= limit && row_has_ink(top - 1)) --top;
  while (bottom < h - 1 && (bottom + 1) - py <= limit && row_has_ink(bottom + 1)) ++bottom;
  const std::int64_t g = bottom - top + 1;
  if (g <= 6 || g > limit) return std::nullopt;

  const std::int64_t pad = std::max<std::int64_t>(g / 5, 3);
  BandContext band{image, std::max<std::int64_t>(top - pad, 0),
                   std::min<std::int64_t>(bottom + pad, h - 1), g, bg};
  const GapLimits gaps{std::max<std::int64_t>(45 * g / 100, 6),
                       std::max<std::int64_t>(160 * g / 100, 14),
                       std::max<std::int64_t>(260 * g / 100, 2 * g)};
  // A press between two letters or words of screen text (a few pixels of
  // background in 11-14 px fonts, two spaces in a terminal) is on the line
  // all the same: the scan starts from the nearest column with ink, no
  // further than a gap that ends a phrase.
  std::optional<std::int64_t> start;
  for (std::int64_t d = 0; d <= gaps.long_gap && !start; ++d)
    for (const std::int64_t c : {px - d, px + d})
      if (!start && c >= 0 && c < w && !empty_column(band, c)) start = c;
  if (!start) return std::nullopt;

  const std::int64_t left = std::min(scan_edge(*start, -1, 0, gaps, band), px);
  const std::int64_t right = std::max(scan_edge(*start, 1, w - 1, gaps, band), px);
  const std::int64_t margin = std::max<std::int64_t>(18 * g / 100, 2);
  const std::int64_t x0 = std::max<std::int64_t>(left - margin, 0);
  const std::int64_t x1 = std::min<std::int64_t>(right + margin, w - 1);
  if (x1 - x0 < 3) return std::nullopt;
  return TextBand{std::uint32_t(x0), std::uint32_t(band.y0), std::uint32_t(x1 - x0 + 1),
                  std::uint32_t(band.y1 - band.y0 + 1)};
}

std::optional<TextBand> union_same_line(const TextBand& a, const TextBand& b) {
  const std::uint32_t a_bottom = saturating_sum(a.y, a.height);
  const std::uint32_t b_bottom = saturating_sum(b.y, b.height);
  const std::uint32_t top = std::max(a.y, b.y);
  const std::uint32_t bottom = std::min(a_bottom, b_bottom);
  const std::uint32_t overlap = bottom > top ? bottom - top : 0;
  if (overlap < std::min(a.height, b.height) / 2) return std::nullopt;
  const std::uint32_t x = std::min(a.x, b.x), y = std::min(a.y, b.y);
  const std::uint32_t right = std::max(saturating_sum(a.x, a.width), saturating_sum(b.x, b.width));
  return TextBand{x, y, std::max(right - x, 1u), std::max(std::max(a_bottom, b_bottom) - y, 1u)};
}

NormalizedRect qorm_span_to_band(const TextBand& band, std::uint32_t width, std::uint32_t height,
                                 float span_start, float span_end) {
  const float w = float(std::max(width, 1u)), h = float(std::max(height, 1u));
  const float left = float(band.x) / w;
  const float right = left + float(std::max(band.width, 1u)) / w;
  const float hi = std::clamp(std::max(span_start, span_end), left, right);
  const float lo = std::clamp(std::min(span_start, span_end), left, right);
  const float mid = std::clamp((span_start + span_end) / 2, left, right);
  const float min_width = 0.36f * float(band.height) / w;
  NormalizedRect rect;
  if (hi - lo < min_width) {
    rect.x0 = std::max(mid - min_width / 2, left);
    rect.x1 = std::min(mid + min_width / 2, right);
  } else {
    rect.x0 = lo;
    rect.x1 = hi;
  }
  rect.y0 = float(band.y) / h;
  rect.y1 = rect.y0 + float(std::max(band.height, 1u)) / h;
  return rect;
}

}  // namespace pivra::screenshot::text_band
