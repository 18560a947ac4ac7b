#pragma once
// The display picker: one overlay per display, each tinting and outlining
// its own display with a card that names it, shows its size and offers
// Start. Start, Enter or Return confirm this picker's display; Escape or a
// right press cancel (through the picker monitors). A left click elsewhere
// does nothing: there is no pointer tracking.

#include <algorithm>
#include <cstdint>
#include <functional>

#include "gui/element.h"
#include "gui/window.h"
#include "ui/pickers/picker_common.h"

namespace pivra::pickers {

class DisplayPickerView {
 public:
  // What confirming does (the orchestration's save of the picked display).
  using Confirm = std::function<void(gui::Window&, gui::App&)>;

  DisplayPickerView(StateHandle state, std::uint32_t index, std::uint32_t width, std::uint32_t height, Confirm confirm)
      : state(std::move(state)), index(index), width(std::max(width, 1u)), height(std::max(height, 1u)),
        confirm(std::move(confirm)) {}

  gui::Element render(gui::Window& window, gui::Context<DisplayPickerView>& cx);

  static constexpr const char* kRoot = "display-picker";  // with "-<index>"
  static constexpr const char* kName = "display-name";
  static constexpr const char* kSize = "display-size";
  static constexpr const char* kStart = "display-start";
  static constexpr const char* kOutline = "display-outline";

  StateHandle state;
  gui::FocusHandle focus_handle;
  std::uint32_t index = 0;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  bool activated = false;
  Confirm confirm;
  x11_win::Backdrop backdrop;  // the desktop under the dimming, without a compositing manager
};

}  // namespace pivra::pickers
