// Recording a chord on the shortcuts page. While a binding waits for its
// chord the application's own shortcuts are off (key bindings, menus' keys,
// global hotkeys), so the press reaches this window; double taps come from
// the global hotkeys' capture mode. A chord is refused, with the reason,
// when an application-wide one lacks a modifier, when another binding holds
// it (the user may give it to this one instead) or when another program
// grabbed it. Taking it saves the settings and registers every shortcut
// again at once.

#include <atomic>

#include "capture/x11/global_hotkeys.h"
#include "i18n/manager.h"
#include "ui/app/shortcuts.h"
#include "ui/app/shot_hotkeys.h"
#include "ui/settings/chords.h"
#include "ui/settings/pages.h"

namespace pivra::settings_window {

using Cx = gui::Context<SettingsView>;

namespace {

std::uint64_t next_capture_id() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1);
}

}  // namespace

void SettingsView::start_recording(const ShortcutRow& row, gui::Window& w, Cx& cx) {
  const bool same = recording && recording->row == row.id;
  stop_recording(cx);
  if (same) return;  // a second click on the chord ends the recording
  editing.reset();
  recording = ChordRecording{std::string(row.id), std::nullopt, std::nullopt, next_capture_id()};
  lib::suspend_shortcuts(cx);
  if (auto* hotkeys = cx.app().try_global<lib::HotkeySlot>(); hotkeys && hotkeys->hotkeys)
    hotkeys->hotkeys->set_capturing(true);
  (void)state.update(cx, [id = recording->capture_id](state::AppState& st, gui::Context<state::AppState>&) {
    st.hotkey_capture_id = id;
    st.hotkey_captured_chord.reset();
  });
  w.focus(focus);
  cx.notify();
}

void SettingsView::end_recording(gui::App& app) {
  recording.reset();
  (void)state.update(app, [](state::AppState& st, gui::Context<state::AppState>&) {
    st.hotkey_capture_id = 0;
    st.hotkey_captured_chord.reset();
  });
  lib::apply_shortcuts(app);
}

void SettingsView::stop_recording(Cx& cx) {
  if (!recording) return;
  end_recording(cx);
  cx.notify();
}

void SettingsView::record_key(const gui::KeyDownEvent& e, gui::Window& w, Cx& cx) {
  if (auto chord = chord_of_key(e)) offer_chord(*chord, w.id(), cx);
}

void SettingsView::take_captured_chord(Cx& cx) {
  if (!recording) return;
  std::optional<std::string> chord;
  (void)state.update(cx, [&](state::AppState& st, gui::Context<state::AppState>&) {
    if (st.hotkey_capture_id != recording->capture_id || !st.hotkey_captured_chord) return;
    chord = std::move(st.hotkey_captured_chord);
    st.hotkey_captured_chord.reset();
  });
  if (chord) offer_chord(*chord, window_, cx);
}

void SettingsView::offer_chord(const std::string& chord, gui::WindowId window, Cx& cx) {
  const ShortcutRow* row = recording ? find_shortcut_row(recording->row) : nullptr;
  const state::AppState* st = state.read(cx);
  if (!row || !st) return;
  recording->message.reset();
  recording->conflict.reset();
  // The same from the window and from the global hotkeys' capture (when
  // another window has the focus): Escape cancels, Backspace clears.
  if (chord == "escape") {
    stop_recording(cx);
    return;
  }
  if (chord == "backspace" || chord == "delete") {
    assign_chord(*row, "", window, cx);
    return;
  }
  if (normalized_chord(chord) == normalized_chord(chord_of(*row, st->settings))) {
    stop_recording(cx);  // the chord it has already
    return;
  }
  if (row->scope == ChordScope::Application && !fit_for_application(chord)) {
    recording->message = manager::t("settings-press-modifier");
  } else if (const ShortcutRow* holder = chord_holder(*row, chord, st->settings)) {
    recording->conflict = ChordConflict{chord, std::string(holder->id)};
  } else if (row->scope != ChordScope::PauseMenu && capture::hotkey_held_elsewhere(chord)) {
    // Another program grabbed it: its presses would never reach us.
    recording->message = manager::t("settings-shot-hotkey-unavailable");
  } else {
    assign_chord(*row, chord, window, cx);
    return;
  }
  cx.notify();
}

void SettingsView::assign_chord(const ShortcutRow& row, std::string chord, gui::WindowId window, Cx& cx) {
  (void)state.update(cx, [&](state::AppState& st, gui::Context<state::AppState>& scx) {
    if (const ShortcutRow* holder = chord_holder(row, chord, st.settings)) holder->chord(st.settings).clear();
    row.chord(st.settings) = chord;
    st.persist_settings(scx, window);
    scx.notify();
  });
  stop_recording(cx);
}

void SettingsView::reset_shortcuts(gui::Window& w, Cx& cx) {
  stop_recording(cx);
  (void)state.update(cx, [&](state::AppState& st, gui::Context<state::AppState>& scx) {
    st.settings.shortcuts = settings::ShortcutSettings{};
    st.persist_settings(scx, w.id());
    scx.notify();
  });
  lib::apply_shortcuts(cx);
  cx.notify();
}

}  // namespace pivra::settings_window
