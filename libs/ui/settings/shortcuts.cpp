// The shortcuts page: the recording, screenshot and editing bindings in
// three groups, one shown at a time; a click on a chord records the next one
// (settings_view.cpp and chords.h do the recording).

#include <fmt/format.h>

#include <vector>

#include "i18n/manager.h"
#include "ui/settings/settings_view.h"
#include "ui/toolkit/selectable.h"
#include "ui/settings/pages.h"

namespace pivra::settings_window {

namespace {

using G = ShortcutSection;
using S = ChordScope;
using Click = gui::ClickEvent;

const ShortcutRow kBindings[] = {
    {"shortcut-recording-start", PIVRA_SETTING_CHORD(shortcuts.recording.start), "menu-start-recording", {}, G::Recording, S::Application},
    {"shortcut-recording-new", PIVRA_SETTING_CHORD(shortcuts.recording.new_recording), "common-new-recording", {}, G::Recording, S::Application},
    {"shortcut-recording-stop", PIVRA_SETTING_CHORD(shortcuts.recording.stop), "common-stop-recording", {}, G::Recording, S::Application},
    {"shortcut-recording-pause", PIVRA_SETTING_CHORD(shortcuts.recording.pause), "common-pause-resume", {}, G::Recording, S::Application},
    {"shortcut-recording-cancel", PIVRA_SETTING_CHORD(shortcuts.recording.cancel), "common-cancel-recording", {}, G::Recording, S::Application},
    {"shortcut-recording-restart", PIVRA_SETTING_CHORD(shortcuts.recording.restart), "common-restart", {}, G::Recording, S::Application},
    {"shortcut-recording-hide", PIVRA_SETTING_CHORD(shortcuts.recording.hide), "common-hide-record-bar", {}, G::Recording, S::Application},
    {"shortcut-recording-settings", PIVRA_SETTING_CHORD(shortcuts.recording.settings), "settings-open-settings", {}, G::Recording, S::Application},

    {"shortcut-shot-area", PIVRA_SETTING_CHORD(shortcuts.screenshot.area), "shot-menu-area", {}, G::Screenshot, S::Application},
    {"shortcut-shot-fullscreen", PIVRA_SETTING_CHORD(shortcuts.screenshot.fullscreen), "shot-menu-fullscreen", {}, G::Screenshot, S::Application},
    {"shortcut-shot-window", PIVRA_SETTING_CHORD(shortcuts.screenshot.window), "shot-menu-window", {}, G::Screenshot, S::Application},
    {"shortcut-shot-previous", PIVRA_SETTING_CHORD(shortcuts.screenshot.previous), "shot-menu-previous", {}, G::Screenshot, S::Application},
    {"shortcut-shot-scrolling", PIVRA_SETTING_CHORD(shortcuts.screenshot.scrolling), "shot-menu-scrolling", {}, G::Screenshot, S::Application},
    {"shortcut-shot-ocr", PIVRA_SETTING_CHORD(shortcuts.screenshot.ocr), "shot-menu-ocr", {}, G::Screenshot, S::Application},
    {"shortcut-shot-translate", PIVRA_SETTING_CHORD(shortcuts.screenshot.translate), "shot-menu-translate", {}, G::Screenshot, S::Application},
    {"shortcut-shot-copy-text", PIVRA_SETTING_CHORD(shortcuts.screenshot.dwell_ocr_copy), "shot-set-dwell-ocr-copy", "shot-set-dwell", G::Screenshot, S::PauseMenu},
    {"shortcut-shot-pin", PIVRA_SETTING_CHORD(shortcuts.screenshot.dwell_pin), "shot-set-dwell-pin", "shot-set-dwell", G::Screenshot, S::PauseMenu},

    {"shortcut-edit-play", PIVRA_SETTING_CHORD(shortcuts.editing.play), "common-play-pause", {}, G::Editing, S::Editor},
    {"shortcut-edit-prev-frame", PIVRA_SETTING_CHORD(shortcuts.editing.prev_frame), "settings-prev-frame", {}, G::Editing, S::Editor},
    {"shortcut-edit-next-frame", PIVRA_SETTING_CHORD(shortcuts.editing.next_frame), "settings-next-frame", {}, G::Editing, S::Editor},
    {"shortcut-edit-split", PIVRA_SETTING_CHORD(shortcuts.editing.split), "common-split-at-playhead", {}, G::Editing, S::Editor},
    {"shortcut-edit-split-before", PIVRA_SETTING_CHORD(shortcuts.editing.split_before), "common-split-before", {}, G::Editing, S::Editor},
    {"shortcut-edit-split-after", PIVRA_SETTING_CHORD(shortcuts.editing.split_after), "common-split-after", {}, G::Editing, S::Editor},
    {"shortcut-edit-undo", PIVRA_SETTING_CHORD(shortcuts.editing.undo), "common-undo", {}, G::Editing, S::Editor},
    {"shortcut-edit-redo", PIVRA_SETTING_CHORD(shortcuts.editing.redo), "common-redo", {}, G::Editing, S::Editor},
    {"shortcut-edit-fit", PIVRA_SETTING_CHORD(shortcuts.editing.fit), "settings-canvas-fit", {}, G::Editing, S::Editor},
    {"shortcut-edit-actual-size", PIVRA_SETTING_CHORD(shortcuts.editing.actual_size), "settings-canvas-100", {}, G::Editing, S::Editor},
    {"shortcut-edit-export", PIVRA_SETTING_CHORD(shortcuts.editing.export_), "common-export", {}, G::Editing, S::Editor},
    {"shortcut-edit-palette", PIVRA_SETTING_CHORD(shortcuts.editing.palette), "settings-palette-shortcut", {}, G::Editing, S::Editor},
};

// What the settings say of a binding the desktop has not made, by its
// state; nothing once bound.
const char* desktop_binding_message(capture::ShortcutsBound state) {
  switch (state) {
    case capture::ShortcutsBound::Asking: return "settings-hotkeys-asking";
    case capture::ShortcutsBound::Bound: break;
    case capture::ShortcutsBound::NoPortal: return "settings-hotkeys-no-portal";
    case capture::ShortcutsBound::Declined: return "settings-hotkeys-declined";
    case capture::ShortcutsBound::Failed: return "settings-hotkeys-failed";
    case capture::ShortcutsBound::Closed: return "settings-hotkeys-closed";
  }
  return nullptr;
}

gui::Element groups(RowContext& rc) {
  const auto& p = rc.palette;
  constexpr std::string_view kLabels[] = {"settings-recording", "settings-screenshot", "settings-editing"};
  auto tabs = gui::div().flex_row().gap(4);
  for (std::size_t i = 0; i < std::size(kLabels); ++i) {
    const auto section = static_cast<ShortcutSection>(i);
    const bool on = rc.view.shortcut_section == section;
    tabs.child(gui::div()
                   .id("shortcut-group", i)
                   .h(26)
                   .px(12)
                   .flex_shrink_0()
                   .whitespace_nowrap()
                   .rounded(6)
                   .flex_row()
                   .items_center()
                   .bg(on ? p.accent() : p.control())
                   .text_color(on ? p.inverse() : p.text())
                   .text_size(12)
                   .cursor_pointer()
                   .child(gui::text(manager::t(kLabels[i])))
                   .on_click(rc.cx.listener<Click>([section](SettingsView& v, const Click&, gui::Window&,
                                                            gui::Context<SettingsView>& c) {
                     v.stop_recording(c);
                     v.shortcut_section = section;
                     c.notify();
                   })));
  }
  // In a narrow window the reset button goes under the tabs rather than
  // squeezing their names.
  auto bar = gui::div()
                 .flex_row()
                 .flex_wrap()
                 .items_center()
                 .justify_between()
                 .gap(12)
                 .child(std::move(tabs))
                 .child(text_button("shortcuts-reset", manager::t("settings-reset-shortcuts"),
                                    rc.cx.listener<Click>([](SettingsView& v, const Click&, gui::Window& w,
                                                             gui::Context<SettingsView>& c) { v.reset_shortcuts(w, c); }),
                                    rc));
  auto out = gui::div().id("shortcut-groups").flex_col().gap(8).px(14).py(10).child(std::move(bar));
  // The recording and screenshot chords act from other programs only where
  // they are bound: where the desktop binds them and has not, say so.
  const auto& bound = rc.state.desktop_shortcuts;
  if (const char* message = bound && rc.view.shortcut_section != G::Editing ? desktop_binding_message(*bound) : nullptr)
    out.child(toolkit::selectable::selectable_text(manager::t(message))
                  .id("shortcuts-not-bound")
                  .text_size(12)
                  .text_color(*bound == capture::ShortcutsBound::Asking ? p.text_muted() : p.warning()));
  return out;
}

const std::vector<Row>& rows() {
  static const std::vector<Row> all = [] {
    std::vector<Row> out{CustomRow{.id = "shortcut-groups", .key = {}, .render = groups}};
    for (const ShortcutRow& b : kBindings) out.push_back(b);
    return out;
  }();
  return all;
}

}  // namespace

std::span<const ShortcutRow> shortcut_bindings() { return kBindings; }
std::span<const Row> shortcut_rows() { return rows(); }

}  // namespace pivra::settings_window
