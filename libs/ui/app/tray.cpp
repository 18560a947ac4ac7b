#include "ui/app/tray.h"

#include "i18n/manager.h"
#include "ui/app/actions.h"
#include "ui/app/menus.h"
#include "ui/services/brand.h"

namespace pivra::lib {

gui::Menu tray_menu(gui::App& app, bool key_hints) {
  gui::Menu m{"Cobrune", menu::dock_menu(app)};
  if (!m.items.empty()) m.items.push_back(gui::MenuItem::separator());
  m.items.push_back(gui::MenuItem::action_item(manager::t("menu-quit"), QuitApp{}));
  if (!key_hints)
    for (gui::MenuItem& item : m.items) item.key_hint = "";
  return m;
}

gui::TrayIcon* tray(gui::App& app) {
  TraySlot* slot = app.try_global<TraySlot>();
  return slot ? slot->icon.get() : nullptr;
}

void install_tray(gui::App& app, std::unique_ptr<gui::TrayIcon> icon) {
  icon->set_icon(brand::logo_image()->image);
  icon->set_tooltip("Cobrune");
  icon->set_menu(tray_menu(app, true));
  icon->on_click([](gui::TrayClick click, gui::App& app) {
    if (click == gui::TrayClick::Primary) gui::dispatch_action(app, nullptr, NewRecording{});
  });
  icon->set_visible(true);
  app.set_global(TraySlot{std::move(icon)});
}

void refresh_tray(gui::App& app, bool key_hints) {
  if (gui::TrayIcon* icon = tray(app)) icon->set_menu(tray_menu(app, key_hints));
}

void remove_tray(gui::App& app) {
  if (gui::TrayIcon* icon = tray(app)) icon->set_visible(false);
}

}  // namespace pivra::lib
