#include "ui/app/shot_hotkeys.h"

#include <array>
#include <atomic>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/diag.h"
#include "capture/backends/backend.h"
#include "capture/permissions.h"
#include "i18n/manager.h"
#include "ui/app/actions.h"
#include "ui/app/handlers.h"
#include "ui/app/windows.h"
#include "ui/state/app_state.h"

namespace pivra::windows {

namespace {

using Chord = std::string settings::ScreenshotShortcuts::*;
struct ShotChord {
  Chord chord;
  const char* name;  // the message the menus name the action by
};
// In `ShotHotkey` order.
constexpr std::array<ShotChord, 7> kShotChords{{
    {&settings::ScreenshotShortcuts::area, "shot-menu-area"},
    {&settings::ScreenshotShortcuts::fullscreen, "shot-menu-fullscreen"},
    {&settings::ScreenshotShortcuts::window, "shot-menu-window"},
    {&settings::ScreenshotShortcuts::previous, "shot-menu-previous"},
    {&settings::ScreenshotShortcuts::scrolling, "shot-menu-scrolling"},
    {&settings::ScreenshotShortcuts::ocr, "shot-menu-ocr"},
    {&settings::ScreenshotShortcuts::translate, "shot-menu-translate"},
}};

}  // namespace

bool is_double_tap_binding(std::string_view chord) {
  const std::string_view trimmed = base::trim_space(chord);
  constexpr std::string_view prefix = "double-";
  return trimmed.size() >= prefix.size() && base::ascii_iequals(trimmed.substr(0, prefix.size()), prefix);
}

capture::GlobalHotkeys::Bindings shot_hotkey_bindings(const settings::Settings& s) {
  capture::GlobalHotkeys::Bindings out;
  for (std::size_t i = 0; i < kShotChords.size(); ++i) {
    const std::string& chord = s.shortcuts.screenshot.*kShotChords[i].chord;
    if (!base::trim_space(chord).empty()) out.emplace_back(chord, static_cast<std::uint8_t>(i));
  }
  return out;
}

bool shot_hotkeys_consume(const settings::Settings& s) {
  if (s.screenshot.hotkey_takeover) return true;
  const settings::ScreenshotShortcuts defaults;
  for (const ShotChord& c : kShotChords)
    if (s.shortcuts.screenshot.*c.chord != defaults.*c.chord) return true;
  return false;
}

}  // namespace pivra::windows

