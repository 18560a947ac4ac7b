#pragma once
// The screenshot window picker: one overlay per display. The window under
// the pointer stays bright inside the dimmed desktop, outlined; holding
// Shift, or scrolling, narrows the target to a control inside it, and more
// scrolling walks to the control's parent or child. A left click, Enter or
// Return capture the target; Escape or a right press cancel the screenshot
// (through the picker monitors). It shares the window list under the
// pointer and the dim panels with the recording window picker.

#include <cstdint>
#include <optional>
#include <vector>

#include "capture/types.h"
#include "capture/x11/sources.h"
#include "gui/element.h"
#include "gui/task.h"
#include "gui/window.h"
#include "ui/shot_windows/theme.h"
#include "ui/x11_win/frozen_desktop.h"

namespace pivra::shot_windows {

using capture::sources::WindowInfo;

// What a capture of the picker takes: the window, or a control's region,
// with the rectangle it covers in whole global points.
struct PickerTarget {
  capture::CaptureSource source;
  capture::AreaSource rect;
};

// A control's frame in whole points: x and y rounded half away from zero,
// width and height rounded and at least 2.
capture::AreaSource element_area(const capture::CaptureRect& frame);

// One scroll step through the control chain: towards the child (innermost)
// or the parent.
enum class ElementStep { None, Child, Parent };
// The pixel deltas summed until they reach 12 in one direction; a sign
// change starts the sum again, deltas below 0.3 are ignored.
ElementStep accumulate_scroll(float& accum, float delta_y);

class ShotWindowPickerView {
 public:
  // Lists the windows and starts following the pointer.
  ShotWindowPickerView(StateHandle app, gui::Point display_origin, gui::Context<ShotWindowPickerView>& cx);

  std::optional<PickerTarget> target_under_pointer(gui::App& app);
  // Stores the target's rectangle as the last area, then closes every
  // picker and captures it; nothing without a target.
  void capture_target(gui::Window& window, gui::Context<ShotWindowPickerView>& cx);
  void remember_last_area(const capture::AreaSource& rect, gui::App& app);
  // One pointer step; true when the view must draw again.
  bool track_pointer(gui::App& app);
  // Lists the windows again, then one pointer step.
  void refresh_windows(gui::Context<ShotWindowPickerView>& cx);
  gui::Element render(gui::Window& window, gui::Context<ShotWindowPickerView>& cx);

  static constexpr const char* kRoot = "shot-window-picker";
  static constexpr const char* kOutline = "shot-window-picker-outline";
  static constexpr const char* kHint = "shot-window-picker-hint";
  static constexpr const char* kTooSmall = "shot-window-picker-too-small";
  static constexpr const char* kDim = "shot-window-picker-dim";  // "…-dim-0" to "…-dim-3" around a target

  struct ElementAnchor {
    std::int32_t x = 0, y = 0;
    std::uint64_t window = 0;
    bool operator==(const ElementAnchor&) const = default;
  };

  std::optional<std::uint64_t> hovered;
  std::optional<gui::Point> too_small_at;  // over a window too small to take
  std::optional<capture::CaptureRect> element;
  std::optional<ElementAnchor> element_anchor;
  std::vector<WindowInfo> windows;
  std::vector<capture::CaptureRect> element_chain;
  gui::FocusHandle focus;
  StateHandle app;
  std::size_t chain_index = 0;
  gui::Point display_origin;
  gui::Point window_origin;
  float scroll_accum = 0;
  gui::Size viewport;
  bool shift_held = false;
  bool scroll_wanted_ax = false;
  bool activated = false;
  x11_win::Backdrop backdrop;  // the desktop under the dimming, without a compositing manager

 private:
  const WindowInfo* listed(std::optional<std::uint64_t> id) const;
  void clear_element();
  // The hint's message id for the current state.
  const char* hint_id(bool trusted) const;
  void on_scroll(const gui::ScrollWheelEvent& e, gui::Context<ShotWindowPickerView>& cx);
  static gui::Task<void> follow_pointer(gui::WeakEntity<ShotWindowPickerView> self, gui::AsyncApp async);
};

}  // namespace pivra::shot_windows
