#pragma once
// The settings window; its handle lives in the state's `settings` slot.

#include "gui/element.h"
#include "gui/window.h"
#include "ui/app/windows.h"
#include "ui/windows/dialog_root.h"

namespace pivra::windows {

struct SettingsView {
  explicit SettingsView(StateHandle state) : state(std::move(state)) {}
  StateHandle state;

  gui::Element render(gui::Window&, gui::Context<SettingsView>&) {
    return dialog_root("settings", "settings-title");
  }
};

}  // namespace pivra::windows