namespace pivra::lib {

namespace {

HotkeySlot* slot(gui::App& app) { return app.try_global<HotkeySlot>(); }

using RecordingChord = std::string settings::RecordingShortcuts::*;
struct RecordingRow {
  RecordingHotkey code;
  RecordingChord chord;
  const gui::Action& (*action)();
  const char* name;  // the message the menus name the action by
};

template <class A>
const gui::Action& action() {
  static const A a;
  return a;
}

constexpr std::array<RecordingRow, 4> kRecordingRows{{
    {RecordingHotkey::Stop, &settings::RecordingShortcuts::stop, &action<StopRecording>, "common-stop-recording"},
    {RecordingHotkey::Pause, &settings::RecordingShortcuts::pause, &action<PauseRecording>, "common-pause-resume"},
    {RecordingHotkey::Cancel, &settings::RecordingShortcuts::cancel, &action<CancelRecording>,
     "common-cancel-recording"},
    {RecordingHotkey::Restart, &settings::RecordingShortcuts::restart, &action<RestartRecording>, "common-restart"},
}};

// The doorbell of the hotkey task, one for the application.
struct HotkeyBell {
  gui::Doorbell bell;
};

}  // namespace

capture::GlobalHotkeys::Bindings global_hotkey_bindings(const settings::Settings& s, bool recording) {
  capture::GlobalHotkeys::Bindings out = windows::shot_hotkey_bindings(s);
  if (!recording) return out;
  for (const RecordingRow& row : kRecordingRows) {
    const std::string& chord = s.shortcuts.recording.*row.chord;
    if (!base::trim_space(chord).empty()) out.emplace_back(chord, static_cast<std::uint8_t>(row.code));
  }
  return out;
}

const gui::Action* recording_hotkey_action(std::uint8_t code) {
  for (const RecordingRow& row : kRecordingRows)
    if (static_cast<std::uint8_t>(row.code) == code) return &row.action();
  return nullptr;
}

void dispatch_recording_hotkey(gui::App& app, std::uint8_t code) {
  if (const gui::Action* a = recording_hotkey_action(code)) run_recording_hotkey(app, *a);
}

gui::Doorbell watch_global_hotkeys(gui::App& app) {
  if (!app.has_global<HotkeyBell>()) app.set_global(HotkeyBell{});
  const gui::Doorbell bell = app.try_global<HotkeyBell>()->bell;
  if (HotkeySlot* h = slot(app)) {
    if (h->actions) h->actions->on_send([bell] { bell.ring(); });
    if (h->captured) h->captured->on_send([bell] { bell.ring(); });
    if (h->hotkeys) h->hotkeys->on_thread_end([bell] { bell.ring(); });
  }
  return bell;
}

capture::DesktopShortcuts desktop_shortcuts(const settings::Settings& s) {
  capture::DesktopShortcuts out;
  const auto add = [&](const std::string& chord, std::uint8_t action, const char* name) {
    if (!base::trim_space(chord).empty()) out.push_back({chord, action, manager::t(name)});
  };
  for (std::size_t i = 0; i < windows::kShotChords.size(); ++i)
    add(s.shortcuts.screenshot.*windows::kShotChords[i].chord, static_cast<std::uint8_t>(i), windows::kShotChords[i].name);
  for (const RecordingRow& row : kRecordingRows)
    add(s.shortcuts.recording.*row.chord, static_cast<std::uint8_t>(row.code), row.name);
  return out;
}

void set_shortcut_binder(gui::App& app, ShortcutBinder binder) { app.set_global(ShortcutBinderSlot{std::move(binder)}); }

namespace {

ShortcutBinder& binder(gui::App& app) {
  if (!app.has_global<ShortcutBinderSlot>()) app.set_global(ShortcutBinderSlot{capture::backend::current().bind_shortcuts});
  return app.try_global<ShortcutBinderSlot>()->bind;
}

// Bit per action of the table: the presses the desktop hands on now.
std::uint64_t actions_of(const capture::GlobalHotkeys::Bindings& bindings) {
  std::uint64_t mask = 0;
  for (const auto& [chord, action] : bindings)
    if (action < 64) mask |= std::uint64_t{1} << action;
  return mask;
}

// The whole set bound by the desktop where it binds shortcuts (none where
// the session grabs the keys itself): presses of the actions not in the
// table now (a recording's while none runs, all while the hotkeys are
// suspended) are dropped, so the set is asked for once rather than at
// every take's start and end.
void bind_on_desktop(HotkeySlot& h, const settings::Settings& s, gui::App& app) {
  h.desktop_bound.reset();  // the old session closed before the new one asks
  h.desktop_shortcuts = desktop_shortcuts(s);
  if (h.desktop_shortcuts.empty() || !h.actions) return;
  const gui::Doorbell bell = watch_global_hotkeys(app);
  h.desktop_bound = binder(app)(
      h.desktop_shortcuts,
      [actions = h.actions, live = h.desktop_live](std::uint8_t action) {
        if (action < 64 && (live->load() >> action & 1)) actions->send(action);
      },
      [bell] { bell.ring(); });
}

}  // namespace

bool shot_takeover_to_offer(const gui::Entity<state::AppState>& s, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (st && st->settings.screenshot.takeover_prompted) return false;
  const HotkeySlot* h = slot(app);
  return !(h && h->hotkeys && h->hotkeys->unbound());
}

void start_shot_hotkeys(gui::App& app, capture::DesktopSession session) {
  const state::AppState* s = state::app_state(app).read(app);
  if (!s) return;
  auto bindings = global_hotkey_bindings(s->settings, recording_under_way(s->phase));
  const bool consume = windows::shot_hotkeys_consume(s->settings);
  if (HotkeySlot* old = slot(app)) old->hotkeys.reset(), old->desktop_bound.reset();
  // The key grabs need an X server. Without one (a Wayland desktop without
  // XWayland) the table is kept with no thread, so none fails and is revived
  // every second; the desktop binds the chords where its portal can.
  auto started = session == capture::DesktopSession::X11 ? capture::GlobalHotkeys::start(bindings, consume)
                                                         : capture::GlobalHotkeys::unbound(bindings, consume);
  HotkeySlot fresh{std::move(started.hotkeys), std::move(started.actions), std::move(started.captured)};
  fresh.desktop_live = std::make_shared<std::atomic<std::uint64_t>>(actions_of(bindings));
  app.set_global(std::move(fresh));
  bind_on_desktop(*slot(app), s->settings, app);
  // The hotkey task sleeps on the bell: the new channels must ring it too.
  watch_global_hotkeys(app).ring();
}

void register_global_hotkeys(gui::App& app) {
  HotkeySlot* h = slot(app);
  if (!h || !h->hotkeys) return;
  const state::AppState* s = state::app_state(app).read(app);
  if (!s) return;
  const auto bindings = global_hotkey_bindings(s->settings, recording_under_way(s->phase));
  h->hotkeys->update(bindings, windows::shot_hotkeys_consume(s->settings));
  h->hotkeys->set_capturing(false);
  h->desktop_live->store(actions_of(bindings));
  // The portal binds a session's shortcuts once, and a new session may have
  // the desktop ask the user: only a change of the chords (or of their
  // names) takes one.
  if (desktop_shortcuts(s->settings) != h->desktop_shortcuts) bind_on_desktop(*h, s->settings, app);
}

void suspend_shot_hotkeys(gui::App& app) {
  HotkeySlot* h = slot(app);
  if (!h || !h->hotkeys) return;
  h->hotkeys->update({}, false);
  h->hotkeys->set_capturing(false);
  h->desktop_live->store(0);
}

std::optional<capture::ShortcutsBound> desktop_shortcuts_state(gui::App& app) {
  const HotkeySlot* h = slot(app);
  if (!h || !h->desktop_bound) return std::nullopt;
  return h->desktop_bound->state();
}

void follow_desktop_shortcuts(gui::App& app) {
  const auto now = desktop_shortcuts_state(app);
  (void)state::app_state(app).update(app, [&](state::AppState& st, gui::Context<state::AppState>& cx) {
    if (st.desktop_shortcuts == now) return;
    st.desktop_shortcuts = now;
    cx.notify();
  });
}

void keep_shot_hotkeys_alive(gui::App& app) {
  HotkeySlot* h = slot(app);
  if (h && h->hotkeys) h->hotkeys->ensure_alive();
}

void shut_down_shot_hotkeys(gui::App& app) {
  HotkeySlot* h = slot(app);
  if (h) h->desktop_bound.reset();
  if (!h || !h->hotkeys) return;
  h->hotkeys->detach();
  h->hotkeys.reset();
}

}  // namespace pivra::lib
