#pragma once
// Still capture as the screenshot model sees it: one picture of a display, a
// window or an area, and where the pointer is. The model calls this interface;
// a back end (x11/) fills it in, and tests pass a fake.

#include <cstdint>
#include <optional>
#include <vector>

#include "capture/error.h"
#include "capture/types.h"

namespace pivra::capture {

struct StillImage {
  std::vector<std::uint8_t> pixels;  // BGRA, row stride width × 4, top-down
  CaptureRect rect;                  // global points
  std::uint32_t width = 0, height = 0;
};

struct StillOptions {
  bool include_menu_bar = false;
  bool exclude_own_windows = true;
  bool window_only = true;  // a window target as that window's own pixels
};

struct PointerLocation {
  double x = 0, y = 0;  // global points
  bool operator==(const PointerLocation&) const = default;
};

class StillCapturer {
 public:
  virtual ~StillCapturer() = default;
  // Blocks until the display server answers. The pointer is never drawn in.
  virtual CaptureResult<StillImage> capture_still(const CaptureTarget& target,
                                                  const StillOptions& options) = 0;
  // None when the pointer cannot be read.
  virtual std::optional<PointerLocation> pointer_location() = 0;
};

}  // namespace pivra::capture
