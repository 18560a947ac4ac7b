#pragma once
// Pages that never repeat. The noise page hashes every pixel's place, so any
// wrong overlap differs by far more than the match limit. The smooth page
// blends noise rows 32 rows apart: neighbouring rows differ a little, as on
// real pages, so the coarse overlap search (every 4th row) finds its way.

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

// 0xAARRGGBB, opaque.
inline std::uint32_t smooth_page_pixel(std::uint32_t x, std::uint32_t y) {
  constexpr std::uint32_t kSpan = 32;
  const std::uint32_t a = page_pixel(x, y / kSpan), b = page_pixel(x, y / kSpan + 1);
  const std::uint32_t t = y % kSpan;
  std::uint32_t out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const std::uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    out |= ((ca * (kSpan - t) + cb * t) / kSpan) << shift;
  }
  return out;
}

// Rows [top, top + height) and columns [left, left + width) of the page as
// BGRA, each pixel of the page `scale` × `scale` pixels (a page shown on a
// desktop at that whole scale, the place and size in its pixels).
template <std::uint32_t (*Pixel)(std::uint32_t, std::uint32_t) = page_pixel>
inline std::vector<std::uint8_t> page_frame(std::uint32_t left, std::uint32_t top,
                                            std::uint32_t width, std::uint32_t height, std::uint32_t scale = 1) {
  std::vector<std::uint8_t> out(std::size_t(width) * height * 4);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t p = Pixel((left + x) / scale, (top + y) / scale);  // little-endian: B, G, R, A
      std::memcpy(out.data() + (std::size_t(y) * width + x) * 4, &p, 4);
    }
  return out;
}

}  // namespace pivra::screenshot::testing
