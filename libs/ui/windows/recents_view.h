#pragma once
// The Recents window (recent projects); its handle lives in the state's
// `recents` slot.

#include "gui/element.h"
#include "gui/window.h"
#include "i18n/manager.h"
#include "ui/app/windows.h"

namespace pivra::windows {

struct RecentsView {
  explicit RecentsView(StateHandle state) : state(std::move(state)) {}
  StateHandle state;

  gui::Element render(gui::Window&, gui::Context<RecentsView>&) {
    return gui::div().id("recents-root").size_full().flex_col().p(16).child(
        gui::text(manager::t("home-recents-title")).id("recents-title").text_size(16));
  }
};

}  // namespace pivra::windows
