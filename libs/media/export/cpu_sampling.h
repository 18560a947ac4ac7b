#pragma once
// How the CPU compositor reads its pictures: BGRA texels, linear filtering
// between the four texels around a point with clamp-to-edge, the texel
// coordinate rounded to 1/256 of a texel (ties to even) and each of the three
// blends rounded to 8 bits, the way the GL route's texture units filter 8-bit
// textures. The per-pixel shading and the
// row resampler both read through `axis_tap` and `blend`, so that both give
// the GL route's texel values exactly.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pivra::media::cpu {

// A picture as the shading reads it; a missing one is the 1x1 opaque black texel.
struct Texels {
  const std::uint8_t* bgra = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;  // bytes per row

  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
    return bgra + std::size_t{y} * stride + std::size_t{x} * 4;
  }
  static const Texels& black() {
    static constexpr std::uint8_t kBlack[4] = {0, 0, 0, 255};
    static const Texels texels{kBlack, 1, 1, 4};
    return texels;
  }
};

// The two texels along one axis and the weight of the second (0..255).
struct Tap {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  std::uint32_t weight = 0;
};

// Texel coordinate u (0..1 across the picture) on an axis of `size` texels.
inline Tap axis_tap(float u, std::uint32_t size) {
  float t = u * static_cast<float>(size) - 0.5f;
  // Far outside (or not a number) reads the edge texel, as clamping does.
  if (!(t > -2.0f)) t = -2.0f;
  if (t > static_cast<float>(size) + 2.0f) t = static_cast<float>(size) + 2.0f;
  const long fixed = std::lrint(t * 256.0f);  // the default rounding: to nearest, ties to even
  const long last = static_cast<long>(size) - 1;
  const long index = fixed >> 8;
  Tap tap;
  tap.first = static_cast<std::uint32_t>(std::clamp(index, 0L, last));
  tap.second = static_cast<std::uint32_t>(std::clamp(index + 1, 0L, last));
  tap.weight = static_cast<std::uint32_t>(fixed & 255);
  return tap;
}

// a + (b - a) * weight / 256, rounded (weight 0..255).
inline std::uint32_t blend(std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
  return (a * (256 - weight) + b * weight + 128) >> 8;
}

}  // namespace pivra::media::cpu
