#pragma once
// Small per-pixel conversions of the export layer.

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace pivra::media {

// Premultiplied to straight alpha, in place; colour channels 0..2, alpha 3.
inline void unpremultiply(std::uint8_t* pixels, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* p = pixels + i * 4;
    const unsigned a = p[3];
    if (a == 0 || a == 255) continue;
    for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::min(255u, (p[c] * 255u + a / 2) / a));
  }
}

// Every alpha byte of `count` BGRA pixels is 255.
inline bool every_pixel_opaque(const std::uint8_t* pixels, std::size_t count) {
  // Folded without an early exit, so that the loop vectorises.
  unsigned all = 255;
  for (std::size_t i = 0; i < count; ++i) all &= pixels[i * 4 + 3];
  return all == 255;
}

}  // namespace pivra::media
