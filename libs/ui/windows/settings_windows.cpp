// The settings window on its page and the transcription setup window.

#include <chrono>

#include "gui/task.h"
#include "ui/windows/app_windows.h"
#include "ui/windows/mechanics.h"
#include "ui/settings/settings_view.h"
#include "ui/windows/window_shapes.h"

namespace pivra::windows {

namespace {

using namespace std::chrono_literals;
using Slots = state::AppState::WindowSlots;

// Opens without the focus: the raise 48 ms later makes it key.
constexpr DialogSpec kSettings{"common-settings", {900, 700}, {640, 480}, "Could not open Settings: ", false, true};
constexpr DialogSpec kTranscribeSetup{"setup-transcribe-title", {520, 480}, {360, 360},
                                      "Could not open the transcription setup: ", true, true};

// A new settings window: after 48 ms the dialog treatment again, the status
// level and the focus.
gui::Task<void> raise_new_settings_task(gui::AsyncApp async, gui::WindowId id) {
  auto wait = gui::sleep_for(48ms);
  co_await wait;
  (void)async.update([id](gui::App& app) {
    gui::Window* w = live_window(app, id);
    if (!w) return;
    x11_win::register_dialog_window(*w);
    x11_win::raise_to_status_level(*w);
    accept_focus(*w);
    w->activate();
  });
}

}  // namespace

void open_settings(const StateHandle& s, gui::App& app) {
  // The bar's dropdown never stays open over the settings window.
  close_slot(s, &Slots::bar_dropdown, app);
  if (auto open = live_handle<SettingsView>(s, &Slots::settings, app)) {
    // Already open: back to the front, on its page, at the end of the update cycle.
    app.defer([id = open->id()](gui::App& a) {
      gui::Window* w = live_window(a, id);
      if (!w) return;
      raise_dialog(*w);
      x11_win::raise_to_status_level(*w);
    });
    return;
  }
  if (auto id = open_slotted_dialog<SettingsView>(s, &Slots::settings, kSettings, app,
                                                    [&](gui::Context<SettingsView>& cx) { return SettingsView(s, cx); }))
    app.foreground().spawn(raise_new_settings_task(app.to_async(), *id)).detach();
}

void open_settings_page(const StateHandle& s, SettingsPage page, gui::App& app) {
  open_settings(s, app);
  auto open = read_slot(s, &Slots::settings, app).as<SettingsView>();
  if (!open) return;
  (void)open->update(app, [page](SettingsView& v, gui::Window&, gui::Context<SettingsView>& cx) {
    v.page = page;
    // A later visit of the shortcuts page shows the screenshot shortcuts.
    if (page == SettingsPage::Screenshot) v.shortcut_section = ShortcutSection::Screenshot;
    cx.notify();
  });
}

void open_settings_tab(const StateHandle& s, const std::optional<std::string>& tab, gui::App& app) {
  const SettingsPage page = tab ? settings_window::settings_page_from_tab(*tab) : SettingsPage::None;
  if (page == SettingsPage::None) open_settings(s, app);
  else open_settings_page(s, page, app);
}

void open_transcribe_setup(const StateHandle& s, gui::App& app) {
  (void)open_slotted_dialog<TranscribeSetupView>(
      s, &Slots::transcribe_setup, kTranscribeSetup, app,
      [&](gui::Context<TranscribeSetupView>& cx) { return TranscribeSetupView(s, cx); });
}

}  // namespace pivra::windows
