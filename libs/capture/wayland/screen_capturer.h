#pragma once
// The screen capturer of Wayland sessions: the portal's ScreenCast stream of
// a display or a window (an area is cut from its display's stream), read
// through PipeWire and handed on at the requested rate on the session clock.
// The compositor sends a frame only when the screen changes, so the last one
// is repeated in between. Input is not open to clients here: the pointer's
// position comes from the stream's metadata when the portal sends it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "capture/clock.h"
#include "capture/error.h"
#include "capture/interfaces.h"
#include "capture/types.h"

namespace pivra::capture::wayland {

// Said once a recording starts where clicks and keys cannot be logged.
inline constexpr std::string_view kInputNotice =
    "This Wayland session does not let applications see clicks and keys: the recording goes on "
    "without them, and the pointer's path comes from the screen stream when the desktop sends it.";

// Why screen capture is not granted yet, for the permission controls.
inline constexpr std::string_view kNotAskedMessage =
    "The desktop has not been asked yet: it shows its screen-sharing dialog when a recording or "
    "screenshot starts, and remembers the screen or window you choose.";
inline constexpr std::string_view kDeclinedMessage =
    "Screen sharing was declined in the desktop's dialog. Start a recording or screenshot again and "
    "choose a screen or window to share.";

class WaylandScreenCapturer {
 public:
  explicit WaylandScreenCapturer(SessionClock clock, std::uint32_t filter_flags = 0,
                                 std::optional<std::int32_t> target_pid = std::nullopt);
  ~WaylandScreenCapturer();
  WaylandScreenCapturer(const WaylandScreenCapturer&) = delete;
  WaylandScreenCapturer& operator=(const WaylandScreenCapturer&) = delete;

  // Checks that the desktop offers the screen-sharing portal.
  static CaptureResult<> warmup();

  void set_frame_rate(std::uint32_t fps) { fps_ = fps == 0 ? 60 : fps; }
  // The pointer kept out of the pictures where the portal can (the frames of
  // a scrolling capture); a recording's stream follows it. Set before start.
  void leave_pointer_out() { pointer_left_out_ = true; }
  void set_audio_app(std::optional<std::string> app_id) { audio_app_ = std::move(app_id); }
  void set_audio_sink(PcmSink) {}  // system audio comes from the sound server's capturer
  const std::optional<std::string>& audio_app() const { return audio_app_; }

  // Opens the portal's stream of `source` before a take's clock starts (and
  // as its countdown starts) and keeps it for the next start of the same
  // source: the stream takes a while to open and to send its first picture,
  // and a take started before then would begin on one picture held until it
  // flowed. Blocks until the first picture is in or the opening failed; an
  // opening of the same source under way or kept is used instead of another.
  static CaptureResult<> open_ahead(const CaptureSource& source);
  // The pixel size a capture of `source` delivers: the stream's kept ahead
  // for it, else an area's own; none before a stream of a display or
  // window delivered (the portal tells no size before).
  static std::optional<std::pair<std::uint32_t, std::uint32_t>> source_size(const CaptureSource& source);
  // Closes the stream kept ahead that no start took (a countdown called off,
  // a take that failed before its start).
  static void close_opened_ahead();

  // Pointer moves from the stream's metadata go here.
  CaptureResult<> attach_events(EventSink sink);
  CaptureResult<> start(CaptureSource source, FrameSink on_frame, EventSink on_event);
  CaptureResult<> stop();
  std::optional<CaptureRect> capture_rect() const;
  // Why the running stream ended by itself (the sharing was stopped, the
  // portal's node went); none while it streams. No frame is sent after it.
  std::optional<std::string> ended() const;
  std::optional<std::string_view> events_notice() const {
    return events_attached_ ? std::optional(kInputNotice) : std::nullopt;
  }
  bool following_window() const { return false; }
  void stop_window_follow() {}

  struct Shared;
  struct Opened;

 private:
  static CaptureResult<std::unique_ptr<Opened>> open_stream(const CaptureSource& source, std::shared_ptr<Shared> shared,
                                                            bool pointer_left_out = false);
  static std::unique_ptr<Opened> take_opened_ahead(const CaptureSource& source);

  SessionClock clock_;
  std::uint32_t fps_ = 60;
  bool pointer_left_out_ = false;
  std::optional<std::string> audio_app_;
  bool events_attached_ = false;
  std::shared_ptr<Shared> shared_;
  struct Running;
  std::unique_ptr<Running> running_;
};

static_assert(ScreenCapturer<WaylandScreenCapturer>);

}  // namespace pivra::capture::wayland
