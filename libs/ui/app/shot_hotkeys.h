#pragma once
// The global hotkeys: the table built from the shortcut settings (the seven
// screenshot chords always, the chords that control a recording while one
// is under way), whether hits swallow their keystroke, and the running
// interceptor kept in an App global with the two channels its thread fills
// (hotkey numbers, and chords captured while a shortcut is recorded).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "capture/backends/backend.h"
#include "capture/permissions.h"
#include "capture/x11/global_hotkeys.h"
#include "gui/actions.h"
#include "gui/app.h"
#include "gui/doorbell.h"
#include "model/settings/settings.h"
#include "ui/state/app_state.h"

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

// The recording chords that act from any program while a recording is
// under way, numbered from capture::kFirstCommandAction (their hits are
// always swallowed, so the program being recorded never sees them). The
// chords that start a recording, hide the bar or open the settings stay key
// bindings of our own windows: held globally they would take Ctrl+R, Ctrl+N,
// Ctrl+H and Ctrl+, from every other program.
enum class RecordingHotkey : std::uint8_t { Stop = capture::kFirstCommandAction, Pause, Cancel, Restart };

// A recording counts down, starts, runs, pauses or is being saved.
inline bool recording_under_way(state::RecordingPhase p) { return p != state::RecordingPhase::Idle; }

// The whole global table: the screenshot chords, then the recording chords
// while `recording` (empty and double-tap-less chords as the settings give them).
capture::GlobalHotkeys::Bindings global_hotkey_bindings(const settings::Settings& s, bool recording);
// The action of a recording hotkey's number; none for other numbers.
const gui::Action* recording_hotkey_action(std::uint8_t code);
// Carries out a recording hotkey as its key binding would (the same action).
void dispatch_recording_hotkey(gui::App& app, std::uint8_t code);

struct HotkeySlot {
  std::shared_ptr<capture::GlobalHotkeys> hotkeys;
  capture::ChannelPtr<std::uint8_t> actions;
  capture::ChannelPtr<std::string> captured;
  // Where the desktop binds the shortcuts (Wayland's portal): every chord
  // that is ever global, bound once and kept until a chord changes; its
  // presses arrive in `actions` as the grabbed keys' do, for the actions
  // whose bit `desktop_live` holds (those of the table now).
  std::shared_ptr<capture::ShortcutBinding> desktop_bound{};
  capture::DesktopShortcuts desktop_shortcuts{};  // what it was bound with
  std::shared_ptr<std::atomic<std::uint64_t>> desktop_live = std::make_shared<std::atomic<std::uint64_t>>(0);
};

// Every chord that is global at some time (the screenshot chords, the
// recording ones) under the names the menus give their actions, for the
// desktop to bind once.
capture::DesktopShortcuts desktop_shortcuts(const settings::Settings& s);
// How the desktop's shortcuts are bound: the back end's bind_shortcuts
// unless a test sets another.
using ShortcutBinder = std::function<std::unique_ptr<capture::ShortcutBinding>(
    const capture::DesktopShortcuts&, std::function<void(std::uint8_t)>, std::function<void()>)>;
struct ShortcutBinderSlot {
  ShortcutBinder bind;
};
void set_shortcut_binder(gui::App& app, ShortcutBinder binder);
// What became of the desktop's binding; none where the keys are grabbed
// (X11), and so nothing for the settings to say.
std::optional<capture::ShortcutsBound> desktop_shortcuts_state(gui::App& app);
// Copies that state into AppState.desktop_shortcuts (observers told of a
// change): the hotkey task calls it at each ring of its bell, which the
// binding rings when its state changes.
void follow_desktop_shortcuts(gui::App& app);

// Whether a shot is to offer the takeover prompt before it runs: not yet
// answered, and the desktop lets the interceptor bind keys (on one that
// grabs none there is nothing to take over, so it is not asked there).
bool shot_takeover_to_offer(const gui::Entity<state::AppState>& s, gui::App& app);

// Starts the interceptor from the state's settings and phase (a running one is dropped first).
// The session is this process's unless a caller says which desktop to bind for.
void start_shot_hotkeys(gui::App& app, capture::DesktopSession session = capture::current_session());
// The one call that (re)registers every global hotkey from the state's
// settings and recording phase, and ends the shortcut-recording mode: after
// a change of the shortcut settings, and when a recording begins or ends.
void register_global_hotkeys(gui::App& app);
// An empty table that swallows nothing; the shortcut-recording mode off.
void suspend_shot_hotkeys(gui::App& app);
// Respawns the interceptor's thread when it died.
void keep_shot_hotkeys_alive(gui::App& app);
// At quit: the thread is told to stop and left to end on its own.
void shut_down_shot_hotkeys(gui::App& app);
// The doorbell that the running interceptor rings (a hit, a captured chord,
// its thread ending); hooked to the interceptor of the slot now.
gui::Doorbell watch_global_hotkeys(gui::App& app);

}  // namespace pivra::lib
