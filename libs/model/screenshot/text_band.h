#pragma once
// The band of a line of text under a point of a screenshot, found from the
// pixels alone (no text recognition): for highlighter strokes and text
// selection in the annotation window. Pure functions over BGRA images.

#include <cstdint>
#include <optional>
#include <span>

namespace pivra::screenshot::text_band {

struct TextBand {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;  // pixels
  bool operator==(const TextBand&) const = default;
};

// A rectangle relative to the image's width and height (0 … 1).
struct NormalizedRect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const NormalizedRect&) const = default;
};

struct Image {
  std::span<const std::uint8_t> pixels;  // width × height × 4 bytes
  std::uint32_t width = 0, height = 0;
};

// Inclusive ranges of columns or rows; they may reach past the image.
struct Range {
  std::int64_t from = 0, to = 0;
};

// How many empty columns a scan may cross (run height g): a short gap joins
// any run, a long gap ends the scan, a bridge gap is allowed after narrow or
// thin runs.
struct GapLimits {
  std::int64_t short_gap = 0, long_gap = 0, bridge_gap = 0;
};

// The rows of a band and what counts as ink in them.
struct BandContext {
  Image image;
  std::int64_t y0 = 0, y1 = 0;  // inclusive rows
  std::int64_t run_height = 0;  // g
  int background = 0;           // luma of the background
};

// The band of the text line under (x, y) in pixels, or nothing.
std::optional<TextBand> detect_text_band(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                         std::uint32_t height, std::uint32_t x, std::uint32_t y);

// The union of two bands on one line, or nothing when they overlap vertically
// by less than half the smaller height.
std::optional<TextBand> union_same_line(const TextBand& a, const TextBand& b);

// A horizontal span (relative to the width) snapped into the band; spans
// narrower than 0.36 band heights widen around their middle.
NormalizedRect qorm_span_to_band(const TextBand& band, std::uint32_t width, std::uint32_t height,
                                 float span_start, float span_end);

// Ink pixels against background luma `bg` in the inclusive box, clipped to the image.
std::uint64_t ink_count(const Image& image, Range columns, Range rows, int bg);

// The outermost column a scan from `start` in direction `direction` (±1)
// reaches before a gap ends it, never beyond `limit`.
std::int64_t scan_edge(std::int64_t start, int direction, std::int64_t limit,
                       const GapLimits& gaps, const BandContext& band);

}  // namespace pivra::screenshot::text_band
