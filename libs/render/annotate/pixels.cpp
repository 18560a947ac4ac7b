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

// Rows at a time for the pool; small areas run on the calling thread.
constexpr std::size_t kRowGrain = 16;
constexpr std::size_t kColumnStrip = 64;

template <class Body>
void for_rows(std::uint32_t y0, std::uint32_t y1, std::size_t grain, Body&& body) {
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(y0, y1, grain),
                    [&](const tbb::blocked_range<std::uint32_t>& r) { body(r.begin(), r.end()); });
}

// floor(sum / count) for the window sizes of one radius, as
// trunc((sum + 1/2) / count) in floats: the half keeps every quotient at
// least 1/(2 count) away from an integer, far more than the float's error
// for sums below 2^16. Vectorises where an integer division would not.
class Divider {
 public:
  explicit Divider(int radius) : inv_(static_cast<std::size_t>(2 * radius + 2)) {
    for (std::size_t c = 1; c < inv_.size(); ++c) inv_[c] = 1.0f / static_cast<float>(c);
  }
  float inverse(std::size_t count) const { return inv_[count]; }
  static std::uint8_t apply(std::uint32_t sum, float inverse) {
    return static_cast<std::uint8_t>(static_cast<std::int32_t>((static_cast<float>(static_cast<std::int32_t>(sum)) + 0.5f) * inverse));
  }
  std::uint8_t operator()(std::uint32_t sum, std::size_t count) const { return apply(sum, inv_[count]); }

 private:
  std::vector<float> inv_;
};

void blur_rows(const Frame& f, PixelBox b, int r, const Divider& div) {
  const std::size_t n = b.w(), rr = static_cast<std::size_t>(r);
  for_rows(b.y0, b.y1, kRowGrain, [&](std::uint32_t y0, std::uint32_t y1) {
    std::vector<std::uint8_t> copy(n * 4);
    for (std::uint32_t y = y0; y < y1; ++y) {
      std::uint8_t* line = f.at(b.x0, y);
      std::memcpy(copy.data(), line, n * 4);
      std::uint32_t s0 = 0, s1 = 0, s2 = 0;
      for (std::size_t i = 0; i <= std::min(rr, n - 1); ++i) s0 += copy[i * 4], s1 += copy[i * 4 + 1], s2 += copy[i * 4 + 2];
      auto step = [&](std::size_t i, std::size_t count) {
        std::uint8_t* px = line + i * 4;
        px[0] = div(s0, count), px[1] = div(s1, count), px[2] = div(s2, count);
        if (i + rr + 1 < n) {
          const std::uint8_t* in = &copy[(i + rr + 1) * 4];
          s0 += in[0], s1 += in[1], s2 += in[2];
        }
        if (i >= rr) {
          const std::uint8_t* out = &copy[(i - rr) * 4];
          s0 -= out[0], s1 -= out[1], s2 -= out[2];
        }
      };
      auto count_at = [&](std::size_t i) { return std::min(i + rr, n - 1) - (i >= rr ? i - rr : 0) + 1; };
      // Edges with their shorter windows; between them every window is whole.
      const std::size_t inner_begin = std::min(rr, n), inner_end = n > rr + 1 ? n - rr - 1 : 0;
      std::size_t i = 0;
      for (; i < inner_begin; ++i) step(i, count_at(i));
      const std::size_t whole = 2 * rr + 1;
      for (; i < inner_end; ++i) {
        std::uint8_t* px = line + i * 4;
        px[0] = div(s0, whole), px[1] = div(s1, whole), px[2] = div(s2, whole);
        const std::uint8_t* in = &copy[(i + rr + 1) * 4];
        const std::uint8_t* out = &copy[(i - rr) * 4];
        s0 += in[0] - out[0], s1 += in[1] - out[1], s2 += in[2] - out[2];
      }
      for (; i < n; ++i) step(i, count_at(i));
    }
  });
}

// Columns in strips, walking down the rows: a ring keeps the original rows
// of the window, so each strip is read and written once.
void blur_columns(const Frame& f, PixelBox b, int r, const Divider& div) {
  const std::size_t n = b.h(), strips = (b.w() + kColumnStrip - 1) / kColumnStrip;
  const std::size_t rr = static_cast<std::size_t>(r), ring_rows = 2 * rr + 2;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, strips, 1), [&](const tbb::blocked_range<std::size_t>& s) {
    std::vector<std::uint8_t> ring(ring_rows * kColumnStrip * 4);
    std::vector<std::uint32_t> sums(kColumnStrip * 4);
    for (std::size_t strip = s.begin(); strip < s.end(); ++strip) {
      const std::uint32_t cx0 = b.x0 + static_cast<std::uint32_t>(strip * kColumnStrip);
      const std::size_t bytes = std::min<std::size_t>(kColumnStrip, b.x1 - cx0) * 4;
      auto row = [&](std::size_t y) { return f.at(cx0, b.y0 + static_cast<std::uint32_t>(y)); };
      auto slot = [&](std::size_t y) { return &ring[(y % ring_rows) * kColumnStrip * 4]; };
      std::uint32_t* __restrict sum = sums.data();
      auto enter = [&](std::size_t y) {
        std::uint8_t* __restrict keep = slot(y);
        std::memcpy(keep, row(y), bytes);
        for (std::size_t i = 0; i < bytes; ++i) sum[i] += keep[i];
      };
      std::fill(sums.begin(), sums.end(), 0);
      for (std::size_t y = 0; y <= std::min(rr, n - 1); ++y) enter(y);
      for (std::size_t y = 0; y < n; ++y) {
        const std::size_t lo = y >= rr ? y - rr : 0, hi = std::min(y + rr, n - 1);
        const float inv = div.inverse(hi - lo + 1);
        std::uint8_t* __restrict out = row(y);
        // Alpha is averaged too and written back as it was.
        for (std::size_t i = 0; i < bytes; ++i) {
          const std::uint8_t mean = Divider::apply(sum[i], inv);
          out[i] = (i & 3) == 3 ? out[i] : mean;
        }
        if (y + rr + 1 < n) enter(y + rr + 1);
        if (y >= rr) {
          const std::uint8_t* __restrict leave = slot(y - rr);
          for (std::size_t i = 0; i < bytes; ++i) sum[i] -= leave[i];
        }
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
  const Divider div(radius);
  for (int pass = 0; pass < 2; ++pass) {
    blur_rows(f, b, radius, div);
    blur_columns(f, b, radius, div);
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
