#pragma once
// A desktop still darkened for a picker's dimmed backdrop.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace pivra::x11_win {

// `from` (BGRA) darkened to keep/256 of its brightness into `to`, each pixel
// made opaque: a compositor blends by the alpha byte even of an image drawn
// as RGB32, so a darkened alpha would let the live desktop show through.
inline void darken_opaque(std::span<const std::uint8_t> from, std::span<std::uint8_t> to, std::uint32_t keep) {
  const std::size_t n = std::min(from.size(), to.size()) / 4 * 4;
  for (std::size_t i = 0; i < n; i += 4) {
    to[i] = std::uint8_t((from[i] * keep) >> 8);
    to[i + 1] = std::uint8_t((from[i + 1] * keep) >> 8);
    to[i + 2] = std::uint8_t((from[i + 2] * keep) >> 8);
    to[i + 3] = 0xff;
  }
}

}  // namespace pivra::x11_win
