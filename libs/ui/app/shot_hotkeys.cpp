#include "ui/app/shot_hotkeys.h"

#include <array>
#include <atomic>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/diag.h"
#include "capture/backends/backend.h"
#include "capture/permissions.h"
#include "ui/app/actions.h"
#include "ui/app/handlers.h"
#include "ui/app/windows.h"
#include "ui/state/app_state.h"

namespace pivra::windows {

namespace {

using Chord = std::string settings::ScreenshotShortcuts::*;
// In `ShotHotkey` order.
constexpr std::array<Chord, 7> kShotChords{
    &settings::ScreenshotShortcuts::area,     &settings::ScreenshotShortcuts::fullscreen,
    &settings::ScreenshotShortcuts::window,   &settings::ScreenshotShortcuts::previous,
    &settings::ScreenshotShortcuts::scrolling, &settings::ScreenshotShortcuts::ocr,
    &settings::ScreenshotShortcuts::translate,
};

}  // namespace

bool is_double_tap_binding(std::string_view chord) {
  const std::string_view trimmed = base::trim_space(chord);
  constexpr std::string_view prefix = "double-";
  return trimmed.size() >= prefix.size() && base::ascii_iequals(trimmed.substr(0, prefix.size()), prefix);
}

capture::GlobalHotkeys::Bindings shot_hotkey_bindings(const settings::Settings& s) {
  capture::GlobalHotkeys::Bindings out;
  for (std::size_t i = 0; i < kShotChords.size(); ++i) {
    const std::string& chord = s.shortcuts.screenshot.*kShotChords[i];
    if (!base::trim_space(chord).empty()) out.emplace_back(chord, static_cast<std::uint8_t>(i));
  }
  return out;
}

bool shot_hotkeys_consume(const settings::Settings& s) {
  if (s.screenshot.hotkey_takeover) return true;
  const settings::ScreenshotShortcuts defaults;
  for (Chord c : kShotChords)
    if (s.shortcuts.screenshot.*c != defaults.*c) return true;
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
};

template <class A>
const gui::Action& action() {
  static const A a;
  return a;
}

constexpr std::array<RecordingRow, 4> kRecordingRows{{
    {RecordingHotkey::Stop, &settings::RecordingShortcuts::stop, &action<StopRecording>},
    {RecordingHotkey::Pause, &settings::RecordingShortcuts::pause, &action<PauseRecording>},
    {RecordingHotkey::Cancel, &settings::RecordingShortcuts::cancel, &action<CancelRecording>},
    {RecordingHotkey::Restart, &settings::RecordingShortcuts::restart, &action<RestartRecording>},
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

namespace {
// The chords bound by the desktop, their presses sent to `actions`.
std::shared_ptr<capture::backend::ShortcutBinding> bind_on_desktop(const capture::GlobalHotkeys::Bindings& bindings,
                                                                   const capture::ChannelPtr<std::uint8_t>& actions) {
  if (bindings.empty() || !actions) return nullptr;
  return capture::backend::current().bind_shortcuts(bindings, [actions](std::uint8_t action) { actions->send(action); });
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
  // every second; the desktop binds the chords where its portal can, else
  // the log says once why the chords do nothing.
  const bool x_server = session == capture::DesktopSession::X11;
  if (!x_server && !capture::backend::current().hotkeys_unavailable().empty()) {
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) {
      std::string_view why = capture::backend::current().hotkeys_unavailable();
      if (why.empty()) why = "Global shortcuts are not bound: there is no X server in this session.";
      diag::warn(fmt::format("global hotkeys: not bound on this desktop. {}", why));
    }
  }
  auto started =
      x_server ? capture::GlobalHotkeys::start(bindings, consume) : capture::GlobalHotkeys::unbound(bindings, consume);
  HotkeySlot fresh{std::move(started.hotkeys), std::move(started.actions), std::move(started.captured)};
  if (!x_server) fresh.desktop_bound = bind_on_desktop(bindings, fresh.actions), fresh.desktop_bindings = bindings;
  app.set_global(std::move(fresh));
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
  // The portal binds a session's shortcuts once: new ones take a new
  // session (which the desktop may ask about), the same ones keep theirs.
  if (h->hotkeys->unbound() && (bindings != h->desktop_bindings || !h->desktop_bound)) {
    h->desktop_bound.reset();
    h->desktop_bound = bind_on_desktop(bindings, h->actions);
    h->desktop_bindings = bindings;
  }
}

void suspend_shot_hotkeys(gui::App& app) {
  HotkeySlot* h = slot(app);
  if (!h || !h->hotkeys) return;
  h->hotkeys->update({}, false);
  h->hotkeys->set_capturing(false);
  h->desktop_bound.reset();
  h->desktop_bindings.clear();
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
