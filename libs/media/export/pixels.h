#pragma once
// Small per-pixel conversions of the export layer.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pivra::media {

// Every alpha byte of `count` BGRA pixels is 255: the pixels ANDed together
// as 32-bit words (a reduction the compiler vectorises), then the alpha byte
// of the result.
inline bool every_pixel_opaque(const std::uint8_t* pixels, std::size_t count) {
  std::uint32_t all = 0xffffffffu;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t word;
    std::memcpy(&word, pixels + i * 4, 4);
    all &= word;
  }
  std::uint8_t bytes[4];
  std::memcpy(bytes, &all, 4);
  return bytes[3] == 255;
}

// Premultiplied to straight alpha, in place; colour channels 0..2, alpha 3.
// Runs of opaque pixels (a composed canvas is mostly one) are passed over whole.
inline void unpremultiply(std::uint8_t* pixels, std::size_t count) {
  constexpr std::size_t kRun = 16;
  for (std::size_t i = 0; i < count;) {
    if (count - i >= kRun && every_pixel_opaque(pixels + i * 4, kRun)) {
      i += kRun;
      continue;
    }
    for (const std::size_t end = std::min(count, i + kRun); i < end; ++i) {
      std::uint8_t* p = pixels + i * 4;
      const unsigned a = p[3];
      if (a == 0 || a == 255) continue;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::min(255u, (p[c] * 255u + a / 2) / a));
    }
  }
}

}  // namespace pivra::media
