#pragma once
// The window picker: one overlay per display. Each view follows the pointer
// over the whole desktop; the window under it stays bright inside the
// dimmed display, framed in the accent colour, with a card naming its
// application, title and size and a Start button. A left click anywhere,
// Enter or Return, or Start confirm that window; Escape or a right press
// cancel (through the picker monitors).
//
// Where the desktop shares whole displays only (a Wayland desktop whose
// screen sharing offers no windows) it lists nothing: it says so and offers
// the display picker and the area picker instead.

#include <cstdint>
#include <optional>
#include <vector>

#include "capture/backends/backend.h"
#include "capture/x11/sources.h"
#include "gui/element.h"
#include "gui/task.h"
#include "gui/window.h"
#include "ui/pickers/picker_common.h"
#include "ui/pickers/picker_system.h"

namespace pivra::pickers {

using capture::sources::WindowInfo;

// What the pointer is over: the listed window there, or a window too small
// to take, where nothing is offered (not the window beneath it, which the
// user did not point at) and the picker says why at the pointer.
struct PointedWindow {
  std::optional<std::uint64_t> window;
  std::optional<gui::Point> too_small_at;  // the pointer, global points
  bool operator==(const PointedWindow&) const = default;
};
// The listed window under the pointer: the one the window list under the
// pointer names when it is listed, else the listed window containing the
// pointer with the lowest z order (missing ones last), the smaller area on a
// tie, the earlier on a full tie; none over a window too small to take.
PointedWindow pointed_window(const std::vector<WindowInfo>& windows, PickerSystem& system);
std::optional<std::uint64_t> window_at_pointer(const std::vector<WindowInfo>& windows, PickerSystem& system);

// The four dim panels around the hole of `local` (window coordinates)
// clipped to the viewport; every size at least 0.
std::vector<gui::Bounds> dim_panels(gui::Bounds local, gui::Size viewport);

class WindowPickerView {
 public:
  // Lists the windows and starts following the pointer; with DisplaysOnly
  // it offers the other pickers instead.
  WindowPickerView(StateHandle state, gui::Point display_origin, gui::Context<WindowPickerView>& cx,
                   capture::backend::WindowChoice choice = capture::backend::WindowChoice::Listed);

  // Lists the windows again and recomputes the hover.
  void refresh(gui::Context<WindowPickerView>& cx);
  // Stores the window under the pointer (else the hovered one) and hands over
  // to the recording; nothing at all without either.
  void confirm_selection(gui::Window& window, gui::Context<WindowPickerView>& cx);
  gui::Element render(gui::Window& window, gui::Context<WindowPickerView>& cx);

  static constexpr const char* kRoot = "window-picker";
  static constexpr const char* kFrame = "win-frame";
  static constexpr const char* kCardName = "win-name";
  static constexpr const char* kCardTitle = "win-title";
  static constexpr const char* kCardSize = "win-size";
  static constexpr const char* kStart = "win-start";
  static constexpr const char* kHint = "win-hint";
  static constexpr const char* kTooSmall = "win-too-small";
  static constexpr const char* kDim = "win-dim";  // "win-dim-0" to "win-dim-3" with a hole
  static constexpr const char* kDisplaysOnly = "win-displays-only";
  static constexpr const char* kRecordDisplay = "win-record-display";
  static constexpr const char* kSelectArea = "win-select-area";

  std::optional<std::uint64_t> hovered;
  std::optional<gui::Point> too_small_at;  // over a window too small to take
  std::vector<WindowInfo> windows;
  gui::FocusHandle focus_handle;
  StateHandle state;
  gui::Point display_origin;
  bool activated = false;
  bool displays_only = false;  // the desktop shares no single window
  x11_win::Backdrop backdrop;  // the desktop under the dimming, without a compositing manager

 private:
  static gui::Task<void> track_pointer(gui::WeakEntity<WindowPickerView> self, gui::AsyncApp async);
};

}  // namespace pivra::pickers
