#include "ui/app/menus.h"

#include "i18n/manager.h"
#include "ui/app/actions.h"
#include "ui/services/brand.h"

namespace pivra::menu {

namespace {

gui::MenuItem entry(std::string_view id, const gui::Action& action) {
  return gui::MenuItem::action_item(manager::t(id), action);
}

gui::Menu application_menu(bool reduced) {
  gui::Menu m{brand::kProductName, {}};  // the product name, not translated
  m.items.push_back(entry("menu-about", ShowAbout{}));
  m.items.push_back(gui::MenuItem::separator());
  if (!reduced) {
    m.items.push_back(entry("menu-check-updates", CheckUpdates{}));
    m.items.push_back(entry("menu-settings", OpenSettings{}));
    m.items.push_back(gui::MenuItem::separator());
  }
  m.items.push_back(entry("menu-quit", QuitApp{}));
  return m;
}

}  // namespace

std::vector<gui::Menu> app_menus() {
  std::vector<gui::Menu> menus;
  menus.push_back(application_menu(false));
  // A new recording first, as the tray and the Dock of other desktops offer
  // it (this desktop has no Dock menu); then the screenshots, window before
  // full screen, unlike the tray's.
  menus.push_back({manager::t("menu-file"),
                   {entry("common-new-recording", NewRecording{}), gui::MenuItem::separator(),
                    entry("shot-menu-area", ScreenshotArea{}), entry("shot-menu-window", ScreenshotWindow{}),
                    entry("shot-menu-fullscreen", ScreenshotFullscreen{}),
                    entry("shot-menu-previous", ScreenshotPreviousArea{}),
                    entry("shot-menu-scrolling", ScrollingCapture{}), entry("shot-menu-ocr", CaptureText{}),
                    gui::MenuItem::separator(), entry("shot-menu-history", OpenShotHistory{})}});
  menus.push_back({manager::t("common-edit"), {entry("common-undo", UndoEdit{}), entry("common-redo", RedoEdit{})}});
  menus.push_back({manager::t("common-window"),
                   {entry("menu-home", ShowHome{}), entry("common-permissions-settings", OpenPermissions{})}});
  return menus;
}

std::vector<gui::Menu> capture_menus() { return {application_menu(true)}; }

std::vector<gui::MenuItem> dock_menu_items() { return {entry("menu-show-record-bar", NewRecording{})}; }

void set_dock_menu(gui::App& app, std::vector<gui::MenuItem> items) { app.set_global(DockMenu{std::move(items)}); }

const std::vector<gui::MenuItem>& dock_menu(gui::App& app) {
  static const std::vector<gui::MenuItem> none;
  const DockMenu* m = app.try_global<DockMenu>();
  return m ? m->items : none;
}

void install(gui::App& app) {
  gui::set_app_menus(app, app_menus());
  set_dock_menu(app, dock_menu_items());
}

}  // namespace pivra::menu
