#pragma once
// The settings window; its handle lives in the state's `settings` slot.

#include "gui/element.h"
#include "gui/window.h"
#include "i18n/manager.h"
#include "ui/app/windows.h"

namespace pivra::windows {

struct SettingsView {
  explicit SettingsView(StateHandle state) : state(std::move(state)) {}
  StateHandle state;

  gui::Element render(gui::Window&, gui::Context<SettingsView>&) {
    return gui::div().id("settings-root").size_full().flex_col().p(16).child(
        gui::text(manager::t("settings-title")).id("settings-title").text_size(16));
  }
};

}  // namespace pivra::windows
