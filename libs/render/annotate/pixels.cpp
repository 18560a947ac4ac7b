// oneTBB before Qt: Qt's "emit" keyword breaks TBB's headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "render/annotate/pixels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace pivra::annotate {

namespace {

using Sum = std::array<std::uint32_t, 3>;

// Rows at a time for the pool; small areas run on the calling thread.
constexpr std::size_t kRowGrain = 16;
constexpr std::size_t kColumnStrip = 32;

template <class Body>
void for_rows(std::uint32_t y0, std::uint32_t y1, std::size_t grain, Body&& body) {
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(y0, y1, grain),
                    [&](const tbb::blocked_range<std::uint32_t>& r) { body(r.begin(), r.end()); });
}

// Means of radius r along a line of n pixels `stride` bytes apart, in place.
// `scratch` holds a copy of the line.
void mean_line(std::uint8_t* line, std::size_t n, std::size_t stride, int r, std::vector<std::uint8_t>& scratch) {
  scratch.resize(n * 3);
  for (std::size_t i = 0; i < n; ++i) std::memcpy(&scratch[i * 3], line + i * stride, 3);
  Sum sum{};
  const std::size_t rr = static_cast<std::size_t>(r);
  const std::size_t first = std::min(rr, n - 1);
  for (std::size_t i = 0; i <= first; ++i)
    for (int c = 0; c < 3; ++c) sum[c] += scratch[i * 3 + c];
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t lo = i >= rr ? i - rr : 0, hi = std::min(i + rr, n - 1);
    const auto count = static_cast<std::uint32_t>(hi - lo + 1);
    std::uint8_t* px = line + i * stride;
    for (int c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>(sum[c] / count);
    if (i + rr + 1 < n)
      for (int c = 0; c < 3; ++c) sum[c] += scratch[(i + rr + 1) * 3 + c];
    if (i >= rr)
      for (int c = 0; c < 3; ++c) sum[c] -= scratch[(i - rr) * 3 + c];
  }
}

void blur_rows(const Frame& f, PixelBox b, int r) {
  for_rows(b.y0, b.y1, kRowGrain, [&](std::uint32_t y0, std::uint32_t y1) {
    std::vector<std::uint8_t> scratch;
    for (std::uint32_t y = y0; y < y1; ++y) mean_line(f.at(b.x0, y), b.w(), 4, r, scratch);
  });
}

// Columns in strips, so that each thread walks rows of neighbouring bytes.
void blur_columns(const Frame& f, PixelBox b, int r) {
  const std::size_t n = b.h(), strips = (b.w() + kColumnStrip - 1) / kColumnStrip;
  const std::size_t rr = static_cast<std::size_t>(r);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, strips, 1), [&](const tbb::blocked_range<std::size_t>& s) {
    std::vector<std::uint8_t> copy;
    std::vector<std::uint32_t> sums;
    for (std::size_t strip = s.begin(); strip < s.end(); ++strip) {
      const std::uint32_t cx0 = b.x0 + static_cast<std::uint32_t>(strip * kColumnStrip);
      const std::size_t cols = std::min<std::size_t>(kColumnStrip, b.x1 - cx0), row_bytes = cols * 4;
      copy.resize(n * row_bytes);
      for (std::size_t y = 0; y < n; ++y) std::memcpy(&copy[y * row_bytes], f.at(cx0, b.y0 + std::uint32_t(y)), row_bytes);
      sums.assign(cols * 3, 0);
      auto add_row = [&](std::size_t y, bool plus) {
        const std::uint8_t* row = &copy[y * row_bytes];
        for (std::size_t x = 0; x < cols; ++x)
          for (int c = 0; c < 3; ++c) {
            if (plus) sums[x * 3 + c] += row[x * 4 + c];
            else sums[x * 3 + c] -= row[x * 4 + c];
          }
      };
      for (std::size_t y = 0; y <= std::min(rr, n - 1); ++y) add_row(y, true);
      for (std::size_t y = 0; y < n; ++y) {
        const std::size_t lo = y >= rr ? y - rr : 0, hi = std::min(y + rr, n - 1);
        const auto count = static_cast<std::uint32_t>(hi - lo + 1);
        std::uint8_t* out = f.at(cx0, b.y0 + std::uint32_t(y));
        for (std::size_t x = 0; x < cols; ++x)
          for (int c = 0; c < 3; ++c) out[x * 4 + c] = static_cast<std::uint8_t>(sums[x * 3 + c] / count);
        if (y + rr + 1 < n) add_row(y + rr + 1, true);
        if (y >= rr) add_row(y - rr, false);
      }
    }
  });
}

