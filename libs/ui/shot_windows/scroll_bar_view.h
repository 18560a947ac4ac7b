#pragma once
// The scrolling-capture bar: a floating strip under the chosen area with
// Start (the program scrolls the window) or Scroll Myself (the user does,
// then Done), Stop, and Cancel. A start
// readies the window under the area, opens the live preview and runs the
// scrolling session on a background thread; the bar only sets flags the
// session reads. When the session ends its tall image is saved (as the
// settings say) and presented like any other screenshot, and the scrolled
// application gets the focus back. A session whose result is no longer
// wanted (cancelled, replaced) is recognised by its own `session_alive`.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "capture/scroll.h"
#include "capture/still.h"
#include "gui/doorbell.h"
#include "gui/element.h"
#include "gui/window.h"
#include "model/screenshot/scroll_session.h"
#include "model/settings/settings.h"
#include "ui/shot_windows/theme.h"
#include "ui/x11_win/sway_ipc.h"

namespace pivra::shot_scrolling {

// The flags the bar shares with a running session: `stop` set by the bar,
// `paused` and `lost` written by the session (through `set_paused` and
// `set_lost`, which wake the bar to mirror them) and read by the bar.
struct ScrollControl {
  explicit ScrollControl(gui::Doorbell on_change = {}) : changed(std::move(on_change)) {}
  void set_paused(bool now) {
    if (paused.exchange(now) != now) changed.ring();
  }
  // The page lost: the last frame shares no rows with the image's.
  void set_lost(bool now) {
    if (lost.exchange(now) != now) changed.ring();
  }
  std::atomic<bool> stop{false};
  std::atomic<bool> paused{false};
  std::atomic<bool> lost{false};
  gui::Doorbell changed;
};

// What a session captures and scrolls with; an App global, tests set fakes.
struct ScrollCaptureServices {
  std::shared_ptr<capture::StillCapturer> capturer;
  std::shared_ptr<capture::ScrollDriver> driver;  // none: no synthetic input here
  screenshot::ScrollPacing pacing;
  // Makes the capturer of one session's frames (a stream kept open while it
  // runs); none: `capturer` serves.
  std::function<std::unique_ptr<capture::StillCapturer>()> session_frames{};
};
ScrollCaptureServices& scroll_capture_services(gui::App& app);
void set_scroll_capture_services(gui::App& app, ScrollCaptureServices services);

struct ScrollCaptureConfig {
  screenshot::ScrollArea rect;
  std::shared_ptr<ScrollControl> ctl;
  std::shared_ptr<screenshot::ScrollPreviewSlot> preview;
  std::uint32_t max_height = 32768;
  bool horizontal = false;
  bool manual = false;
};

// Blocks: readies the target (one click into it), then the whole session.
screenshot::ShotResult<screenshot::ScrollResult> run_scroll_session(const ScrollCaptureConfig& config,
                                                                    const ScrollCaptureServices& services);

}  // namespace pivra::shot_scrolling

namespace pivra::shot_windows {

enum class ScrollBarMode : std::uint8_t { Idle = 0, Auto = 1, Manual = 2 };

class ShotScrollBarView {
 public:
  // Starts the task that mirrors a session's paused flag when it changes
  // and, with `start_now`, the start timer (automatic or manual scrolling as
  // `automatic` says).
  ShotScrollBarView(StateHandle app, screenshot::ScrollArea region, bool start_now, bool automatic,
                    gui::Context<ShotScrollBarView>& cx);

  // 440 × 48, 8 points under the area, left edges aligned.
  // The bar's height: 48, or taller for a message shown whole over the buttons.
  static float height_for(const std::string* message);
  static gui::WindowOptions window_options(const screenshot::ScrollArea& region,
                                           const std::vector<gui::DisplayInfo>& displays);
  // Where a bar of `size` goes, in global points, at its first frame and
  // each time a message changes its height: under the area, or above it
  // (growing upward) where the work area has no room below, and only for
  // an area filling the work area's height inside its bottom edge.
  static gui::Point origin_for(const screenshot::ScrollArea& region, gui::Size size,
                               const std::vector<gui::DisplayInfo>& displays);
  // What the frames read of the area: all of it, but for an area with no
  // room for the bar outside (as tall as the work area: the whole screen, a
  // maximised window) the part above the band the bar takes inside its
  // bottom edge, message and all. Nothing leaves our bar out of the frames
  // on X11 without a compositor, and a bar in them stops every match.
  static screenshot::ScrollArea read_area(const screenshot::ScrollArea& region,
                                          const std::vector<gui::DisplayInfo>& displays);

  void start_auto_capture(gui::Context<ShotScrollBarView>& cx);
  // A session that only watches while the user scrolls, ended by Done.
  void start_manual_capture(gui::Context<ShotScrollBarView>& cx);
  void start_capture(bool manual, gui::Context<ShotScrollBarView>& cx);
  void request_stop(gui::Context<ShotScrollBarView>& cx);
  // The session retired and the whole scroller closed after this update.
  void cancel(gui::Context<ShotScrollBarView>& cx);
  // The running session told to stop and forgotten (its result is dropped).
  void retire_session();
  // sway's Escape given back to the pickers (or the user) with the capture's end.
  void end_escape_watch();
  // Back to Idle with a message in place of the state's label.
  void reset_with(std::string message, gui::Context<ShotScrollBarView>& cx);
  // The session's paused and lost flags taken over; true when the bar must redraw.
  bool mirror_session();

  gui::Element render(gui::Window& window, gui::Context<ShotScrollBarView>& cx);

  static constexpr const char* kRoot = "shot-scroll-bar";
  static constexpr const char* kLabel = "shot-scroll-label";
  static constexpr const char* kStart = "shot-scroll-start";
  static constexpr const char* kManual = "shot-scroll-manual-start";
  static constexpr const char* kStop = "shot-scroll-stop";
  static constexpr const char* kDone = "shot-scroll-done";
  static constexpr const char* kCancel = "shot-scroll-cancel";
  static constexpr const char* kCancelManual = "shot-scroll-cancel-m";
  static constexpr const char* kTitle = "Pivra Shot Scroll";
  static constexpr std::chrono::milliseconds kStartDelay{80};

  std::optional<std::shared_ptr<const std::string>> status;
  gui::FocusHandle focus;
  StateHandle app;
  screenshot::ScrollArea region;
  std::shared_ptr<std::atomic<bool>> session_alive;
  std::shared_ptr<shot_scrolling::ScrollControl> ctl;
  gui::Doorbell session_changed;  // rung by each session's `ctl`
  // On sway the window being scrolled has the keyboard while a capture
  // runs: Escape reaches the bar through a binding of sway's, held for the
  // capture alone, which moves no focus (a focus change there spoils the
  // first frames).
  std::shared_ptr<x11_win::sway::KeyWatch> escape_watch;
  gui::Doorbell escape_pressed;
  bool paused = false;
  bool lost = false;  // told over the state's label, with what to do
  bool configured = false;
  ScrollBarMode mode = ScrollBarMode::Idle;
};

}  // namespace pivra::shot_windows
