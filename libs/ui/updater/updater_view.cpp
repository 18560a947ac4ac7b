#include "ui/updater/updater_view.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/command_runner.h"
#include "base/diag.h"
#include "base/thread_name.h"
#include "ui/toolkit/theme.h"
#include "gui/appearance.h"
#include "gui/window_keys.h"
#include "gui/task.h"
#include "i18n/manager.h"
#include "ui/app/quit.h"
#include "ui/app/tasks.h"
#include "ui/services/brand.h"
#include "update/rollout.h"

namespace pivra::windows {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using gui::div;
using gui::text;
using update::UpdateCheck;

// ---------------------------------------------------------------- engine

UpdaterEngine UpdaterEngine::real() {
  UpdaterEngine e;
  e.check = [](const update::UpdateManager& m) { return m.check(); };
  e.download = [](const update::UpdateManifest& m, const download::Progress& progress, const std::atomic<bool>& cancel,
                  const client::Connection& c) { return download::download(m, progress, cancel, c); };
  e.verify = [](const fs::path& archive, const update::Artifact& a) { return verify::verify_download(archive, a); };
  e.install = [](const update::UpdateManifest& m, const fs::path& archive) { return installer::install(m, archive); };
  e.open_url = [](const std::string& url) {
    try {
      std::thread([url] {
        base::set_current_thread_name("pivra-open-url");
        (void)recording_stage::system_command_runner().run({"xdg-open", url});
      }).detach();
    } catch (const std::system_error&) {
      // A viewer that cannot start is no failure of the update.
    }
  };
  e.quit = [](gui::App& app) { lib::quit_app(app); };
  return e;
}

const UpdaterEngine& updater_engine(gui::App& app) {
  if (const UpdaterEngine* e = app.try_global<UpdaterEngine>()) return *e;
  static const UpdaterEngine real = UpdaterEngine::real();
  return real;
}

// ---------------------------------------------------------------- helpers

namespace updater {

float fraction(std::uint64_t downloaded, std::uint64_t total) {
  if (total == 0) return 0.0f;
  return std::min(1.0f, static_cast<float>(downloaded) / static_cast<float>(total));
}

std::uint32_t percent(std::uint64_t downloaded, std::uint64_t total) {
  return static_cast<std::uint32_t>(fraction(downloaded, total) * 100.0f);
}

void open_release_notes(gui::App& app, const std::string& url) {
  // Anything but https (file:, javascript:, a program's scheme) stays shut.
  if (!base::ascii_lower(url).starts_with("https://")) {
    diag::log("update: release notes not opened (not https)");
    return;
  }
  updater_engine(app).open_url(url);
}

// The kind in the user's language. A detail that is a value of ours (a
// format number, a name) stands in the sentence; one that is a system's or
// the network library's own text, in its language, comes after our words as
// the reason.
std::string failure_text(const update::UpdateError& error) {
  using Kind = update::UpdateError::Kind;
  static constexpr std::pair<Kind, std::string_view> kReasoned[] = {
      {Kind::network, "updater-error-network"},
      {Kind::manifest_parse, "updater-error-manifest-parse"},
      {Kind::invalid_bundle, "updater-error-invalid-bundle"},
      {Kind::io, "updater-error-io"},
  };
  for (const auto& [kind, id] : kReasoned) {
    if (kind != error.kind) continue;
    if (error.detail.empty()) return manager::t(id);
    return manager::translate("updater-error-reason", {{"text", manager::t(id)}, {"reason", error.detail}});
  }
  static constexpr std::pair<Kind, std::string_view> kIds[] = {
      {Kind::unsupported_schema, "updater-error-unsupported-schema"},
      {Kind::platform_mismatch, "updater-error-platform-mismatch"},
      {Kind::bad_manifest_signature, "updater-error-bad-manifest-signature"},
      {Kind::sha256_mismatch, "updater-error-sha256-mismatch"},
      {Kind::bad_artifact_signature, "updater-error-bad-artifact-signature"},
      {Kind::not_app_bundle, "updater-error-not-app-bundle"},
      {Kind::cancelled, "updater-error-cancelled"},
      {Kind::product_mismatch, "updater-error-product-mismatch"},
      {Kind::channel_mismatch, "updater-error-channel-mismatch"},
      {Kind::package_managed, "updater-error-package-managed"},
      {Kind::architecture_mismatch, "updater-error-architecture-mismatch"},
  };
  for (const auto& [kind, id] : kIds)
    if (kind == error.kind) return manager::t_with_str(id, "detail", error.detail);
  return error.message();
}

}  // namespace updater

namespace {

// The window's colours, dark and light.
struct UpdaterColors {
  gui::Rgba background, text, muted, accent, accent_hover, on_accent, warning, subtle;
};

UpdaterColors colors_for(bool dark) {
  const toolkit::ThemeSlots& t = toolkit::theme_slots(dark);
  auto c = [&](std::size_t slot) { return gui::rgba(t[slot]); };
  return {c(0), c(8), c(9), c(13), c(14), c(12), c(19), c(3)};
}

bool dark_theme(const state::AppState* s, gui::App& app) {
  const settings::Theme theme = s ? s->settings.general.theme : settings::Theme::dark;
  if (theme == settings::Theme::system) return gui::window_appearance(app) == gui::Appearance::Dark;
  return theme == settings::Theme::dark;
}

std::string t_args(std::string_view id, manager::Args args) { return manager::translate(id, args); }

gui::Element heading(std::string s, const UpdaterColors& c) {
  return text(std::move(s)).id("updater-heading").text_size(15).font_weight(500).text_color(c.text);
}
gui::Element detail(std::string s, const UpdaterColors& c) {
  return text(std::move(s)).id("updater-detail").text_size(12).text_color(c.muted);
}
gui::Element status_line(std::string s, const UpdaterColors& c) {
  return text(std::move(s)).id("updater-status").text_size(13).text_color(c.muted).whitespace_nowrap();
}
gui::Element column() { return div().flex_col().gap(8); }

enum class ButtonStyle : std::uint8_t { primary, secondary };

gui::Element button(std::string id, std::string label, ButtonStyle style, const UpdaterColors& c,
                    std::function<void(const gui::ClickEvent&, gui::Window&, gui::App&)> click) {
  auto b = div().id(std::move(id)).h(36).px(16).rounded(8).flex_row().items_center().justify_center().cursor_pointer();
  auto label_text = text(std::move(label)).text_size(13);
  if (style == ButtonStyle::primary) {
    b.bg(c.accent).hover([bg = c.accent_hover](gui::StyleRefinement& s) { s.bg(bg); });
    label_text.text_color(c.on_accent).font_weight(500);
  } else {
    // The label takes the button's colour, which the pointer changes.
    b.text_color(c.muted).hover([bg = c.subtle, fg = c.text](gui::StyleRefinement& s) { s.bg(bg).text_color(fg); });
  }
  return std::move(b).child(std::move(label_text)).on_click(std::move(click));
}

using Cx = gui::Context<UpdaterView>;

// A click handler over the view through its weak handle.
template <class F>
std::function<void(const gui::ClickEvent&, gui::Window&, gui::App&)> on_view(Cx& cx, F fn) {
  return [self = cx.weak_entity(), fn = std::move(fn)](const gui::ClickEvent&, gui::Window& w, gui::App& app) mutable {
    (void)self.update(app, [&](UpdaterView& v, Cx& vcx) { fn(v, w, vcx); });
  };
}

std::function<void(const gui::ClickEvent&, gui::Window&, gui::App&)> close_window() {
  return [](const gui::ClickEvent&, gui::Window& w, gui::App&) { w.close(); };
}

// Redraws while the download runs, every 200 ms.
gui::Task<void> progress_ticker(gui::WeakEntity<UpdaterView> self, gui::AsyncApp async) {
  for (;;) {
    auto wait = gui::sleep_for(200ms);
    co_await wait;
    auto still = async.update(self, [](UpdaterView& v, Cx& cx) {
      if (!std::holds_alternative<updater::Downloading>(v.state)) return false;
      cx.notify();
      return true;
    });
    if (!still || !*still) co_return;
  }
}

gui::Task<void> check_task(gui::WeakEntity<UpdaterView> self, gui::AsyncApp async, update::UpdateManager manager,
                           UpdaterEngine engine) {
  auto run = async.background().run([manager, engine] { return engine.check(manager); });
  UpdateCheck result = co_await run;
  (void)async.update(self, [&](UpdaterView& v, Cx& cx) {
    if (auto* found = std::get_if<UpdateCheck::Available>(&result.outcome))
      v.state = updater::Available{std::move(found->manifest), found->mandatory};
    else if (auto* failed = std::get_if<UpdateCheck::Failed>(&result.outcome))
      v.state = updater::Failed{updater::failure_text(failed->error), true};
    else
      v.state = updater::UpToDate{};
    cx.notify();
  });
}

gui::Task<void> download_task(gui::WeakEntity<UpdaterView> self, gui::AsyncApp async, updater::Available what,
                              client::Connection connection, std::shared_ptr<std::atomic<std::uint64_t>> downloaded,
                              std::shared_ptr<std::atomic<bool>> cancel, UpdaterEngine engine) {
  auto fetch = async.background().run([=] {
    return engine.download(
        what.manifest, [downloaded](std::uint64_t done, std::uint64_t) { downloaded->store(done, std::memory_order_relaxed); },
        *cancel, connection);
  });
  update::Result<fs::path> archive = co_await fetch;
  bool go_on = false;
  (void)async.update(self, [&](UpdaterView& v, Cx& cx) {
    if (!archive) {
      v.cancel.reset();
      if (archive.error().kind == update::UpdateError::Kind::cancelled) v.state = what;  // the part file stays
      else v.state = updater::Failed{updater::failure_text(archive.error())};
    } else {
      v.state = updater::Verifying{};
      go_on = true;
    }
    cx.notify();
  });
  if (!go_on) co_return;
  const fs::path path = *archive;
  auto check = async.background().run([=] { return engine.verify(path, what.manifest.artifact); });
  update::Result<void> verified = co_await check;
  (void)async.update(self, [&](UpdaterView& v, Cx& cx) {
    v.cancel.reset();
    if (verified) v.state = updater::Ready{what.manifest, path.string()};
    else v.state = updater::Failed{updater::failure_text(verified.error())};
    cx.notify();
  });
}

gui::Task<void> install_task(gui::WeakEntity<UpdaterView> self, gui::AsyncApp async, updater::Ready what,
                             UpdaterEngine engine) {
  auto run = async.background().run([=] { return engine.install(what.manifest, what.archive); });
  update::Result<void> installed = co_await run;
  (void)async.update([&](gui::App& app) {
    if (installed) {
      // The helper waits for this process to end; a recording being saved
      // holds the quit until its files are whole.
      engine.quit(app);
      return;
    }
    (void)self.update(app, [&](UpdaterView& v, Cx& cx) {
      v.installing = false;
      v.state = updater::Failed{updater::failure_text(installed.error())};
      cx.notify();
    });
  });
}

}  // namespace

// ---------------------------------------------------------------- the view

UpdaterView::UpdaterView(StateHandle app_state, std::optional<UpdateCheck> initial, Cx& cx)
    : app_state(std::move(app_state)) {
  // A change of the settings (the theme among them) shows at once.
  observing = cx.observe(this->app_state, [](UpdaterView&, const StateHandle&, Cx& vcx) { vcx.notify(); });
  if (initial) {
    if (const auto* found = initial->available()) {
      state = updater::Available{found->manifest, found->mandatory};
      return;
    }
  }
  start_check(cx);
}

namespace {

// What every manager of this program fixes: the product, the channel, the
// running version and executable.
update::UpdateManager this_program(std::string manifest_url, std::string app_id) {
  update::UpdateManager m;
  m.manifest_url = std::move(manifest_url);
  m.connection.app_id = std::move(app_id);
  m.expected.app = kUpdateProduct;
  m.expected.channel = kUpdateChannel;
  m.current = version::current();
  m.executable = update::running_executable();
  return m;
}

}  // namespace

update::UpdateManager UpdaterView::build_manager(const StateHandle& app_state, gui::App& app) {
  update::UpdateManager m = this_program(lib::update_manifest_url(), "Cobrune");
  diag::log("update: url = " + m.manifest_url);
  (void)app_state.update(app, [&](state::AppState& s, gui::Context<state::AppState>& cx) {
    if (s.settings.general.installation_id.empty()) {
      s.settings.general.installation_id = rollout::new_installation_id();
      s.persist_settings(cx);
    }
    m.installation_id = s.settings.general.installation_id;
    if (auto uri = s.settings.advanced.proxy.uri(); uri && !base::trim_space(*uri).empty()) m.connection.proxy = *uri;
  });
  return m;
}

void UpdaterView::start_check(Cx& cx) {
  update::UpdateManager manager = build_manager(app_state, cx.app());
  state = updater::Checking{};
  cx.spawn([manager, engine = updater_engine(cx.app())](gui::WeakEntity<UpdaterView> self, gui::AsyncApp async) {
      return check_task(std::move(self), std::move(async), manager, engine);
    }).detach();
  cx.notify();
}

void UpdaterView::start_download(updater::Available what, Cx& cx) {
  const update::UpdateManager manager = build_manager(app_state, cx.app());
  state = updater::Downloading{what.manifest.artifact.size};
  downloaded->store(0);
  cancel = std::make_shared<std::atomic<bool>>(false);
  cx.spawn([](gui::WeakEntity<UpdaterView> self, gui::AsyncApp async) {
      return progress_ticker(std::move(self), std::move(async));
    }).detach();
  cx.spawn([what = std::move(what), connection = manager.connection, downloaded = downloaded, cancel = cancel,
            engine = updater_engine(cx.app())](gui::WeakEntity<UpdaterView> self, gui::AsyncApp async) {
      return download_task(std::move(self), std::move(async), what, connection, downloaded, cancel, engine);
    }).detach();
  cx.notify();
}

void UpdaterView::cancel_download(Cx& cx) {
  if (cancel) cancel->store(true, std::memory_order_relaxed);
  cx.notify();
}

void UpdaterView::install_and_quit(updater::Ready what, Cx& cx) {
  if (installing) return;  // one installation at a time
  installing = true;
  cx.spawn([what = std::move(what), engine = updater_engine(cx.app())](gui::WeakEntity<UpdaterView> self,
                                                                         gui::AsyncApp async) {
      return install_task(std::move(self), std::move(async), what, engine);
    }).detach();
  cx.notify();
}

gui::Element UpdaterView::render(gui::Window& w, Cx& cx) {
  const UpdaterColors c = colors_for(dark_theme(app_state.read(cx.app()), cx.app()));
  gui::Element content = div();
  std::vector<gui::Element> buttons;
  // What Return presses: the step forward (the accent button), else Close.
  std::string default_button = "updater-close";
  if (std::holds_alternative<updater::Checking>(state)) {
    content = status_line(manager::t("updater-checking"), c);
  } else if (std::holds_alternative<updater::UpToDate>(state)) {
    const version::CurrentVersion now = version::current();
    content = column()
                  .child(heading(manager::t("updater-up-to-date"), c))
                  .child(detail(t_args("updater-current-version",
                                       {{"version", now.version.text()}, {"build", std::to_string(now.build)}}),
                                c));
    buttons.push_back(button("updater-close", manager::t("common-close"), ButtonStyle::secondary, c, close_window()));
  } else if (const auto* found = std::get_if<updater::Available>(&state)) {
    const update::UpdateManifest& m = found->manifest;
    content = column()
                  .child(heading(t_args("updater-available", {{"version", m.version}, {"build", std::to_string(m.build)}}), c))
                  .child(detail(t_args("updater-published", {{"date", m.published_at}}), c));
    if (found->mandatory)
      content.child(text(manager::t("updater-mandatory")).id("updater-mandatory").text_size(12).text_color(c.warning));
    if (m.release_notes) {
      content.child(text(m.release_notes->title)
                        .id("updater-notes")
                        .text_size(12)
                        .text_color(c.accent)
                        .cursor_pointer()
                        .on_click([url = m.release_notes->url](const gui::ClickEvent&, gui::Window&, gui::App& app) {
                          updater::open_release_notes(app, url);
                        }));
    }
    default_button = "updater-download";
    buttons.push_back(button("updater-download", manager::t("updater-download"), ButtonStyle::primary, c,
                             on_view(cx, [what = *found](UpdaterView& v, gui::Window&, Cx& vcx) {
                               v.start_download(what, vcx);
                             })));
    if (!found->mandatory)
      buttons.push_back(button("updater-later", manager::t("updater-later"), ButtonStyle::secondary, c, close_window()));
  } else if (const auto* loading = std::get_if<updater::Downloading>(&state)) {
    const std::uint64_t done = downloaded->load(std::memory_order_relaxed);
    const float part = updater::fraction(done, loading->total);
    content = column()
                  .child(text(manager::t_with_u32("updater-downloading", "pct", updater::percent(done, loading->total)))
                             .id("updater-progress-text")
                             .text_size(13)
                             .text_color(c.text))
                  .child(div()
                             .id("updater-progress")
                             .w_full()
                             .h(6)
                             .rounded_full()
                             .bg(c.subtle)
                             .child(div()
                                        .id("updater-progress-fill")
                                        .w(gui::Length::percent(part * 100.0f))
                                        .h(6)
                                        .rounded_full()
                                        .bg(c.accent)));
    buttons.push_back(button("updater-cancel", manager::t("updater-cancel"), ButtonStyle::secondary, c,
                             on_view(cx, [](UpdaterView& v, gui::Window&, Cx& vcx) { v.cancel_download(vcx); })));
  } else if (std::holds_alternative<updater::Verifying>(state)) {
    content = status_line(manager::t("updater-verifying"), c);
  } else if (const auto* ready = std::get_if<updater::Ready>(&state)) {
    content = column()
                  .child(heading(t_args("updater-ready", {{"version", ready->manifest.version}}), c))
                  .child(detail(manager::t("updater-ready-hint"), c));
    default_button = "updater-install";
    buttons.push_back(button("updater-install", manager::t("updater-update-now"), ButtonStyle::primary, c,
                             on_view(cx, [what = *ready](UpdaterView& v, gui::Window&, Cx& vcx) {
                               v.install_and_quit(what, vcx);
                             })));
  } else if (const auto* failed = std::get_if<updater::Failed>(&state)) {
    content = column()
                  .child(heading(manager::t(failed->check ? "updater-check-failed" : "updater-failed"), c))
                  .child(detail(failed->message, c));
    buttons.push_back(button("updater-close", manager::t("common-close"), ButtonStyle::secondary, c, close_window()));
    default_button = "updater-retry";
    buttons.push_back(button("updater-retry", manager::t("updater-retry"), ButtonStyle::primary, c,
                             on_view(cx, [](UpdaterView& v, gui::Window&, Cx& vcx) { v.start_check(vcx); })));
  }
  w.set_keys(gui::window_keys(c.accent, c.background, std::move(default_button)));
  auto footer = div().id("updater-footer").flex_row().justify_end().gap(8);
  footer.children(std::move(buttons));
  return div()
      .id("updater-root")
      .size_full()
      .flex_col()
      .bg(c.background)
      .text_color(c.text)
      .font_family("SF Pro Text")
      .pt(52)
      .child(div()
                 .id("updater-body")
                 .flex_col()
                 .p(24)
                 .gap(16)
                 .child(div()
                            .id("updater-header")
                            .flex_row()
                            .items_center()
                            .gap(10)
                            .child(brand::logo(32))
                            .child(text(manager::t("updater-title")).id("updater-title").text_size(18).font_weight(600)))
                 .child(std::move(content).id("updater-content"))
                 .child(std::move(footer)));
}

// ---------------------------------------------------------------- start-up check

namespace {

// The update the start-up check found, from its background thread to the
// window's opening on the UI thread.
struct StartupFound {
  std::mutex mutex;
  std::optional<UpdateCheck> found;
};
struct StartupUpdateSlot {
  std::shared_ptr<StartupFound> found;
};

}  // namespace

void install_startup_update_check(gui::App& app) {
  auto found = std::make_shared<StartupFound>();
  app.set_global(StartupUpdateSlot{found});
  app.set_global(lib::UpdateCheckSlot{[found, check = updater_engine(app).check](const lib::UpdateCheckRequest& r) {
    update::UpdateManager m = this_program(r.manifest_url, r.app_name);
    m.installation_id = r.installation_id;
    m.connection.proxy = r.proxy;
    UpdateCheck result = check(m);
    if (!result.available()) return false;
    std::lock_guard lock(found->mutex);
    found->found = std::move(result);
    return true;
  }});
}

std::optional<UpdateCheck> take_startup_update(gui::App& app) {
  const StartupUpdateSlot* slot = app.try_global<StartupUpdateSlot>();
  if (!slot || !slot->found) return std::nullopt;
  std::lock_guard lock(slot->found->mutex);
  return std::exchange(slot->found->found, std::nullopt);
}

}  // namespace pivra::windows
