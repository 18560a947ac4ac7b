#pragma once
// The Recents window (recent projects); its handle lives in the state's
// `recents` slot.

#include "gui/element.h"
#include "gui/window.h"
#include "ui/app/windows.h"
#include "ui/windows/dialog_root.h"

namespace pivra::windows {

struct RecentsView {
  explicit RecentsView(StateHandle state) : state(std::move(state)) {}
  StateHandle state;

  gui::Element render(gui::Window&, gui::Context<RecentsView>&) {
    return dialog_root("recents", "home-recents-title");
  }
};

}  // namespace pivra::windows
