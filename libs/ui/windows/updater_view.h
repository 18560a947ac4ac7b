#pragma once
// The Software Update window; its handle lives in the state's `updater`
// slot. `initial_check` is the version that the start-up check found.

#include <optional>
#include <string>

#include "gui/element.h"
#include "gui/window.h"
#include "ui/app/windows.h"
#include "ui/windows/dialog_root.h"

namespace pivra::windows {

struct UpdaterView {
  UpdaterView(StateHandle state, std::optional<std::string> initial_check)
      : state(std::move(state)), initial_check(std::move(initial_check)) {}
  StateHandle state;
  std::optional<std::string> initial_check;

  gui::Element render(gui::Window&, gui::Context<UpdaterView>&) {
    auto root = dialog_root("updater", "updater-title");
    if (initial_check) root.child(gui::text(*initial_check).id("updater-found"));
    return root;
  }
};

}  // namespace pivra::windows
