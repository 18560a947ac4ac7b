#include "ui/app/tray.h"

#include <QGuiApplication>
#include <QImage>
#include <QStyleHints>

#include <array>
#include <chrono>
#include <map>
#include <memory>

#include "base/ascii.h"
#include "i18n/manager.h"
#include "ui/services/brand.h"
#include "ui/state/app_state.h"
#include "ui/toolkit/icons.h"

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

using toolkit::Icon;

// The picture beside each command's entry.
Icon icon_of(TrayCommand command, bool paused) {
  switch (command) {
    case TrayCommand::Record:
    case TrayCommand::ShowBar: return Icon::Record;
    case TrayCommand::Stop: return Icon::Stop;
    case TrayCommand::Pause: return paused ? Icon::Play : Icon::Pause;
    case TrayCommand::Home: return Icon::House;
    case TrayCommand::Settings: return Icon::Gear;
    case TrayCommand::Permissions: return Icon::Lock;
    case TrayCommand::ShotArea: return Icon::Crop;
    case TrayCommand::ShotFullscreen: return Icon::Monitor;
    case TrayCommand::ShotWindow: return Icon::AppWindow;
    case TrayCommand::ShotPrevious: return Icon::Repeat;
    case TrayCommand::ShotScrolling: return Icon::ArrowDown;
    case TrayCommand::ShotHistory: return Icon::Clock;
    case TrayCommand::Quit: return Icon::X;
  }
  return Icon::X;
}

// Rendered once per kind (UI thread only); none when the picture cannot be made.
std::shared_ptr<const QImage> menu_picture(Icon kind) {
  static std::map<Icon, std::shared_ptr<const QImage>> made;
  if (auto it = made.find(kind); it != made.end()) return it->second;
  std::shared_ptr<const QImage> picture;
  if (auto image = toolkit::template_image(kind, 32)) picture = std::make_shared<const QImage>(std::move(*image));
  return made[kind] = picture;
}

gui::MenuItem command_item(const char* label, TrayCommand command, std::string hint, bool paused = false) {
  return gui::MenuItem::run_item(
             manager::t(label), [command](gui::App& app) { send_tray_command(app, command); }, std::move(hint))
      .with_icon(menu_picture(icon_of(command, paused)));
}

// The chord shown beside "New Recording": its own, else Start Recording's,
// which starts the same (Settings lists both).
std::string new_recording_chord(const settings::RecordingShortcuts& chords) {
  return base::trim_space(chords.new_recording).empty() ? chords.start : chords.new_recording;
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
  settings::ShortcutSettings chords;
  state::RecordingPhase phase = state::RecordingPhase::Idle;
  if (const state::AppHandle* handle = app.try_global<state::AppHandle>())
    if (const state::AppState* s = handle->state.read(app)) {
      chords = s->settings.shortcuts;
      phase = s->phase;
    }
  gui::Menu m{brand::kProductName, {}};
  // The recording first: a new one while idle, its stop and pause while one
  // is under way (usable once it records).
  if (phase == state::RecordingPhase::Idle) {
    m.items.push_back(command_item("common-new-recording", TrayCommand::Record,
                                    new_recording_chord(chords.recording)));
  } else {
    const bool capturing = state::capturing(phase);
    auto stop = command_item("common-stop-recording", TrayCommand::Stop, chords.recording.stop);
    const bool paused = phase == state::RecordingPhase::Paused;
    auto pause = command_item(paused ? "common-resume" : "common-pause", TrayCommand::Pause,
                              chords.recording.pause, paused);
    m.items.push_back(capturing ? std::move(stop) : std::move(stop).disabled());
    m.items.push_back(capturing ? std::move(pause) : std::move(pause).disabled());
    // The bar hidden during the take comes back from here too, not only by
    // a double click (which a panel may not pass on).
    m.items.push_back(command_item("menu-show-record-bar", TrayCommand::ShowBar, ""));
  }
  m.items.push_back(gui::MenuItem::separator());
  for (const Entry& e : kEntries)
    m.items.push_back(command_item(e.label, e.command, e.chord ? chords.screenshot.*e.chord : ""));
  m.items.push_back(gui::MenuItem::separator());
  m.items.push_back(command_item("menu-home", TrayCommand::Home, ""));
  m.items.push_back(command_item("menu-settings", TrayCommand::Settings, chords.recording.settings));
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

bool tray_reachable(gui::App& app) {
  const gui::TrayIcon* icon = tray(app);
  return icon && icon->is_system_tray() && show_in_menubar(app);
}

base::Receiver<std::uint8_t> install_tray(gui::App& app, std::unique_ptr<gui::TrayIcon> icon) {
  auto [tx, rx] = base::channel<std::uint8_t>();
  icon->set_icon(brand::logo_image()->image);
  icon->set_tooltip(brand::kProductName);
  icon->on_click(&on_click);
  app.set_global(TraySlot{std::move(icon), std::move(tx)});
  sync_tray(app);
  return std::move(rx);
}

void sync_tray(gui::App& app) {
  gui::TrayIcon* icon = tray(app);
  if (!icon) return;
  const bool shown = show_in_menubar(app);
  if (shown) refresh_tray(app);
  icon->set_visible(shown);
}

void refresh_tray(gui::App& app, bool key_hints) {
  if (TraySlot* slot = app.try_global<TraySlot>()) slot->key_hints = key_hints;
  refresh_tray(app);
}

void refresh_tray(gui::App& app) {
  TraySlot* slot = app.try_global<TraySlot>();
  if (slot && slot->icon) slot->icon->set_menu(tray_menu(app, slot->key_hints));
}

void remove_tray(gui::App& app) {
  if (gui::TrayIcon* icon = tray(app)) icon->set_visible(false);
}

void send_tray_command(gui::App& app, TrayCommand command) {
  if (TraySlot* slot = app.try_global<TraySlot>()) slot->commands.send(static_cast<std::uint8_t>(command));
}

}  // namespace pivra::lib
