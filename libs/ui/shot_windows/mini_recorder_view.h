#pragma once
// The region mini window: while the area picker holds a take in playback,
// the user can put the picker windows aside; this small bar at the bottom
// centre of the display under the pointer then stands in for them. It
// shows the percentage of a save that runs (with Cancel), "Back to
// recording" (the pickers come back) and a close button (the whole region
// session closes). It is redrawn every 80 ms for as long as it exists, so
// that the percentage follows the save.
//
// The pickers are the area picker's library's (above this one): the window
// reaches them through the host its opener hands it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "gui/element.h"
#include "gui/window.h"
#include "ui/app/windows.h"

namespace pivra::shot_windows {

using StateHandle = gui::Entity<state::AppState>;

inline constexpr std::chrono::milliseconds kRegionMiniRefresh{80};
inline constexpr gui::Size kRegionMiniSize{280, 44};

// What the mini does to the pickers it stands in for. Each runs outside
// the mini's own update; a picker that has gone is skipped.
struct RegionMiniHost {
  // The percentage of the save that runs in a picker; none while none runs.
  std::function<std::optional<std::uint8_t>(gui::App&)> save_percent;
  // The picker windows shown and raised again, their minimised flag cleared.
  std::function<void(gui::App&)> restore;
  // The running saves' cancel flags set.
  std::function<void(gui::App&)> cancel_saves;
};

class RegionPlayMiniView {
 public:
  // Starts the refresh task, which ends with the view.
  RegionPlayMiniView(StateHandle state, RegionMiniHost host, gui::Context<RegionPlayMiniView>& cx);

  // 280 × 44 at the bottom centre of the display under the pointer (edges
  // included; else the primary one), its bottom edge 96 points above the
  // display's; at (820, 940) without any display. A movable pop-up on a
  // transparent background that takes no focus.
  static gui::WindowOptions window_options(std::optional<gui::Point> pointer,
                                           const std::vector<gui::DisplayInfo>& displays);

  gui::Element render(gui::Window& window, gui::Context<RegionPlayMiniView>& cx);

  // The handlers: each hides what has to go at once and does the rest
  // after the event (a window does not close itself inside its own event).
  void restore(gui::Window& window, gui::Context<RegionPlayMiniView>& cx);
  void cancel(gui::Window& window, gui::Context<RegionPlayMiniView>& cx);
  void close(gui::Window& window, gui::Context<RegionPlayMiniView>& cx);

  static constexpr const char* kTitle = "Pivra Region Mini";
  static constexpr const char* kRoot = "region-mini";

  StateHandle state;
  bool presented = false;
  RegionMiniHost host;
};

}  // namespace pivra::shot_windows
