#pragma once
// The dropdown popup above a chip of the capture control bar. Its lists
// (cameras, system audio, desktop clean-up, home) come with the dropdown
// views; until then the popup is an empty window of the chip's kind.

#include <string>

#include "gui/element.h"
#include "gui/window.h"
#include "ui/app/windows.h"
#include "ui/state/app_state.h"

namespace pivra::windows {

struct BarDropdownView {
  BarDropdownView(StateHandle state, state::BarDropdownKind kind) : state(std::move(state)), kind(kind) {}
  StateHandle state;
  state::BarDropdownKind kind;

  gui::Element render(gui::Window&, gui::Context<BarDropdownView>&) {
    return gui::div().id("bar-dropdown-root").size_full();
  }
};

}  // namespace pivra::windows
