#pragma once
// The screenshot toast: a short message ("Copied to clipboard", "Screenshot
// failed") in a pill near the bottom of the display under the pointer. It
// closes itself after it has been read (2.2 s for a short one, longer for a
// longer one: why a shot was not saved), through the window operations, as
// long as it is still the view on screen; a newer toast replaces it.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/element.h"
#include "gui/window.h"
#include "ui/app/windows.h"

namespace pivra::shot_windows {

using StateHandle = gui::Entity<state::AppState>;

inline constexpr std::chrono::milliseconds kToastLifetime{2200};
// How long a toast with this message stays: 50 ms a character, at least
// kToastLifetime, at most 12 s.
std::chrono::milliseconds toast_lifetime(std::string_view message);

class ShotToastView {
 public:
  // Starts the dismiss task.
  ShotToastView(StateHandle app, std::string message, gui::Context<ShotToastView>& cx);

  // 360 × 44, centred at the bottom of the display holding the pointer (the
  // primary one when none does), its bottom edge 96 points above the
  // display's; without displays as on a 1920 × 1080 one. A message
  // `text_width` wide (`text_width` below) that the pill cannot hold widens
  // the window, up to the display's width less 40 points on each side.
  static gui::WindowOptions window_options(std::optional<gui::Point> pointer,
                                           const std::vector<gui::DisplayInfo>& displays, float text_width = 0);
  // How wide a message is in the toast's type (the fonts need the application).
  static float text_width(const std::string& message);

  gui::Element render(gui::Window& window, gui::Context<ShotToastView>& cx);

  static constexpr const char* kRoot = "shot-toast";
  static constexpr const char* kTitle = "Pivra Shot Toast";

  std::shared_ptr<const std::string> message;
  bool presented = false;

 private:
  StateHandle app_;
};

// The options' origin at a global point, given against the display that
// holds it (else the nearest one); the window opens inside that display's
// work area however near its edge the point is.
void place_popup_at(gui::WindowOptions& options, gui::Point at, const std::vector<gui::DisplayInfo>& displays);

// A pill window's first frame: raised to the floating level and, where no
// compositing manager blends its corners, cut to the centred pill
// `pill_width` wide.
void raise_pill_window(gui::Window& window, float pill_width, gui::Size size);

}  // namespace pivra::shot_windows
