#include "ui/app/tray.h"

#include <QGuiApplication>
#include <QStyleHints>

#include <array>
#include <chrono>

#include "i18n/manager.h"
#include "ui/services/brand.h"
#include "ui/state/app_state.h"

namespace pivra::lib {

namespace {

struct Entry {
  const char* label;
  std::string settings::ScreenshotShortcuts::*chord;  // none: no hint
  TrayCommand command;
};
// The full screen before the window, unlike the File menu.
constexpr std::array<Entry, 6> kEntries{{
    {"shot-menu-area", &settings::ScreenshotShortcuts::area, TrayCommand::ShotArea},
    {"shot-menu-fullscreen", &settings::ScreenshotShortcuts::fullscreen, TrayCommand::ShotFullscreen},
    {"shot-menu-window", &settings::ScreenshotShortcuts::window, TrayCommand::ShotWindow},
    {"shot-menu-previous", &settings::ScreenshotShortcuts::previous, TrayCommand::ShotPrevious},
    {"shot-menu-scrolling", &settings::ScreenshotShortcuts::scrolling, TrayCommand::ShotScrolling},
    {"shot-menu-history", nullptr, TrayCommand::ShotHistory},
}};

gui::MenuItem command_item(const char* label, TrayCommand command, std::string hint) {
  return gui::MenuItem::run_item(
      manager::t(label), [command](gui::App& app) { send_tray_command(app, command); }, std::move(hint));
}

std::chrono::milliseconds double_click_interval() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    return std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval());
  return std::chrono::milliseconds(400);
}

void popup_if_current(gui::App& app, std::uint64_t generation) {
  TraySlot* slot = app.try_global<TraySlot>();
  if (slot && slot->icon && slot->menu_generation == generation) slot->icon->popup_menu();
}

void on_click(gui::TrayClick click, gui::App& app) {
  TraySlot* slot = app.try_global<TraySlot>();
  if (!slot || !slot->icon) return;
  switch (click) {
    case gui::TrayClick::Double:
      ++slot->menu_generation;
      send_tray_command(app, TrayCommand::ShowBar);
      break;
    case gui::TrayClick::Context:
      ++slot->menu_generation;
      slot->icon->popup_menu();
      break;
    case gui::TrayClick::Primary:
      app.foreground().post_after(double_click_interval(),
                                  [&app, generation = slot->menu_generation] { popup_if_current(app, generation); });
      break;
    case gui::TrayClick::Middle: break;
  }
}

bool show_in_menubar(gui::App& app) {
  const state::AppHandle* handle = app.try_global<state::AppHandle>();
  const state::AppState* s = handle ? handle->state.read(app) : nullptr;
  return !s || s->settings.general.show_in_menubar;
}

}  // namespace

gui::Menu tray_menu(gui::App& app, bool key_hints) {
  settings::ScreenshotShortcuts chords;
  if (const state::AppHandle* handle = app.try_global<state::AppHandle>())
    if (const state::AppState* s = handle->state.read(app)) chords = s->settings.shortcuts.screenshot;
  gui::Menu m{"Cobrune", {}};
  for (const Entry& e : kEntries)
    m.items.push_back(command_item(e.label, e.command, e.chord ? chords.*e.chord : ""));
  m.items.push_back(gui::MenuItem::separator());
  m.items.push_back(command_item("menu-quit", TrayCommand::Quit, "cmd-q"));
  if (!key_hints)
    for (gui::MenuItem& item : m.items) item.key_hint = "";
  return m;
}

gui::TrayIcon* tray(gui::App& app) {
  TraySlot* slot = app.try_global<TraySlot>();
  return slot ? slot->icon.get() : nullptr;
}

base::Receiver<std::uint8_t> install_tray(gui::App& app, std::unique_ptr<gui::TrayIcon> icon) {
  auto [tx, rx] = base::channel<std::uint8_t>();
  icon->set_icon(brand::logo_image()->image);
  icon->set_tooltip("Cobrune");
  icon->on_click(&on_click);
  app.set_global(TraySlot{std::move(icon), std::move(tx)});
  sync_tray(app);
  return std::move(rx);
}

void sync_tray(gui::App& app) {
  gui::TrayIcon* icon = tray(app);
  if (!icon) return;
  const bool shown = show_in_menubar(app);
  if (shown) icon->set_menu(tray_menu(app, true));
  icon->set_visible(shown);
}

void refresh_tray(gui::App& app, bool key_hints) {
  if (gui::TrayIcon* icon = tray(app)) icon->set_menu(tray_menu(app, key_hints));
}

void remove_tray(gui::App& app) {
  if (gui::TrayIcon* icon = tray(app)) icon->set_visible(false);
}

void send_tray_command(gui::App& app, TrayCommand command) {
  if (TraySlot* slot = app.try_global<TraySlot>()) slot->commands.send(static_cast<std::uint8_t>(command));
}

}  // namespace pivra::lib
