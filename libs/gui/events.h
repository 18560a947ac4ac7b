#pragma once
// Input events as elements and listeners receive them (window coordinates,
// logical pixels).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gui/geometry.h"

namespace pivra::gui {

struct Modifiers {
  bool control = false;  // Ctrl (the design's Command)
  bool alt = false;      // Alt (Option)
  bool shift = false;
  bool super = false;    // Super (Control)
  bool any() const { return control || alt || shift || super; }
  friend bool operator==(Modifiers, Modifiers) = default;
};

enum class MouseButton : std::uint8_t { Left, Right, Middle, Back, Forward };

// Capture runs from the root down to the target (in paint order),
// bubble from the target back up.
enum class DispatchPhase : std::uint8_t { Capture, Bubble };

struct MouseDownEvent {
  MouseButton button = MouseButton::Left;
  Point position;
  int click_count = 1;
  Modifiers modifiers{};
};

struct MouseUpEvent {
  MouseButton button = MouseButton::Left;
  Point position;
  int click_count = 1;
  Modifiers modifiers{};
};

struct MouseMoveEvent {
  Point position;
  std::optional<MouseButton> pressed_button;
  Modifiers modifiers{};
  bool dragging() const { return pressed_button.has_value(); }
};

// What one notch of a mouse's wheel scrolls: 3 lines of 16 px.
inline constexpr float kWheelNotchPx = 48;

struct ScrollWheelEvent {
  Point position;
  Point delta;  // logical pixels; positive y scrolls content up (towards its start)
  Modifiers modifiers{};
  // Turned in notches (a mouse wheel, kWheelNotchPx of delta each), not in
  // the pixels a trackpad or a high-resolution wheel reports.
  bool notches = false;
};

struct ClickEvent {
  MouseDownEvent down;
  MouseUpEvent up;
};

struct KeyDownEvent {
  std::string key;   // "a", "enter", "escape", "left", "f5", "space", ...
  std::string text{};  // what the key types, if anything
  Modifiers modifiers{};
  bool is_repeat = false;
};

struct KeyUpEvent {
  std::string key;
  Modifiers modifiers{};
};

// Files dragged in from outside the application.
struct ExternalPaths {
  std::vector<std::filesystem::path> paths;
};

}  // namespace pivra::gui
