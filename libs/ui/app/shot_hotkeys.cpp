#include "ui/app/shot_hotkeys.h"

#include <array>

#include "base/ascii.h"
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

}  // namespace

void start_shot_hotkeys(gui::App& app) {
  const state::AppState* s = state::app_state(app).read(app);
  if (!s) return;
  auto bindings = windows::shot_hotkey_bindings(s->settings);
  const bool consume = windows::shot_hotkeys_consume(s->settings);
  if (HotkeySlot* old = slot(app)) old->hotkeys.reset();
  auto started = capture::GlobalHotkeys::start(bindings, consume);
  app.set_global(HotkeySlot{std::move(started.hotkeys), std::move(started.actions), std::move(started.captured)});
}

void rebuild_shot_hotkeys(gui::App& app) {
  HotkeySlot* h = slot(app);
  if (!h || !h->hotkeys) return;
  const state::AppState* s = state::app_state(app).read(app);
  if (!s) return;
  h->hotkeys->update(windows::shot_hotkey_bindings(s->settings), windows::shot_hotkeys_consume(s->settings));
  h->hotkeys->set_capturing(false);
}

void suspend_shot_hotkeys(gui::App& app) {
  HotkeySlot* h = slot(app);
  if (!h || !h->hotkeys) return;
  h->hotkeys->update({}, false);
  h->hotkeys->set_capturing(false);
}

void keep_shot_hotkeys_alive(gui::App& app) {
  HotkeySlot* h = slot(app);
  if (h && h->hotkeys) h->hotkeys->ensure_alive();
}

void shut_down_shot_hotkeys(gui::App& app) {
  HotkeySlot* h = slot(app);
  if (!h || !h->hotkeys) return;
  h->hotkeys->detach();
  h->hotkeys.reset();
}

}  // namespace pivra::lib
