#include "capture/wayland/still_capture.h"

#include <condition_variable>
#include <mutex>

#include "capture/wayland/screen_capturer.h"

namespace pivra::capture::wayland {

namespace {
// The first frame comes within a second on a live desktop; a stalled stream is a failure.
constexpr auto kFirstFrameWait = std::chrono::seconds(5);
// How often a wait for a frame looks whether the stream ended meanwhile.
constexpr auto kEndCheck = std::chrono::milliseconds(50);

// Waits under `lock` until `has_frame()`, the stream's end or the first
// frame's deadline: the stream's end, or its silence, as the error.
template <class HasFrame>
CaptureResult<> wait_for_frame(std::unique_lock<std::mutex>& lock, std::condition_variable& ready,
                               const WaylandScreenCapturer& capturer, HasFrame&& has_frame) {
  const auto deadline = std::chrono::steady_clock::now() + kFirstFrameWait;
  for (;;) {
    if (has_frame()) return {};
    if (auto why = capturer.ended()) return std::unexpected(CaptureError::stream_ended(*why));
    if (std::chrono::steady_clock::now() >= deadline)
      return std::unexpected(CaptureError::target_unavailable("The screen stream sent no picture"));
    ready.wait_for(lock, kEndCheck);
  }
}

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
  // A still never holds the pointer: the portal is asked to leave it out
  // where it can (a recording's stream, which follows it, asks otherwise).
  capturer.leave_pointer_out();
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
  CaptureResult<> waited;
  {
    std::unique_lock lock(slot->mutex);
    waited = wait_for_frame(lock, slot->ready, capturer, [&] { return slot->frame.has_value(); });
    frame = std::move(slot->frame);
  }
  const auto rect = capturer.capture_rect();
  (void)capturer.stop();
  if (!waited) return std::unexpected(waited.error());
  return still_of(*frame, rect);
}

struct WaylandStreamStills::Stream {
  CaptureTarget target;
  WaylandScreenCapturer capturer{SessionClock::starting_now()};
  std::mutex mutex;
  std::condition_variable ready;
  // The newest frame as the stream lent it, under the mutex: its pixels are
  // copied only when a still is asked for (the one before goes back to the
  // stream's buffers as it is replaced).
  std::optional<CapturedFrame> latest;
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
    s->capturer.leave_pointer_out();
    auto started = s->capturer.start(
        target,
        [s](CapturedFrame f) {
          std::optional<CapturedFrame> replaced;  // given back outside the lock
          std::lock_guard lock(s->mutex);
          replaced = std::exchange(s->latest, std::move(f));
          s->ready.notify_all();
        },
        [](CaptureEvent) {});
    if (!started) return std::unexpected(started.error());
    stream_ = std::move(stream);
  }
  // A stream that ended (the user stopped sharing, the portal's node went)
  // gives no more stills: its last frame would pass for the page as it is now.
  if (auto why = stream_->capturer.ended()) {
    auto error = CaptureError::stream_ended(*why);
    stream_.reset();
    return std::unexpected(std::move(error));
  }
  std::unique_lock lock(stream_->mutex);
  if (auto waited = wait_for_frame(lock, stream_->ready, stream_->capturer, [&] { return stream_->latest.has_value(); });
      !waited)
    return std::unexpected(waited.error());
  StillImage image = still_of(*stream_->latest, std::nullopt);
  lock.unlock();
  if (!stream_->rect) stream_->rect = stream_->capturer.capture_rect();
  if (stream_->rect) image.rect = *stream_->rect;
  return image;
}

}  // namespace pivra::capture::wayland
