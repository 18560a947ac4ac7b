#include "media/recording/bgra_to_i420.h"

#include <immintrin.h>

#include <cstddef>

namespace pivra::media::recording {
namespace {

// Fixed-point BT.709 limited range: Y in 8 fractional bits, chroma in 10 (four summed pixels).
constexpr int kYb = 16, kYg = 157, kYr = 47, kYBias = 128 + (16 << 8);
constexpr int kUb = 113, kUg = -87, kUr = -26, kVb = -10, kVg = -102, kVr = 112, kCBias = 512 + (128 << 10);

inline std::uint8_t luma(int b, int g, int r) {
  return static_cast<std::uint8_t>((kYr * r + kYg * g + kYb * b + kYBias) >> 8);
}

// Columns [from, width) of one pair of rows, a pixel at a time.
__attribute__((optimize("O3"))) void convert_columns(const std::uint8_t* __restrict s0, const std::uint8_t* __restrict s1, std::uint8_t* __restrict y0,
                     std::uint8_t* __restrict y1, std::uint8_t* __restrict u, std::uint8_t* __restrict v, int from,
                     int width) {
  for (int x = from; x < width; ++x) {
    y0[x] = luma(s0[4 * x], s0[4 * x + 1], s0[4 * x + 2]);
    y1[x] = luma(s1[4 * x], s1[4 * x + 1], s1[4 * x + 2]);
  }
  for (int x = from / 2; x < width / 2; ++x) {
    const int b = s0[8 * x] + s0[8 * x + 4] + s1[8 * x] + s1[8 * x + 4];
    const int g = s0[8 * x + 1] + s0[8 * x + 5] + s1[8 * x + 1] + s1[8 * x + 5];
    const int r = s0[8 * x + 2] + s0[8 * x + 6] + s1[8 * x + 2] + s1[8 * x + 6];
    u[x] = static_cast<std::uint8_t>((kUr * r + kUg * g + kUb * b + kCBias) >> 10);
    v[x] = static_cast<std::uint8_t>((kVr * r + kVg * g + kVb * b + kCBias) >> 10);
  }
}

// The vector path works in 16-bit lanes with the same sums as the pixel
// loop, so that both give the same bytes. hadd works within each 128-bit
// half: after it the values stand in the order 0 4 1 5 2 6 3 7 of 32-bit
// pairs, which a permutation puts back.
#define PIVRA_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Four pixels of a row as sixteen 16-bit B G R A values.
PIVRA_AVX2 __m256i widen(const std::uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

PIVRA_AVX2 __m256i in_order(__m256i pairs) {
  return _mm256_permutevar8x32_epi32(pairs, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// Sixteen luma bytes from a row's four widened quarters.
PIVRA_AVX2 void luma16(const __m256i (&q)[4], std::uint8_t* out) {
  const __m256i coef = _mm256_setr_epi16(kYb, kYg, kYr, 0, kYb, kYg, kYr, 0, kYb, kYg, kYr, 0, kYb, kYg, kYr, 0);
  const __m256i bias = _mm256_set1_epi32(kYBias);
  const __m256i a = _mm256_hadd_epi32(_mm256_madd_epi16(q[0], coef), _mm256_madd_epi16(q[1], coef));
  const __m256i b = _mm256_hadd_epi32(_mm256_madd_epi16(q[2], coef), _mm256_madd_epi16(q[3], coef));
  const __m256i words = in_order(_mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(a, bias), 8),
                                                    _mm256_srai_epi32(_mm256_add_epi32(b, bias), 8)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
}

// Eight chroma bytes from the sums of the two rows' quarters.
PIVRA_AVX2 void chroma8(const __m256i (&sum)[4], __m256i coef, std::uint8_t* out) {
  const __m256i a = _mm256_hadd_epi32(_mm256_madd_epi16(sum[0], coef), _mm256_madd_epi16(sum[1], coef));
  const __m256i b = _mm256_hadd_epi32(_mm256_madd_epi16(sum[2], coef), _mm256_madd_epi16(sum[3], coef));
  const __m256i blocks =
      in_order(_mm256_srai_epi32(_mm256_add_epi32(_mm256_hadd_epi32(a, b), _mm256_set1_epi32(kCBias)), 10));
  const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(blocks), _mm256_extracti128_si256(blocks, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

// Sixteen columns at a time; the columns converted.
__attribute__((target("avx2"))) int convert_avx2(const std::uint8_t* __restrict s0, const std::uint8_t* __restrict s1,
                                                 std::uint8_t* __restrict y0, std::uint8_t* __restrict y1,
                                                 std::uint8_t* __restrict u, std::uint8_t* __restrict v, int width) {
  const __m256i u_coef = _mm256_setr_epi16(kUb, kUg, kUr, 0, kUb, kUg, kUr, 0, kUb, kUg, kUr, 0, kUb, kUg, kUr, 0);
  const __m256i v_coef = _mm256_setr_epi16(kVb, kVg, kVr, 0, kVb, kVg, kVr, 0, kVb, kVg, kVr, 0, kVb, kVg, kVr, 0);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    __m256i r0[4], r1[4], sum[4];
    for (int k = 0; k < 4; ++k) {
      r0[k] = widen(s0 + 4 * (x + 4 * k));
      r1[k] = widen(s1 + 4 * (x + 4 * k));
      sum[k] = _mm256_add_epi16(r0[k], r1[k]);
    }
    luma16(r0, y0 + x);
    luma16(r1, y1 + x);
    chroma8(sum, u_coef, u + x / 2);
    chroma8(sum, v_coef, v + x / 2);
  }
  return x;
}

#undef PIVRA_AVX2

// Every pair of rows: sixteen columns at a time where the processor has AVX2, the rest a pixel at a time.
void convert_rows(const std::uint8_t* src, int src_stride, int width, int height, const I420Planes& dst,
                  bool vectorised) {
  for (int row = 0; row + 1 < height; row += 2) {
    const std::uint8_t* s0 = src + static_cast<std::ptrdiff_t>(row) * src_stride;
    const std::uint8_t* s1 = s0 + src_stride;
    std::uint8_t* y0 = dst.y + static_cast<std::ptrdiff_t>(row) * dst.y_stride;
    std::uint8_t* y1 = y0 + dst.y_stride;
    std::uint8_t* u = dst.u + static_cast<std::ptrdiff_t>(row / 2) * dst.chroma_stride;
    std::uint8_t* v = dst.v + static_cast<std::ptrdiff_t>(row / 2) * dst.chroma_stride;
    const int done = vectorised ? convert_avx2(s0, s1, y0, y1, u, v, width) : 0;
    convert_columns(s0, s1, y0, y1, u, v, done, width);
  }
}

}  // namespace

void bgra_to_i420(const std::uint8_t* src, int src_stride, int width, int height, const I420Planes& dst) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  convert_rows(src, src_stride, width, height, dst, avx2);
}

void bgra_to_i420_portable(const std::uint8_t* src, int src_stride, int width, int height, const I420Planes& dst) {
  convert_rows(src, src_stride, width, height, dst, false);
}

}  // namespace pivra::media::recording
