#pragma once
// The capture back end of this session, picked once at start from the
// session type: X11 under an X server, Wayland where the session says so
// (an X display there is XWayland, which shows only X clients). Each back end
// fills in one descriptor of the table in backend.cpp; the recording thread
// and the permission checks call the chosen one.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/clock.h"
#include "capture/desktop_shortcuts.h"
#include "capture/error.h"
#include "capture/interfaces.h"
#include "capture/permissions.h"
#include "capture/scroll.h"
#include "capture/still.h"
#include "capture/types.h"

namespace pivra::capture::backend {

enum class Kind { X11, Wayland };

// How the window of a window take is chosen in this session.
enum class WindowChoice : std::uint8_t {
  Listed,          // the application lists the windows and the user points at one (X11)
  DesktopChooser,  // the desktop's screen-sharing dialog offers its windows and picks one
  DisplaysOnly,    // the desktop shares whole displays only: no single window can be taken
};
// The window of a take whose window the desktop's dialog picks as the
// stream opens (DesktopChooser): no window id is known before.
inline constexpr std::uint32_t kDesktopChosenWindow = 0;

// The session as the environment states it; none when neither display is there.
std::optional<Kind> choose(const char* session_type, const char* display, const char* wayland_display);

// A screen capturer of whichever back end, as the recording thread drives it.
class ScreenStream {
 public:
  virtual ~ScreenStream() = default;
  virtual void set_frame_rate(std::uint32_t fps) = 0;
  virtual void set_audio_app(std::optional<std::string> app_id) = 0;
  virtual void set_audio_sink(PcmSink sink) = 0;
  virtual CaptureResult<> attach_events(EventSink sink) = 0;
  virtual CaptureResult<> start(CaptureSource source, FrameSink on_frame, EventSink on_event) = 0;
  virtual CaptureResult<> stop() = 0;
  virtual std::optional<CaptureRect> capture_rect() const = 0;
  virtual std::optional<std::string_view> events_notice() const = 0;
  virtual void stop_window_follow() = 0;
  // Why the stream ended by itself while it ran (the desktop's screen
  // sharing stopped), after which it sends no frame; none while it streams,
  // and always none for a capturer whose stream ends only with its stop.
  virtual std::optional<std::string> ended() const = 0;
};

// Wraps one back end's capturer.
template <ScreenCapturer T>
class ScreenStreamOf final : public ScreenStream {
 public:
  template <class... Args>
  explicit ScreenStreamOf(Args&&... args) : capturer_(std::forward<Args>(args)...) {}
  void set_frame_rate(std::uint32_t fps) override { capturer_.set_frame_rate(fps); }
  void set_audio_app(std::optional<std::string> app_id) override { capturer_.set_audio_app(std::move(app_id)); }
  void set_audio_sink(PcmSink sink) override { capturer_.set_audio_sink(std::move(sink)); }
  CaptureResult<> attach_events(EventSink sink) override { return capturer_.attach_events(std::move(sink)); }
  CaptureResult<> start(CaptureSource source, FrameSink on_frame, EventSink on_event) override {
    return capturer_.start(std::move(source), std::move(on_frame), std::move(on_event));
  }
  CaptureResult<> stop() override { return capturer_.stop(); }
  std::optional<CaptureRect> capture_rect() const override { return capturer_.capture_rect(); }
  std::optional<std::string_view> events_notice() const override { return capturer_.events_notice(); }
  void stop_window_follow() override { capturer_.stop_window_follow(); }
  std::optional<std::string> ended() const override {
    if constexpr (requires { capturer_.ended(); }) {
      return capturer_.ended();
    } else {
      return std::nullopt;
    }
  }
  T& capturer() { return capturer_; }

 private:
  T capturer_;
};

struct Backend {
  Kind kind;
  std::string_view name;  // "X11", "Wayland"
  // What the permission controls say about capture in this session.
  std::string_view session_notice;
  CaptureResult<> (*warmup)();
  // The recording's stream; its consumer (the encoder) ignores alpha.
  std::unique_ptr<ScreenStream> (*make_screen)(SessionClock clock, std::uint32_t filter_flags,
                                               std::optional<std::int32_t> target_pid);
  std::unique_ptr<StillCapturer> (*make_still)();
  // From what is at hand without asking anyone: cheap enough for the UI thread.
  PermissionRoduzeda (*probe_permissions_fast)();
  // Blocks: the back end asks its display server or portal.
  PermissionRoduzeda (*probe_permissions)();
  // Why screen capture is not granted, for the permission controls; empty when it is.
  std::string_view (*denied_message)();
  // The shortcuts bound through the desktop where it binds them (Wayland's
  // GlobalShortcuts portal): each press sends its action to `on_hit`, and
  // each change of the binding's state() calls `on_state`, both on a thread
  // of the binding's. Returns at once: whether the desktop has the portal is
  // asked on that thread too (a binding without it ends in NoPortal). None
  // where the session grabs the keys itself (X11).
  std::unique_ptr<ShortcutBinding> (*bind_shortcuts)(const DesktopShortcuts& shortcuts,
                                                     std::function<void(std::uint8_t)> on_hit,
                                                     std::function<void()> on_state);
  // The pixel size a source will stream at, when it can be known before.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> (*source_size)(const CaptureSource& source);
  // The process owning a window, for window-scoped input.
  std::optional<std::int32_t> (*window_owner)(std::uint32_t window);
  // Synthetic scrolling of another application's window (scrolling
  // screenshots); where the session allows no synthetic input, the driver
  // that offers no automatic scrolling (the user scrolls).
  std::unique_ptr<ScrollDriver> (*make_scroll_driver)();
  // The frames of one scrolling capture, many stills of one area: the
  // still capturer itself where a still is cheap (X11), one stream kept
  // open for the capture where each still would ask for a stream (Wayland).
  std::unique_ptr<StillCapturer> (*make_frame_stills)();
  // Whether starting a capture asks the user itself (the desktop's
  // screen-sharing dialog): a capture may then start before screen capture
  // is granted, and the dialog's answer is the permission.
  bool capture_start_asks;
  // Asks the user for screen capture where the desktop can ask, and keeps the
  // answer for the probes; blocks until answered (off the UI thread). Does
  // nothing where the session grants capture without asking.
  void (*request_screen_capture)();
  // Whether the capture can leave our own windows out (X11 grabs skip them);
  // where it cannot (a portal stream shows the whole screen), they are hidden
  // for a still and kept away from a take.
  bool leaves_own_windows_out;
  // Opens the recording's stream of a source ahead of the take's clock where
  // a stream is slow to open and start delivering (the portal's), and keeps
  // it for the next start of that source, so that a take begins on a live
  // picture; blocks until it delivers. Nothing to do where a start is quick.
  CaptureResult<> (*open_ahead)(const CaptureSource& source);
  // Closes what open_ahead kept that no start took.
  void (*close_opened_ahead)();
  // How a window take's window is chosen; may ask the desktop (a bus call).
  WindowChoice (*window_choice)();
};

const Backend& of(Kind kind);
// The back end of this process's session, chosen on first use; X11 when the
// environment names no session (its calls then fail with the clear message).
const Backend& current();

}  // namespace pivra::capture::backend