struct Mean {
  std::uint8_t b = 0, g = 0, r = 0;
};

Mean mean_of(const Frame& f, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
  std::uint64_t s[3] = {0, 0, 0};
  for (std::uint32_t y = y0; y < y1; ++y) {
    const std::uint8_t* p = f.at(x0, y);
    for (std::uint32_t x = x0; x < x1; ++x, p += 4)
      for (int c = 0; c < 3; ++c) s[c] += p[c];
  }
  const std::uint64_t n = std::uint64_t{x1 - x0} * (y1 - y0);
  if (n == 0) return {};
  return {static_cast<std::uint8_t>(s[0] / n), static_cast<std::uint8_t>(s[1] / n),
          static_cast<std::uint8_t>(s[2] / n)};
}

void fill(const Frame& f, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, Mean m) {
  for (std::uint32_t y = y0; y < y1; ++y) {
    std::uint8_t* p = f.at(x0, y);
    for (std::uint32_t x = x0; x < x1; ++x, p += 4) p[0] = m.b, p[1] = m.g, p[2] = m.r;
  }
}

// Tiles the box with cells of cell_w x cell_h (rows shifted left by
// `odd_shift` every other row, clipped to the box) and hands each cell's
// mean, column and row to `paint`, which fills it.
template <class Paint>
void tile_cells(const Frame& f, PixelBox b, std::uint32_t cell_w, std::uint32_t cell_h, std::uint32_t odd_shift,
                Paint&& paint) {
  const std::uint32_t rows = (b.h() + cell_h - 1) / cell_h;
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, rows, 4), [&](const tbb::blocked_range<std::uint32_t>& rr) {
    for (std::uint32_t row = rr.begin(); row < rr.end(); ++row) {
      const std::uint32_t y0 = b.y0 + row * cell_h, y1 = std::min(y0 + cell_h, b.y1);
      const std::int64_t shift = row % 2 == 1 ? odd_shift : 0;
      std::uint32_t col = 0;
      for (std::int64_t x = std::int64_t{b.x0} - shift; x < b.x1; x += cell_w, ++col) {
        const auto x0 = static_cast<std::uint32_t>(std::max<std::int64_t>(x, b.x0));
        const auto x1 = static_cast<std::uint32_t>(std::min<std::int64_t>(x + cell_w, b.x1));
        if (x0 >= x1) continue;
        paint(x0, y0, x1, y1, mean_of(f, x0, y0, x1, y1), col, row);
      }
    }
  });
}

std::uint8_t clamp_byte(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

std::uint32_t cell_hash(std::uint32_t i, std::uint32_t j) {
  std::uint32_t h = i * 0x9E3779B1u ^ (j + 0x7F4A7C15u) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

std::optional<PixelBox> pixel_box(const Frame& f, Rect r) {
  if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.w) || !std::isfinite(r.h)) return std::nullopt;
  const double x0 = std::max(std::trunc(double(r.x)), 0.0), y0 = std::max(std::trunc(double(r.y)), 0.0);
  const double x1 = std::min(std::ceil(double(r.x) + r.w), double(f.w));
  const double y1 = std::min(std::ceil(double(r.y) + r.h), double(f.h));
  if (!(x1 > x0) || !(y1 > y0)) return std::nullopt;
  return PixelBox{std::uint32_t(x0), std::uint32_t(y0), std::uint32_t(x1), std::uint32_t(y1)};
}

void box_blur(const Frame& f, PixelBox b, int radius) {
  if (radius <= 0 || b.w() == 0 || b.h() == 0) return;
  for (int pass = 0; pass < 2; ++pass) {
    blur_rows(f, b, radius);
    blur_columns(f, b, radius);
  }
}

void box_blur_rect(const Frame& f, Rect r, int radius) {
  if (auto b = pixel_box(f, r)) box_blur(f, *b, radius);
}

