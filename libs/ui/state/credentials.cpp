// The keyring's keys, read when a service first needs one: one question a
// run, asked off the UI thread, its answer merged into the settings copy.

#include <fmt/format.h>

#include "base/diag.h"
#include "ui/state/app_state.h"

namespace pivra::state {

void AppState::need_credentials(gui::Context<AppState>& cx) {
  if (credentials_asked() || settings.credentials_unread == 0) return;
  // Only what the record has not read: a key it holds (typed in this run)
  // is not asked for, and the answer never writes the file.
  settings::Settings asked = settings;
  for (settings::Credential c : settings::kCredentials)
    if (!(settings.credentials_unread & settings::credential_bit(c))) asked.credential(c).clear();
  credentials_answer_ = std::async(std::launch::async, [desktop = services_.desktop, asked]() mutable {
                          desktop->read_credentials(asked);
                          return asked;
                        }).share();
  detach_task(cx, &AppState::credentials_task, credentials_answer_);
}

void AppState::wait_for_credentials(gui::Context<AppState>& cx) {
  need_credentials(cx);
  if (credentials_answer_.valid() && !credentials_merged_) merge_credentials(credentials_answer_.get(), cx);
}

gui::Task<void> AppState::credentials_task(Weak self, gui::AsyncApp async,
                                           std::shared_future<settings::Settings> answer) {
  // Looked at on a foreground timer: a pool thread parked on the answer for
  // as long as the keyring takes (seconds when its service starts on
  // demand) is a thread every other background step goes without.
  using namespace std::chrono_literals;
  while (answer.wait_for(0s) != std::future_status::ready) {
    auto later = gui::sleep_for(50ms);
    co_await later;
  }
  (void)async.update(self, [&](AppState& s, gui::Context<AppState>& cx) {
    if (!s.credentials_merged_) s.merge_credentials(answer.get(), cx);
  });
}

void AppState::merge_credentials(const settings::Settings& read, gui::Context<AppState>& cx) {
  credentials_merged_ = true;
  int found = 0;
  for (settings::Credential c : settings::kCredentials) {
    const std::uint8_t b = settings::credential_bit(c);
    if (!(settings.credentials_unread & b)) continue;
    if (settings.credential(c).empty()) settings.credential(c) = read.credential(c);
    found += !read.credential(c).empty();
    // Read now, or typed meanwhile: a later save may remove its item.
    if (!(read.credentials_unread & b) || !settings.credential(c).empty()) settings.credentials_unread &= std::uint8_t(~b);
  }
  diag::log(fmt::format("settings: credentials read ({} stored)", found));
  cx.notify();
  // Once a run: every window that says whether a key is there says it anew.
  cx.app().refresh_windows();
}

void need_credentials(const gui::Entity<AppState>& state, gui::App& app) {
  (void)state.update(app, [](AppState& s, gui::Context<AppState>& cx) { s.need_credentials(cx); });
}

void wait_for_credentials(const gui::Entity<AppState>& state, gui::App& app) {
  (void)state.update(app, [](AppState& s, gui::Context<AppState>& cx) { s.wait_for_credentials(cx); });
}

}  // namespace pivra::state
