#pragma once
// Still capture on Wayland: the first frame of a portal stream of the target
// (the portal keeps the user's choice, so later stills do not ask again).
// Blocks until the frame arrives: call it off the UI thread.

#include "capture/still.h"

namespace pivra::capture::wayland {

class WaylandStillCapturer final : public StillCapturer {
 public:
  CaptureResult<StillImage> capture_still(const CaptureTarget& target, const StillOptions& options) override;
  // Wayland tells clients where the pointer is only over their own windows.
  std::optional<PointerLocation> pointer_location() override { return std::nullopt; }
};

// Stills of one target again and again (the frames of a scrolling capture
// the user scrolls): one portal stream kept open while this lives, the pointer
// left out of it where the portal can (standing still over a page that moves,
// it would be stitched in again and again), each still
// the latest frame it sent; another target starts its own stream.
class WaylandStreamStills final : public StillCapturer {
 public:
  WaylandStreamStills();
  ~WaylandStreamStills() override;
  CaptureResult<StillImage> capture_still(const CaptureTarget& target, const StillOptions& options) override;
  std::optional<PointerLocation> pointer_location() override { return std::nullopt; }

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
};

}  // namespace pivra::capture::wayland
