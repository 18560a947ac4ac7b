#include "capture/opaque_alpha.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace pivra::capture {

namespace {

// Whole 32-bit words through memcpy, so unaligned spans are fine; at O3 GCC
// turns this into vector ORs (it does not at the project's -O2).
__attribute__((target_clones("avx2", "default"), optimize("O3"))) void or_alpha(
    std::uint8_t* __restrict p, std::size_t pixels) {
  constexpr std::size_t kBlock = 64;
  constexpr std::uint32_t kAlpha = std::endian::native == std::endian::little ? 0xff000000u : 0xffu;
  std::size_t i = 0;
  for (; i + kBlock <= pixels; i += kBlock) {
    std::uint32_t words[kBlock];
    std::memcpy(words, p + i * 4, sizeof words);
    for (auto& w : words) w |= kAlpha;
    std::memcpy(p + i * 4, words, sizeof words);
  }
  for (; i < pixels; ++i) p[i * 4 + 3] = 0xff;
}

}  // namespace

void make_opaque(std::span<std::uint8_t> bgra) { or_alpha(bgra.data(), bgra.size() / 4); }

}  // namespace pivra::capture
