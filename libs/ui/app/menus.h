#pragma once
// The three menu sets: the application menu (shown as the menu bar of the
// windows that carry one), the reduced capture menu that stands in for it
// while shortcuts are suspended, and the entries that the panel's tray menu
// offers (the Dock menu elsewhere). Every entry dispatches an action; key
// hints come from the key bindings, so the menus are built again after
// every change of them. Titles are looked up when a menu is built.

#include <vector>

#include "gui/app.h"
#include "gui/menu.h"

namespace pivra::menu {

std::vector<gui::Menu> app_menus();
std::vector<gui::Menu> capture_menus();
std::vector<gui::MenuItem> dock_menu_items();

// The tray menu's share of the entries (an App global; the tray shows them).
struct DockMenu {
  std::vector<gui::MenuItem> items;
};
void set_dock_menu(gui::App& app, std::vector<gui::MenuItem> items);
const std::vector<gui::MenuItem>& dock_menu(gui::App& app);

// Installs the application menu and the tray entries.
void install(gui::App& app);

}  // namespace pivra::menu
