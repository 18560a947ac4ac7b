// The Software Update window over a scripted engine: its element tree in
// each state, and the state machine its buttons and tasks drive.

#include <gtest/gtest.h>

#include <condition_variable>

#include "gui/tests/harness.h"
#include "i18n/manager.h"
#include "base/diag.h"
#include "ui/app/tasks.h"
#include "ui/app/tests/app_harness.h"
#include "ui/state/tests/fakes.h"
#include "update/testing/sample_manifest.h"
#include "ui/updater/updater_view.h"

namespace pivra::windows {
namespace {

using namespace std::chrono_literals;
using update::UpdateCheck;
using update::UpdateError;

// The engine's answers, set by the test; downloads wait for `release`.
struct Script {
  std::mutex mutex;
  std::condition_variable changed;
  UpdateCheck check{UpdateCheck::NoUpdate{}};
  std::vector<update::UpdateManager> managers;
  bool release = false;
  update::Result<std::filesystem::path> download = std::filesystem::path("/u/0.3.2/a.zip");
  std::uint64_t report = 0;  // bytes reported before waiting
  update::Result<void> verify{};
  update::Result<void> install{};
  int installs = 0, quits = 0;
  std::vector<std::string> opened;
  void let_go() {
    std::lock_guard lock(mutex);
    release = true;
    changed.notify_all();
  }
};

// The update window on `state`, drawn once.
std::pair<gui::Window*, gui::Entity<UpdaterView>> open_view(gui::App& app, const StateHandle& state,
                                                            std::optional<UpdateCheck> initial) {
  auto handle = gui::open_window<UpdaterView>(app, gui::testing::test_options({460, 320}), [&](gui::Window&, gui::App& a) {
    return a.new_entity<UpdaterView>([&](gui::Context<UpdaterView>& cx) { return UpdaterView(state, initial, cx); });
  });
  gui::Window* window = handle->window(app);
  window->draw();
  return {window, *handle->root(app)};
}

// A click in the middle of the element.
void click_on(gui::Window& window, std::string_view id) {
  const gui::Node* n = window.tree().find(id);
  ASSERT_NE(n, nullptr) << id;
  const gui::Point at{n->bounds.origin.x + n->bounds.size.width / 2, n->bounds.origin.y + n->bounds.size.height / 2};
  window.dispatch_mouse_down({gui::MouseButton::Left, at, 1, {}});
  window.dispatch_mouse_up({gui::MouseButton::Left, at, 1, {}});
  window.draw();
}

struct UpdaterHarness : state::fakes::Harness {
  std::shared_ptr<Script> script = std::make_shared<Script>();
  gui::Window* window = nullptr;
  gui::Entity<UpdaterView> view;

