#include "media/recording/bgra_to_i420.h"

#include <cstddef>

namespace pivra::media::recording {
namespace {

// Fixed-point BT.709 limited range: Y in 8 fractional bits, chroma in 10 (four summed pixels).
inline std::uint8_t luma(int b, int g, int r) {
  return static_cast<std::uint8_t>((47 * r + 157 * g + 16 * b + 128 + (16 << 8)) >> 8);
}

}  // namespace

// Built for AVX2 and a baseline; the loader picks the one the processor runs.
__attribute__((target_clones("avx2", "default"), optimize("O3"))) void bgra_to_i420(
    const std::uint8_t* __restrict src, int src_stride, int width, int height, const I420Planes& dst) {
  for (int row = 0; row + 1 < height; row += 2) {
    const std::uint8_t* __restrict s0 = src + static_cast<std::ptrdiff_t>(row) * src_stride;
    const std::uint8_t* __restrict s1 = s0 + src_stride;
    std::uint8_t* __restrict y0 = dst.y + static_cast<std::ptrdiff_t>(row) * dst.y_stride;
    std::uint8_t* __restrict y1 = y0 + dst.y_stride;
    std::uint8_t* __restrict u = dst.u + static_cast<std::ptrdiff_t>(row / 2) * dst.chroma_stride;
    std::uint8_t* __restrict v = dst.v + static_cast<std::ptrdiff_t>(row / 2) * dst.chroma_stride;
    for (int x = 0; x < width; ++x) {
      y0[x] = luma(s0[4 * x], s0[4 * x + 1], s0[4 * x + 2]);
      y1[x] = luma(s1[4 * x], s1[4 * x + 1], s1[4 * x + 2]);
    }
    for (int x = 0; x < width / 2; ++x) {
      const int b = s0[8 * x] + s0[8 * x + 4] + s1[8 * x] + s1[8 * x + 4];
      const int g = s0[8 * x + 1] + s0[8 * x + 5] + s1[8 * x + 1] + s1[8 * x + 5];
      const int r = s0[8 * x + 2] + s0[8 * x + 6] + s1[8 * x + 2] + s1[8 * x + 6];
      u[x] = static_cast<std::uint8_t>((-26 * r - 87 * g + 113 * b + 512 + (128 << 10)) >> 10);
      v[x] = static_cast<std::uint8_t>((112 * r - 102 * g - 10 * b + 512 + (128 << 10)) >> 10);
    }
  }
}

}  // namespace pivra::media::recording
