#pragma once
// The screenshot menu: a floating panel on the display under the pointer
// with the ways to take a screenshot (each with its explanation and the key
// caps of its global shortcut), the switch that hides the desktop's clutter
// while capturing, and the entries of the screenshot history and settings.
// A capture row closes the menu first and then runs exactly what its global
// hotkey runs. The panel always lies whole on its display: on a low one it
// is cut to the display's height and its rows scroll.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "gui/element.h"
#include "gui/window.h"
#include "model/settings/settings.h"
#include "ui/app/windows.h"
#include "ui/toolkit/icons.h"

namespace pivra::shot_windows {

using StateHandle = gui::Entity<state::AppState>;

inline constexpr gui::Size kShotMenuSize{340, 712};

// One capture entry of the menu, in display order (the hotkey codes differ).
struct ShotMenuEntry {
  const char* label;     // message id, also the row's element id
  const char* subtitle;  // message id
  std::string settings::ScreenshotShortcuts::*binding;
  windows::ShotHotkey action;
  toolkit::Icon icon;
};
const std::array<ShotMenuEntry, 7>& shot_menu_entries();

// The menu's frame on a display (display points): as high as the display
// allows, centred across it, its bottom edge at 62 % of the display's height
// from the bottom, pulled down or up so that it lies whole on the display.
gui::Bounds shot_menu_frame(gui::Size display);

class ShotMenuView {
 public:
  ShotMenuView(StateHandle app, gui::Context<ShotMenuView>& cx);

  // On the display under the pointer (the primary one when none holds it).
  static gui::WindowOptions window_options(std::optional<gui::Point> pointer,
                                           const std::vector<gui::DisplayInfo>& displays);

  gui::Element render(gui::Window& window, gui::Context<ShotMenuView>& cx);

  // The switch's state flipped in the settings (saved); the menu stays.
  static void toggle_clean_desktop(const StateHandle& app, gui::Window& window, gui::App& a);

  static constexpr const char* kTitle = "Pivra Shot Menu";

  gui::FocusHandle focus;
  bool placed = false;
  gui::Size size = kShotMenuSize;  // the frame's size on its display

 private:
  StateHandle app_;
  gui::Subscription watch_;
};

}  // namespace pivra::shot_windows
