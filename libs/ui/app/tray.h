#pragma once
// The panel's tray icon as the application keeps it until the status item
// has its own menu: the tray entries of menus.h, then Quit. A primary click
// brings the bar back.

#include <memory>

#include "gui/app.h"
#include "gui/tray.h"

namespace pivra::lib {

struct TraySlot {
  std::shared_ptr<gui::TrayIcon> icon;
};

// The menu as shown: with the key bindings' hints, or none while suspended.
gui::Menu tray_menu(gui::App& app, bool key_hints);
void install_tray(gui::App& app, std::unique_ptr<gui::TrayIcon> icon);
void refresh_tray(gui::App& app, bool key_hints);
void remove_tray(gui::App& app);
gui::TrayIcon* tray(gui::App& app);

}  // namespace pivra::lib
