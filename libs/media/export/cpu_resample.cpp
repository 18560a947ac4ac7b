#include "media/export/cpu_resample.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Built with -O3 (see CMakeLists.txt): the blends across whole rows are
// written for the compiler to vectorise.

namespace pivra::media::cpu {
namespace {

// The four bytes of a pixel in four 16-bit lanes, and back.
std::uint64_t spread(std::uint32_t pixel) {
  std::uint64_t v = pixel;
  v = (v | (v << 16)) & 0x0000FFFF0000FFFFull;
  return (v | (v << 8)) & 0x00FF00FF00FF00FFull;
}
std::uint32_t pack(std::uint64_t v) {
  v &= 0x00FF00FF00FF00FFull;
  v = (v | (v >> 8)) & 0x0000FFFF0000FFFFull;
  return static_cast<std::uint32_t>(v | (v >> 16));
}

// One source row filtered across: pixel x of the rectangle blends the two
// texels its column reads, all four channels at once. Where the two texels
// are neighbours (everywhere but a clamped edge) both come in one load; SSE2
// blends two pixels at a time.
void filter_across(const std::uint8_t* source_row, const Tap* columns, std::uint32_t width, std::uint8_t* out) {
  auto one = [&](std::uint32_t x) {
    const Tap& c = columns[x];
    std::uint32_t a, b;
    std::memcpy(&a, source_row + std::size_t{c.first} * 4, 4);
    std::memcpy(&b, source_row + std::size_t{c.second} * 4, 4);
    const std::uint64_t mixed = (spread(a) * (256 - c.weight) + spread(b) * c.weight + 0x0080008000800080ull) >> 8;
    const std::uint32_t pixel = pack(mixed);
    std::memcpy(out + std::size_t{x} * 4, &pixel, 4);
  };
  std::uint32_t x = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi16(128);
  while (x + 2 <= width) {
    const Tap& c0 = columns[x];
    const Tap& c1 = columns[x + 1];
    if (c0.second != c0.first + 1 || c1.second != c1.first + 1) {
      one(x++);
      continue;
    }
    const __m128i pair0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source_row + std::size_t{c0.first} * 4));
    const __m128i pair1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source_row + std::size_t{c1.first} * 4));
    // 16-bit lanes: a0 (four channels) then b0, a1 then b1; their weights likewise.
    const __m128i texels0 = _mm_unpacklo_epi8(pair0, zero), texels1 = _mm_unpacklo_epi8(pair1, zero);
    const auto w0 = static_cast<short>(c0.weight), w1 = static_cast<short>(c1.weight);
    const auto k0 = static_cast<short>(256 - w0), k1 = static_cast<short>(256 - w1);
    const __m128i weights0 = _mm_set_epi16(w0, w0, w0, w0, k0, k0, k0, k0);
    const __m128i weights1 = _mm_set_epi16(w1, w1, w1, w1, k1, k1, k1, k1);
    // Products below 65281: no lane can overflow, even added up.
    const __m128i p0 = _mm_mullo_epi16(texels0, weights0), p1 = _mm_mullo_epi16(texels1, weights1);
    const __m128i sum0 = _mm_add_epi16(p0, _mm_srli_si128(p0, 8)), sum1 = _mm_add_epi16(p1, _mm_srli_si128(p1, 8));
    const __m128i rounded = _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(sum0, sum1), half), 8);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + std::size_t{x} * 4), _mm_packus_epi16(rounded, zero));
    x += 2;
  }
#endif
  for (; x < width; ++x) one(x);
}

// Two filtered rows blended down into `out`, byte by byte.
void filter_down(const std::uint8_t* top, const std::uint8_t* bottom, std::uint32_t weight, std::size_t bytes,
                 std::uint8_t* out) {
  if (weight == 0) {
    std::memcpy(out, top, bytes);
    return;
  }
  const std::uint32_t keep = 256 - weight;
  for (std::size_t i = 0; i < bytes; ++i) {
    out[i] = static_cast<std::uint8_t>((top[i] * keep + bottom[i] * weight + 128) >> 8);
  }
}

// The last two source rows filtered across, by source row.
struct RowCache {
  std::vector<std::uint8_t> rows[2];
  std::int64_t index[2] = {-1, -1};

