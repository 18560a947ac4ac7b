#include "ui/app/shortcuts.h"

#include <array>
#include <optional>
#include <string_view>

#include "base/ascii.h"
#include "gui/menu.h"
#include "ui/app/actions.h"
#include "ui/app/menus.h"
#include "ui/app/shot_hotkeys.h"
#include "ui/app/tray.h"
#include "ui/state/app_state.h"

namespace pivra::lib {

namespace {

using settings::ShortcutSettings;

template <class A>
const gui::Action& action() {
  static const A a;
  return a;
}

// One row of the binding table: where the chord comes from, the action and
// whether it is bound only inside the editor.
struct BindingRow {
  std::string_view (*chord)(const ShortcutSettings&);
  const gui::Action& (*action)();
  bool editor_only;
};

#define PIVRA_CHORD(group, field) [](const ShortcutSettings& s) -> std::string_view { return s.group.field; }
#define PIVRA_FIXED(text) [](const ShortcutSettings&) -> std::string_view { return text; }

const std::array<BindingRow, 26> kBindingRows{{
    // New Recording's own chord first: the menus show an action's first chord
    // beside its name, and Settings names this one "New Recording".
    {PIVRA_CHORD(recording, new_recording), &action<NewRecording>, false},
    {PIVRA_CHORD(recording, start), &action<NewRecording>, false},
    {PIVRA_CHORD(recording, stop), &action<StopRecording>, false},
    {PIVRA_CHORD(recording, pause), &action<PauseRecording>, false},
    {PIVRA_CHORD(recording, cancel), &action<CancelRecording>, false},
    {PIVRA_CHORD(recording, restart), &action<RestartRecording>, false},
    {PIVRA_CHORD(recording, hide), &action<HideRecordBar>, false},
    {PIVRA_CHORD(recording, settings), &action<OpenSettings>, false},
    {PIVRA_CHORD(screenshot, area), &action<ScreenshotArea>, false},
    {PIVRA_CHORD(screenshot, fullscreen), &action<ScreenshotFullscreen>, false},
    {PIVRA_CHORD(screenshot, window), &action<ScreenshotWindow>, false},
    {PIVRA_CHORD(screenshot, previous), &action<ScreenshotPreviousArea>, false},
    {PIVRA_CHORD(screenshot, scrolling), &action<ScrollingCapture>, false},
    {PIVRA_CHORD(screenshot, ocr), &action<CaptureText>, false},
    {PIVRA_CHORD(screenshot, translate), &action<TranslateText>, false},
    {PIVRA_FIXED("cmd-q"), &action<QuitApp>, false},
    {PIVRA_FIXED("cmd-alt-shift-k"), &action<ShotUiWindows>, false},
    {PIVRA_FIXED("cmd-alt-shift-l"), &action<ShowHome>, false},
    {PIVRA_CHORD(editing, undo), &action<UndoEdit>, true},
    {PIVRA_CHORD(editing, redo), &action<RedoEdit>, true},
    {PIVRA_CHORD(editing, split_before), &action<SplitBeforePlayhead>, true},
    {PIVRA_CHORD(editing, split), &action<SplitAtPlayhead>, true},
    {PIVRA_CHORD(editing, split_after), &action<SplitAfterPlayhead>, true},
    {PIVRA_FIXED("cmd-s"), &action<SaveProject>, true},
    {PIVRA_FIXED("cmd-w"), &action<CloseProject>, true},
    // The editor's file menu names this chord beside Open Project…
    {PIVRA_FIXED("cmd-o"), &action<OpenProject>, true},
}};

#undef PIVRA_CHORD
#undef PIVRA_FIXED

}  // namespace

std::vector<gui::KeyBinding> key_bindings(const ShortcutSettings& shortcuts) {
  std::vector<gui::KeyBinding> out;
  for (const BindingRow& row : kBindingRows) {
    const std::string_view chord = base::trim_space(row.chord(shortcuts));
    if (chord.empty() || windows::is_double_tap_binding(chord)) continue;
    auto binding = gui::KeyBinding::make(chord, row.action(),
                                         row.editor_only ? std::optional<std::string_view>("Editor") : std::nullopt);
    if (binding) out.push_back(std::move(*binding));
  }
  return out;
}

void apply_shortcuts(gui::App& app) {
  const state::AppState* s = state::app_state(app).read(app);
  if (!s) return;
  const ShortcutSettings shortcuts = s->settings.shortcuts;
  gui::Keymap& keys = gui::keymap(app);
  keys.clear();
  keys.bind(key_bindings(shortcuts));
  menu::install(app);
  refresh_tray(app, true);
  register_global_hotkeys(app);
}

void suspend_shortcuts(gui::App& app) {
  (void)state::app_state(app);
  gui::keymap(app).clear();
  suspend_shot_hotkeys(app);
  gui::set_app_menus(app, menu::capture_menus());
  menu::set_dock_menu(app, {});
  refresh_tray(app, false);
}

}  // namespace pivra::lib
