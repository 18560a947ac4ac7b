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

// Colours 4 bits a channel: the buckets of the most common colour.
std::uint16_t bucket_of(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] >> 4) << 8 | (p[1] >> 4) << 4 | p[2] >> 4);
}

// Counts of colour buckets, cleared by what was counted rather than all 4096.
class ColourTally {
 public:
  void add(std::uint16_t bucket) {
    if (counts_[bucket]++ == 0) touched_.push_back(bucket);
    if (counts_[bucket] > counts_[top_]) top_ = bucket;
  }
  // The most common bucket since the last call; the tally starts again.
  std::uint16_t take_most_common() {
    const std::uint16_t top = top_;
    for (const auto b : touched_) counts_[b] = 0;
    touched_.clear();
    return top;
  }

 private:
  std::vector<std::uint32_t> counts_ = std::vector<std::uint32_t>(4096);
  std::vector<std::uint16_t> touched_;
  std::uint16_t top_ = 0;
};

// Runs [begin, end) of equal values.
template <typename Value>
std::vector<std::pair<std::uint32_t, std::uint32_t>> runs_of(const std::vector<Value>& values) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
  for (std::uint32_t i = 0; i < values.size();) {
    std::uint32_t j = i + 1;
    while (j < values.size() && values[j] == values[i]) ++j;
    runs.emplace_back(i, j);
    i = j;
  }
  return runs;
}

// Bands lower than this are not split into columns: in a row or two of
// text a glyph's stroke can be a column's most common colour.
constexpr std::uint32_t kMinSplitRows = 8;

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
      Bucket& b = buckets[bucket_of(p)];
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

std::vector<std::uint8_t> regional_contrast_grey(std::span<const std::uint8_t> bgra,
                                                 std::size_t stride, std::uint32_t width,
                                                 std::uint32_t height) {
  std::vector<std::uint8_t> grey(std::size_t{width} * height, 255);
  if (width == 0 || height == 0) {
    return grey;
  }
  auto pixel = [&](std::uint32_t x, std::uint32_t y) { return &bgra[y * stride + x * 4]; };
  ColourTally tally;
  std::vector<std::uint16_t> row_colour(height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      tally.add(bucket_of(pixel(x, y)));
    }
    row_colour[y] = tally.take_most_common();
  }
  std::vector<std::uint16_t> column_colour(width);
  for (const auto& [top, bottom] : runs_of(row_colour)) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> columns = {{0, width}};
    if (bottom - top >= kMinSplitRows) {
      for (std::uint32_t x = 0; x < width; ++x) {
        for (std::uint32_t y = top; y < bottom; ++y) {
          tally.add(bucket_of(pixel(x, y)));
        }
        column_colour[x] = tally.take_most_common();
      }
      columns = runs_of(column_colour);
    }
    for (const auto& [left, right] : columns) {
      const auto region = contrast_grey(bgra.subspan(top * stride + left * 4), stride,
                                        right - left, bottom - top);
      for (std::uint32_t y = top; y < bottom; ++y) {
        std::copy_n(&region[std::size_t{y - top} * (right - left)], right - left,
                    &grey[std::size_t{y} * width + left]);
      }
    }
  }
  return grey;
}

}  // namespace pivra::recognize