  UpdaterHarness() {
    desktop->stored.general.locale = "en-US";
    build();
    UpdaterEngine e;
    e.check = [s = script](const update::UpdateManager& m) {
      std::lock_guard lock(s->mutex);
      s->managers.push_back(m);
      return s->check;
    };
    e.download = [s = script](const update::UpdateManifest&, const download::Progress& progress,
                              const std::atomic<bool>& cancel, const client::Connection&) {
      progress(s->report, 0);
      std::unique_lock lock(s->mutex);
      while (!s->release && !cancel) s->changed.wait_for(lock, 5ms);
      if (cancel) return update::Result<std::filesystem::path>(update::fail(UpdateError::Kind::cancelled));
      return s->download;
    };
    e.verify = [s = script](const std::filesystem::path&, const update::Artifact&) { return s->verify; };
    e.install = [s = script](const update::UpdateManifest&, const std::filesystem::path&) {
      ++s->installs;
      return s->install;
    };
    e.open_url = [s = script](const std::string& url) { s->opened.push_back(url); };
    e.quit = [s = script](gui::App&) { ++s->quits; };
    app.set_global(std::move(e));
  }
  void open(std::optional<UpdateCheck> initial = std::nullopt) {
    std::tie(window, view) = open_view(app, state, std::move(initial));
  }
  const UpdaterView& read_view() { return *view.read(app); }
  void set(UpdaterState s, std::uint64_t downloaded = 0) {
    (void)view.update(app, [&](UpdaterView& v, gui::Context<UpdaterView>& cx) {
      v.state = std::move(s);
      v.downloaded->store(downloaded);
      cx.notify();
    });
    window->draw();
  }
  bool until(const std::function<bool(const UpdaterView&)>& done) {
    return app.run_until([&] {
      if (window) window->draw();
      return done(read_view());
    }, 3s);
  }
  const gui::Node* find(std::string_view id) { return window->tree().find(id); }
  // The texts of the node and its descendants, in order.
  std::string text_of(std::string_view id) {
    std::string out;
    std::function<void(const gui::Node&)> walk = [&](const gui::Node& n) {
      out += n.text;
      for (const auto& c : n.children) walk(*c);
    };
    if (const gui::Node* n = find(id)) walk(*n);
    return out;
  }
  std::vector<std::string> footer() {
    std::vector<std::string> ids;
    for (const auto& c : find("updater-footer")->children) ids.push_back(c->id);
    return ids;
  }
  void click(std::string_view id) { click_on(*window, id); }
};

update::UpdateManifest manifest() { return update::testing::sample_manifest(); }

template <class S>
bool is(const UpdaterView& v) {
  return std::holds_alternative<S>(v.state);
}

TEST(UpdaterView, EachStateShowsItsTextsAndButtons) {
  update::UpdateManifest with_notes = manifest();
  with_notes.release_notes = update::ReleaseNotes{"What is new", "https://example.org/notes"};
  const std::string current = fmt::format("Current version: {} ({})", version::current().version.text(), version::current().build);
  struct Case {
    const char* name;
    UpdaterState state;
    std::uint64_t downloaded;
    std::string content;  // all texts of the content
    std::vector<std::string> buttons;
  };
  const Case cases[] = {
      {"checking", updater::Checking{}, 0, "Checking for updates…", {}},
      {"up to date", updater::UpToDate{}, 0, "Vantrel is up to date" + current, {"updater-close"}},
      {"available", updater::Available{manifest(), false}, 0, "Version 0.3.2 (960) is availableReleased 2026-12-01",
       {"updater-download", "updater-later"}},
      {"mandatory with notes", updater::Available{with_notes, true}, 0,
       "Version 0.3.2 (960) is availableReleased 2026-12-01This update is required to continue using Vantrel.What is new",
       {"updater-download"}},
      {"downloading", updater::Downloading{1000}, 500, "Downloading… 50%", {"updater-cancel"}},
      {"verifying", updater::Verifying{}, 0, "Verifying…", {}},
      {"ready", updater::Ready{manifest(), "/u/a.zip"}, 0,
       "Version 0.3.2 is ready to installVantrel will quit and relaunch to finish updating.", {"updater-install"}},
      {"failed", updater::Failed{"sha256 mismatch"}, 0, "Update failedsha256 mismatch", {"updater-close", "updater-retry"}},
      {"check failed", updater::Failed{"Network error: timed out", true}, 0,
       "Could not check for updatesNetwork error: timed out", {"updater-close", "updater-retry"}},
  };
  UpdaterHarness h;
  h.open(UpdateCheck{UpdateCheck::Available{manifest(), false}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h.set(c.state, c.downloaded);
    EXPECT_EQ(h.text_of("updater-title"), "Software Update");
    EXPECT_EQ(h.text_of("updater-content"), c.content);
    EXPECT_EQ(h.footer(), c.buttons);
  }
  // Half the download fills half the track.
  h.set(updater::Downloading{1000}, 500);
  const gui::Node* track = h.find("updater-progress");
  const gui::Node* fill = h.find("updater-progress-fill");
  ASSERT_TRUE(track && fill);
  EXPECT_NEAR(fill->bounds.size.width, track->bounds.size.width / 2, 0.5f);
  EXPECT_EQ(fill->bounds.size.height, 6);
}

TEST(UpdaterView, TheProgressFigureStaysBetweenZeroAndAHundred) {
  const struct {
    std::uint64_t done, total;
    std::uint32_t percent;
  } cases[] = {{500, 0, 0}, {0, 1000, 0}, {999, 1000, 99}, {1500, 1000, 100}, {1000, 1000, 100}};
  for (const auto& c : cases) EXPECT_EQ(updater::percent(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

TEST(UpdaterView, ChecksByItselfAndMakesTheInstallationIdOnce) {
  UpdaterHarness h;
  h.desktop->stored.general.installation_id.clear();
  h.build();
  h.open();
  EXPECT_TRUE(is<updater::Checking>(h.read_view()));
  ASSERT_TRUE(h.until(is<updater::UpToDate>));
  const std::string id = h.read().settings.general.installation_id;
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(h.desktop->stored.general.installation_id, id) << "saved";
  {
    std::lock_guard lock(h.script->mutex);
    ASSERT_EQ(h.script->managers.size(), 1u);
    const update::UpdateManager& m = h.script->managers[0];
    EXPECT_EQ(m.installation_id, id);
    EXPECT_EQ(m.connection.app_id, std::optional<std::string>("Cobrune"));
    EXPECT_EQ(m.expected.app, "cobrune");
    EXPECT_EQ(m.expected.channel, "stable");
    h.script->check = UpdateCheck{UpdateCheck::Failed{UpdateError{UpdateError::Kind::bad_manifest_signature, {}}}};
  }
  h.set(updater::Failed{"x"});
  h.click("updater-retry");
  ASSERT_TRUE(h.until(is<updater::Failed>));
  EXPECT_EQ(std::get<updater::Failed>(h.read_view().state).message, "The update information is not signed by the maker.");
  EXPECT_EQ(h.text_of("updater-heading"), "Could not check for updates") << "a check failed, not an update";
  std::lock_guard lock(h.script->mutex);
  ASSERT_EQ(h.script->managers.size(), 2u);
  EXPECT_EQ(h.script->managers[1].installation_id, id) << "reused";
}

TEST(UpdaterView, DownloadCancelResumeVerifyAndInstall) {
  UpdaterHarness h;
  update::UpdateManifest m = manifest();
  m.artifact.size = 1000;
  h.script->report = 250;
  h.open(UpdateCheck{UpdateCheck::Available{m, true}});
  ASSERT_TRUE(is<updater::Available>(h.read_view()));
  {
    std::lock_guard lock(h.script->mutex);
    EXPECT_TRUE(h.script->managers.empty()) << "a given result is not checked again";
  }
  h.click("updater-download");
  ASSERT_TRUE(is<updater::Downloading>(h.read_view()));
  ASSERT_TRUE(h.until([&](const UpdaterView&) { return h.text_of("updater-progress-text") == "Downloading… 25%"; }));

  // Cancel: back to the same offer.
  h.click("updater-cancel");
  ASSERT_TRUE(h.until(is<updater::Available>));
  const auto& again = std::get<updater::Available>(h.read_view().state);
  EXPECT_EQ(again.manifest.version, "0.3.2");
  EXPECT_TRUE(again.mandatory);
  EXPECT_FALSE(h.read_view().cancel);

  // Download to the end, verified, installed, quit.
  h.click("updater-download");
  h.script->let_go();
  ASSERT_TRUE(h.until(is<updater::Ready>));
  EXPECT_EQ(std::get<updater::Ready>(h.read_view().state).archive, "/u/0.3.2/a.zip");
  h.click("updater-install");
  h.click("updater-install");  // a second click while the first runs does nothing
  ASSERT_TRUE(h.app.run_until([&] { return h.script->quits == 1; }, 30s));
  EXPECT_EQ(h.script->installs, 1);
}

TEST(UpdaterView, EngineFailuresEndInFailedWithTheirTexts) {
  const struct {
    const char* name;
    std::function<void(Script&)> spoil;
    std::string message;
  } cases[] = {
      {"download", [](Script& s) { s.download = update::fail(UpdateError::Kind::network, "http status: 404"); },
       "The update server could not be reached. Check the network connection. (Reason: http status: 404)"},
      {"verification", [](Script& s) { s.verify = update::fail(UpdateError::Kind::sha256_mismatch); },
       "The download is damaged: its checksum does not match."},
      {"installation", [](Script& s) { s.install = update::fail(UpdateError::Kind::not_app_bundle); },
       "This copy does not run from a release folder and cannot update itself."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdaterHarness h;
    c.spoil(*h.script);
    h.script->let_go();
    h.open(UpdateCheck{UpdateCheck::Available{manifest(), false}});
    h.click("updater-download");
    ASSERT_TRUE(h.until([](const UpdaterView& v) { return is<updater::Failed>(v) || is<updater::Ready>(v); }));
    if (is<updater::Ready>(h.read_view())) {
      h.click("updater-install");
      ASSERT_TRUE(h.until(is<updater::Failed>));
    }
    EXPECT_EQ(std::get<updater::Failed>(h.read_view().state).message, c.message);
    EXPECT_EQ(h.text_of("updater-heading"), "Update failed");
    EXPECT_EQ(h.script->quits, 0) << "the application keeps running";
  }
}

// Every kind has its text in each locale; the detail it carries comes along.
TEST(UpdaterView, FailureTextsFollowTheLocale) {
  using Kind = UpdateError::Kind;
  for (const char* locale : {"en-US", "zh-CN"}) {
    SCOPED_TRACE(locale);
    manager::init(locale);
    for (int k = int(Kind::network); k <= int(Kind::package_managed); ++k) {
      const UpdateError error{Kind(k), "DETAIL"};
      const std::string text = updater::failure_text(error);
      EXPECT_NE(text, error.message()) << k;
      EXPECT_EQ(text.find("updater-error"), std::string::npos) << text;
    }
  }
  // The network library's own words come after ours, never inside a sentence of another language.
  const UpdateError unresolved{Kind::network, "Could not resolve host: updates.example"};
  EXPECT_EQ(updater::failure_text(unresolved), "无法连接更新服务器，请检查网络连接。（原因：Could not resolve host: updates.example）");
  EXPECT_EQ(updater::failure_text({Kind::io, "disk full"}), "更新的文件无法写入或读取。（原因：disk full）");
  EXPECT_EQ(updater::failure_text({Kind::io, ""}), "更新的文件无法写入或读取。") << "no reason, no brackets";
  manager::init("en-US");
  EXPECT_EQ(updater::failure_text(unresolved),
            "The update server could not be reached. Check the network connection. (Reason: Could not resolve host: "
            "updates.example)");
  EXPECT_EQ(updater::failure_text({Kind::io, "disk full"}), "A file of the update could not be written or read. (Reason: disk full)");
}

TEST(UpdaterView, ReleaseNotesOpenOnlyAtHttpsAddresses) {
  for (const auto& [url, opens] : {std::pair{"https://example.org/notes", true}, {"http://example.org/notes", false},
                                   {"file:///etc/passwd", false}, {"HTTPS://example.org/N", true}}) {
    SCOPED_TRACE(url);
    UpdaterHarness h;
    update::UpdateManifest m = manifest();
    m.release_notes = update::ReleaseNotes{"Notes", url};
    h.open(UpdateCheck{UpdateCheck::Available{m, false}});
    h.click("updater-notes");
    EXPECT_EQ(h.script->opened.size(), opens ? 1u : 0u);
  }
}

TEST(UpdaterView, AClosedWindowDropsTheDownloadsResult) {
  UpdaterHarness h;
  h.open(UpdateCheck{UpdateCheck::Available{manifest(), false}});
  h.click("updater-download");
  auto weak = h.view.downgrade();
  h.window->close();
  h.window = nullptr;
  h.view = {};
  h.script->let_go();
  h.app.run_until([] { return false; }, 100ms);
  EXPECT_TRUE(weak.released());
  EXPECT_EQ(h.script->installs, 0);
}

TEST(UpdaterView, TheStartUpCheckHandsWhatItFoundToTheNextOpening) {
  UpdaterHarness h;
  update::UpdateManifest m = manifest();
  h.script->check = UpdateCheck{UpdateCheck::Available{m, true}};
  install_startup_update_check(h.app);
  const lib::UpdateCheckSlot* slot = h.app.try_global<lib::UpdateCheckSlot>();
  ASSERT_TRUE(slot && slot->check);
  const lib::UpdateCheckRequest request{"https://updates.example/cobrune/linux/updates/stable.json", "0.1.0", "id-1",
                                        "Cobrune", "socks5://127.0.0.1:1080"};
  EXPECT_FALSE(take_startup_update(h.app));
  ASSERT_TRUE(slot->check(request));
  {
    std::lock_guard lock(h.script->mutex);
    const update::UpdateManager& asked = h.script->managers.back();
    EXPECT_EQ(asked.manifest_url, request.manifest_url);
    EXPECT_EQ(asked.installation_id, "id-1");
    EXPECT_EQ(asked.connection.proxy, request.proxy);
    EXPECT_EQ(asked.expected.app, "cobrune");
  }
  auto found = take_startup_update(h.app);
  ASSERT_TRUE(found && found->available());
  EXPECT_TRUE(found->available()->mandatory);
  EXPECT_FALSE(take_startup_update(h.app)) << "shown once";
  // Shown without a check of its own.
  h.open(std::move(found));
  EXPECT_TRUE(is<updater::Available>(h.read_view()));
  EXPECT_EQ(h.footer(), std::vector<std::string>{"updater-download"});

  h.script->check = UpdateCheck{UpdateCheck::NoUpdate{}};
  EXPECT_FALSE(slot->check(request));
  EXPECT_FALSE(take_startup_update(h.app));
}

// The breadcrumbs' messages without their time stamps.
bool logged(std::string_view message) {
  for (const std::string& crumb : diag::breadcrumbs())
    if (std::string_view(crumb).substr(crumb.find(' ') + 1) == message) return true;
  return false;
}

TEST(UpdaterView, UpdateNowWhileRecordingQuitsOnlyAfterTheTakeIsSaved) {
  lib::testing::AppHarness h;
  h.start();
  auto session = h.record();
  ASSERT_TRUE(session);
  session->hold_stop(true);  // the save takes its time
  UpdaterEngine engine = UpdaterEngine::real();
  int installs = 0;
  engine.install = [&](const update::UpdateManifest&, const std::filesystem::path&) {
    ++installs;
    return update::Result<void>{};
  };
  h.app.set_global(engine);
  auto [window, view] = open_view(h.app, h.state, UpdateCheck{UpdateCheck::Available{manifest(), false}});
  (void)view.update(h.app, [](UpdaterView& v, gui::Context<UpdaterView>& cx) {
    v.state = updater::Ready{manifest(), "/u/0.3.2/a.zip"};
    cx.notify();
  });
  window->draw();
  click_on(*window, "updater-install");
  ASSERT_TRUE(h.app.run_until([] { return logged("quit: waiting for the recording to be saved"); }, 30s));
  EXPECT_EQ(installs, 1);
  EXPECT_EQ(h.native_quit->begun, 1);
  EXPECT_EQ(h.read().phase, state::RecordingPhase::Saving);
  EXPECT_FALSE(logged("quit: nothing left to save"));
  session->hold_stop(false);
  EXPECT_TRUE(h.app.run_until([] { return logged("quit: nothing left to save"); }, 30s));
  EXPECT_EQ(session->stops(), 1);
}

}  // namespace
}  // namespace pivra::windows
