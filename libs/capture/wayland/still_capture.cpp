#include "capture/wayland/still_capture.h"

#include <condition_variable>
#include <mutex>

#include "capture/wayland/screen_capturer.h"

namespace pivra::capture::wayland {

namespace {
// The first frame comes within a second on a live desktop; a stalled stream is a failure.
constexpr auto kFirstFrameWait = std::chrono::seconds(5);
}  // namespace

StillImage still_of(const CapturedFrame& frame, std::optional<CaptureRect> rect) {
  StillImage image;
  const auto px = frame.pixels();
  image.pixels.assign(px.begin(), px.end());
  image.width = frame.width, image.height = frame.height;
  image.rect = rect.value_or(CaptureRect{0, 0, double(frame.width), double(frame.height)});
  return image;
}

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
  return still_of(*frame, rect);
}

struct WaylandStreamStills::Stream {
  CaptureTarget target;
  WaylandScreenCapturer capturer{SessionClock::starting_now()};
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<StillImage> latest;  // under the mutex; its rect set by the reader
  std::optional<CaptureRect> rect;

  ~Stream() { (void)capturer.stop(); }
};

WaylandStreamStills::WaylandStreamStills() = default;
WaylandStreamStills::~WaylandStreamStills() = default;

CaptureResult<StillImage> WaylandStreamStills::capture_still(const CaptureTarget& target, const StillOptions&) {
  if (!stream_ || !(stream_->target == target)) {
    stream_.reset();
    auto stream = std::make_unique<Stream>();
    stream->target = target;
    Stream* s = stream.get();
    // The frames come at the stream's rate (the user's scrolling needs no
    // more than 15 a second); only the newest is kept.
    s->capturer.set_frame_rate(15);
    auto started = s->capturer.start(
        target,
        [s](CapturedFrame f) {
          StillImage image = still_of(f, std::nullopt);
          std::lock_guard lock(s->mutex);
          s->latest = std::move(image);
          s->ready.notify_all();
        },
        [](CaptureEvent) {});
    if (!started) return std::unexpected(started.error());
    stream_ = std::move(stream);
  }
  std::unique_lock lock(stream_->mutex);
  if (!stream_->ready.wait_for(lock, kFirstFrameWait, [&] { return stream_->latest.has_value(); }))
    return std::unexpected(CaptureError::target_unavailable("The screen stream sent no picture"));
  StillImage image = *stream_->latest;
  lock.unlock();
  if (!stream_->rect) stream_->rect = stream_->capturer.capture_rect();
  if (stream_->rect) image.rect = *stream_->rect;
  return image;
}

}  // namespace pivra::capture::wayland
