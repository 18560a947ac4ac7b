// Saving the settings copy: written whole by the desktop, off the UI thread
// where the disk or the keyring can stall it, one copy at a time and only
// the newest of a burst (the speaker notes save on every key), and a failure
// told once to the user, in the window that made the change.

#include <fmt/format.h>

#include <algorithm>

#include "base/diag.h"
#include "i18n/manager.h"
#include "ui/state/app_state.h"
#include "ui/x11_win/quit.h"

namespace pivra::state {

void AppState::persist_settings(gui::Context<AppState>& cx, gui::WindowId origin) {
  if (!services_.desktop->saves_block()) {
    settings_saved(services_.desktop->save_settings(settings), origin, cx);
    return;
  }
  // A copy still waiting is replaced: the newest holds every change.
  pending_save_ = PendingSave{settings, origin};
  if (save_running_) return;
  save_running_ = true;
  detach_task(cx, &AppState::settings_save_task, services_.desktop);
}

gui::Task<void> AppState::settings_save_task(Weak self, gui::AsyncApp async, std::shared_ptr<Desktop> desktop) {
  // A quit that stalls is not ended in the middle of a write.
  x11_win::QuitHold hold;
  for (;;) {
    std::optional<PendingSave> job;
    (void)async.update(self, [&](AppState& s, gui::Context<AppState>&) {
      job = std::move(s.pending_save_);
      s.pending_save_.reset();
      if (!job) s.save_running_ = false;
    });
    if (!job) co_return;
    const gui::WindowId origin = job->origin;
    auto write = off_ui(async, [desktop, copy = std::move(job->settings)] { return desktop->save_settings(copy); });
    auto saved = co_await write;
    auto told = async.update(self, [&](AppState& s, gui::Context<AppState>& cx) {
      s.settings_saved(std::move(saved), origin, cx);
    });
    if (!told) co_return;
  }
}

void AppState::settings_saved(std::expected<settings::SaveReport, std::string> saved, gui::WindowId origin,
                              gui::Context<AppState>& cx) {
  if (saved) {
    const bool changed = credentials_in_memory != saved->not_in_store || save_failure.has_value();
    credentials_in_memory = std::move(saved->not_in_store);
    if (save_failure) {
      if (notice == save_failure->text) notice.reset();
      save_failure.reset();
    }
    if (changed) cx.notify();
    return;
  }
  diag::warn(fmt::format("settings: settings.json was not saved: {}", saved.error()));
  // Once per failing run, while it is still being told: the next changes
  // fail the same way. Told again when the window that told it has closed,
  // or the bar's row has gone to another message; not after a dismissal.
  if (save_failure) {
    const auto& told = *save_failure;
    const bool shown = told.window.version != 0 ? cx.app().window(told.window.index, told.window.version) != nullptr
                                                : notice == told.text;
    if (told.dismissed || shown) return;
  }
  SaveFailure failure{manager::t_with_error("error-settings-save", saved.error()), saved.error(), {}, false};
  if (origin.version != 0 && cx.app().window(origin.index, origin.version)) failure.window = origin;
  else notice = failure.text;
  save_failure = std::move(failure);
  cx.notify();
}

}  // namespace pivra::state
