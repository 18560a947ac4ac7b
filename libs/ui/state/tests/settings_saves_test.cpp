// Saving the settings: off the UI thread with a burst written as its newest
// copy, quitting held while a copy waits, and a failure told once, in the
// window that made the change or on the bar, until a save succeeds.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "base/diag.h"
#include "base/replace_file.h"

#include "base/testing/private_mounts.h"
#include "base/testing/temp_dir.h"
#include "gui/tests/harness.h"
#include "i18n/manager.h"
#include "model/settings/credentials.h"
#include "ui/state/save_notice.h"
#include "ui/state/system_desktop.h"
#include "ui/state/tests/fakes.h"

namespace pivra::state {
namespace {

using namespace fakes;
using namespace std::chrono_literals;

void save_notes(Harness& h, std::string text, gui::WindowId origin = {}) {
  h.update([&](AppState& s, gui::Context<AppState>& cx) {
    s.settings.recording.speaker_notes = std::move(text);
    s.persist_settings(cx, origin);
  });
}

TEST(SettingsSaves, ABurstWhileAWriteRunsWritesOnlyItsNewestCopyAndQuittingWaits) {
  Harness h;
  h.desktop->blocking_saves = true;
  h.build();
  h.desktop->hold_saves(true);
  save_notes(h, "first");
  EXPECT_TRUE(h.read().settings_saving());
  ASSERT_TRUE(h.app.run_until([&] { return h.desktop->saves_begun == 1; }, 30s));
  for (const char* text : {"second", "third", "fourth"}) save_notes(h, text);
  EXPECT_EQ(h.desktop->saves, 0) << "nothing is written on the UI thread";
  h.desktop->hold_saves(false);
  ASSERT_TRUE(h.wait([](const AppState& s) { return !s.settings_saving(); }, 10s));
  EXPECT_EQ(h.desktop->saves, 2) << "the one under way, then the newest";
  EXPECT_EQ(h.desktop->stored.recording.speaker_notes, "fourth");
  EXPECT_EQ(h.read().settings.recording.speaker_notes, "fourth");

  // Later changes start a new run of writes.
  save_notes(h, "fifth");
  ASSERT_TRUE(h.wait([](const AppState& s) { return !s.settings_saving(); }, 10s));
  EXPECT_EQ(h.desktop->saves, 3);
  EXPECT_EQ(h.desktop->stored.recording.speaker_notes, "fifth");
}

TEST(SettingsSaves, AFailureIsToldOnceInItsWindowThenOnTheBarAndASuccessEndsIt) {
  Harness h;
  h.build();
  gui::Window& notes = gui::testing::open(h.app, [](gui::Window&, auto&) { return gui::div(); });
  gui::Window& other = gui::testing::open(h.app, [](gui::Window&, auto&) { return gui::div(); });
  h.desktop->save_error = "Read-only file system";
  const std::string told = manager::t_with_error("error-settings-save", "Read-only file system");

  save_notes(h, "a", notes.id());
  ASSERT_TRUE(h.read().save_failure);
  EXPECT_EQ(h.read().save_failure->text, told);
  EXPECT_NE(save_failure_in(h.read(), notes), nullptr);
  EXPECT_EQ(save_failure_in(h.read(), other), nullptr) << "only where the change was made";
  EXPECT_FALSE(h.read().notice);
  EXPECT_EQ(h.read().settings.recording.speaker_notes, "a") << "the change is kept";

  // Failing again from elsewhere tells nothing new.
  save_notes(h, "ab", other.id());
  EXPECT_NE(save_failure_in(h.read(), notes), nullptr);
  EXPECT_EQ(save_failure_in(h.read(), other), nullptr);
  h.update([](AppState& s, gui::Context<AppState>&) { s.save_failure->dismissed = true; });
  save_notes(h, "abc", notes.id());
  EXPECT_EQ(save_failure_in(h.read(), notes), nullptr) << "dismissed for the rest of the run";

  // A success ends the run; the next failure without a window goes to the bar.
  h.desktop->save_error.reset();
  save_notes(h, "abcd");
  EXPECT_FALSE(h.read().save_failure);
  EXPECT_EQ(h.desktop->stored.recording.speaker_notes, "abcd");
  h.desktop->save_error = "Read-only file system";
  save_notes(h, "abcde");
  EXPECT_EQ(h.read().notice, told);
  EXPECT_EQ(save_failure_in(h.read(), notes), nullptr);
  save_notes(h, "abcde!");
  EXPECT_EQ(h.read().notice, told);
  // The row went to another message (a recording started): told again.
  h.update([](AppState& s, gui::Context<AppState>&) { s.notice = "Select a window to record first"; });
  save_notes(h, "abcde!!");
  EXPECT_EQ(h.read().notice, told);
  h.desktop->save_error.reset();
  save_notes(h, "abcdef");
  EXPECT_FALSE(h.read().notice) << "the bar's row goes with the failure it showed";

  // A window that told it and closed: the next failure is told again.
  h.desktop->save_error = "Read-only file system";
  save_notes(h, "g", notes.id());
  EXPECT_NE(save_failure_in(h.read(), notes), nullptr);
  notes.close();
  h.app.run_until([] { return false; }, 20ms);
  save_notes(h, "gh", other.id());
  EXPECT_NE(save_failure_in(h.read(), other), nullptr);
}

// The application's own desktop on a configuration folder that cannot be
// made (a file holds its name: the same as a read-only home, even as root).
TEST(SettingsSaves, ASettingsFolderThatCannotBeWrittenFailsOffTheUiThreadAndKeepsTheFileWhole) {
  pivra::testing::TempDir dir;
  const std::filesystem::path blocked = dir.path() / "config";
  std::ofstream(blocked) << "not a folder";
  settings::MemoryCredentialStore keys;
  Harness h;
  h.desktop.reset();
  auto desktop = std::make_shared<SystemDesktop>(blocked / "cobrune", keys);
  h.state = h.app.new_entity<AppState>([&] { return AppState::create({desktop, h.backend, h.windows}); });
  gui::Window& window = gui::testing::open(h.app, [](gui::Window&, auto&) { return gui::div(); });

  save_notes(h, "kept in memory", window.id());
  ASSERT_TRUE(h.wait([](const AppState& s) { return s.save_failure.has_value(); }, 10s));
  EXPECT_NE(h.read().save_failure->text.find(blocked.string()), std::string::npos) << h.read().save_failure->text;
  EXPECT_NE(save_failure_in(h.read(), window), nullptr);
  EXPECT_EQ(h.read().settings.recording.speaker_notes, "kept in memory");
  std::ifstream in(blocked);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a folder");
}

// A settings.json with one member that does not read starts with every
// other setting kept, and the bar names that member once, in the interface's
// language; the next save writes the file whole again.
TEST(SettingsSaves, AMemberThatDidNotReadIsToldOnTheBarWithItsKey) {
  for (const char* locale : {"en-US", "zh-CN"}) {
    SCOPED_TRACE(locale);
    pivra::testing::TempDir dir;
    const std::filesystem::path config = dir.path() / "cobrune";
    std::filesystem::create_directories(config);
    ASSERT_TRUE(base::replace_file(config / "settings.json",
                                   fmt::format(R"({{"general": {{"theme": "light", "locale": "{}"}},
 "editing": {{"zoom_scale": 1.75, "cursor_scale": 1e39}}}})",
                                               locale)));
    settings::MemoryCredentialStore keys;
    Harness h;
    h.desktop.reset();
    auto desktop = std::make_shared<SystemDesktop>(config, keys);
    h.state = h.app.new_entity<AppState>([&] { return AppState::create({desktop, h.backend, h.windows}); });
    const AppState& s = h.read();
    EXPECT_EQ(s.settings.general.theme, settings::Theme::light);
    EXPECT_EQ(s.settings.editing.zoom_scale, 1.75f);
    EXPECT_EQ(s.settings.editing.cursor_scale, settings::Settings::defaults().editing.cursor_scale);
    ASSERT_TRUE(s.notice);
    EXPECT_EQ(*s.notice, manager::translate("error-settings-members-reset", {{"keys", "editing.cursor_scale"}}));
    EXPECT_NE(s.notice->find("editing.cursor_scale"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(config / "settings.json.bak"));
  }
  manager::init(std::string_view("en-US"));
}

