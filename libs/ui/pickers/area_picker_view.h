#pragma once
// The recording area picker: one overlay on each display, on which the user
// drags out the rectangle an area recording captures (a compositor places
// every window on one output, so no single window could span them). The
// rectangle shows its size and screen position, in the accent colour from
// 160 x 90 points on and in the warning colour below; a Start button under
// it, Enter or Return confirm, Escape or a right press cancel (through the
// picker monitors: the view never closes itself on Escape).

#include <cstdint>
#include <optional>
#include <vector>

#include "gui/element.h"
#include "gui/window.h"
#include "model/settings/settings.h"
#include "ui/pickers/picker_common.h"

namespace pivra::pickers {

inline constexpr std::uint32_t kAreaMinWidth = 160;
inline constexpr std::uint32_t kAreaMinHeight = 90;

// The selection in window pixels (drawn) and in global screen points (stored).
struct AreaSelection {
  std::uint32_t left = 0, top = 0, width = 0, height = 0;  // window
  settings::CaptureArea screen;
  bool valid = false;
};

// Rounded half away from zero, raised to 0 where negative; `display_origin`
// moves the two points into global coordinates (left of or above the
// primary display, negative ones).
AreaSelection area_selection(gui::Point anchor, gui::Point current, gui::Point display_origin);

// Where the action row goes, in window points: under the rectangle, or above
// it (at least 8 from the top of `room`) when it would come closer than 8 to
// the bottom of `room`, the work area of the rectangle's display.
float action_row_top(const AreaSelection& selection, gui::Bounds room);

class AreaPickerView {
 public:
  // The overlay of the display whose top-left is `display_origin` (global
  // points): the window's own place is not known where a compositor puts it.
  AreaPickerView(StateHandle app, gui::Point display_origin) : app(std::move(app)), display_origin(display_origin) {}

  // Stores a valid selection and hands over to the recording; otherwise the
  // start message becomes error-area-min and nothing else changes.
  void confirm(gui::Window& window, gui::Context<AreaPickerView>& cx);
  gui::Element render(gui::Window& window, gui::Context<AreaPickerView>& cx);
  // A drag begun here drops the rectangle of every other display's overlay:
  // one area is framed at a time.
  void begin_drag(gui::Point at, gui::Window& window, gui::Context<AreaPickerView>& cx);

  // Element ids.
  static constexpr const char* kRoot = "area-picker";
  static constexpr const char* kHint = "area-hint";
  static constexpr const char* kRect = "area-rect";
  static constexpr const char* kSize = "area-size";
  static constexpr const char* kPosition = "area-pos";
  static constexpr const char* kStart = "area-start";

  StateHandle app;
  gui::Point display_origin;
  gui::FocusHandle focus_handle;
  std::optional<gui::Point> anchor;
  std::optional<gui::Point> current;
  bool dragging = false;
  bool activated = false;
  x11_win::Backdrop backdrop;  // the desktop under the dimming, without a compositing manager
};

}  // namespace pivra::pickers
