#pragma once
// The screen capturer of X11 sessions: displays, windows and areas, grabbed
// through MIT-SHM at the requested rate on the session clock (a window's own
// pixels through Composite), with the window-follow thread and the input
// event threads.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "capture/clock.h"
#include "capture/error.h"
#include "capture/interfaces.h"
#include "capture/x11/content_filter.h"
#include "capture/x11/input_events.h"
#include "capture/types.h"

namespace pivra::capture::screen {

// What the grab thread reads each frame; written by the window watcher.
struct StreamState {
  std::mutex mutex;
  std::optional<CaptureRect> rect;  // published capture rectangle
  bool changed = false;
  std::int32_t grab_x = 0, grab_y = 0;  // root coordinates (display grabs)
  std::uint32_t width = 2, height = 2;  // frame size in pixels
  std::optional<std::string> ended;    // why the stream stopped sending frames (the window closed)
};

class X11ScreenCapturer {
 public:
  explicit X11ScreenCapturer(SessionClock clock, std::uint32_t filter_flags = 0,
                             std::optional<std::int32_t> target_pid = std::nullopt);
  ~X11ScreenCapturer();
  X11ScreenCapturer(const X11ScreenCapturer&) = delete;
  X11ScreenCapturer& operator=(const X11ScreenCapturer&) = delete;

  // Fills the shareable-content cache ahead of a recording.
  static CaptureResult<> warmup();

  void set_frame_rate(std::uint32_t fps) { fps_ = fps == 0 ? 60 : fps; }
  // A consumer that ignores alpha (the recording encoder) gets frames as the
  // server wrote them, alpha undefined, and saves a pass over every pixel.
  void set_consumer_reads_alpha(bool reads) { reads_alpha_ = reads; }
  // System audio comes from the sound server's capturer; these only keep the
  // choice for it.
  void set_audio_app(std::optional<std::string> app_id) { audio_app_ = std::move(app_id); }
  void set_audio_sink(PcmSink sink) { audio_sink_ = std::move(sink); }
  const std::optional<std::string>& audio_app() const { return audio_app_; }

  CaptureResult<> attach_events(EventSink sink);
  CaptureResult<> start(CaptureSource source, FrameSink on_frame, EventSink on_event);
  CaptureResult<> stop();
  std::optional<CaptureRect> capture_rect() const;
  std::optional<std::string_view> events_notice() const {
    return events_ ? events_->notice() : std::nullopt;
  }
  bool following_window() const { return watcher_.joinable(); }
  // Why the stream ended by itself: a recorded window that closed sends no
  // more frames. None while it streams.
  std::optional<std::string> ended() const;
  // The live session ends the window-follow thread itself once its control loop ends.
  void stop_window_follow();

 private:
  struct Stream;
  WindowEventFilter window_filter() const;
  void stop_stream();

  SessionClock clock_;
  std::uint32_t flags_;
  std::optional<std::int32_t> target_pid_;
  std::uint32_t fps_ = 60;
  bool reads_alpha_ = true;
  std::optional<std::string> audio_app_;
  PcmSink audio_sink_;
  std::shared_ptr<StreamState> state_ = std::make_shared<StreamState>();
  std::unique_ptr<EventThreads> events_;
  std::unique_ptr<Stream> stream_;
  std::jthread watcher_;
};

static_assert(ScreenCapturer<X11ScreenCapturer>);

}  // namespace pivra::capture::screen
