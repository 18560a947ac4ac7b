// The recording stage against a fake desktop: a command runner that keeps
// setting values the way gsettings and xfconf-query do, and fake windows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "model/settings/log_sink.h"
#include "record/stage/desktop_settings.h"
#include "record/stage/recording_stage.h"
#include "base/replace_file.h"

namespace pivra::recording_stage {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* kNemoIcons = "gsettings:org.nemo.desktop:show-desktop-icons";
constexpr const char* kXfceIcons = "xfconf:xfce4-desktop:/desktop-icons/style";
constexpr const char* kDockFixed = "gsettings:org.gnome.shell.extensions.dash-to-dock:dock-fixed";
constexpr const char* kDockAutohide = "gsettings:org.gnome.shell.extensions.dash-to-dock:autohide";
constexpr const char* kTopPanel = "xfconf:xfce4-panel:/panels/panel-1/autohide-behavior";

// Values by setting id; a setting that is not here does not exist on this
// desktop, so its read fails like gsettings' "No such schema".
class FakeDesktop final : public CommandRunner {
 public:
  explicit FakeDesktop(fs::path snapshot) : snapshot_(std::move(snapshot)) {}
  std::map<std::string, std::string> values;
  struct Write {
    std::string setting, value;
    bool snapshot_existed;
    bool operator==(const Write&) const = default;
  };
  std::vector<Write> writes;
  int reads = 0;
  std::size_t write_count() {
    std::lock_guard lock(mutex_);
    return writes.size();
  }

  CommandOutput run(const std::vector<std::string>& argv) override {
    std::lock_guard lock(mutex_);
    for (const DesktopSetting& s : desktop_settings()) {
      if (argv == read_command(s)) {
        ++reads;
        auto it = values.find(std::string(s.id));
        if (it == values.end()) return {true, 1, ""};
        return {true, 0, "  " + it->second + "\n"};
      }
      if (argv.size() >= 2 && argv == write_command(s, argv.back())) {
        values[std::string(s.id)] = argv.back();
        writes.push_back({std::string(s.id), argv.back(), fs::exists(snapshot_)});
        return {true, 0, ""};
      }
    }
    ADD_FAILURE() << "unexpected command " << argv.front();
    return {};
  }

 private:
  std::mutex mutex_;
  fs::path snapshot_;
};

class FakeWindows final : public WindowManager {
 public:
  explicit FakeWindows(fs::path snapshot) : snapshot_(std::move(snapshot)) {}
  std::vector<WindowId> shown;
  std::vector<WindowId> minimised;
  std::vector<std::pair<char, WindowId>> calls;  // 'm' minimise, 'u' unminimise
  bool snapshot_before_first_minimise = true;

  std::vector<WindowId> other_apps_windows() override { return shown; }
  void minimise(WindowId w) override {
    if (calls.empty()) snapshot_before_first_minimise = fs::exists(snapshot_);
    calls.push_back({'m', w});
    std::erase(shown, w);
    minimised.push_back(w);
  }
  std::optional<WindowId> active;
  std::optional<WindowId> active_window() override { return active; }
  std::optional<WindowId> focus_handed_back;
  void show_again(const std::vector<WindowId>& bottom_first, std::optional<WindowId> focused) override {
    for (WindowId w : bottom_first) {
      calls.push_back({'u', w});
      if (std::erase(minimised, w)) shown.push_back(w);
    }
    focus_handed_back = focused;
  }

