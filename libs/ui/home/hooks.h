#pragma once
// What the home, recents and about windows hand over to the world around
// them: the editor, the other windows, the file manager and the browser.
// One App global holds the hand-overs in use, so that the window
// orchestration (and tests) can fill them in; without it the defaults go
// to the window operations (windows::ops) and to the desktop (xdg-open
// through Qt).

#include <filesystem>
#include <functional>
#include <string>

#include "gui/app.h"
#include "ui/state/app_state.h"

namespace pivra::home {

struct HomeHooks {
  using State = gui::Entity<state::AppState>;
  // Records the project as the last opened one (saved) and opens the editor on it.
  std::function<void(const State&, const std::filesystem::path&, gui::App&)> open_project;
  std::function<void(const State&, gui::App&)> open_editor;
  std::function<void(const State&, gui::App&)> open_recents;
  std::function<void(const State&, gui::App&)> open_permissions;
  std::function<void(const State&, gui::App&)> open_shot_menu;
  // Shows the project's bundle in the file manager, telling when none opens.
  std::function<void(const State&, const std::filesystem::path&, gui::App&)> reveal_folder;
  std::function<void(const std::string&)> open_url;
};

HomeHooks default_hooks();
// The global's, else the defaults.
const HomeHooks& hooks(gui::App& app);

}  // namespace pivra::home
