#include "capture/wayland/still_capture.h"

#include <condition_variable>
#include <mutex>

#include "capture/wayland/screen_capturer.h"

namespace pivra::capture::wayland {

namespace {
// The first frame comes within a second on a live desktop; a stalled stream is a failure.
constexpr auto kFirstFrameWait = std::chrono::seconds(5);
}  // namespace

CaptureResult<StillImage> WaylandStillCapturer::capture_still(const CaptureTarget& target, const StillOptions&) {
  struct Slot {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<CapturedFrame> frame;
  };
  auto slot = std::make_shared<Slot>();
  WaylandScreenCapturer capturer(SessionClock::starting_now());
  auto started = capturer.start(
      target,
      [slot](CapturedFrame f) {
        std::lock_guard lock(slot->mutex);
        if (!slot->frame) slot->frame.emplace(std::move(f));
        slot->ready.notify_all();
      },
      [](CaptureEvent) {});
  if (!started) return std::unexpected(started.error());
  std::optional<CapturedFrame> frame;
  {
    std::unique_lock lock(slot->mutex);
    slot->ready.wait_for(lock, kFirstFrameWait, [&] { return slot->frame.has_value(); });
    frame = std::move(slot->frame);
  }
  const auto rect = capturer.capture_rect();
  (void)capturer.stop();
  if (!frame) return std::unexpected(CaptureError::target_unavailable("The screen stream sent no picture"));
  StillImage image;
  const auto px = frame->pixels();
  image.pixels.assign(px.begin(), px.end());
  image.width = frame->width, image.height = frame->height;
  image.rect = rect.value_or(CaptureRect{0, 0, double(frame->width), double(frame->height)});
  return image;
}

}  // namespace pivra::capture::wayland