 private:
  fs::path snapshot_;
};

class StageTest : public ::testing::Test {
 protected:
  StageTest()
      : dir_(fs::temp_directory_path() /
             ("pivra-stage-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name())),
        desktop_(dir_ / "cfg" / kSnapshotName),
        windows_(dir_ / "cfg" / kSnapshotName),
        stage_(Stage::create(dir_ / "cfg", desktop_, windows_)) {
    fs::remove_all(dir_);
    previous_sink_ = settings::set_log_sink([this](std::string_view l) { log_.emplace_back(l); });
  }
  ~StageTest() override {
    settings::set_log_sink(previous_sink_);
    fs::remove_all(dir_);
  }

  fs::path snapshot() const { return stage_->snapshot_path(); }
  StageRoduzeda read_snapshot() const {
    auto bytes = base::read_file(snapshot());
    EXPECT_TRUE(bytes);
    auto snap = StageRoduzeda::from_slice(bytes ? *bytes : "");
    EXPECT_TRUE(snap);
    return snap ? *snap : StageRoduzeda{};
  }
  bool log_has(std::string_view text) const {
    for (const auto& l : log_)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  fs::path dir_;
  FakeDesktop desktop_;
  FakeWindows windows_;
  std::shared_ptr<Stage> stage_;
  std::vector<std::string> log_;
  settings::LogSink previous_sink_;
};

StageOptions everything() {
  StageOptions o;
  o.hide_desktop_icons = o.hide_dock = o.hide_menu_bar = o.hide_other_apps = true;
  return o;
}

TEST_F(StageTest, EmptyOptionsRunNothingAndWriteNothing) {
  EXPECT_FALSE(stage_->apply({}));
  EXPECT_EQ(desktop_.reads, 0);
  EXPECT_FALSE(fs::exists(snapshot()));
  EXPECT_FALSE(stage_->applied());
}

TEST_F(StageTest, ApplyWritesTheSnapshotBeforeItsFirstChangeAndRestoreReplaysIt) {
  desktop_.values = {{kNemoIcons, "true"}, {kXfceIcons, "2"}, {kDockFixed, "true"},
                     {kDockAutohide, "true"}, {kTopPanel, "0"}};
  windows_.shown = {11, 12, 13};
  windows_.active = 12;

  ASSERT_TRUE(stage_->apply(everything()));
  EXPECT_TRUE(stage_->applied());
  // Every change came after the snapshot, in table order; autohide was
  // already on and is not touched.
  EXPECT_THAT(desktop_.writes, ElementsAre(FakeDesktop::Write{kNemoIcons, "false", true},
                                           FakeDesktop::Write{kXfceIcons, "0", true},
                                           FakeDesktop::Write{kDockFixed, "false", true},
                                           FakeDesktop::Write{kTopPanel, "2", true}));
  EXPECT_TRUE(windows_.snapshot_before_first_minimise);
  EXPECT_THAT(windows_.minimised, ElementsAre(11, 12, 13));

  StageRoduzeda snap = read_snapshot();
  EXPECT_EQ(snap.desktop, DesktopQorm{true});
  EXPECT_EQ(snap.dock, (DockQorm{false, std::nullopt}));
  EXPECT_EQ(snap.menu_bar, MenuBarQorm{false});
  EXPECT_FALSE(snap.control_center);
  EXPECT_TRUE(snap.other_apps);
  EXPECT_THAT(snap.hidden_windows, ElementsAre(11, 12, 13));
  EXPECT_EQ(snap.focused_window, 12u);

  desktop_.writes.clear();
  windows_.calls.clear();
  stage_->restore();
  EXPECT_THAT(desktop_.writes, ElementsAre(FakeDesktop::Write{kNemoIcons, "true", true},
                                           FakeDesktop::Write{kXfceIcons, "2", true},
                                           FakeDesktop::Write{kDockFixed, "true", true},
                                           FakeDesktop::Write{kTopPanel, "0", true}));
  EXPECT_THAT(windows_.calls, ElementsAre(std::pair{'u', 11u}, std::pair{'u', 12u},
                                          std::pair{'u', 13u}));
  EXPECT_EQ(windows_.focus_handed_back, 12u);
  EXPECT_FALSE(fs::exists(snapshot()));
  EXPECT_FALSE(stage_->applied());
  EXPECT_EQ(desktop_.values[kDockAutohide], "true");
}

// The focus is handed back only to a window the stage hid: a window of ours
// (the bar the take was started from) or none is no window to give it to.
TEST_F(StageTest, OnlyAHiddenWindowIsHandedTheFocusBack) {
  for (const std::optional<WindowId> active : {std::optional<WindowId>(99), std::optional<WindowId>()}) {
    SCOPED_TRACE(active ? "a window of ours" : "none");
    windows_.shown = {5, 6};
    windows_.active = active;
    windows_.focus_handed_back = 1;
    StageOptions o;
    o.hide_other_apps = true;
    ASSERT_TRUE(stage_->apply(o));
    EXPECT_EQ(read_snapshot().focused_window, std::nullopt);
    stage_->restore();
    EXPECT_EQ(windows_.focus_handed_back, std::nullopt);
    EXPECT_THAT(windows_.shown, ElementsAre(5, 6));
  }
}

TEST_F(StageTest, OnlyWhatWasAskedForIsStaged) {
  desktop_.values = {{kNemoIcons, "true"}, {kDockFixed, "true"}};
  windows_.shown = {5};
  StageOptions o;
  o.hide_dock = true;
  ASSERT_TRUE(stage_->apply(o));
  EXPECT_THAT(desktop_.writes, ElementsAre(FakeDesktop::Write{kDockFixed, "false", true}));
  EXPECT_TRUE(windows_.calls.empty());
  StageRoduzeda snap = read_snapshot();
  EXPECT_FALSE(snap.desktop);
  EXPECT_FALSE(snap.menu_bar);
  EXPECT_FALSE(snap.other_apps);
}

TEST_F(StageTest, DesktopWithoutSettingsStoresUndeterminedAndChangesNothing) {
  StageOptions o;
  o.hide_desktop_icons = true;
  ASSERT_TRUE(stage_->apply(o));
  EXPECT_TRUE(desktop_.writes.empty());
  EXPECT_EQ(read_snapshot().desktop, DesktopQorm{std::nullopt});
  stage_->restore();
  EXPECT_TRUE(desktop_.writes.empty());
  EXPECT_FALSE(fs::exists(snapshot()));
}

TEST_F(StageTest, TrayIconsAreReportedAndNotStaged) {
  StageOptions o;
  o.menu_bar_item_keys = {"WiFi", "Sound"};
  EXPECT_TRUE(stage_->apply(o));
  EXPECT_TRUE(log_has("tray icons"));
  EXPECT_FALSE(read_snapshot().control_center);
  EXPECT_EQ(desktop_.reads, 0);
}

TEST_F(StageTest, SecondApplyChangesNothing) {
  desktop_.values = {{kNemoIcons, "true"}, {kDockFixed, "true"}};
  StageOptions icons;
  icons.hide_desktop_icons = true;
  ASSERT_TRUE(stage_->apply(icons));
  StageOptions dock;
  dock.hide_dock = true;
  EXPECT_FALSE(stage_->apply(dock));
  EXPECT_EQ(desktop_.values[kDockFixed], "true");
  EXPECT_FALSE(read_snapshot().dock);
}

TEST_F(StageTest, OfTwoAppliesAtOnceOneStages) {
  desktop_.values = {{kNemoIcons, "true"}};
  StageOptions o;
  o.hide_desktop_icons = true;
  std::atomic<int> staged = 0;
  {
    std::jthread a([&] { staged += stage_->apply(o); });
    std::jthread b([&] { staged += stage_->apply(o); });
  }
  EXPECT_EQ(staged, 1);
  EXPECT_EQ(desktop_.write_count(), 1u);
}

TEST_F(StageTest, LeftoverSnapshotIsRestoredBeforeTheNewOne) {
  // A crash left the icons hidden with their old value on disk.
  desktop_.values = {{kNemoIcons, "false"}};
  fs::create_directories(snapshot().parent_path());
  ASSERT_TRUE(base::replace_file(
      snapshot(), R"({"desktop": {"previous": true}, "changes": [{"setting": ")" +
                      std::string(kNemoIcons) + R"(", "previous": "true"}]})"));
  StageOptions o;
  o.hide_desktop_icons = true;
  ASSERT_TRUE(stage_->apply(o));
  EXPECT_THAT(desktop_.writes, ElementsAre(FakeDesktop::Write{kNemoIcons, "true", true},
                                           FakeDesktop::Write{kNemoIcons, "false", true}));
  StageRoduzeda snap = read_snapshot();
  EXPECT_THAT(snap.changes, ElementsAre(SettingChange{kNemoIcons, "true"}));
}

TEST_F(StageTest, FailedSnapshotWriteStopsBeforeAnyChange) {
  desktop_.values = {{kNemoIcons, "true"}};
  windows_.shown = {7};
  // The configuration folder cannot be made: a file stands in its place.
  fs::create_directories(dir_);
  ASSERT_TRUE(base::replace_file(dir_ / "cfg", "not a folder"));
  EXPECT_FALSE(stage_->apply(everything()));
  EXPECT_TRUE(desktop_.writes.empty());
  EXPECT_TRUE(windows_.calls.empty());
  EXPECT_FALSE(stage_->applied());
  EXPECT_TRUE(log_has("snapshot cannot be written"));
}

TEST_F(StageTest, CorruptSnapshotIsKeptAndReported) {
  desktop_.values = {{kNemoIcons, "false"}};
  fs::create_directories(snapshot().parent_path());
  ASSERT_TRUE(base::replace_file(snapshot(), "{\"desktop\": tru"));
  stage_->restore();
  EXPECT_TRUE(desktop_.writes.empty());
  EXPECT_FALSE(fs::exists(snapshot()));
  auto kept = base::read_file(snapshot().parent_path() / kBrokenSnapshotName);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, "{\"desktop\": tru");
  EXPECT_TRUE(log_has("does not read"));
}

