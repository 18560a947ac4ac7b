#pragma once
// A page of noise that never repeats: every pixel's colour is a hash of its
// place, so any wrong overlap differs by far more than the match limit.

#include <cstdint>
#include <cstring>
#include <vector>

namespace pivra::screenshot::testing {

// 0xAARRGGBB, opaque.
inline std::uint32_t page_pixel(std::uint32_t x, std::uint32_t y) {
  std::uint32_t v = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
  v ^= v >> 15;
  v *= 0x2C1B3C6Du;
  v ^= v >> 12;
  return v | 0xFF000000u;
}

// Rows [top, top + height) and columns [left, left + width) of the page as BGRA.
inline std::vector<std::uint8_t> page_frame(std::uint32_t left, std::uint32_t top,
                                            std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> out(std::size_t(width) * height * 4);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t p = page_pixel(left + x, top + y);  // little-endian: B, G, R, A
      std::memcpy(out.data() + (std::size_t(y) * width + x) * 4, &p, 4);
    }
  return out;
}

}  // namespace pivra::screenshot::testing
