#pragma once
// The global screenshot hotkeys: the table built from the screenshot
// shortcuts, whether hits swallow their keystroke, and the running
// interceptor kept in an App global with the two channels its thread fills
// (screenshot kinds, and chords captured while a shortcut is recorded).

#include <memory>
#include <string_view>

#include "capture/x11/global_hotkeys.h"
#include "gui/app.h"
#include "model/settings/settings.h"

namespace pivra::windows {

// "double-shift", " DOUBLE-cmd ": a double tap of a modifier, served by the
// global hotkeys and never by a key binding.
bool is_double_tap_binding(std::string_view chord);

// The seven screenshot chords with their `ShotHotkey` numbers; empty ones left out.
capture::GlobalHotkeys::Bindings shot_hotkey_bindings(const settings::Settings& s);
// True when the takeover switch is on or any of the seven chords differs from its default.
bool shot_hotkeys_consume(const settings::Settings& s);

}  // namespace pivra::windows

namespace pivra::lib {

struct HotkeySlot {
  std::shared_ptr<capture::GlobalHotkeys> hotkeys;
  capture::ChannelPtr<std::uint8_t> actions;
  capture::ChannelPtr<std::string> captured;
};

// Starts the interceptor from the state's settings (a running one is dropped first).
void start_shot_hotkeys(gui::App& app);
// The table again from the settings; the shortcut-recording mode off.
void rebuild_shot_hotkeys(gui::App& app);
// An empty table that swallows nothing; the shortcut-recording mode off.
void suspend_shot_hotkeys(gui::App& app);
// Respawns the interceptor's thread when it died.
void keep_shot_hotkeys_alive(gui::App& app);
// At quit: the thread is told to stop and left to end on its own.
void shut_down_shot_hotkeys(gui::App& app);

}  // namespace pivra::lib