ssize_t failing_device(int, void*, size_t) {
  errno = EIO;
  return -1;
}

TEST_F(StageTest, ASnapshotThatCannotBeReadIsNeitherRestoredNorReplaced) {
  desktop_.values = {{kNemoIcons, "false"}};
  fs::create_directories(snapshot().parent_path());
  const std::string left = R"({"changes": [{"setting": ")" + std::string(kNemoIcons) + R"(", "previous": "true"}]})";
  ASSERT_TRUE(base::replace_file(snapshot(), left));
  base::testing::set_read_function(&failing_device);
  StageOptions o;
  o.hide_desktop_icons = true;
  bool staged = stage_->apply(o);
  base::testing::set_read_function(nullptr);
  EXPECT_FALSE(staged);
  EXPECT_TRUE(desktop_.writes.empty());
  EXPECT_TRUE(log_has("cannot be read"));
  EXPECT_EQ(base::read_file(snapshot()).value_or(""), left);
  // Readable again: the next restore puts the desktop back as it was.
  stage_->restore();
  EXPECT_THAT(desktop_.writes, ElementsAre(FakeDesktop::Write{kNemoIcons, "true", true}));
}

TEST_F(StageTest, UnknownSettingInSnapshotIsNotRun) {
  fs::create_directories(snapshot().parent_path());
  ASSERT_TRUE(base::replace_file(
      snapshot(), R"({"changes": [{"setting": "sh -c reboot", "previous": "x"}]})"));
  stage_->restore();
  EXPECT_TRUE(desktop_.writes.empty());
  EXPECT_TRUE(log_has("unknown setting"));
  EXPECT_FALSE(fs::exists(snapshot()));
}

