#include "render/shot/effects_3d.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

namespace pivra::shot_3d {
namespace {

struct BokehFactors {
  float horizontal, vertical, size;
};

BokehFactors bokeh_factors(screenshot::BokehShape shape) {
  switch (shape) {
    case screenshot::BokehShape::hexagon: return {1.0f, 1.0f, 0.82f};
    case screenshot::BokehShape::anamorphic: return {1.85f, 0.72f, 1.0f};
    case screenshot::BokehShape::circle: break;
  }
  return {1.0f, 1.0f, 1.0f};
}

float cross(Vec2 a, Vec2 b) { return a[0] * b[1] - a[1] * b[0]; }
std::uint8_t to_byte(float v) { return std::uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

bgra::Pixel sample_bilinear(std::span<const std::uint8_t> px, std::uint32_t width,
                            std::uint32_t height, float x, float y) {
  if (!(x >= 0 && y >= 0 && x <= float(width - 1) && y <= float(height - 1))) return {0, 0, 0, 0};
  const auto x0 = std::uint32_t(std::floor(x)), y0 = std::uint32_t(std::floor(y));
  const std::uint32_t x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
  const float fx = x - float(x0), fy = y - float(y0);
  bgra::Pixel out{};
  for (int c = 0; c < 4; ++c) {
    const float top = px[bgra::offset(x0, y0, width) + c] * (1 - fx) + px[bgra::offset(x1, y0, width) + c] * fx;
    const float bottom =
        px[bgra::offset(x0, y1, width) + c] * (1 - fx) + px[bgra::offset(x1, y1, width) + c] * fx;
    out[std::size_t(c)] = to_byte(top * (1 - fy) + bottom * fy);
  }
  return out;
}

std::vector<std::uint8_t> box_blur_pass(std::span<const std::uint8_t> px, std::uint32_t width,
                                        std::uint32_t height, int radius, BlurAxis axis) {
  std::vector<std::uint8_t> out(px.begin(), px.end());
  if (!bgra::usable(px.size(), width, height)) return out;
  const long r = std::max(radius, 1);
  const bool horizontal = axis == BlurAxis::horizontal;
  const long n = horizontal ? width : height;  // pixels along a line
  const std::uint32_t lines = horizontal ? height : width;
  const long count = 2 * r + 1;
  for (std::uint32_t line = 0; line < lines; ++line) {
    const auto at = [&](long i) {
      const auto k = std::uint32_t(std::clamp(i, 0L, n - 1));
      return horizontal ? bgra::offset(k, line, width) : bgra::offset(line, k, width);
    };
    long sum[4] = {0, 0, 0, 0};
    for (long i = -r; i <= r; ++i)
      for (int c = 0; c < 4; ++c) sum[c] += px[at(i) + c];
    for (long i = 0; i < n; ++i) {
      const std::size_t o = at(i);
      for (int c = 0; c < 4; ++c) out[o + c] = std::uint8_t(sum[c] / count);
      const std::size_t leaving = at(i - r), entering = at(i + r + 1);
      for (int c = 0; c < 4; ++c) sum[c] += long(px[entering + c]) - long(px[leaving + c]);
    }
  }
  return out;
}

std::vector<std::uint8_t> disc_blur(std::span<const std::uint8_t> px, std::uint32_t width,
                                    std::uint32_t height, int radius) {
  std::vector<std::uint8_t> out(px.begin(), px.end());
  if (!bgra::usable(px.size(), width, height)) return out;
  const long r = std::max(radius, 1), w = width, h = height;
  // The half width of each of the disc's 2r + 1 rows: the pixels within r
  // of the centre, so that the disc is as wide as it is high.
  std::vector<long> half(std::size_t(2 * r + 1));
  long count = 0;
  for (long dy = -r; dy <= r; ++dy) {
    half[std::size_t(dy + r)] = long(std::floor(std::sqrt(double(r * r - dy * dy)) + 1e-9));
    count += 2 * half[std::size_t(dy + r)] + 1;
  }
  const auto at = [&](long x, long y) {
    return px.data() + bgra::offset(std::uint32_t(std::clamp(x, 0L, w - 1)), std::uint32_t(std::clamp(y, 0L, h - 1)), width);
  };
  // Along a row the disc moves one pixel at a time: each of its rows gains
  // the pixel past its right end and loses its leftmost one.
  const auto rows = [&](const tbb::blocked_range<long>& range) {
    for (long y = range.begin(); y != range.end(); ++y) {
      long sum[4] = {0, 0, 0, 0};
      for (long dy = -r; dy <= r; ++dy)
        for (long dx = -half[std::size_t(dy + r)]; dx <= half[std::size_t(dy + r)]; ++dx)
          for (int c = 0; c < 4; ++c) sum[c] += at(dx, y + dy)[c];
      for (long x = 0; x < w; ++x) {
        std::uint8_t* o = out.data() + bgra::offset(std::uint32_t(x), std::uint32_t(y), width);
        for (int c = 0; c < 4; ++c) o[c] = std::uint8_t(sum[c] / count);
        for (long dy = -r; dy <= r; ++dy) {
          const long hw = half[std::size_t(dy + r)];
          const std::uint8_t *entering = at(x + hw + 1, y + dy), *leaving = at(x - hw, y + dy);
          for (int c = 0; c < 4; ++c) sum[c] += long(entering[c]) - long(leaving[c]);
        }
      }
    }
  };
  tbb::parallel_for(tbb::blocked_range<long>(0, h, 8), rows);
  return out;
}

std::vector<std::uint8_t> roll_bgra(std::span<const std::uint8_t> px, std::uint32_t width,
                                    std::uint32_t height, float roll_deg) {
  if (!(std::fabs(roll_deg) >= 0.15f) || !bgra::usable(px.size(), width, height))
    return {px.begin(), px.end()};
  std::vector<std::uint8_t> out(std::size_t{width} * height * 4);
  const float cx = float(width - 1) / 2, cy = float(height - 1) / 2;
  const float t = roll_deg * 0.017453292f, c = std::cos(t), s = std::sin(t);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const float dx = float(x) - cx, dy = float(y) - cy;
      const bgra::Pixel p = sample_bilinear(px, width, height, cx + c * dx + s * dy, cy - s * dx + c * dy);
      std::copy(p.begin(), p.end(), out.begin() + std::ptrdiff_t(bgra::offset(x, y, width)));
    }
  return out;
}

void apply_reflection(std::span<std::uint8_t> canvas, std::uint32_t width, std::uint32_t height,
                      const CardCorners& card, float strength) {
  const float s = std::clamp(strength, 0.0f, 1.0f);
  if (!(s >= 0.02f) || width <= 3 || height <= 3 || !bgra::usable(canvas.size(), width, height)) return;
  const float floor_y = (card[2][1] + card[3][1]) / 2;
  const float edge = std::hypot(card[2][0] - card[3][0], card[2][1] - card[3][1]);
  // Below 29 rows the 42% cap is lower than the 12-pixel floor; the cap wins.
  const float cap = 0.42f * float(height);
  const float depth = std::min(std::max((s + 0.45f) * std::max(edge, 8.0f) * 0.55f, 12.0f), cap);
  const std::vector<std::uint8_t> copy(canvas.begin(), canvas.end());
  const long first = std::max(long(std::floor(floor_y)), 0L);
  const long end = std::min(long(height), long(std::ceil(floor_y + depth)));
  for (long y = first; y < end; ++y) {
    const float m = float(y) + 0.5f - floor_y;
    if (m <= 0.5f || floor_y - m < 0) continue;
    const float k = 1 - std::min(m / depth, 1.0f);
    const float fade = s * k * k * 0.72f;
    if (fade < 0.01f) continue;
    for (std::uint32_t x = 0; x < width; ++x) {
      const bgra::Pixel p = sample_bilinear(copy, width, height, float(x) + 0.5f, floor_y - m);
      if (p[3] <= 7) continue;
      const float w = fade * p[3] / 255.0f;
      std::uint8_t* d = canvas.data() + bgra::offset(x, std::uint32_t(y), width);
      for (int c = 0; c < 3; ++c) d[c] = to_byte((1 - w) * d[c] + w * p[std::size_t(c)]);
      d[3] = std::max(d[3], std::uint8_t(std::min(std::lround(w * p[3]), 255L)));
    }
  }
}

std::array<int, 2> dof_radii(const Shot3d& settings) {
  const float k = std::clamp((16 - settings.aperture) / 14.8f, 0.0f, 1.0f);
  const BokehFactors f = bokeh_factors(settings.bokeh);
  const float base = std::max(std::clamp(22 * k * k + 4, 4.0f, 28.0f) * 0.55f * f.size, 2.0f);
  return {int(std::clamp(std::lround(f.horizontal * base), 1L, 24L)),
          int(std::clamp(std::lround(f.vertical * base), 1L, 24L))};
}

void apply_dof(std::span<std::uint8_t> canvas, std::uint32_t width, std::uint32_t height,
               const CardCorners& card, float yaw_rad, float pitch_rad, const Shot3d& settings) {
  if (width < 8 || height < 8 || !(settings.aperture < 7.4f) ||
      !bgra::usable(canvas.size(), width, height))
    return;
  const float k = std::clamp((16 - settings.aperture) / 14.8f, 0.0f, 1.0f);
  const auto [rh, rv] = dof_radii(settings);
  const std::vector<std::uint8_t> sharp(canvas.begin(), canvas.begin() + std::ptrdiff_t(std::size_t{width} * height * 4));
  // A round bokeh spreads a highlight over a disc; the blades and the
  // anamorphic lens keep the box's straight-edged highlights.
  const std::vector<std::uint8_t> blurred =
      settings.bokeh == screenshot::BokehShape::circle
          ? disc_blur(sharp, width, height, rh)
          : box_blur_pass(box_blur_pass(sharp, width, height, rh, BlurAxis::horizontal), width, height, rv,
                          BlurAxis::vertical);

  const float A = std::sin(yaw_rad), C = std::sin(pitch_rad) * std::cos(yaw_rad);
  const auto depth = [&](float u, float v) { return A * (1 - 2 * u) + C * (2 * v - 1); };
  const float focus = depth(std::clamp(settings.focus_x, 0.0f, 1.0f), std::clamp(settings.focus_y, 0.0f, 1.0f));
  const std::array<float, 4> corner_depth{A - C, -A - C, -A + C, A + C};
  const float lo = *std::min_element(corner_depth.begin(), corner_depth.end());
  const float hi = *std::max_element(corner_depth.begin(), corner_depth.end());
  const float range = std::max(std::max(hi - lo, 0.0f), 0.08f);
  const float off_card = std::max(focus, hi) + 0.8f * range;

  CardCorners unit = card;
  for (Vec2& q : unit) q = {q[0] / float(width), q[1] / float(height)};
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto uv = inverse_bilinear({(float(x) + 0.5f) / float(width), (float(y) + 0.5f) / float(height)}, unit);
      const float d = uv ? depth((*uv)[0], (*uv)[1]) : off_card;
      const float t = k * k * std::min(std::fabs(d - focus) / range, 1.0f);
      if (t < 0.04f) continue;
      const float tt = std::clamp(std::pow(t, 0.85f), 0.0f, 1.0f);
      const std::size_t o = bgra::offset(x, y, width);
      for (int c = 0; c < 4; ++c)
        canvas[o + c] = to_byte(float(sharp[o + c]) + tt * (float(blurred[o + c]) - float(sharp[o + c])));
    }
}

std::optional<Vec2> inverse_bilinear(Vec2 p, const CardCorners& q) {
  const Vec2 e{q[1][0] - q[0][0], q[1][1] - q[0][1]};
  const Vec2 f{q[3][0] - q[0][0], q[3][1] - q[0][1]};
  const Vec2 g{q[0][0] - q[1][0] + q[2][0] - q[3][0], q[0][1] - q[1][1] + q[2][1] - q[3][1]};
  const Vec2 h{p[0] - q[0][0], p[1] - q[0][1]};
  const float A = cross(g, f), B = cross(h, g) + cross(e, f), C = cross(h, e);
  const auto inside = [](float t) { return t >= 0 && t <= 1; };
  const auto u_of = [&](float v) -> std::optional<float> {
    const float dx = e[0] + g[0] * v, dy = e[1] + g[1] * v;
    if (std::fabs(dx) >= 1e-8f) return (h[0] - f[0] * v) / dx;
    if (std::fabs(dy) >= 1e-8f) return (h[1] - f[1] * v) / dy;
    return std::nullopt;
  };
  float v;
  if (std::fabs(A) < 1e-8f) {
    if (std::fabs(B) < 1e-8f) return std::nullopt;
    v = -C / B;
  } else {
    const float disc = B * B - 4 * A * C;
    if (disc < 0) return std::nullopt;
    v = (-B - std::sqrt(disc)) / (2 * A);
    const auto u = u_of(v);
    if (!u || !inside(*u) || !inside(v)) v = (-B + std::sqrt(disc)) / (2 * A);
  }
  const auto u = u_of(v);
  if (!u || !inside(*u) || !inside(v)) return std::nullopt;
  return Vec2{*u, v};
}

}  // namespace pivra::shot_3d
