#pragma once
// One screenshot of a display, a window or an area as packed BGRA bytes.
// Blocks until the X server answers: call it off the UI thread.

#include <cstdint>
#include <optional>
#include <vector>

#include "capture/error.h"
#include "capture/still.h"
#include "capture/types.h"

namespace pivra::capture::roduzeda {

using capture::StillImage;

// `filter_flags` are the content-filter flags of screen::build_content_filter;
// kWindowOnly takes a window's own pixels even where others cover it.
CaptureResult<StillImage> capture_still(const CaptureTarget& target, std::uint32_t filter_flags);

// The pointer's position on the root window, in global points.
std::optional<PointerLocation> pointer_location();

// The still capture of the screenshot model, on the X server.
class X11StillCapturer final : public StillCapturer {
 public:
  CaptureResult<StillImage> capture_still(const CaptureTarget& target,
                                          const StillOptions& options) override;
  std::optional<PointerLocation> pointer_location() override;
};

}  // namespace pivra::capture::roduzeda
