// The capture bar's dropdown on a real (offscreen) UI application: sizes,
// fitting, dismissal, the panels and their handlers, the list loads and the
// screenshot previews, and what dropped files do.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "base/testing/logged.h"
#include "gui/text.h"
#include "ui/bar_dropdown/shot_files.h"
#include "i18n/manager.h"
#include "ui/bar_dropdown/tests/dropdown_harness.h"

namespace pivra::bar_dropdown {
namespace {

using namespace std::chrono_literals;
using settings::SysAudioMode;
using testing::Harness;
using Kind = BarDropdownKind;

// ---- sizes and placement

TEST(DropdownSizeTest, FollowsTheKindTheModeAndWhatIsLoaded) {
  Harness h;
  state::AppState st = std::move(const_cast<state::AppState&>(h.read()));
  struct Case {
    Kind kind;
    bool records;
    SysAudioMode sys;
    ListState lists;
    gui::Size want;
  } const cases[] = {
      {Kind::Camera, true, SysAudioMode::off, {}, {300, 152}},
      {Kind::Camera, true, SysAudioMode::off, {.cameras = 0}, {300, 124}},
      {Kind::Camera, true, SysAudioMode::off, {.cameras = 3}, {300, 180}},
      {Kind::SysAudio, true, SysAudioMode::all_apps, {}, {320, 140}},
      {Kind::SysAudio, true, SysAudioMode::app, {}, {574, 140}},
      {Kind::CleanDesktop, true, SysAudioMode::off, {}, {320, 180}},
      {Kind::Home, true, SysAudioMode::off, {}, {280, 248}},
      {Kind::Home, true, SysAudioMode::off, {.recordings = 0}, {280, 104}},
      {Kind::Home, true, SysAudioMode::off, {.recordings = 3}, {280, 176}},
      {Kind::Home, false, SysAudioMode::off, {}, {300, 408}},
      {Kind::Home, false, SysAudioMode::off, {.shots = 0}, {300, 104}},
      {Kind::Home, false, SysAudioMode::off, {.shots = 2}, {300, 204}},
      // One screenshot with its preview pane: 136 raised to 208.
      {Kind::Home, false, SysAudioMode::off, {.shots = 1, .hovered_shot = true}, {578, 208}},
      {Kind::Home, false, SysAudioMode::off, {.shots = 5, .hovered_shot = true}, {578, 408}},
  };
  for (const auto& c : cases) {
    st.capture_bar_records = c.records;
    st.settings.recording.sys_audio_mode = c.sys;
    EXPECT_EQ(dropdown_size(c.kind, st, c.lists), c.want) << int(c.kind) << " records=" << c.records;
  }
  const_cast<state::AppState&>(h.read()) = std::move(st);
}

TEST(DropdownSizeTest, OpensSixAboveTheBarSixteenLeftOfTheClickNeverNearerThanEightToTheEdges) {
  EXPECT_EQ(dropdown_origin({{400, 900}, {700, 60}}, 100, {280, 248}), (gui::Point{484, 646}));
  // A bar at the left edge and a click at its start: x stops at 8.
  EXPECT_EQ(dropdown_origin({{0, 900}, {700, 60}}, 4, {280, 248}), (gui::Point{8, 646}));
  // A bar at the top of the screen: y stops at 8.
  EXPECT_EQ(dropdown_origin({{400, 20}, {700, 60}}, 100, {300, 152}), (gui::Point{484, 8}));
}

TEST(FitGuardTest, AsksARefusedSizeAtMostTwelveTimesAndANewSizeStartsAgain) {
  FitGuard guard;
  const gui::Size want{280, 248}, refused{160, 48};
  int fits = 0;
  for (int i = 0; i < 40; ++i) fits += guard.should_fit(want, refused);
  EXPECT_EQ(fits, 12);
  EXPECT_TRUE(guard.should_fit({280, 104}, refused));  // the list arrived
  EXPECT_EQ(guard.fit_repeats, 1);
  // Taken: nothing more to do for that size.
  EXPECT_FALSE(guard.should_fit({280, 104}, {280.2f, 103.8f}));
  FitGuard fresh;
  EXPECT_TRUE(fresh.should_fit(want, want));
  EXPECT_EQ(fresh.fit_repeats, 0);
  EXPECT_FALSE(fresh.should_fit(want, want));
}

// ---- opening, toggling and dismissal

TEST(DropdownTest, ASecondClickOnTheChipClosesItAndAnotherChipReplacesIt) {
  Harness h;
  h.chip(Kind::Home);
  ASSERT_NE(h.popup(), nullptr);
  EXPECT_EQ(h.read().bar_dropdown, Kind::Home);
  EXPECT_EQ(h.window_size(), (gui::Size{280, 248}));
  h.chip(Kind::Home);
  h.settle();
  EXPECT_EQ(h.read().bar_dropdown, Kind::None);
  EXPECT_EQ(h.popup(), nullptr);
  EXPECT_EQ(h.popups(), 0u);

  h.chip(Kind::SysAudio);
  h.chip(Kind::Camera, 3);
  EXPECT_EQ(h.window_size(), (gui::Size{300, 180}));  // the bar's three cameras, until the popup's own list
  h.settle();
  EXPECT_EQ(h.read().bar_dropdown, Kind::Camera);
  EXPECT_EQ(h.popups(), 1u);
}

TEST(DropdownTest, TheCaptureBarsChipsOpenAndCloseThePopupAboveTheBarThroughItsHook) {
  Harness h;
  gui::Window* w = h.open_capture_bar();
  ASSERT_NE(w, nullptr);
  const gui::Node* chip = w->tree().find("clean-desktop");
  ASSERT_NE(chip, nullptr);
  const gui::Point at{chip->bounds.origin.x + 5, chip->bounds.origin.y + 5};
  auto click = [&] {
    Harness::click_at(*w, at);
    h.settle(20ms);
  };
  click();
  ASSERT_EQ(h.read().bar_dropdown, Kind::CleanDesktop);
  ASSERT_NE(h.popup(), nullptr);
  const gui::Bounds frame = w->native_bounds();
  EXPECT_EQ(h.popup()->native_bounds().origin,
            (gui::Point{std::max(frame.origin.x + at.x - 16, 8.0f), std::max(frame.origin.y - 180 - 6, 8.0f)}));
  click();  // the open chip again: closed
  EXPECT_EQ(h.read().bar_dropdown, Kind::None);
  h.settle();
  EXPECT_EQ(h.popups(), 0u);

  // The camera popup's first height comes from the cameras the last opening listed: none at the
  // clean-desktop opening, three since.
  h.desktop->cameras = {{"a", "A", 0}, {"b", "B", 1}, {"c", "C", 2}};
  const gui::Node* cam = w->tree().find("media-cam");
  ASSERT_NE(cam, nullptr);
  const gui::Point cam_at{cam->bounds.origin.x + 5, cam->bounds.origin.y + 5};
  auto click_camera = [&] { Harness::click_at(*w, cam_at); };
  click_camera();
  ASSERT_EQ(h.read().bar_dropdown, Kind::Camera);
  EXPECT_EQ(h.window_size(), (gui::Size{300, 124}));
  h.settle();
  click_camera();  // closed
  click_camera();
  EXPECT_EQ(h.window_size(), (gui::Size{300, 180}));
}

TEST(DropdownTest, ChipsWhosePermissionIsMissingOpenNothing) {
  Harness h;
  h.update([](state::AppState& s, auto&) {
    s.permissions.camera = capture::PermissionState::NotDetermined;
    s.permissions.screen_recording = capture::PermissionState::Denied;
  });
  h.chip(Kind::Camera);
  h.chip(Kind::SysAudio);
  EXPECT_EQ(h.read().bar_dropdown, Kind::None);
  EXPECT_EQ(h.popups(), 0u);
  h.chip(Kind::CleanDesktop);  // needs none
  EXPECT_EQ(h.read().bar_dropdown, Kind::CleanDesktop);
}

TEST(DropdownTest, EscapeClosesThePopupAndOtherKeysPassOn) {
  Harness h;
  ASSERT_NE(h.open(Kind::CleanDesktop), nullptr);
  h.key("a");
  EXPECT_NE(h.popup(), nullptr);
  EXPECT_EQ(h.read().bar_dropdown, Kind::CleanDesktop);
  h.key("escape");
  EXPECT_EQ(h.read().bar_dropdown, Kind::None);
  EXPECT_FALSE(h.read().window_slots.bar_dropdown);
  h.settle();
  EXPECT_EQ(h.popups(), 0u);
}

// Another application window the user clicks into.
struct OtherView {
  gui::Element render(gui::Window&, gui::Context<OtherView>&) { return gui::div().size_full(); }
};

TEST(DropdownTest, AClickElsewhereBeforeArmingClosesThePopupOnlyOnceArmed) {
  Harness h;
  h.chip(Kind::CleanDesktop);
  gui::Window* w = h.popup();
  ASSERT_NE(w, nullptr);
  auto other = gui::open_window<OtherView>(h.app, gui::WindowOptions{}, [](gui::Window&, gui::App& a) {
    return a.new_entity<OtherView>([] { return OtherView{}; });
  });
  ASSERT_TRUE(other);
  other->window(h.app)->activate();
  // Not armed yet: the render keeps the popup (and moves focus into it).
  h.update_view([](BarDropdownView& v, auto&) { EXPECT_FALSE(v.armed); });
  w->draw();
  EXPECT_EQ(h.read().bar_dropdown, Kind::CleanDesktop);
  // The render after the arming, or the activation change, finds it inactive and closes it.
  EXPECT_TRUE(h.until([&] { return h.read().bar_dropdown == Kind::None && h.popups() == 0; }));
  EXPECT_FALSE(h.read().window_slots.bar_dropdown);
}

TEST(DropdownTest, APopupNoLongerWantedDrawsNothing) {
  Harness h;
  ASSERT_NE(h.open(Kind::CleanDesktop), nullptr);
  h.update([](state::AppState& s, auto& cx) {
    s.bar_dropdown = Kind::Camera;
    cx.notify();
  });
  EXPECT_EQ(h.node(ids::kRoot), nullptr);
  EXPECT_EQ(h.read().bar_dropdown, Kind::Camera);  // not dismissed by it
}

// ---- camera panel

TEST(CameraPanelTest, TheCheckFollowsTheChosenCameraOnlyWhileTheCameraIsOn) {
  struct Case {
    bool on;
    std::optional<std::string> chosen;
    bool first, second, off;
  } const cases[] = {
      {true, std::nullopt, true, false, false},
      {true, "usb-2", false, true, false},
      {true, "unplugged", false, false, false},
      {false, "usb-2", false, false, true},
  };
  for (const auto& c : cases) {
    Harness h;
    h.desktop->cameras = {{"usb-1", "Front", 0}, {"usb-2", "Desk", 1}};
    h.update([&](state::AppState& s, auto&) {
      s.settings.recording.camera = c.on;
      s.settings.recording.camera_device = c.chosen;
    });
    ASSERT_NE(h.open(Kind::Camera), nullptr);
    ASSERT_TRUE(h.until([&] { return h.view()->cameras.has_value(); }));
    EXPECT_EQ(h.texts("cam-usb-1"), "Front (default)");
    EXPECT_EQ(h.checked("cam-usb-1"), c.first);
    EXPECT_EQ(h.checked("cam-usb-2"), c.second);
    EXPECT_EQ(h.checked(ids::kCameraOff), c.off);
    EXPECT_TRUE(h.until([&] { h.popup()->draw(); return h.window_size() == gui::Size{300, 152}; }));  // 28 x 2 + 96
  }
}

TEST(CameraPanelTest, LoadingThenEmptyAndAChosenCameraIsStoredAndTurnedOnInOneClick) {
  Harness h;
  ASSERT_NE(h.open(Kind::Camera), nullptr);
  ASSERT_TRUE(h.until([&] { return h.view()->cameras.has_value(); }));
  EXPECT_NE(h.texts(ids::kCameraMenu).find("No camera found"), std::string::npos);
  EXPECT_TRUE(h.until([&] { h.popup()->draw(); return h.window_size() == gui::Size{300, 124}; }));

  Harness on;
  on.desktop->cameras = {{"usb-1", "Front", 0}, {"usb-2", "Desk", 1}};
  ASSERT_NE(on.open(Kind::Camera), nullptr);
  ASSERT_TRUE(on.until([&] { return on.view()->cameras.has_value(); }));
  on.click("cam-usb-2");
  EXPECT_EQ(on.read().settings.recording.camera_device, "usb-2");
  EXPECT_TRUE(on.read().settings.recording.camera);
  EXPECT_EQ(on.desktop->stored.recording.camera_device, "usb-2");
  EXPECT_EQ(on.read().bar_dropdown, Kind::None);
  on.settle();
  EXPECT_EQ(on.popups(), 0u);
}

TEST(CameraPanelTest, WithoutCameraAccessTheChoiceIsStoredButTheCameraStaysOff) {
  Harness h;
  h.desktop->cameras = {{"usb-1", "Front", 0}};
  ASSERT_NE(h.open(Kind::Camera), nullptr);
  ASSERT_TRUE(h.until([&] { return h.view()->cameras.has_value(); }));
  h.update([](state::AppState& s, auto&) { s.permissions.camera = capture::PermissionState::Denied; });
  h.click("cam-usb-1");
  EXPECT_EQ(h.read().settings.recording.camera_device, "usb-1");
  EXPECT_FALSE(h.read().settings.recording.camera);
  EXPECT_EQ(h.read().bar_dropdown, Kind::None);
}

TEST(CameraPanelTest, CameraOffAndTheHidePreviewSwitch) {
  Harness h;
  h.update([](state::AppState& s, auto&) { s.settings.recording.camera = true; });
  ASSERT_NE(h.open(Kind::Camera), nullptr);
  h.click(ids::kCameraHidePreview);
  EXPECT_TRUE(h.read().settings.recording.hide_camera_preview);
  EXPECT_TRUE(h.checked(ids::kCameraHidePreview));
  h.click(ids::kCameraHidePreview);
  EXPECT_FALSE(h.read().settings.recording.hide_camera_preview);
  EXPECT_FALSE(h.checked(ids::kCameraHidePreview));
  // Only the change to hidden closes the bubble; the popup stays open throughout.
  EXPECT_EQ(std::count(h.ops->calls.begin(), h.ops->calls.end(), "close camera pip"), 1);
  EXPECT_EQ(h.read().bar_dropdown, Kind::Camera);
  EXPECT_EQ(h.desktop->saves, 2);

  h.click(ids::kCameraOff);
  EXPECT_FALSE(h.read().settings.recording.camera);
  EXPECT_EQ(h.read().bar_dropdown, Kind::None);
}

// ---- clean desktop

TEST(CleanDesktopPanelTest, EachRowFlipsItsOwnSettingSavesAndKeepsThePopupOpen) {
  const std::pair<std::string_view, bool settings::RecordingSettings::*> rows[] = {
      {"clean-desk", &settings::RecordingSettings::hide_desktop_icons},
      {"clean-dock", &settings::RecordingSettings::hide_dock},
      {"clean-menubar", &settings::RecordingSettings::hide_menu_bar},
      {"clean-apps", &settings::RecordingSettings::hide_other_apps},
  };
  Harness h;
  ASSERT_NE(h.open(Kind::CleanDesktop), nullptr);
  EXPECT_NE(h.texts(ids::kCleanMenu).find("Only applies when recording a full display"), std::string::npos);
  // No Linux panel hides single tray icons: no switch offers it.
  EXPECT_EQ(h.texts(ids::kCleanMenu).find("Hide system icons"), std::string::npos);
  int saves = h.desktop->saves;
  for (const auto& [id, flag] : rows) {
    EXPECT_FALSE(h.checked(id)) << id;
    h.click(id);
    EXPECT_TRUE(h.read().settings.recording.*flag) << id;
    EXPECT_TRUE(h.desktop->stored.recording.*flag) << id;
    EXPECT_TRUE(h.checked(id)) << id;
    EXPECT_EQ(h.desktop->saves, ++saves);
  }
  h.click("clean-dock");
  EXPECT_FALSE(h.read().settings.recording.hide_dock);
  EXPECT_TRUE(h.read().settings.recording.hide_menu_bar);  // the others stay
  EXPECT_EQ(h.read().bar_dropdown, Kind::CleanDesktop);
  EXPECT_NE(h.popup(), nullptr);
}

TEST(CleanDesktopPanelTest, AFailedSaveIsToldOnTheBarAndTheValueKept) {
  Harness h;
  ASSERT_NE(h.open(Kind::CleanDesktop), nullptr);
  h.desktop->save_error = "disk full";
  ::testing::internal::CaptureStderr();
  h.click("clean-apps");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("settings.json was not saved: disk full"), std::string::npos);
  EXPECT_TRUE(h.read().settings.recording.hide_other_apps);
  EXPECT_TRUE(h.checked("clean-apps"));
  // The popup is part of the bar: its row of the last failure says it.
  const std::string told = manager::t_with_error("error-settings-save", "disk full");
  EXPECT_EQ(h.read().notice, told);
  h.click("clean-dock");
  EXPECT_EQ(h.read().notice, told) << "one row while saves keep failing";
  h.desktop->save_error.reset();
  h.click("clean-dock");
  EXPECT_FALSE(h.read().notice) << "a save that succeeds takes the row away";
}

// ---- system audio

TEST(SysAudioPanelTest, TheOneAppModeKeepsThePopupOpenWithItsFlyoutAndAnAppRowChoosesAndCloses) {
  Harness h;
  dropdown_sources(h.app).apps = [] {
    return std::vector<capture::sources::AppInfo>{{"firefox", "Firefox"}, {"paplay", "paplay"}};
  };
  ASSERT_NE(h.open(Kind::SysAudio), nullptr);
  EXPECT_TRUE(h.checked(ids::kSysOff));
  EXPECT_EQ(h.node(ids::kSysFlyout), nullptr);
  h.click(ids::kSysApp);
  EXPECT_EQ(h.read().settings.recording.sys_audio_mode, SysAudioMode::app);
  EXPECT_TRUE(h.read().settings.recording.sys_audio);
  EXPECT_EQ(h.read().bar_dropdown, Kind::SysAudio);
  ASSERT_TRUE(h.until([&] { return h.view()->apps.has_value(); }));
  ASSERT_NE(h.node(ids::kSysFlyout), nullptr);
  EXPECT_EQ(h.window_size(), (gui::Size{574, 140}));
  EXPECT_FALSE(h.checked("app-firefox"));  // none chosen yet
  // Each row spans the list and shows its whole name.
  const gui::Node* list = h.node(ids::kSysFlyoutList);
  ASSERT_NE(list, nullptr);
  for (const char* id : {"app-firefox", "app-paplay"}) {
    const gui::Node* row = h.node(id);
    ASSERT_NE(row, nullptr) << id;
    EXPECT_EQ(row->bounds.size.width, list->bounds.size.width) << id;
    const gui::Node* name = row;
    while (name->kind != gui::NodeKind::Text && !name->children.empty()) name = name->children.back().get();
    ASSERT_EQ(name->kind, gui::NodeKind::Text) << id;
    EXPECT_FALSE(name->text_layout->elided()) << id;
    EXPECT_GT(name->bounds.size.width, 20) << id;
  }
  h.click("app-paplay");
  EXPECT_EQ(h.read().settings.recording.sys_audio_app, "paplay");
  EXPECT_EQ(h.desktop->stored.recording.sys_audio_app, "paplay");
  EXPECT_EQ(h.read().bar_dropdown, Kind::None);
}

TEST(SysAudioPanelTest, ModeRowsSetTheModeAndCloseAndAnAppThatQuitKeepsItsChoice) {
  Harness h;
  dropdown_sources(h.app).apps = [] { return std::vector<capture::sources::AppInfo>{{"firefox", "Firefox"}}; };
  h.update([](state::AppState& s, auto&) {
    s.settings.recording.sys_audio_mode = SysAudioMode::app;
    s.settings.recording.sys_audio_app = "gone";
  });
  ASSERT_NE(h.open(Kind::SysAudio), nullptr);
  ASSERT_TRUE(h.until([&] { return h.view()->apps.has_value(); }));
  EXPECT_TRUE(h.checked(ids::kSysApp));
  EXPECT_FALSE(h.checked("app-firefox"));
  h.click(ids::kSysAll);
  EXPECT_EQ(h.read().settings.recording.sys_audio_mode, SysAudioMode::all_apps);
  EXPECT_EQ(h.read().settings.recording.sys_audio_app, "gone");
  EXPECT_EQ(h.read().bar_dropdown, Kind::None);
  ASSERT_NE(h.open(Kind::SysAudio), nullptr);
  h.click(ids::kSysOff);
  EXPECT_EQ(h.read().settings.recording.sys_audio_mode, SysAudioMode::off);
  EXPECT_FALSE(h.read().settings.recording.sys_audio);
}

// ---- home: recent recordings

TEST(HomeRecordingsTest, LoadingThenTheFiveNewestAndARowOpensItsProjectAfterThePopupHasGone) {
  Harness h;
  const auto folder = h.read().recordings_folder();
  for (int i = 0; i < 7; ++i) {
    const auto bundle = folder / ("Take " + std::to_string(i) + ".cobrune");
    std::filesystem::create_directories(bundle);
    std::filesystem::last_write_time(bundle, std::filesystem::file_time_type::clock::now() - std::chrono::hours(i));
  }
  h.chip(Kind::Home);
  ASSERT_NE(h.popup(), nullptr);
  h.popup()->activate();
  EXPECT_NE(h.texts(ids::kHomeMenu).find("Loading…"), std::string::npos);
  ASSERT_TRUE(h.until([&] { return h.view() && h.view()->recent_recordings.has_value(); }));
  ASSERT_EQ(h.view()->recent_recordings->size(), 5u);
  const std::string newest = (folder / "Take 0.cobrune").string();
  EXPECT_EQ(h.texts(std::string(ids::kRecentRowPrefix) + newest), "Take 0|Just now");
  h.until([&] { return h.window_size() == gui::Size{280, 248}; });
  h.click(std::string(ids::kRecentRowPrefix) + newest);
  EXPECT_TRUE(h.ops->saw("open " + newest));
  EXPECT_EQ(h.read().bar_dropdown, Kind::None);
}

TEST(HomeRecordingsTest, NoRecordingsShowTheHintAndTheHomeRowOpensHome) {
  Harness h;
  ASSERT_NE(h.open(Kind::Home), nullptr);
  ASSERT_TRUE(h.until([&] { return h.view()->recent_recordings.has_value(); }));
  EXPECT_EQ(h.texts(ids::kHomeMenu), "Nothing here yet. Record, open a project, or bring in a video.|Home");
  ASSERT_TRUE(h.until([&] { h.popup()->draw(); return h.window_size() == gui::Size{280, 104}; }));
  h.click(ids::kHomeOpenPage);
  EXPECT_TRUE(h.ops->saw("home"));
  EXPECT_EQ(h.read().bar_dropdown, Kind::None);
}

// ---- home: recent screenshots

struct ShotsFixture {
  Harness h;
  std::vector<std::filesystem::path> paths;

