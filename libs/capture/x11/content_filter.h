#pragma once
// Turns a capture source into what to grab: a region of a display, or a
// window's own pixels, with the rectangle in global points and the output size.

#include <cstdint>
#include <optional>
#include <utility>

#include "capture/error.h"
#include "capture/x11/shareable_content.h"
#include "capture/types.h"

namespace pivra::capture::screen {

// The filter flag set: one flag per byte.
inline constexpr std::uint32_t kIncludeMenuBar = 1u << 0;
inline constexpr std::uint32_t kExcludeOwnWindows = 1u << 8;
inline constexpr std::uint32_t kWindowOnly = 1u << 16;

struct ContentFilter {
  enum class Kind { Display, Window } kind = Kind::Display;
  DisplayDesc display;
  std::uint32_t window = 0;  // Kind::Window
  bool exclude_own_windows = false;
};

struct ContentFilterResult {
  enum class Mode { Full, Cropped } mode = Mode::Full;
  CaptureRect source_rect;  // relative to the display, when cropped
  ContentFilter filter;
  CaptureRect rect;  // global points
  std::uint32_t width = 2, height = 2;
  // An area reaching past the screen is recorded clipped, at its own
  // position: this holds the area as chosen when that happened.
  std::optional<CaptureRect> clipped_from;
};

// How far down from its top edge the top panels reach on a display (points,
// 0 without one): the deepest top strut over any of its columns, below
// its top edge, leaving at least 2 rows of it.
double top_panel_band(const DisplayDesc& display, const std::vector<TopStrut>& struts);

// The root window's rectangle: the box around every display.
CaptureRect screen_bounds(const ShareableContent& content);

// The display whose bounds hold the point, else the first; none without displays.
std::optional<DisplayDesc> display_containing(const ShareableContent& content, double x, double y);

CaptureResult<ContentFilterResult> build_content_filter(const CaptureSource& source,
                                                        const ShareableContent& content,
                                                        std::uint32_t flags);
// Final pixel size of a filter result from its first estimate.
std::pair<std::uint32_t, std::uint32_t> refine_output_size(const ContentFilterResult& result,
                                                           std::uint32_t width,
                                                           std::uint32_t height);

// A stream's frame size: 2 when 2 or less, else rounded down to even.
constexpr std::uint32_t stream_dimension(std::uint32_t v) { return v <= 2 ? 2 : v & ~1u; }

}  // namespace pivra::capture::screen
