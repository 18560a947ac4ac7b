#pragma once
// The status item: the panel's tray icon with its menu (a new recording, or
// the running one's stop and pause and the record bar brought back; the
// screenshot commands; Home, Settings and Quit) and the channel over which it hands commands to the UI. The
// icon's menu items and clicks only send a one-byte `TrayCommand`; the
// status-item task (tasks.h) drains the channel and carries them out, so
// nothing reaches the state from inside a menu's or an icon's callback.
//
// Clicks: a double click sends ShowBar and no menu; a single click pops the
// menu up once the desktop's double-click interval has passed without a
// second click; a context click pops it up at once.
//
// The icon shows while the setting `show_in_menubar` is on.

#include <cstdint>
#include <memory>

#include "base/channel.h"
#include "gui/app.h"
#include "gui/tray.h"

namespace pivra::lib {

enum class TrayCommand : std::uint8_t {
  Record = 0,
  ShowBar = 1,
  Stop = 2,
  Pause = 3,
  Home = 4,
  Settings = 5,
  Permissions = 6,
  ShotArea = 7,
  ShotFullscreen = 8,
  ShotWindow = 9,
  ShotPrevious = 10,
  ShotScrolling = 11,
  ShotHistory = 12,
  Quit = 14,
};

struct TraySlot {
  std::shared_ptr<gui::TrayIcon> icon;
  base::Sender<std::uint8_t> commands;
  // A double or context click raises it, which cancels a menu still waiting
  // for the double-click interval.
  std::uint64_t menu_generation = 0;
  // Off while shortcuts are suspended: the menu shows no chords then.
  bool key_hints = true;
};

// The menu as shown for the state's recording phase: with the chords as
// hints, or none while shortcuts are suspended.
gui::Menu tray_menu(gui::App& app, bool key_hints);
// Creates the command channel and the icon; returns the receiving end.
base::Receiver<std::uint8_t> install_tray(gui::App& app, std::unique_ptr<gui::TrayIcon> icon);
// Shows or hides the icon as `show_in_menubar` says, with a fresh menu.
void sync_tray(gui::App& app);
void refresh_tray(gui::App& app, bool key_hints);
// The menu built again (after the recording phase changed), hints as they were.
void refresh_tray(gui::App& app);
void remove_tray(gui::App& app);
gui::TrayIcon* tray(gui::App& app);
// Whether the panel shows the icon now: a tray host took it and the setting
// wants it. Without it the user has no menu to bring the bar back from.
bool tray_reachable(gui::App& app);
// Dropped when the channel is gone or was never made.
void send_tray_command(gui::App& app, TrayCommand command);

}  // namespace pivra::lib