  explicit ShotsFixture(int count) {
    h.update([](state::AppState& s, auto&) { s.capture_bar_records = false; });
    for (int i = 0; i < count; ++i) {
      paths.push_back(h.shots_dir / ("shot" + std::to_string(i) + ".png"));
      testing::write_png(paths.back(), 400, 200);
    }
  }
  static screenshot::ShotEntry entry(const std::filesystem::path& p) {
    return {p, std::uint64_t(std::time(nullptr)), 1280, 720, screenshot::ShotCaptureMode::area, std::nullopt, false};
  }
  void script(std::function<std::vector<screenshot::ShotEntry>()> list) {
    dropdown_sources(h.app).shots = [list = std::move(list)](const auto&, std::uint32_t) { return list(); };
  }
};

TEST(HomeShotsTest, RowsThenThumbnailsAndTheHoveredRowsPreviewLoadsOnce) {
  ShotsFixture f(2);
  std::atomic<int> lists = 0;
  std::uint32_t retention = 0;
  dropdown_sources(f.h.app).shots = [&](const auto&, std::uint32_t days) {
    ++lists;
    retention = days;
    return std::vector{ShotsFixture::entry(f.paths[0]), ShotsFixture::entry(f.paths[1])};
  };
  f.h.update([](state::AppState& s, auto&) { s.settings.screenshot.history_retention_days = 0; });
  ASSERT_NE(f.h.open(Kind::Home), nullptr);
  ASSERT_TRUE(f.h.until([&] { return f.h.view()->shots && f.h.view()->shots->back().thumbnail; }));
  EXPECT_EQ(retention, 1u);  // 0 days read as 1
  const std::string row = std::string(ids::kShotRowPrefix) + f.paths[0].string();
  EXPECT_EQ(f.h.texts(row), "Just now|Area · 1280×720");
  const auto& thumb = f.h.view()->shots->front().thumbnail;
  EXPECT_EQ(std::pair(thumb->image.width(), thumb->image.height()), std::pair(96, 48));

  // Entering a row five times while its preview loads starts one load.
  for (int i = 0; i < 5; ++i)
    f.h.update_view([&](BarDropdownView& v, auto& cx) { on_shot_hover(v, f.paths[0], true, cx); });
  EXPECT_EQ(f.h.view()->thumbnails.size(), 1u);
  ASSERT_TRUE(f.h.until([&] { return f.h.view()->shots->front().preview != nullptr; }));
  EXPECT_TRUE(f.h.view()->thumbnails.empty());
  EXPECT_EQ(f.h.view()->shots->front().preview->image.width(), 272);
  ASSERT_NE(f.h.node(ids::kShotHomePreview), nullptr);
  EXPECT_EQ(f.h.texts(ids::kShotHomePreview), "Area · 1280×720 · Just now");
  ASSERT_TRUE(f.h.until([&] { f.h.popup()->draw(); return f.h.window_size() == gui::Size{578, 208}; }));
  EXPECT_EQ(lists.load(), 1);
}

TEST(HomeShotsTest, AStaleListGenerationIsDroppedWithItsThumbnails) {
  ShotsFixture f(2);
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  int calls = 0;
  dropdown_sources(f.h.app).shots = [&](const auto&, std::uint32_t) {
    std::unique_lock lock(m);
    if (++calls == 1) {
      cv.wait(lock, [&] { return release; });  // the first load arrives late
      return std::vector{ShotsFixture::entry(f.paths[0])};
    }
    return std::vector{ShotsFixture::entry(f.paths[1])};
  };
  ASSERT_NE(f.h.open(Kind::Home), nullptr);
  f.h.update_view([](BarDropdownView& v, auto& cx) { v.load_data(cx); });
  ASSERT_TRUE(f.h.until([&] { return f.h.view()->shots && f.h.view()->shots->front().thumbnail; }));
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  f.h.settle(300ms);
  ASSERT_EQ(f.h.view()->shots->size(), 1u);
  EXPECT_EQ(f.h.view()->shots->front().entry.path, f.paths[1]);
  EXPECT_EQ(f.h.view()->shots_generation, 2u);
}

TEST(HomeShotsTest, ClickingARowOpensItForAnnotationAndAMissingFileToastsAfterThePopupHasGone) {
  ShotsFixture f(1);
  const auto missing = f.h.shots_dir / "deleted.png";
  f.script([&] { return std::vector{ShotsFixture::entry(f.paths[0]), ShotsFixture::entry(missing)}; });
  ASSERT_NE(f.h.open(Kind::Home), nullptr);
  ASSERT_TRUE(f.h.until([&] { return f.h.view()->shots.has_value(); }));
  f.h.click(std::string(ids::kShotRowPrefix) + f.paths[0].string());
  EXPECT_EQ(f.h.read().bar_dropdown, Kind::None);
  ASSERT_TRUE(f.h.until([&] { return f.h.ops->saw("shot file 1 " + f.paths[0].string()); }));

  ASSERT_NE(f.h.open(Kind::Home), nullptr);
  ASSERT_TRUE(f.h.until([&] { return f.h.view()->shots.has_value(); }));
  f.h.click(std::string(ids::kShotRowPrefix) + missing.string());
  EXPECT_TRUE(f.h.until([&] { return f.h.ops->saw("toast Screenshot failed"); }));
}

TEST(HomeShotsTest, NoScreenshotsShowTheHintAndTheHistoryRowOpensTheHistory) {
  ShotsFixture f(0);
  ASSERT_NE(f.h.open(Kind::Home), nullptr);
  ASSERT_TRUE(f.h.until([&] { return f.h.view()->shots.has_value(); }));
  EXPECT_NE(f.h.texts(ids::kShotHomeMenu).find("No screenshots yet"), std::string::npos);
  f.h.click(ids::kShotOpenHistory);
  EXPECT_TRUE(f.h.ops->saw("shot history"));
  EXPECT_EQ(f.h.read().bar_dropdown, Kind::None);
}

TEST(HomeShotsTest, TheTextRowsStartRecognitionAndTranslationAfterThePopupHasGone) {
  struct Case {
    std::string_view id;
    const char* label;
    const char* call;
  };
  for (const Case c : {Case{ids::kOcrText, "Recognize text", "shot hotkey 5"},
                       Case{ids::kOcrTranslate, "Translate", "translate"}}) {
    SCOPED_TRACE(c.label);
    ShotsFixture f(0);
    ASSERT_NE(f.h.open(Kind::Home), nullptr);
    EXPECT_EQ(f.h.texts(c.id), c.label);
    f.h.click(c.id);
    EXPECT_EQ(f.h.read().bar_dropdown, Kind::None);
    EXPECT_TRUE(f.h.until([&] { return f.h.ops->saw(c.call); }));
  }
}

TEST(ShotModeLabelTest, NamesEachModeAndAnythingElseIsScrolling) {
  EXPECT_EQ(shot_mode_label(screenshot::ShotCaptureMode::display), "Full Screen");
  EXPECT_EQ(shot_mode_label(screenshot::ShotCaptureMode::window), "Window");
  EXPECT_EQ(shot_mode_label(screenshot::ShotCaptureMode::area), "Area");
  EXPECT_EQ(shot_mode_label(screenshot::ShotCaptureMode::scrolling), "Scrolling Capture");
  EXPECT_EQ(shot_mode_label(static_cast<screenshot::ShotCaptureMode>(7)), "Scrolling Capture");
}

// ---- dropped files

TEST(ImageDropTest, WhichFilesCountAsImages) {
  const std::pair<std::string_view, bool> cases[] = {
      {"/tmp/a.PNG", true},  {"/tmp/.png", false},      {"/tmp/x.jpg", true},   {"/tmp/notes.txt", false},
      {"/tmp/b.vantrel", true}, {"/tmp/c.TiFf", true},  {"/tmp/d.webp", true},  {"/tmp/e.jpeg", true},
      {"/tmp/f.gif", true},  {"/tmp/noext", false},     {"/tmp/..", false},     {"/tmp/g.png.txt", false},
      {"/tmp/h.", false},    {"/tmp/\xc3\xa9.p\xc3\xa9ng", false},
  };
  for (auto [path, want] : cases) EXPECT_EQ(is_droppable_image(path), want) << path;
}

TEST(ImageDropTest, OnlyNonImagesToastAndImagesOpenOneByOneWithCorruptOnesRefused) {
  Harness h;
  const auto notes = h.dir.path() / "notes.txt";
  testing::write_text(notes, "hello");
  auto drop_lines = [] {
    return std::ranges::count_if(pivra::testing::logged_messages(),
                                 [](const std::string& m) { return m.starts_with("capture_control_bar: drop"); });
  };
  drop_files(h.state, {notes}, h.app);
  EXPECT_TRUE(h.ops->saw("toast That isn’t an image"));
  EXPECT_EQ(drop_lines(), 0);
  const auto a = h.dir.path() / "a.PNG", b = h.dir.path() / "b.txt", c = h.dir.path() / "c.png",
             x = h.dir.path() / "x.jpg";
  testing::write_png(a, 10, 10);
  testing::write_text(b, "b");
  testing::write_png(c, 10, 10);
  testing::write_text(x, "not a jpeg");
  h.ops->calls.clear();
  const auto started = std::chrono::steady_clock::now();
  drop_files(h.state, {a, b, x, c}, h.app);
  ASSERT_TRUE(h.until([&] { return h.ops->calls.size() == 3; }));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 180ms);  // two 90 ms pauses
  EXPECT_EQ(h.ops->calls, (std::vector<std::string>{"shot file 1 " + a.string(), "toast Screenshot failed",
                                                    "shot file 1 " + c.string()}));
  EXPECT_TRUE(pivra::testing::was_logged("capture_control_bar: drop 3 image(s) → annotate"));
}

