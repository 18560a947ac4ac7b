// The capture bar's dropdown on a real (offscreen) UI application: its sizes
// and fitting, opening, toggling and dismissal.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "base/testing/logged.h"
#include "gui/text.h"
#include "ui/bar_dropdown/shot_files.h"
#include "i18n/manager.h"
#include "ui/bar_dropdown/loading.h"
#include "ui/bar_dropdown/parts.h"
#include "ui/bar_dropdown/tests/dropdown_harness.h"

namespace pivra::bar_dropdown {
namespace {

using namespace std::chrono_literals;
using settings::SysAudioMode;
using testing::Harness;
using Kind = BarDropdownKind;

// ---- sizes and placement

// Whatever a popup shows, its cards end where its window does: no empty
// band under the last row, and no row cut off.
TEST(DropdownSizeTest, EveryPanelEndsWhereItsWindowEnds) {
  const auto takes = [](Harness& h) {
    for (const char* name : {"A.cobrune", "B.cobrune"})
      std::filesystem::create_directories(h.read().recordings_folder() / name);
  };
  const auto shots = [](int n) {
    return [n](Harness& h) {
      h.update([](state::AppState& s, auto&) { s.capture_bar_records = false; });
      std::vector<screenshot::ShotEntry> entries;
      for (int i = 0; i < n; ++i) {
        const auto png = h.shots_dir / ("shot" + std::to_string(i) + ".png");
        testing::write_png(png, 400, 200);
        entries.push_back({png, std::uint64_t(std::time(nullptr)), 1280, 720, screenshot::ShotCaptureMode::area,
                           std::nullopt, false});
      }
      dropdown_sources(h.app).shots = [entries](const auto&, std::uint32_t) { return entries; };
    };
  };
  const auto sys = [](SysAudioMode mode) {
    return [mode](Harness& h) { h.update([&](state::AppState& s, auto&) { s.settings.recording.sys_audio_mode = mode; }); };
  };
  struct Case {
    const char* name;
    Kind kind;
    std::function<void(Harness&)> set_up;
    std::vector<std::string_view> cards;
    bool loading = false;  // shown before its list is there
  };
  const Case cases[] = {
      {"no camera", Kind::Camera, [](Harness&) {}, {ids::kCameraMenu}},
      {"three cameras", Kind::Camera,
       [](Harness& h) { h.desktop->cameras = {{"1", "Front", 0}, {"2", "Desk", 1}, {"3", "Room", 2}}; },
       {ids::kCameraMenu}},
      {"cameras loading", Kind::Camera, [](Harness&) {}, {ids::kCameraMenu}, true},
      {"system audio", Kind::SysAudio, sys(SysAudioMode::all_apps), {ids::kSysMain}},
      {"system audio of one app", Kind::SysAudio, sys(SysAudioMode::app), {ids::kSysMain, ids::kSysFlyout}},
      {"clean desktop", Kind::CleanDesktop, [](Harness&) {}, {ids::kCleanMenu}},
      {"no recordings", Kind::Home, [](Harness&) {}, {ids::kHomeMenu}},
      {"two recordings", Kind::Home, takes, {ids::kHomeMenu}},
      {"recordings loading", Kind::Home, takes, {ids::kHomeMenu}, true},
      {"no screenshots", Kind::Home, shots(0), {ids::kShotHomeList}},
      {"two screenshots", Kind::Home, shots(2), {ids::kShotHomeList}},
      {"screenshots loading", Kind::Home, shots(2), {ids::kShotHomeList}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    c.set_up(h);
    ASSERT_NE(h.open(c.kind), nullptr);
    const bool records = h.read().capture_bar_records;
    const auto loaded = [&](const BarDropdownView& v) {
      return c.kind == Kind::Camera ? v.cameras.has_value()
             : c.kind == Kind::Home ? (records ? v.recent_recordings.has_value() : v.shots.has_value())
                                    : true;
    };
    ASSERT_TRUE(h.until([&] { return h.view() && loaded(*h.view()); }));
    if (c.loading)
      h.update_view([](BarDropdownView& v, auto& cx) {
        v.cameras.reset();
        v.recent_recordings.reset();
        v.shots.reset();
        cx.notify();
      });
    ASSERT_TRUE(h.until([&] {
      h.popup()->draw();
      return h.view() && h.window_size() == h.view()->content_size(h.read());
    })) << h.window_size().height;
    const float bottom = h.window_size().height;
    for (std::string_view id : c.cards) {
      SCOPED_TRACE(id);
      const gui::Node* card = h.node(id);
      ASSERT_NE(card, nullptr);
      ASSERT_FALSE(card->children.empty());
      EXPECT_NEAR(card->bounds.bottom(), bottom, 0.5f);
      EXPECT_NEAR(card->children.back()->bounds.bottom() + kCardPadding + kCardBorder, bottom, 0.5f)
          << "the last row ends the card";
    }
  }
}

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
      // The card's padding and border (14) around its rows of 28, and a separator (9).
      {Kind::Camera, true, SysAudioMode::off, {}, {300, 107}},  // "Loading…"
      {Kind::Camera, true, SysAudioMode::off, {.cameras = 0}, {300, 107}},
      {Kind::Camera, true, SysAudioMode::off, {.cameras = 3}, {300, 163}},
      {Kind::SysAudio, true, SysAudioMode::all_apps, {}, {sys_audio_main_width(), 107}},
      {Kind::SysAudio, true, SysAudioMode::app, {}, {sys_audio_main_width() + 254, 107}},
      {Kind::CleanDesktop, true, SysAudioMode::off, {}, {320, 166}},  // a hint of two lines over four rows
      // A hint (or rows of 36 and 68) over the separator and the action rows.
      {Kind::Home, true, SysAudioMode::off, {}, {280, 84}},
      {Kind::Home, true, SysAudioMode::off, {.recordings = 0}, {280, 101}},
      {Kind::Home, true, SysAudioMode::off, {.recordings = 3}, {280, 159}},
      {Kind::Home, false, SysAudioMode::off, {}, {300, 140}},
      {Kind::Home, false, SysAudioMode::off, {.shots = 0}, {300, 157}},
      {Kind::Home, false, SysAudioMode::off, {.shots = 2}, {300, 243}},
      // One screenshot with its preview pane: 175 raised to the pane's 216.
      {Kind::Home, false, SysAudioMode::off, {.shots = 1, .hovered_shot = true}, {578, 216}},
      {Kind::Home, false, SysAudioMode::off, {.shots = 5, .hovered_shot = true}, {578, 447}},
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
  // A popup of the bar keeps its offset from it, whatever the edges: the
  // compositor, which alone knows where the bar is, keeps it on the screen
  // (a Wayland bar reads as standing at 0, 0).
  EXPECT_EQ(dropdown_origin({{0, 0}, {700, 60}}, 100, {300, 152}, DropdownPlace::AgainstBar), (gui::Point{84, -158}));
  EXPECT_EQ(dropdown_origin({{0, 0}, {700, 60}}, 4, {280, 248}, DropdownPlace::AgainstBar), (gui::Point{-12, -254}));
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
  EXPECT_EQ(h.window_size(), (gui::Size{280, 84}));
  h.chip(Kind::Home);
  h.settle();
  EXPECT_EQ(h.read().bar_dropdown, Kind::None);
  EXPECT_EQ(h.popup(), nullptr);
  EXPECT_EQ(h.popups(), 0u);

  h.chip(Kind::SysAudio);
  h.chip(Kind::Camera, 3);
  EXPECT_EQ(h.window_size(), (gui::Size{300, 163}));  // the bar's three cameras, until the popup's own list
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
            (gui::Point{std::max(frame.origin.x + at.x - 16, 8.0f), std::max(frame.origin.y - 166 - 6, 8.0f)}));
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
  EXPECT_EQ(h.window_size(), (gui::Size{300, 107}));
  h.settle();
  click_camera();  // closed
  click_camera();
  EXPECT_EQ(h.window_size(), (gui::Size{300, 163}));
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

}  // namespace
}  // namespace pivra::bar_dropdown
