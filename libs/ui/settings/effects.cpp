#include "ui/settings/effects.h"

#include <fmt/format.h>

#include <system_error>

#include "base/diag.h"
#include "i18n/manager.h"
#include "ui/app/shortcuts.h"
#include "ui/app/tray.h"
#include "ui/app/windows.h"
#include "ui/entry/autostart.h"
#include "ui/entry/desktop_entry.h"
#include "ui/state/window_titles.h"
#include "update/client.h"

namespace pivra::settings_window {

namespace {

// An App global that exists to be changed: every window draws again when a
// global changes.
struct InterfaceLook {
  std::uint64_t generation = 0;
};

// The login entry, written off the UI thread; a failure is said under the switch.
void write_autostart(bool on, gui::WeakEntity<SettingsView> view, gui::App& app) {
  const auto config = desktop_entry::config_home();
  // The path that an update keeps.
  const auto executable = update::launcher_path();
  const gui::AsyncApp async = app.to_async();
  app.background().post([config, executable, on, view, async] {
    std::expected<void, std::string> done =
        config ? desktop_entry::set_autostart(*config, executable, on) : std::unexpected(std::string("no home folder"));
    if (done) return;
    diag::warn(fmt::format("settings: the login entry was not {}: {}", on ? "written" : "removed", done.error()));
    if (auto* fg = async.foreground())
      fg->post([view, async, text = manager::t_with_error("settings-open-at-login-failed", done.error())] {
        (void)async.update(view, [&](SettingsView& v, gui::Context<SettingsView>& cx) {
          v.refused["open-at-login"] = text;
          cx.notify();
        });
      });
  });
}

}  // namespace

void redraw_all_windows(gui::App& app) {
  app.update_global<InterfaceLook>([](InterfaceLook& look, gui::App&) { ++look.generation; });
}

void run_effect(Effect effect, const StateHandle& s, gui::WindowId window, gui::WeakEntity<SettingsView> view,
                gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st) return;
  switch (effect) {
    case Effect::None: return;
    case Effect::Look: redraw_all_windows(app); return;
    case Effect::Language: {
      const auto& locale = st->settings.general.locale;
      manager::init(locale ? std::optional<std::string_view>(*locale) : std::nullopt);
      // The menus and the tray carry texts and key hints of their own.
      lib::apply_shortcuts(app);
      if (gui::Window* w = app.window(window.index, window.version)) w->set_title(manager::t("common-settings"));
      state::translate_titles_again(app);
      redraw_all_windows(app);
      return;
    }
    case Effect::SpeakerNotes:
      if (st->settings.recording.show_speaker_notes && st->phase < state::RecordingPhase::Saving)
        windows::ops(app).open_speaker_notes(s, app);
      else
        windows::ops(app).close_speaker_notes(s, app);
      return;
    case Effect::Taskbar: windows::apply_taskbar_rule(s, app); return;
    case Effect::Tray: lib::sync_tray(app); return;  // shown or hidden now, its menu fresh when shown
    case Effect::VerboseLog: {
      const bool on = st->settings.advanced.verbose_log;
      diag::set_verbose(on);
      if (on) diag::log("verbose_log: on");
      return;
    }
    case Effect::Autostart: write_autostart(st->settings.general.open_at_login, std::move(view), app); return;
    case Effect::Shortcuts: lib::apply_shortcuts(app); return;
  }
}

}  // namespace pivra::settings_window
