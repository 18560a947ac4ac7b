// The capture control bar's poll task (the hand-over to the record bar, the
// speaker notes, an idle bar), its fitting on screen and its palette.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ui/capture_bar/tests/bar_harness.h"

namespace pivra::capture_bar {
namespace {

// ---------------------------------------------------------------- poll task and fitting

TEST(CaptureBarPollTest, HandsOverOncePerRecording) {
  BarHarness h;
  h.open();
  auto hand_overs = [&] { return std::count(h.ops->calls.begin(), h.ops->calls.end(), "switch to record bar"); };
  for (int take = 1; take <= 2; ++take) {
    h.set([](state::AppState& s) { s.phase = state::RecordingPhase::Countdown; });
    h.settle(200ms);
    EXPECT_EQ(hand_overs(), take);
    h.set([](state::AppState& s) { s.phase = state::RecordingPhase::Recording; });
    h.settle(100ms);
    EXPECT_EQ(hand_overs(), take);
    h.set([](state::AppState& s) { s.phase = state::RecordingPhase::Idle; });
    h.settle(100ms);
  }
}

TEST(CaptureBarPollTest, AStartedRecordingClosesTheDropdownAndHandsOver) {
  BarHarness h;
  h.open();
  h.set([](state::AppState& s) { s.bar_dropdown = BarDropdownKind::Camera; });
  ASSERT_TRUE(h.record());
  EXPECT_EQ(h.read().bar_dropdown, BarDropdownKind::None);
  h.settle(120ms);
  EXPECT_TRUE(h.ops->saw("switch to record bar"));
}

TEST(CaptureBarPollTest, SpeakerNotesFollowTheSettingInRecordingModeOnly) {
  struct Case {
    bool records;
    // The bar opens in recording mode with the notes on, goes to `records`,
    // then the notes are turned off: screenshot mode leaves them alone.
    std::vector<std::string> calls;
  };
  const Case cases[] = {{true, {"open speaker notes", "close speaker notes"}}, {false, {"open speaker notes"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("records={}", c.records));
    BarHarness h;
    h.desktop->stored.recording.show_speaker_notes = true;
    h.open();
    h.set([&](state::AppState& s) { s.capture_bar_records = c.records; });
    h.set([](state::AppState& s) { s.settings.recording.show_speaker_notes = false; });
    h.set([](state::AppState& s) { s.settings.recording.show_speaker_notes = false; });  // no change: no call
    std::vector<std::string> notes;
    std::copy_if(h.ops->calls.begin(), h.ops->calls.end(), std::back_inserter(notes),
                 [](const std::string& call) { return call.find("speaker notes") != std::string::npos; });
    EXPECT_EQ(notes, c.calls);
  }
}

// While idle the bar does not wake on a timer: with every permission
// granted nothing is polled (it used to wake 20 times a second).
TEST(CaptureBarPollTest, AnIdleBarSleeps) {
  BarHarness h;
  h.open();
  h.settle(200ms);
  const long before = pivra::testing::wakeups_of_this_thread();
  h.app.run_for(1s);
  EXPECT_LE(pivra::testing::wakeups_of_this_thread() - before, 4);
}

TEST(CaptureBarFitTest, ASizeIsAskedAgainAtMostTwelveTimes) {
  StateHandle none;
  CaptureControlBarView v{none, std::nullopt, 0};
  const std::pair<std::uint16_t, std::uint16_t> want{600, 64}, other{500, 64};
  EXPECT_TRUE(needs_fit(v, want, other, other));  // a new size
  int again = 0;
  while (needs_fit(v, want, other, other)) ++again;
  EXPECT_EQ(again, 11);  // 12 attempts in all
  EXPECT_TRUE(needs_fit(v, {600, 90}, other, other));  // a new size starts a new series
  EXPECT_FALSE(needs_fit(v, {600, 90}, {600, 90}, {600, 90}));  // taken
  EXPECT_TRUE(needs_fit(v, want, want, want));   // new, though already taken
  EXPECT_EQ(v.fit_repeats, 0);
  EXPECT_FALSE(needs_fit(v, want, want, want));
}

TEST(CaptureBarFitTest, TheBarKeepsItsCentreButStaysOnScreen) {
  const gui::Bounds screen{{0, 0}, {1920, 1080}};
  struct Case {
    const char* name;
    gui::Bounds frame;
    gui::Size size;
    gui::Point want;
  };
  const Case cases[] = {
      {"centre kept", {{600, 400}, {600, 64}}, {700, 90}, {550, 387}},
      // At the bottom, 28 px up: growing by the 116 px banner would pass the edge.
      {"grows at the bottom edge", {{660, 988}, {600, 64}}, {600, 180}, {660, 900}},
      {"past the right edge", {{1500, 500}, {400, 64}}, {600, 64}, {1320, 500}},
      {"wider than the screen", {{0, 500}, {1900, 64}}, {2000, 64}, {0, 500}},
  };
  for (const Case& c : cases) EXPECT_EQ(x11_win::fitted_origin(c.frame, c.size, screen), c.want) << c.name;
}

TEST(CaptureBarWindowTest, OptionsPlaceThePopUpAtTheBottomCentre) {
  manager::init("en-US", {});
  gui::DisplayInfo display{1, "second", {{1920, 0}, {2560, 1440}}, 1, false};
  const gui::WindowOptions o = CaptureControlBarView::window_options({true, false, true}, display);
  EXPECT_EQ(o.kind, gui::WindowKind::PopUp);
  EXPECT_EQ(o.size, (gui::Size{782, 80}));
  EXPECT_EQ(o.display, 1u);
  EXPECT_FALSE(o.centered);
  EXPECT_EQ(o.origin, (gui::Point{(2560 - 782) / 2.f, 1440 - 80 - 28.f}));
  EXPECT_FALSE(o.decorated);
  EXPECT_FALSE(o.resizable);
  EXPECT_EQ(o.min_size, (gui::Size{180, 48}));
  // Window lists read its title; screen capture knows it by its role, as one of the bars.
  EXPECT_EQ(o.title, "Vantrel");
  EXPECT_EQ(o.role, "Pivra Capture Bar");
  EXPECT_TRUE(CaptureControlBarView::window_options({}, std::nullopt).centered);
}

TEST(BarPaletteTest, TheThemeAndTheAppearanceChooseTheSet) {
  struct Case {
    settings::Theme theme;
    gui::Appearance appearance;
    bool dark;
  };
  const Case cases[] = {{settings::Theme::dark, gui::Appearance::Light, true},
                        {settings::Theme::light, gui::Appearance::Dark, false},
                        {settings::Theme::system, gui::Appearance::Dark, true},
                        {settings::Theme::system, gui::Appearance::Light, false}};
  for (const Case& c : cases) {
    const BarPalette p = BarPalette::for_theme(c.theme, c.appearance);
    EXPECT_EQ(p.dark, c.dark);
    EXPECT_TRUE(same(p.text, gui::rgb(c.dark ? 0xF4F4F6 : 0x1D1D1F)));
  }
}

}  // namespace
}  // namespace pivra::capture_bar
