#include "recognize/contrast_grey.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace pivra::recognize {

namespace {

// Below this largest difference a region holds no ink, only noise.
constexpr int kMinInk = 24;
// A row or column whose differences stay within this range is one flat colour.
constexpr int kFlat = 16;

}  // namespace

std::vector<std::uint8_t> contrast_grey(std::span<const std::uint8_t> bgra, std::size_t stride,
                                        std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> grey(std::size_t{width} * height, 255);
  if (width == 0 || height == 0) {
    return grey;
  }
  auto pixel = [&](std::uint32_t x, std::uint32_t y) { return &bgra[y * stride + x * 4]; };

  // The most common colour, 4 bits a channel, averaged over its pixels.
  struct Bucket {
    std::uint32_t count = 0;
    std::array<std::uint64_t, 3> sum{};
  };
  std::vector<Bucket> buckets(4096);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* p = pixel(x, y);
      Bucket& b = buckets[(p[0] >> 4) << 8 | (p[1] >> 4) << 4 | p[2] >> 4];
      ++b.count;
      for (int c = 0; c < 3; ++c) {
        b.sum[c] += p[c];
      }
    }
  }
  const Bucket& top = *std::max_element(buckets.begin(), buckets.end(),
                                        [](const Bucket& a, const Bucket& b) { return a.count < b.count; });
  int background[3];
  for (int c = 0; c < 3; ++c) {
    background[c] = static_cast<int>(top.sum[c] / top.count);
  }

  std::vector<std::uint8_t> ink(grey.size());
  int strongest = 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* p = pixel(x, y);
      int d = 0;
      for (int c = 0; c < 3; ++c) {
        d = std::max(d, std::abs(p[c] - background[c]));
      }
      ink[std::size_t{y} * width + x] = static_cast<std::uint8_t>(d);
    }
  }

  // Columns first, then rows judged without the columns of a flat band, so
  // that a band along the top still counts as flat where a side bar crosses it.
  std::vector<bool> flat_column(width), band_column(width);
  for (std::uint32_t x = 0; x < width; ++x) {
    int low = 255, high = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
      low = std::min<int>(low, ink[std::size_t{y} * width + x]);
      high = std::max<int>(high, ink[std::size_t{y} * width + x]);
    }
    flat_column[x] = high - low <= kFlat;
    band_column[x] = flat_column[x] && high > kFlat;
  }
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = &ink[std::size_t{y} * width];
    int low = 255, high = 0;
    for (std::uint32_t x = 0; x < width; ++x) {
      if (!band_column[x]) {
        low = std::min<int>(low, row[x]);
        high = std::max<int>(high, row[x]);
      }
    }
    const bool flat_row = high - low <= kFlat;
    for (std::uint32_t x = 0; x < width; ++x) {
      if (flat_row || flat_column[x]) {
        row[x] = 0;
      }
    }
  }
  for (const auto d : ink) {
    strongest = std::max<int>(strongest, d);
  }
  if (strongest < kMinInk) {
    return grey;
  }

  for (std::size_t i = 0; i < grey.size(); ++i) {
    grey[i] = static_cast<std::uint8_t>(255 - ink[i] * 255 / strongest);
  }
  return grey;
}

}  // namespace pivra::recognize