TEST_F(StageTest, RestoreWithoutSnapshotOnlyClearsTheFlags) {
  stage_->restore();
  EXPECT_EQ(desktop_.reads, 0);
  EXPECT_TRUE(windows_.calls.empty());
  EXPECT_TRUE(log_.empty());
}

TEST_F(StageTest, ScreenshotRestoresOnlyItsOwnStage) {
  desktop_.values = {{kNemoIcons, "true"}};
  StageOptions o;
  o.hide_desktop_icons = true;

  ASSERT_TRUE(stage_->apply(o));  // a recording's stage
  EXPECT_FALSE(stage_->restore_if_shot_owned());
  EXPECT_TRUE(fs::exists(snapshot()));
  stage_->restore();

  ASSERT_TRUE(stage_->apply_for_screenshot(o));
  EXPECT_TRUE(stage_->restore_if_shot_owned());
  EXPECT_FALSE(stage_->restore_if_shot_owned());
  for (int i = 0; i < 500 && fs::exists(snapshot()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(fs::exists(snapshot()));
  EXPECT_EQ(desktop_.values[kNemoIcons], "true");
}

TEST_F(StageTest, DesktopIconsToggleOnlyWritesWhatDiffers) {
  struct Case {
    std::map<std::string, std::string> values;
    bool visible;
    std::vector<FakeDesktop::Write> writes;
  };
  const Case cases[] = {
      {{{kNemoIcons, "true"}}, true, {}},
      {{{kNemoIcons, "true"}, {kXfceIcons, "0"}}, false, {{kNemoIcons, "false", false}}},
      {{{kNemoIcons, "false"}, {kXfceIcons, "0"}},
       true,
       {{kNemoIcons, "true", false}, {kXfceIcons, "2", false}}},
      {{}, false, {}},
  };
  for (const auto& c : cases) {
    desktop_.values = c.values;
    desktop_.writes.clear();
    stage_->set_desktop_icons_visible(c.visible);
    EXPECT_EQ(desktop_.writes, c.writes);
  }

  desktop_.values = {{kNemoIcons, "true"}};
  EXPECT_FALSE(stage_->toggle_desktop_icons());
  EXPECT_EQ(desktop_.values[kNemoIcons], "false");
  EXPECT_TRUE(stage_->toggle_desktop_icons());
  EXPECT_EQ(desktop_.values[kNemoIcons], "true");
  desktop_.values.clear();
  EXPECT_FALSE(stage_->toggle_desktop_icons());  // undetermined counts as shown
}

TEST_F(StageTest, BackgroundApplyAndTheRecordingThreadsApplyStageOnce) {
  desktop_.values = {{kNemoIcons, "true"}};
  StageOptions o;
  o.hide_desktop_icons = true;
  stage_->apply_in_background(o);
  for (int i = 0; i < 500 && desktop_.write_count() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(stage_->apply(o));
  EXPECT_EQ(desktop_.write_count(), 1u);
  stage_->restore();
  EXPECT_EQ(desktop_.values[kNemoIcons], "true");
}


// The stage's background work, held: each piece runs only when the test
// says, on a thread of its own that the test joins.
class HeldThreads {
 public:
  Stage::Spawn spawn() {
    return [this](const char* name, std::function<void()> work) { held_.push_back({name, std::move(work)}); };
  }
  std::size_t size() const { return held_.size(); }
  std::string name(std::size_t i) const { return held_.at(i).first; }
  void run(std::size_t i) { std::jthread(std::move(held_.at(i).second)).join(); }

 private:
  std::vector<std::pair<std::string, std::function<void()>>> held_;
};

// A take that fails at once ends before its background apply has staged:
// the apply, let go after the restore, hides nothing, whichever of the two
// threads runs first; a later take stages as usual.
TEST_F(StageTest, AnApplyLetGoAfterTheRestoreHidesNothing) {
  struct Case {
    const char* name;
    bool restore_in_background;
    std::vector<std::size_t> order;  // the held threads, in the order they run
  };
  const Case cases[] = {
      {"restore", false, {0}},
      {"restore in background, its thread first", true, {1, 0}},
      {"restore in background, the apply thread first", true, {0, 1}},
  };
  StageOptions o;
  o.hide_desktop_icons = o.hide_other_apps = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop_.values = {{kNemoIcons, "true"}};
    windows_.shown = {21, 22};
    windows_.minimised.clear();
    HeldThreads held;
    auto stage = Stage::create(dir_ / "cfg", desktop_, windows_, held.spawn());
    stage->apply_in_background(o);
    if (c.restore_in_background) stage->restore_in_background();
    else stage->restore();
    ASSERT_EQ(held.size(), c.order.size());
    EXPECT_EQ(held.name(0), "pivra-stage-apply");
    for (std::size_t i : c.order) held.run(i);

    EXPECT_TRUE(windows_.minimised.empty());
    EXPECT_THAT(windows_.shown, ::testing::UnorderedElementsAre(21, 22));
    EXPECT_EQ(desktop_.values[kNemoIcons], "true");
    EXPECT_FALSE(stage->applied());
    EXPECT_FALSE(fs::exists(snapshot()));

    stage->apply_in_background(o);
    held.run(held.size() - 1);
    EXPECT_THAT(windows_.minimised, ElementsAre(21, 22));
    stage->restore();
    EXPECT_TRUE(windows_.minimised.empty());
  }
}

}  // namespace
}  // namespace pivra::recording_stage