TEST(ImageDropTest, FilesDroppedOnTheCaptureBarInScreenshotModeReachTheDrop) {
  Harness h;
  const auto png = h.dir.path() / "a.png", notes = h.dir.path() / "notes.txt";
  testing::write_png(png, 10, 10);
  testing::write_text(notes, "n");
  gui::Window* w = h.open_capture_bar();
  ASSERT_NE(w, nullptr);
  // Recording mode takes no files.
  EXPECT_FALSE(w->dispatch_file_drop({20, 20}, {{png}}));
  h.update([](state::AppState& s, auto& cx) {
    s.capture_bar_records = false;
    cx.notify();
  });
  h.settle();
  EXPECT_TRUE(w->dispatch_file_drop({20, 20}, {{notes}}));
  EXPECT_TRUE(h.ops->saw("toast That isn’t an image"));
  EXPECT_TRUE(w->dispatch_file_drop({20, 20}, {{png}}));
  EXPECT_TRUE(h.until([&] { return h.ops->saw("shot file 1 " + png.string()); }));
}

TEST(ShotFilesTest, ThumbnailsFitTheirBoxAndStillsKeepTheirRectangle) {
  pivra::testing::TempDir dir;
  const auto wide = dir.path() / "wide.png", tall = dir.path() / "tall.png", tiny = dir.path() / "tiny.png";
  testing::write_png(wide, 400, 200);
  testing::write_png(tall, 100, 400);
  testing::write_png(tiny, 96, 60);
  struct Case {
    std::filesystem::path path;
    int w, h;
  } const cases[] = {{wide, 96, 48}, {tall, 15, 60}, {tiny, 96, 60}};
  for (const auto& c : cases) {
    auto t = load_thumbnail(c.path, 96, 60);
    ASSERT_TRUE(t) << c.path;
    EXPECT_EQ(std::pair(t->image.width(), t->image.height()), std::pair(c.w, c.h)) << c.path;
  }
  EXPECT_EQ(load_thumbnail(dir.path() / "none.png", 96, 60), nullptr);

  auto whole = load_shot_image(wide, screenshot::ShotCaptureMode::window, std::nullopt, true);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->source, (capture::CaptureRect{0, 0, 400, 200}));
  EXPECT_EQ(whole->image.pixels.size(), 400u * 200 * 4);
  // Red in BGRA.
  EXPECT_EQ(whole->image.pixels[0], 0);
  EXPECT_EQ(whole->image.pixels[2], 255);
  EXPECT_TRUE(whole->baked);
  auto part = load_shot_image(wide, screenshot::ShotCaptureMode::area, capture::CaptureRect{10, 20, 30, 40}, false);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->source, (capture::CaptureRect{10, 20, 30, 40}));
}

}  // namespace
}  // namespace pivra::bar_dropdown