void mosaic_classic(const Frame& f, Rect r, int cell) {
  auto b = pixel_box(f, r);
  if (!b) return;
  const auto c = static_cast<std::uint32_t>(std::max(cell, 2));
  tile_cells(f, *b, c, c, 0, [&](auto x0, auto y0, auto x1, auto y1, Mean m, auto, auto) { fill(f, x0, y0, x1, y1, m); });
}

void mosaic_frost(const Frame& f, Rect r, int cell) {
  auto b = pixel_box(f, r);
  if (!b) return;
  const auto c = static_cast<std::uint32_t>(std::max(cell, 2));
  tile_cells(f, *b, c, c, 0, [&](auto x0, auto y0, auto x1, auto y1, Mean m, std::uint32_t col, std::uint32_t row) {
    const int offset = static_cast<int>(cell_hash(col, row) % 73) - 36;
    fill(f, x0, y0, x1, y1, {clamp_byte(m.b + offset), clamp_byte(m.g + offset), clamp_byte(m.r + offset)});
  });
}

void mosaic_stripes(const Frame& f, Rect r, int cell) {
  auto b = pixel_box(f, r);
  if (!b) return;
  tile_cells(f, *b, b->w(), static_cast<std::uint32_t>(std::max(cell, 2)), 0,
             [&](auto x0, auto y0, auto x1, auto y1, Mean m, auto, auto) { fill(f, x0, y0, x1, y1, m); });
}

void mosaic_brick(const Frame& f, Rect r, int cell) {
  auto b = pixel_box(f, r);
  if (!b) return;
  const auto c = static_cast<std::uint32_t>(std::max(cell, 2));
  tile_cells(f, *b, c, c, c / 2, [&](auto x0, auto y0, auto x1, auto y1, Mean m, auto, auto) { fill(f, x0, y0, x1, y1, m); });
}

void mosaic_dots(const Frame& f, Rect r, int cell) {
  auto b = pixel_box(f, r);
  if (!b) return;
  const auto t = static_cast<std::uint32_t>(std::max(cell, 4));
  const float radius = std::max(0.36f * float(t), 0.5f);
  tile_cells(f, *b, t, t, 0, [&](auto x0, auto y0, auto x1, auto y1, Mean m, auto, auto) {
    const float cx = (float(x0) + float(x1)) / 2, cy = (float(y0) + float(y1)) / 2;
    for (std::uint32_t y = y0; y < y1; ++y)
      for (std::uint32_t x = x0; x < x1; ++x) {
        const float d = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy);
        const float a = std::clamp(radius - d + 0.5f, 0.0f, 1.0f);
        if (a <= 0) continue;
        std::uint8_t* p = f.at(x, y);
        const std::uint8_t mean[3] = {m.b, m.g, m.r};
        for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::min(a * mean[c] + (1 - a) * p[c], 255.0f));
      }
  });
}

void shuffle_blocks(const Frame& f, Rect r, int cell) {
  auto b = pixel_box(f, r);
  if (!b) return;
  const auto c = static_cast<std::uint32_t>(std::max(cell, 1));
  const std::uint32_t cols = std::max(b->w() / c, 1u), rows = std::max(b->h() / c, 1u);
  std::vector<std::uint8_t> tmp(std::size_t{c} * 4);
  for (std::uint32_t i = 0; i < rows; ++i)
    for (std::uint32_t j = 0; j < cols; ++j) {
      const std::uint32_t h = cell_hash(i, j);
      const std::uint32_t tj = h % cols, ti = (h / cols) % rows;
      if (ti == i && tj == j) continue;
      const std::uint32_t ax = b->x0 + j * c, ay = b->y0 + i * c, bx = b->x0 + tj * c, by = b->y0 + ti * c;
      const std::uint32_t w = std::min({c, b->x1 - ax, b->x1 - bx});
      const std::uint32_t hh = std::min({c, b->y1 - ay, b->y1 - by});
      for (std::uint32_t y = 0; y < hh; ++y) {
        std::uint8_t* pa = f.at(ax, ay + y);
        std::uint8_t* pb = f.at(bx, by + y);
        std::memcpy(tmp.data(), pa, std::size_t{w} * 4);
        std::memcpy(pa, pb, std::size_t{w} * 4);
        std::memcpy(pb, tmp.data(), std::size_t{w} * 4);
      }
    }
}

}  // namespace pivra::annotate
