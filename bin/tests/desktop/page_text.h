#pragma once
// A stitched page read back by text recognition against the text it shows:
// each line read is matched to the likest text line near the last one
// matched, and every text line must be matched exactly once.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "recognize/vision_ocr.h"

namespace pivra::testing::desktop {

// Letters and digits only, lower case: what recognition reads reliably.
inline std::string key_of(std::string_view line) {
  std::string out;
  for (const char ch : line)
    if (std::isalnum(static_cast<unsigned char>(ch))) out += char(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

// 1 − edit distance / the longer length.
inline double likeness(const std::string& a, const std::string& b) {
  if (a.empty() && b.empty()) return 1;
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return 1.0 - double(row[b.size()]) / double(std::max(a.size(), b.size()));
}

// The lines of a text with three letters or digits at least, as keys.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (key_of(line).size() >= 3) out.push_back(key_of(line));
  return out;
}

struct PageReading {
  std::vector<std::string> missing, twice;  // "index: line"
  std::size_t stray = 0;                     // lines read that match none
  std::string error;                         // recognition failed
};

// Reads an RGB page of `width` x `height` and matches it against `text`.
inline PageReading read_page(const std::string& rgb, int width, int height, const std::string& text) {
  PageReading out;
  std::vector<std::uint8_t> bgra(std::size_t(width) * std::size_t(height) * 4);
  for (std::size_t i = 0; i < std::size_t(width) * std::size_t(height); ++i) {
    bgra[i * 4] = std::uint8_t(rgb[i * 3 + 2]);
    bgra[i * 4 + 1] = std::uint8_t(rgb[i * 3 + 1]);
    bgra[i * 4 + 2] = std::uint8_t(rgb[i * 3]);
    bgra[i * 4 + 3] = 255;
  }
  const auto read = pivra::recognize::recognize_text(bgra, std::uint32_t(width), std::uint32_t(height));
  if (!read) {
    out.error = read.error().message();
    return out;
  }
  const std::vector<std::string> expected = lines_of(text);
  std::map<std::size_t, int> matched;
  std::size_t next = 0;
  for (const std::string& line : lines_of(*read)) {
    std::size_t best = expected.size();
    double best_score = 0.7;
    const std::size_t from = next >= 3 ? next - 3 : 0, to = std::min(expected.size(), next + 6);
    for (std::size_t i = from; i < to; ++i)
      if (const double s = likeness(line, expected[i]); s > best_score) best_score = s, best = i;
    if (best == expected.size()) {
      ++out.stray;
      continue;
    }
    ++matched[best];
    next = best + 1;
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const int n = matched.contains(i) ? matched[i] : 0;
    if (n == 0) out.missing.push_back(fmt::format("{}: {}", i, expected[i]));
    if (n > 1) out.twice.push_back(fmt::format("{}: {}", i, expected[i]));
  }
  return out;
}

}  // namespace pivra::testing::desktop
