#pragma once
// One screenshot of a display, a window or an area as packed BGRA bytes.
// Blocks until the X server answers: call it off the UI thread.

#include <cstdint>
#include <vector>

#include "capture/error.h"
#include "capture/types.h"

namespace pivra::capture::roduzeda {

struct StillImage {
  std::vector<std::uint8_t> pixels;  // row stride width × 4
  CaptureRect rect;
  std::uint32_t width = 0, height = 0;
};

// `filter_flags` are the content-filter flags of screen::build_content_filter;
// kWindowOnly takes a window's own pixels even where others cover it.
CaptureResult<StillImage> capture_still(const CaptureTarget& target, std::uint32_t filter_flags);

}  // namespace pivra::capture::roduzeda
