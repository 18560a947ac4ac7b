#pragma once
// BGRA buffers of the screenshot model (8 bits a channel, rows top-down,
// width × 4 bytes each, no padding) and the per-pixel steps that the canvas,
// the image overlays and the shot transform share.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pivra::bgra {

struct Image {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0, height = 0;
  bool operator==(const Image&) const = default;
};

using Pixel = std::array<std::uint8_t, 4>;

// Both sides non-zero and at least width × height × 4 bytes.
inline bool usable(std::size_t bytes, std::uint32_t width, std::uint32_t height) {
  return width > 0 && height > 0 && bytes >= std::size_t{width} * height * 4;
}

inline std::size_t offset(std::uint32_t x, std::uint32_t y, std::uint32_t width) {
  return (std::size_t{y} * width + x) * 4;
}

// Bilinear sample with pixel (m, n) at integer coordinates (m, n); the lower
// sample index is clamped into the image and the upper one follows it, so the
// caller checks 0 <= u < width, 0 <= v < height first. Channels rounded.
inline Pixel sample_clamped(std::span<const std::uint8_t> px, std::uint32_t width,
                            std::uint32_t height, float u, float v) {
  const auto axis = [](float t, std::uint32_t n, std::uint32_t& i0, std::uint32_t& i1, float& f) {
    const float fl = std::floor(t);
    i0 = std::uint32_t(std::clamp(fl, 0.0f, float(n - 1)));
    i1 = std::min(i0 + 1, n - 1);
    f = std::clamp(t - float(i0), 0.0f, 1.0f);
  };
  std::uint32_t x0, x1, y0, y1;
  float fx, fy;
  axis(u, width, x0, x1, fx);
  axis(v, height, y0, y1, fy);
  const std::uint8_t* p00 = px.data() + offset(x0, y0, width);
  const std::uint8_t* p10 = px.data() + offset(x1, y0, width);
  const std::uint8_t* p01 = px.data() + offset(x0, y1, width);
  const std::uint8_t* p11 = px.data() + offset(x1, y1, width);
  Pixel out{};
  for (int c = 0; c < 4; ++c) {
    const float top = p00[c] * (1 - fx) + p10[c] * fx;
    const float bottom = p01[c] * (1 - fx) + p11[c] * fx;
    out[c] = std::uint8_t(std::min(std::lround(top * (1 - fy) + bottom * fy), 255L));
  }
  return out;
}

// "Over" with straight alpha: the source colour (blue, green, red) with alpha
// `alpha` onto the destination pixel.
inline void blend_over(std::uint8_t* dst, const Pixel& src, std::uint8_t alpha) {
  const float a = alpha / 255.0f;
  if (a <= 0.001f) return;
  if (a >= 0.999f || dst[3] == 0) {
    dst[0] = src[0], dst[1] = src[1], dst[2] = src[2], dst[3] = alpha;
    return;
  }
  const float b = dst[3] / 255.0f;
  const float out = a + (1 - a) * b;
  if (out <= 0.001f) {
    std::fill_n(dst, 4, std::uint8_t{0});
    return;
  }
  for (int c = 0; c < 3; ++c)
    dst[c] = std::uint8_t(std::min((a * src[c] + (1 - a) * b * dst[c]) / out, 255.0f));
  dst[3] = std::uint8_t(std::lround(out * 255));
}

// A point turned by `degrees` (clockwise on screen) about (cx, cy).
struct Turn {
  float c = 1, s = 0;
  static Turn degrees(float deg) {
    const float r = deg * 0.017453292f;
    return {std::cos(r), std::sin(r)};
  }
  std::array<float, 2> about(float x, float y, float cx, float cy) const {
    const float dx = x - cx, dy = y - cy;
    return {cx + c * dx - s * dy, cy + s * dx + c * dy};
  }
};

}  // namespace pivra::bgra