  void reset(std::size_t bytes) {
    for (auto& r : rows) r.resize(bytes);
    index[0] = index[1] = -1;
  }
  // Row `wanted`, filtered, keeping the slot of row `keep`.
  const std::uint8_t* get(std::uint32_t wanted, std::uint32_t keep, const Texels& source, const Tap* columns,
                          std::uint32_t width) {
    for (int s = 0; s < 2; ++s) {
      if (index[s] == wanted) return rows[s].data();
    }
    const int slot = index[0] == keep ? 1 : 0;
    filter_across(source.at(0, wanted), columns, width, rows[slot].data());
    index[slot] = wanted;
    return rows[slot].data();
  }
};

// Whether `width` columns read one texel each, side by side, none clamped at
// the picture's edge: then the row across is the source row as it stands.
bool whole_pixels(const Tap* columns, std::uint32_t width, std::uint32_t source_width) {
  const std::uint32_t first = columns[0].first;
  if (std::uint64_t{first} + width > source_width) return false;
  for (std::uint32_t x = 0; x < width; ++x) {
    if (columns[x].weight != 0 || columns[x].first != first + x) return false;
  }
  return true;
}

}  // namespace

void Resampler::prepare(std::uint32_t taps, std::uint32_t width, std::uint32_t height) {
  taps_ = taps;
  width_ = width;
  height_ = height;
  columns_.resize(std::size_t{taps} * width);
  rows_.resize(std::size_t{taps} * height);
}

void Resampler::draw(const Texels& source, std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1,
                     std::uint8_t* out, std::size_t stride) const {
  if (x1 <= x0) return;
  // Kept per thread from band to band and frame to frame.
  thread_local RowCache cache;
  thread_local std::vector<std::uint8_t> blended;
  thread_local std::vector<std::uint16_t> sums;
  const std::uint32_t width = x1 - x0;
  const std::size_t bytes = std::size_t{width} * 4;
  out += std::size_t{x0} * 4;
  if (taps_ == 1) {
    const Tap* columns = columns_.data() + x0;
    if (whole_pixels(columns, width, source.width)) {
      // A picture at its own size (shifted by whole pixels at most): its rows
      // are copied, or blended two at a time where a row falls between two.
      const std::uint32_t first = columns[0].first;
      for (std::uint32_t y = y0; y < y1; ++y) {
        const Tap& r = rows_[y];
        filter_down(source.at(first, r.first), source.at(first, r.second), r.weight, bytes,
                    out + std::size_t{y} * stride);
      }
      return;
    }
    cache.reset(bytes);
    for (std::uint32_t y = y0; y < y1; ++y) {
      const Tap& r = rows_[y];
      const std::uint8_t* top = cache.get(r.first, r.second, source, columns, width);
      const std::uint8_t* bottom = cache.get(r.second, r.first, source, columns, width);
      filter_down(top, bottom, r.weight, bytes, out + std::size_t{y} * stride);
    }
    return;
  }
  // Several reads a pixel: their sum, then the mean rounded (sums of 8-bit
  // values over five reads never fall half-way).
  blended.resize(bytes);
  sums.resize(bytes);
  for (std::uint32_t y = y0; y < y1; ++y) {
    std::fill(sums.begin(), sums.end(), std::uint16_t{0});
    for (std::uint32_t k = 0; k < taps_; ++k) {
      const Tap* columns = columns_.data() + std::size_t{k} * width_ + x0;
      const Tap& r = rows_[std::size_t{k} * height_ + y];
      cache.reset(bytes);
      const std::uint8_t* top = cache.get(r.first, r.second, source, columns, width);
      const std::uint8_t* bottom = cache.get(r.second, r.first, source, columns, width);
      filter_down(top, bottom, r.weight, bytes, blended.data());
      for (std::size_t i = 0; i < bytes; ++i) sums[i] = static_cast<std::uint16_t>(sums[i] + blended[i]);
    }
    std::uint8_t* row = out + std::size_t{y} * stride;
    const std::uint32_t twice = 2 * taps_;
    for (std::size_t i = 0; i < bytes; ++i) row[i] = static_cast<std::uint8_t>((2u * sums[i] + taps_) / twice);
  }
}

}  // namespace pivra::media::cpu
