#pragma once
// The UI-snapshot mode's badges: a round numbered badge over the top-right
// corner of each of the application's visible windows. A click on a badge,
// or its number typed (1 to 4), writes that window's picture; Escape or
// Ctrl+Alt+Shift+K ends the mode. Badge 1 takes the keyboard for all of them.

#include <cstdint>
#include <optional>
#include <string_view>

#include "gui/element.h"
#include "gui/window.h"
#include "ui/app/windows.h"

namespace pivra::shot_windows {

using StateHandle = gui::Entity<state::AppState>;

inline constexpr float kBadgeSide = 40, kBadgeInset = 8;

// What a key pressed on a badge asks for: nothing, the end of the mode, or
// the picture of window n.
struct BadgeKey {
  bool stop = false;
  std::optional<std::uint8_t> capture;
  bool operator==(const BadgeKey&) const = default;
};
BadgeKey badge_key_action(std::string_view key, const gui::Modifiers& modifiers);

// The badge's window frame (global points) over a window's frame: its
// top-right corner, 8 points in.
gui::Bounds badge_frame(const gui::Bounds& target);

class UiShotBadge {
 public:
  UiShotBadge(StateHandle app, gui::Bounds target, std::uint8_t number, gui::Context<UiShotBadge>& cx);

  static gui::WindowOptions window_options();
  gui::Element render(gui::Window& window, gui::Context<UiShotBadge>& cx);

  static constexpr const char* kTitle = "Pivra Shot";

  StateHandle app;
  gui::Bounds target;
  gui::FocusHandle focus;
  std::uint8_t number = 1;
  bool placed = false;
};

}  // namespace pivra::shot_windows