// Another save holding the configuration folder's save lock past the wait:
// the failure is told once, with the folder and the reason, instead of the
// save being made again unseen until the quit; the changes stay in memory,
// and the next change once the lock goes saves them all.
TEST(SettingsSaves, ASaveThatFindsTheFolderBusyIsToldOnceAndTheNextChangeSavesIt) {
  pivra::testing::TempDir dir;
  const std::filesystem::path config = dir.path() / "cobrune";
  std::filesystem::create_directories(config);
  const int lock = ::open((config / base::kSaveLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  settings::MemoryCredentialStore keys;
  Harness h;
  h.desktop.reset();
  auto desktop = std::make_shared<SystemDesktop>(config, keys, 100ms);
  h.state = h.app.new_entity<AppState>([&] { return AppState::create({desktop, h.backend, h.windows}); });
  const auto failed = [](const AppState& s) { return s.save_failure.has_value() && !s.settings_saving(); };
  save_notes(h, "kept through the wait");
  ASSERT_TRUE(h.wait(failed, 30s));
  const std::string told = h.read().save_failure->text;
  EXPECT_NE(told.find(config.string()), std::string::npos) << told;
  EXPECT_NE(told.find("another save has held it"), std::string::npos) << told;
  EXPECT_EQ(h.read().notice, told) << "on the bar: no window made the change";

  // Still busy: the next change is tried and fails the same way, told no second time.
  const auto notifications = [&] {
    std::uint64_t n = 0;
    h.update([&](AppState&, gui::Context<AppState>& cx) { n = cx.notifications(); });
    return n;
  };
  const std::uint64_t notified = notifications();
  h.update([](AppState& s, gui::Context<AppState>& cx) {
    s.settings.recording.countdown_secs = 7;
    s.persist_settings(cx);
  });
  ASSERT_TRUE(h.wait(failed, 30s));
  EXPECT_EQ(notifications(), notified) << "told once";
  EXPECT_EQ(h.read().save_failure->text, told);

  ::close(lock);
  save_notes(h, "after the lock went");
  ASSERT_TRUE(h.wait([](const AppState& s) { return !s.settings_saving(); }, 30s));
  EXPECT_FALSE(h.read().save_failure);
  EXPECT_FALSE(h.read().notice) << "the notice goes with the failure";
  const settings::Settings read = settings::Settings::load_from(config, keys);
  EXPECT_EQ(read.recording.speaker_notes, "after the lock went");
  EXPECT_EQ(read.recording.countdown_secs, 7) << "the change made while busy is not lost";
}

// Two copies of the app on one configuration folder, each changing its own
// setting, and a hand edit meanwhile: every change is in the file at the end.
TEST(SettingsSaves, TwoCopiesOfTheAppAndAHandEditKeepEachOthersChanges) {
  pivra::testing::TempDir dir;
  const std::filesystem::path config = dir.path() / "cobrune";
  settings::MemoryCredentialStore keys;
  Harness h;
  h.desktop.reset();
  auto one = std::make_shared<SystemDesktop>(config, keys);
  auto two = std::make_shared<SystemDesktop>(config, keys);
  h.state = h.app.new_entity<AppState>([&] { return AppState::create({one, h.backend, h.windows}); });
  auto other = h.app.new_entity<AppState>([&] { return AppState::create({two, h.backend, h.windows}); });
  const auto saved = [&](gui::Entity<AppState>& copy) {
    return h.app.run_until([&] { return !copy.read(h.app)->settings_saving(); }, 30s);
  };
  save_notes(h, "from the first copy");
  ASSERT_TRUE(saved(h.state));
  (void)other.update(h.app, [](AppState& s, gui::Context<AppState>& cx) {
    s.settings.recording.countdown_secs = 7;
    s.persist_settings(cx);
  });
  ASSERT_TRUE(saved(other));
  {
    auto text = base::read_file(config / "settings.json").value();
    const std::string from = "\"capture_keystrokes\": true";
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, from.size(), "\"capture_keystrokes\": false");
    ASSERT_TRUE(base::replace_file(config / "settings.json", text));
  }
  save_notes(h, "again from the first");
  ASSERT_TRUE(saved(h.state));
  const settings::Settings read = settings::Settings::load_from(config, keys);
  EXPECT_EQ(read.recording.speaker_notes, "again from the first");
  EXPECT_EQ(read.recording.countdown_secs, 7) << "the second copy's change";
  EXPECT_FALSE(read.recording.capture_keystrokes) << "the hand edit";
}

// What a window shows: the text with a close button that dismisses it.
TEST(SettingsSaves, TheNoticeElementDismissesItsFailure) {
  Harness h;
  h.build();
  h.desktop->save_error = "disk full";
  const NoticeColors colors{gui::rgb(0xffffff), gui::rgb(0xff9500), gui::rgb(0x1c1c1e)};
  gui::Window* shown = nullptr;
  gui::Window& w = gui::testing::open(h.app, [&](gui::Window& win, auto& cx) {
    shown = &win;
    return gui::div().size_full().children(save_failure_notice(h.state, win, cx, colors));
  });
  save_notes(h, "x", w.id());
  w.refresh();
  w.draw();
  ASSERT_NE(w.tree().find("save-failure-text"), nullptr);
  EXPECT_EQ(w.tree().find("save-failure-text")->text, manager::t_with_error("error-settings-save", "disk full"));
  const gui::Node* close = w.tree().find("save-failure-close");
  ASSERT_NE(close, nullptr);
  w.dispatch_mouse_down({gui::MouseButton::Left, close->bounds.center(), 1, {}});
  w.dispatch_mouse_up({gui::MouseButton::Left, close->bounds.center(), 1, {}});
  EXPECT_TRUE(h.read().save_failure->dismissed);
  w.refresh();
  w.draw();
  EXPECT_EQ(w.tree().find("save-failure"), nullptr);
  EXPECT_EQ(shown, &w);
}

// A configuration folder on a read-only disk: the start says that the
// settings cannot be saved and why, not first the quit.
TEST(SettingsSaves, AReadOnlyConfigurationFolderIsToldAtTheStart) {
  pivra::testing::TempDir dir;
  const std::filesystem::path config = dir.path() / "cobrune";
  std::filesystem::create_directories(config);
  ASSERT_TRUE(base::replace_file(config / "settings.json", R"({"general": {"theme": "light"}})"));
  settings::MemoryCredentialStore keys;
  for (const bool writable : {true, false}) {
    SCOPED_TRACE(writable ? "writable" : "read-only");
    std::optional<pivra::testing::PrivateMounts> mounts;
    if (!writable) {
      auto entered = pivra::testing::PrivateMounts::enter();
      if (!entered) GTEST_SKIP() << entered.error();
      mounts.emplace(std::move(*entered));
      ASSERT_TRUE(mounts->read_only(config));
    }
    Harness h;
    h.desktop.reset();
    auto desktop = std::make_shared<SystemDesktop>(config, keys);
    h.state = h.app.new_entity<AppState>([&] { return AppState::create({desktop, h.backend, h.windows}); });
    const AppState& s = h.read();
    EXPECT_EQ(s.settings.general.theme, settings::Theme::light) << "read all the same";
    if (writable) {
      EXPECT_FALSE(s.notice) << *s.notice;
      continue;
    }
    ASSERT_TRUE(s.notice);
    EXPECT_EQ(*s.notice, manager::t_with_error("error-settings-read-only",
                                               config.string() + ": " + std::strerror(EROFS)));
  }
}

}  // namespace
}  // namespace pivra::state
