#include "ui/home/hooks.h"

#include <QDesktopServices>
#include <QUrl>

#include "ui/app/windows.h"

namespace pivra::home {

namespace fs = std::filesystem;
using State = HomeHooks::State;

HomeHooks default_hooks() {
  HomeHooks h;
  h.open_project = [](const State& s, const fs::path& p, gui::App& app) { windows::ops(app).open_project_path(s, p, app); };
  h.open_editor = [](const State& s, gui::App& app) { windows::ops(app).open_editor(s, app); };
  h.open_recents = [](const State& s, gui::App& app) { windows::ops(app).open_recents(s, app); };
  h.open_permissions = [](const State& s, gui::App& app) { windows::ops(app).open_permissions(s, false, app); };
  h.open_shot_menu = [](const State& s, gui::App& app) { windows::ops(app).open_shot_menu(s, app); };
  h.reveal_folder = [](const State& s, const fs::path& bundle, gui::App& app) { windows::ops(app).reveal_file(s, bundle, app); };
  h.open_url = [](const std::string& url) { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); };
  return h;
}

const HomeHooks& hooks(gui::App& app) {
  static const HomeHooks defaults = default_hooks();
  const HomeHooks* set = app.try_global<HomeHooks>();
  return set ? *set : defaults;
}

}  // namespace pivra::home
