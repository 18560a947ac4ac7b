#pragma once
// The countdown of a timed screenshot: a pill near the bottom of the display
// under the pointer saying "Capturing in 3s · Esc to cancel", one second
// less every second. When it runs out the pill closes, the shot waits a
// moment for it to leave the screen, then the target (an area, else the
// whole screen) is captured with the after-capture action the timed shot was
// started with. A countdown whose generation is no longer the state's (the
// shot was called off or replaced) ends at its next tick without a shot.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "capture/types.h"
#include "gui/element.h"
#include "gui/window.h"
#include "model/url_scheme/url_scheme.h"
#include "ui/app/windows.h"

namespace pivra::shot_windows {

using StateHandle = gui::Entity<state::AppState>;

// The countdown's clock: a tick a second, and the pause between the pill's
// close and the capture. An App global, so tests can run it faster.
struct CountdownTiming {
  std::chrono::milliseconds tick{1000};
  std::chrono::milliseconds settle{80};
};
CountdownTiming& countdown_timing(gui::App& app);

// A delay as a timed shot takes it: 0 waits one second, none more than a minute.
inline std::uint32_t clamp_timed_delay(std::uint32_t secs) { return secs == 0 ? 1 : secs > 60 ? 60 : secs; }

class ShotCountdownView {
 public:
  // What a timed shot captures and does with the shot once taken.
  struct Shot {
    std::optional<capture::AreaSource> area;  // none: the screen under the pointer
    std::optional<url_scheme::UrlShotAction> action;
  };

  // Starts the countdown task (detached: it outlives the window).
  ShotCountdownView(StateHandle app, std::uint32_t seconds, std::uint64_t generation, Shot shot,
                    gui::Context<ShotCountdownView>& cx);

  // The toast's place and size, taking the focus so that Escape reaches it.
  static gui::WindowOptions window_options(std::optional<gui::Point> pointer,
                                           const std::vector<gui::DisplayInfo>& displays);

  enum class Tick : std::uint8_t { Ended, Counting, Finished };
  // One second gone: Ended when the shot was called off or replaced,
  // Finished after the last second, else Counting with one second less.
  Tick tick(gui::Context<ShotCountdownView>& cx);

  gui::Element render(gui::Window& window, gui::Context<ShotCountdownView>& cx);

  static constexpr const char* kRoot = "shot-countdown";
  static constexpr const char* kText = "shot-countdown-text";
  static constexpr const char* kTitle = "Pivra Shot Countdown";

  std::uint32_t seconds = 1;
  std::uint64_t generation = 0;
  Shot shot;
  bool placed = false;
  gui::FocusHandle focus;

 private:
  StateHandle app_;
};

// The end of a countdown that ran out: its window closed, the pause, then
// the capture with the shot's action (run by the countdown task; tests call
// it directly).
gui::Task<void> take_timed_shot(gui::AsyncApp async, StateHandle app, ShotCountdownView::Shot shot);

}  // namespace pivra::shot_windows
