// The record bar against a real AppState with a scripted capture, on an
// offscreen window: its size rule, figures and meter, the tick task's rates,
// the companion windows it keeps in step, placement, the element tree by
// phase and what each control does.

#include <gtest/gtest.h>

#include <functional>

#include "base/testing/logged.h"
#include "i18n/manager.h"
#include "ui/x11_win/capture_exclusion.h"
#include "ui/record_bar/tests/record_bar_harness.h"

namespace pivra::record_bar {
namespace {

using namespace std::chrono_literals;
using settings::BarStyle;
using state::AppState;
using state::WindowStep;
using testing::BarHarness;
using Phase = RecordingPhase;

// ---------------------------------------------------------------- size and figures

TEST(RecordBarSizeTest, ClockTextStyleAndWarningRowGiveTheBarSize) {
  manager::init("en-US");
  struct Case {
    const char* clock;
    bool warning;
    BarStyle style;
    gui::Size size;
  };
  const Case cases[] = {
      {"00:00:00", false, BarStyle::compact, {490, 56}},
      {"00:00:00", false, BarStyle::labeled, {575, 72}},
      {"0123456789", false, BarStyle::compact, {511, 56}},
      {"0123456789", false, BarStyle::labeled, {599, 72}},
      {"00:00:00", true, BarStyle::compact, {490, 82}},
      {"00:00:00", true, BarStyle::labeled, {575, 98}},
      // A short clock: the compact clock's floor of 64 and the labeled one's
      // figures row (115.8) hold the width.
      {"", false, BarStyle::compact, {470, 56}},
      {"", false, BarStyle::labeled, {575, 72}},
      // Characters past ASCII count a whole unit each (two bytes or three alike).
      {"éééééééééé", false, BarStyle::compact, {556, 56}},
      {"时时时时时时时时时时", false, BarStyle::labeled, {659, 72}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clock);
    const gui::Size s = bar_size(c.clock, c.warning, c.style);
    EXPECT_EQ(s.width, c.size.width);
    EXPECT_EQ(s.height, c.size.height);
  }
}

TEST(RecordBarFiguresTest, FrameRateRoundsToWholeAndWarnsBelowThirtySix) {
  struct Case {
    std::optional<float> fps;
    const char* text;
    bool warns;
  };
  const Case cases[] = {
      {35.9f, "36 fps", true}, {36.0f, "36 fps", false}, {59.94f, "60 fps", false},
      {0.0f, "0 fps", true},   {-3.0f, "0 fps", true},   {std::numeric_limits<float>::quiet_NaN(), "0 fps", true},
      // Before the take's first measured rate: nothing to show, nothing to warn of.
      {std::nullopt, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps.value_or(-1));
    const FrameRateText t = frame_rate_text(c.fps);
    EXPECT_EQ(t.text, c.text);
    EXPECT_EQ(t.warns, c.warns);
  }
}

TEST(RecordBarFiguresTest, DiskMeterFillsWithTheTakesShareOfTheSpaceAndChangesColour) {
  const BarPalette p = BarPalette::dark_set();
  struct Case {
    const char* name;
    std::uint64_t elapsed_ms, minutes_left;
    float fraction;
    gui::Rgba color;
  };
  const Case cases[] = {
      {"free space unknown", 10 * 60'000, 0, 0.15f, p.accent},
      {"just started: never below 2 %", 0, 300, 0.02f, p.accent},
      {"half the space used", 30 * 60'000, 30, 0.5f, p.accent},
      {"80 % used is still the accent", 80 * 60'000, 20, 0.8f, p.accent},
      {"90 %: warning", 90 * 60'000, 10, 0.9f, p.warning},
      {"95 % is still a warning", 95 * 60'000, 5, 0.95f, p.warning},
      {"99 %: danger", 99 * 60'000, 1, 0.99f, p.danger},
      // As the take fills the disk the minutes left shrink; a take as long
      // as what is left has used half the space, not all of it.
      {"as long as what is left", 11 * 60'000, 11, 0.5f, p.accent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float f = disk_fraction(c.elapsed_ms, c.minutes_left);
    EXPECT_NEAR(f, c.fraction, 1e-6);
    EXPECT_EQ(meter_color(f, p), c.color);
  }
}

// ---------------------------------------------------------------- tick rounds

TEST(RecordBarTickTest, RoundsTickTheCountdownAlwaysAndTheRecordingOnceASecond) {
  struct Expect {
    std::uint32_t ticks = 0, guide_syncs = 0, companion_syncs = 0, saving_closes = 0, renders = 0, hand_overs = 0;
  };
  struct Case {
    const char* name;
    std::vector<std::pair<Phase, int>> stretches;  // a phase for so many rounds
    Expect expect;
  };
  const Case cases[] = {
      {"countdown: every round", {{Phase::Countdown, 45}}, {45, 2, 2, 0, 45, 0}},
      {"recording: rounds 20, 40, 60", {{Phase::Recording, 61}}, {3, 3, 3, 0, 3, 0}},
      {"preparing and paused like recording", {{Phase::Starting, 20}, {Phase::Paused, 20}}, {2, 2, 2, 0, 2, 0}},
      {"saving closes the companions once", {{Phase::Recording, 10}, {Phase::Saving, 100}}, {5, 5, 5, 1, 5, 0}},
      {"idle hands over once, not re-rendered", {{Phase::Idle, 50}}, {0, 0, 0, 0, 0, 1}},
      {"a new take hands over again",
       {{Phase::Idle, 3}, {Phase::Recording, 5}, {Phase::Idle, 3}, {Phase::Countdown, 2}, {Phase::Idle, 3}},
       {2, 0, 0, 0, 2, 3}},
      {"a byte outside the phases is idle", {{Phase(9), 4}}, {0, 0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TickMemory memory;
    Expect got;
    for (const auto& [phase, rounds] : c.stretches) {
      for (int i = 0; i < rounds; ++i) {
        const TickRound r = next_round(memory, phase);
        got.ticks += r.tick_recording;
        got.guide_syncs += r.sync_area_guide;
        got.companion_syncs += r.sync_companions;
        got.saving_closes += r.close_saving_windows;
        got.renders += r.rerender;
        got.hand_overs += r.hand_over;
      }
    }
    EXPECT_EQ(got.ticks, c.expect.ticks);
    EXPECT_EQ(got.guide_syncs, c.expect.guide_syncs);
    EXPECT_EQ(got.companion_syncs, c.expect.companion_syncs);
    EXPECT_EQ(got.saving_closes, c.expect.saving_closes);
    EXPECT_EQ(got.renders, c.expect.renders);
    EXPECT_EQ(got.hand_overs, c.expect.hand_overs);
  }
}

TEST(RecordBarTickTest, CompanionWindowsFollowThePhaseAndTheSettings) {
  using S = WindowStep;
  struct Case {
    const char* name;
    CompanionInputs in;
    std::vector<S> steps;
  };
  const Case cases[] = {
      {"notes on while recording", {Phase::Recording, true, false, false, false}, {S::OpenSpeakerNotes}},
      {"notes on in the countdown", {Phase::Countdown, true, false, false, false}, {S::OpenSpeakerNotes}},
      {"notes close while saving", {Phase::Saving, true, false, false, false}, {S::CloseSpeakerNotes}},
      {"notes off", {Phase::Recording, false, false, false, false}, {S::CloseSpeakerNotes}},
      {"camera take opens the bubble", {Phase::Recording, false, true, false, false},
       {S::CloseSpeakerNotes, S::OpenCameraPip}},
      {"paused too", {Phase::Paused, false, true, false, false}, {S::CloseSpeakerNotes, S::OpenCameraPip}},
      {"an open bubble stays", {Phase::Recording, false, true, true, false}, {S::CloseSpeakerNotes}},
      {"not while preparing", {Phase::Starting, false, true, false, false}, {S::CloseSpeakerNotes}},
      {"hidden preview is never opened", {Phase::Recording, false, true, false, true}, {S::CloseSpeakerNotes}},
      {"hidden preview closes an open bubble", {Phase::Recording, false, true, true, true},
       {S::CloseSpeakerNotes, S::CloseCameraPip}},
      {"in every phase", {Phase::Countdown, false, false, true, true}, {S::CloseSpeakerNotes, S::CloseCameraPip}},
      {"while saving", {Phase::Saving, false, true, true, true}, {S::CloseSpeakerNotes, S::CloseCameraPip}},
      {"an open bubble without the setting stays", {Phase::Saving, false, false, true, false},
       {S::CloseSpeakerNotes}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(companion_steps(c.in), c.steps);
  }
}

TEST(RecordBarPlacementTest, PlacesOnNewSizesAndAtMostTwelveTimesWhileUnsettled) {
  struct Case {
    const char* name;
    std::vector<std::pair<WholeSize, bool>> renders;  // size, settled
    int placements;
  };
  std::vector<std::pair<WholeSize, bool>> never_settles(30, {{490, 56}, false});
  std::vector<std::pair<WholeSize, bool>> grows = never_settles;
  grows.push_back({{490, 82}, false});
  grows.push_back({{490, 82}, true});
  grows.push_back({{490, 82}, true});
  const Case cases[] = {
      {"settled at once: one placement", {{{490, 56}, true}, {{490, 56}, true}, {{490, 56}, true}}, 1},
      {"settles on the third render", {{{490, 56}, false}, {{490, 56}, false}, {{490, 56}, true}, {{490, 56}, true}},
       2},
      {"never settles: twelve, then left alone", never_settles, 12},
      {"a new size starts a new series", grows, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlacementMemory memory;
    int placed = 0;
    for (const auto& [size, settled] : c.renders) placed += should_place(memory, size, settled);
    EXPECT_EQ(placed, c.placements);
  }
  EXPECT_EQ(whole_points({489.9f, 70000.0f}), (WholeSize{489, 65535}));
}

// ---------------------------------------------------------------- the window

TEST(RecordBarViewTest, WhatTheBarShowsFollowsThePhase) {
  struct Case {
    Phase phase;
    const char* left_icon;
    const char* left_tip;
    const char* centre;  // element id, or none
    std::vector<const char*> controls;
    bool warning_row;
    bool meter;
  };
  const std::vector<const char*> four{"bar-pause", "bar-stop", "bar-rerecord", "bar-discard-project"};
  const Case cases[] = {
      {Phase::Countdown, "icons/phosphor/x.svg", "Cancel", "record-bar-countdown", {"bar-cancel-start"}, false, false},
      {Phase::Starting, "icons/phosphor/x.svg", "Cancel", "record-bar-preparing", {"bar-cancel-start"}, true, false},
      {Phase::Recording, "icons/phosphor/eye-slash.svg", "Hide", "record-bar-clock-block", four, true, true},
      {Phase::Paused, "icons/phosphor/eye-slash.svg", "Hide", "record-bar-clock-block", four, true, true},
      {Phase::Saving, "icons/phosphor/x.svg", "Cancel", nullptr, four, false, false},
      {Phase::Idle, "icons/phosphor/x.svg", "Cancel", nullptr, four, false, false},
  };
  const char* all_controls[] = {"bar-cancel-start", "bar-pause", "bar-stop", "bar-rerecord", "bar-discard-project"};
  const char* centres[] = {"record-bar-countdown", "record-bar-preparing", "record-bar-clock-block"};
  BarHarness h;
  h.desktop->free = 200ull << 20;  // a disk warning is present in every phase
  h.open();
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.phase));
    h.update([&](AppState& s, gui::Context<AppState>&) {
      s.phase = c.phase;
      s.countdown_left = 3;
    });
    ASSERT_TRUE(h.read().disk_warning.has_value());
    EXPECT_EQ(h.icon_of("bar-left"), c.left_icon);
    EXPECT_EQ(h.tip_of("bar-left"), c.left_tip);
    for (const char* id : centres) EXPECT_EQ(h.find(id) != nullptr, c.centre && std::string_view(id) == c.centre) << id;
    for (const char* id : all_controls)
      EXPECT_EQ(h.find(id) != nullptr, std::find_if(c.controls.begin(), c.controls.end(), [&](const char* k) {
                                         return std::string_view(k) == id;
                                       }) != c.controls.end())
          << id;
    if (c.phase == Phase::Countdown) {
      // The seconds left, no leading zero and no unit.
      for (std::uint8_t left : {9, 10}) {
        h.update([&](AppState& s, gui::Context<AppState>&) { s.countdown_left = left; });
        EXPECT_EQ(h.text_of("record-bar-countdown-value"), std::to_string(left));
      }
    }
    EXPECT_EQ(h.find("disk-warn") != nullptr, c.warning_row);
    EXPECT_EQ(h.find("record-bar-meter") != nullptr, c.meter);
    // An "00:00" clock: the bar narrows from the "00:00:00" it opened with;
    // the warning row adds its height and no more.
    EXPECT_EQ(h.view()->placement().placed_size, (WholeSize{470, std::uint16_t(c.warning_row ? 82 : 56)}));
    // The control order of the cluster.
    const gui::Node* cluster = h.find("record-bar-controls");
    ASSERT_NE(cluster, nullptr);
    ASSERT_EQ(cluster->children.size(), c.controls.size());
    for (std::size_t i = 0; i < c.controls.size(); ++i) EXPECT_EQ(cluster->children[i]->id, c.controls[i]);
  }
}

// While the take's sound server is away the warning row says so, in place
// of the disk's; once it is back the disk's warning shows again.
TEST(RecordBarViewTest, TheWarningRowSaysTheSoundServerIsAwayWhileItIs) {
  BarHarness h;
  h.desktop->free = 200ull << 20;  // a disk warning is present
  h.open();
  for (bool away : {true, false}) {
    SCOPED_TRACE(away);
    h.update([&](AppState& s, gui::Context<AppState>&) {
      s.phase = Phase::Recording;
      s.sound_interrupted = away;
    });
    ASSERT_TRUE(h.read().disk_warning.has_value());
    const gui::Node* sound = h.find("sound-warn");
    EXPECT_EQ(sound != nullptr, away);
    EXPECT_EQ(h.find("disk-warn") == nullptr, away);
    if (sound) {
      ASSERT_EQ(sound->children.size(), 2u);
      EXPECT_EQ(sound->children[1]->text, manager::t("record-sound-interrupted"));
    }
    EXPECT_EQ(h.view()->placement().placed_size, (WholeSize{470, 82}));
  }
}

// "With Labels" puts each button's label under its icon, the button as wide
// as its labels and the whole tray inside the bar; the compact bar shows
// icons alone. The tips stay as they were.
TEST(RecordBarViewTest, TheLabeledStyleShowsEachButtonsLabel) {
  struct Case {
    Phase phase;
    std::vector<std::pair<const char*, const char*>> labels;  // button, label
  };
  const Case cases[] = {
      {Phase::Recording, {{"bar-left", "Hide"}, {"bar-pause", "Pause"}, {"bar-stop", "Stop"},
                          {"bar-rerecord", "Record Again"}, {"bar-discard-project", "Discard"}}},
      {Phase::Paused, {{"bar-pause", "Continue"}}},
      {Phase::Countdown, {{"bar-left", "Cancel"}, {"bar-cancel-start", "Stop"}}},
  };
  for (const BarStyle style : {BarStyle::compact, BarStyle::labeled}) {
    SCOPED_TRACE(int(style));
    BarHarness h;
    h.desktop->stored.recording.bar_style = style;
    h.open();
    for (const Case& c : cases) {
      SCOPED_TRACE(int(c.phase));
      h.update([&](AppState& s, gui::Context<AppState>&) { s.phase = c.phase; });
      const float tray_right = h.find("record-bar-tray")->bounds.right();
      for (const auto& [id, label] : c.labels) {
        SCOPED_TRACE(id);
        const gui::Node* button = h.find(id);
        ASSERT_NE(button, nullptr);
        std::vector<std::string> texts;
        std::function<void(const gui::Node&)> walk = [&](const gui::Node& n) {
          if (n.kind == gui::NodeKind::Text && !n.text.empty()) texts.push_back(n.text);
          for (const auto& child : n.children) walk(*child);
        };
        walk(*button);
        EXPECT_EQ(texts, style == BarStyle::labeled ? std::vector<std::string>{label} : std::vector<std::string>{});
        EXPECT_LE(button->bounds.right(), tray_right + 0.5f) << "inside the bar";
      }
    }
    h.update([](AppState& s, gui::Context<AppState>&) { s.phase = Phase::Recording; });
    EXPECT_EQ(h.tip_of("bar-rerecord"), "Scrap this take and start over. Same project.");
  }
}

TEST(RecordBarViewTest, ClockSizeAndFrameRateOfARunningTake) {
  BarHarness h;
  h.open();
  struct Case {
    std::uint64_t elapsed_ms;
    float fps;
    std::uint64_t bytes;
    const char* clock;
    const char* size;
    const char* fps_text;
    bool warns;
  };
  const Case cases[] = {
      {3'599'000, 35.9f, 13'107'200, "59:59", "13.1 MB", "36 fps", true},
      {3'600'000, 36.0f, 999, "1:00:00", "999 B", "36 fps", false},
      {36'000'000 + 59'000, 60.0f, 3ull << 30, "10:00:59", "3.2 GB", "60 fps", false},
  };
  const BarPalette p = BarPalette::dark_set();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clock);
    h.update([&](AppState& s, gui::Context<AppState>&) {
      s.phase = Phase::Paused;
      s.elapsed_ms = c.elapsed_ms;
      s.live_fps = c.fps;
      s.live_bytes = c.bytes;
    });
    EXPECT_EQ(h.text_of("record-bar-clock"), c.clock);
    EXPECT_EQ(h.text_of("record-bar-size"), c.size);
    EXPECT_EQ(h.text_of("record-bar-fps"), c.fps_text);
    EXPECT_EQ(h.find("record-bar-fps")->text_style.color, c.warns ? p.warning : p.text_secondary);
  }
  // The meter's fill is the fraction of the track, in window points.
  h.update([](AppState& s, gui::Context<AppState>&) { s.elapsed_ms = 0; });
  const gui::Node* track = h.find("record-bar-meter");
  const gui::Node* fill = h.find("record-bar-meter-fill");
  ASSERT_TRUE(track && fill);
  EXPECT_NEAR(fill->bounds.size.width, track->bounds.size.width * 0.02f, 0.01f);
  EXPECT_NEAR(track->bounds.bottom(), h.window()->viewport_size().height, 1);
}

TEST(RecordBarViewTest, WindowOpensForAnHourLongClockAtTheBottomCentre) {
  gui::App app;
  manager::init("en-US");
  const auto displays = gui::displays();
  const auto primary = std::find_if(displays.begin(), displays.end(), [](const auto& d) { return d.primary; });
  ASSERT_NE(primary, displays.end());
  for (const auto& [style, size] : {std::pair{BarStyle::compact, gui::Size{490, 56}},
                                    std::pair{BarStyle::labeled, gui::Size{575, 72}}}) {
    SCOPED_TRACE(int(style));
    const gui::WindowOptions o = RecordBarView::window_options(app, style);
    EXPECT_EQ(o.size, size);
    EXPECT_EQ(o.min_size, size);
    EXPECT_EQ(o.kind, gui::WindowKind::PopUp);
    EXPECT_FALSE(o.decorated || o.resizable || o.minimizable);
    EXPECT_TRUE(o.focus && o.show && o.movable && o.transparent);
    EXPECT_EQ(o.display, primary->index);
    EXPECT_FALSE(o.centered);
    EXPECT_EQ(o.origin.x, (primary->bounds.size.width - size.width) / 2);
    EXPECT_EQ(o.origin.y, primary->bounds.size.height - size.height - 28);
    // Titled with the product's name; screen capture knows it by its role and
    // leaves it out unless the switches let the bars be seen.
    EXPECT_EQ(o.title, "Vantrel");
    EXPECT_FALSE(x11_win::window_captured(o.role, 0, size.width, size.height, {}));
    EXPECT_TRUE(x11_win::window_captured(o.role, 0, size.width, size.height, {.shows_bars = true}));
  }
}

TEST(RecordBarViewTest, LightPaletteForTheLightTheme) {
  BarHarness h;
  h.desktop->stored.general.theme = settings::Theme::light;
  h.open();
  EXPECT_EQ(h.find("record-bar-root")->style.background, BarPalette::light_set().bar_bg);
  h.update([](AppState& s, gui::Context<AppState>&) { s.settings.general.theme = settings::Theme::dark; });
  EXPECT_EQ(h.find("record-bar-root")->style.background, BarPalette::dark_set().bar_bg);
}

TEST(RecordBarViewTest, PlacementIsLoggedOncePerSize) {
  BarHarness h;
  h.open();
  (void)h.frame();
  (void)h.frame();
  auto placements = [] {
    int n = 0;
    for (const auto& m : pivra::testing::logged_messages()) n += m.starts_with("record_bar: place size=");
    return n;
  };
  const int before = placements();
  // Opened for "00:00:00", fitted to the "00:00" it shows.
  EXPECT_TRUE(pivra::testing::was_logged("record_bar: place size=470x56 viewport=490x56 phase=0 settled=true"));
  EXPECT_TRUE(h.app.run_until([&] { return h.window()->viewport_size() == gui::Size{470, 56}; }, 30s))
      << "fitted";
  (void)h.frame();
  EXPECT_EQ(placements(), before);
  // A disk warning while preparing adds the row: a new size, placed once.
  h.desktop->free = 200ull << 20;
  h.update([](AppState& s, gui::Context<AppState>&) {
    s.refresh_preflight_warnings();
    s.phase = Phase::Starting;
  });
  (void)h.frame();
  // The fitting waits for the next turn of the loop, then settles.
  EXPECT_TRUE(h.app.run_until([&] {
    (void)h.frame();
    return h.window()->viewport_size().height == 82;
  }, 30s));
  EXPECT_EQ(placements(), before + 1);
}

// ---------------------------------------------------------------- the controls

TEST(RecordBarControlsTest, LeftButtonHidesTheBarOrCancelsTheStart) {
  {  // while recording: the bar goes, the recording goes on
    BarHarness h;
    auto session = h.record();
    ASSERT_TRUE(session);
    h.open();
    h.update([&](AppState& s, gui::Context<AppState>&) { s.window_slots.record_bar = h.bar; });
    h.click("bar-left");
    EXPECT_TRUE(h.app.run_until([&] { return !h.bar.is_open(h.app); }, 30s));
    EXPECT_TRUE(h.read().bar_hidden);
    EXPECT_FALSE(h.read().window_slots.record_bar);
    EXPECT_EQ(h.read().phase, Phase::Recording);
    EXPECT_TRUE(session->command_kinds().empty());
  }
  for (const char* id : {"bar-left", "bar-cancel-start"}) {
    SCOPED_TRACE(id);
    {  // in the countdown: cancelled
      BarHarness h;
      h.desktop->stored.recording.countdown_secs = 3;
      h.build();
      h.update([](AppState& s, gui::Context<AppState>& cx) { s.start_or_countdown(cx); });
      h.open();
      h.click(id);
      EXPECT_EQ(h.read().phase, Phase::Idle);
      EXPECT_TRUE(h.journal->has("stage restore (background)"));
    }
    {  // while preparing: only marked; the start gives the take up once it is up
      BarHarness h;
      h.backend->hold(true);
      h.build();
      h.update([](AppState& s, gui::Context<AppState>& cx) { s.start_or_countdown(cx); });
      ASSERT_EQ(h.read().phase, Phase::Starting);
      h.open();
      h.click(id);
      EXPECT_TRUE(h.read().cancel_requested);
      EXPECT_EQ(h.read().phase, Phase::Starting);
      EXPECT_NE(h.find("record-bar-preparing"), nullptr);
      h.backend->hold(false);
      EXPECT_TRUE(h.wait([](const AppState& s) { return s.phase == Phase::Idle; }));
      EXPECT_TRUE(h.bar.is_open(h.app));
    }
  }
}

TEST(RecordBarControlsTest, PauseStopRerecordAndDiscardActOnTheTake) {
  using Cmd = live::LiveCommandKind;
  {  // pause, continue, pause, then stop: the paused stretch is not counted
    BarHarness h;
    auto session = h.record();
    h.open();
    h.desktop->advance(2s);
    h.click("bar-pause");
    EXPECT_EQ(h.read().phase, Phase::Paused);
    EXPECT_EQ(h.icon_of("bar-pause"), "icons/phosphor/play.svg");
    h.click("bar-pause");
    EXPECT_EQ(h.read().phase, Phase::Recording);
    EXPECT_EQ(h.icon_of("bar-pause"), "icons/phosphor/pause.svg");
    h.desktop->advance(1500ms);
    h.click("bar-pause");
    h.desktop->advance(60s);  // paused for a minute
    h.click("bar-stop");
    EXPECT_EQ(h.read().phase, Phase::Saving);
    EXPECT_EQ(h.read().elapsed_ms, 3500u);
    EXPECT_EQ(session->command_kinds(), (std::vector<Cmd>{Cmd::Pause, Cmd::Resume, Cmd::Pause, Cmd::Stop}));
    EXPECT_TRUE(h.app.run_until([&] {
      return h.windows->saw(WindowStep::CloseAreaGuide) && h.windows->saw(WindowStep::CloseCameraPip);
    }, 30s));
  }
  {  // stop while recording counts the running stretch
    BarHarness h;
    (void)h.record();
    h.open();
    h.desktop->advance(4200ms);
    h.click("bar-stop");
    EXPECT_EQ(h.read().elapsed_ms, 4200u);
    EXPECT_EQ(h.read().phase, Phase::Saving);
  }
  {  // record again: the take is stopped and a new one starts in the same bundle
    BarHarness h;
    auto first = h.record();
    const auto bundle = h.read().current_bundle;
    h.open();
    h.click("bar-rerecord");
    EXPECT_TRUE(h.wait([&](const AppState& s) { return s.phase == Phase::Recording && h.backend->sessions().size() == 2; }));
    EXPECT_EQ(first->stops(), 1);
    EXPECT_EQ(h.backend->requests().back().bundle, *bundle);
  }
  {  // discard: the bin asks; Keep goes back to the take, Discard stops it and removes the bundle
    BarHarness h;
    auto session = h.record();
    const auto bundle = *h.read().current_bundle;
    std::filesystem::create_directories(bundle);
    h.open();
    h.click("bar-discard-project");
    h.run_for(100ms);
    EXPECT_EQ(h.read().phase, Phase::Recording);
    EXPECT_EQ(session->stops(), 0);
    EXPECT_EQ(h.frame().find("bar-pause"), nullptr);  // the question stands in for the controls
    EXPECT_EQ(h.text_of("record-bar-discard-question"), "Throw this take away?");
    h.click("bar-discard-keep");
    EXPECT_NE(h.frame().find("bar-pause"), nullptr);
    EXPECT_NE(h.frame().find("record-bar-clock"), nullptr);
    EXPECT_EQ(h.read().phase, Phase::Recording);

    h.click("bar-discard-project");
    h.click("bar-discard-confirm");
    EXPECT_TRUE(h.wait([](const AppState& s) { return s.phase == Phase::Idle; }));
    EXPECT_EQ(session->stops(), 1);
    EXPECT_FALSE(std::filesystem::exists(bundle));
  }
}

// ---------------------------------------------------------------- the tick task

TEST(RecordBarTickTaskTest, CountdownSteppedEveryRoundRecordingOnceASecond) {
  {  // countdown: the second that has passed is counted at the next 50-ms round
    BarHarness h;
    h.desktop->stored.recording.countdown_secs = 3;
    h.build();
    h.update([](AppState& s, gui::Context<AppState>& cx) { s.start_or_countdown(cx); });
    h.open();
    h.desktop->advance(1s);
    EXPECT_TRUE(h.wait([](const AppState& s) { return s.countdown_left == 2; }, 300ms));
    EXPECT_EQ(h.text_of("record-bar-countdown-value"), "2");
  }
  {  // recording: the telemetry comes in at round 20, not before
    BarHarness h;
    auto session = h.record();
    h.open();
    live::LiveTelemetry telemetry;
    telemetry.bytes = 777;
    telemetry.fps = 59;
    session->set_telemetry(telemetry);
    h.run_for(600ms);
    EXPECT_EQ(h.read().live_bytes, 0u);
    EXPECT_TRUE(h.wait([](const AppState& s) { return s.live_bytes == 777; }, 2s));
    EXPECT_TRUE(h.windows->saw(WindowStep::SyncAreaGuide));
    EXPECT_EQ(h.text_of("record-bar-size"), "777 B");
  }
  {  // a take whose first frames have not come yet: no rate shown, no warning
    BarHarness h;
    auto session = h.record();
    h.open();
    live::LiveTelemetry telemetry;
    telemetry.bytes = 5;
    session->set_telemetry(telemetry);
    ASSERT_TRUE(h.wait([](const AppState& s) { return s.live_bytes == 5; }, 5s));
    EXPECT_EQ(h.text_of("record-bar-fps"), "");
    EXPECT_EQ(h.find("record-bar-fps")->text_style.color, BarPalette::dark_set().text_secondary);
  }
}

TEST(RecordBarTickTaskTest, SavingClosesTheCompanionsOnceAndIdleHandsOverOnce) {
  BarHarness h;
  h.desktop->stored.quick_export.show_widget_after_record = false;  // the saved take goes to the editor
  auto session = h.record();
  h.open();
  session->hold_stop(true);  // a save that takes its time
  h.update([](AppState& s, gui::Context<AppState>& cx) { s.begin_save(cx); });
  // Once by the save itself, once by the bar.
  EXPECT_TRUE(h.app.run_until([&] { return h.count(WindowStep::CloseAreaGuide) >= 2; }, 30s));
  h.run_for(1500ms);  // a save that takes its time
  EXPECT_EQ(h.count(WindowStep::CloseAreaGuide), 2u);
  EXPECT_EQ(h.count(WindowStep::SwitchToCaptureControlBar), 0u);
  session->hold_stop(false);
  EXPECT_TRUE(h.wait([](const AppState& s) { return s.phase == Phase::Idle; }));
  // A saved take leaves the hand-over to the bar: once, however long it stays idle.
  EXPECT_TRUE(h.app.run_until([&] { return h.count(WindowStep::SwitchToCaptureControlBar) >= 1; }, 30s));
  h.run_for(400ms);
  EXPECT_EQ(h.count(WindowStep::SwitchToCaptureControlBar), 1u);
  EXPECT_TRUE(pivra::testing::was_logged("hand_over_to_capture_control_bar"));
}

TEST(RecordBarTickTaskTest, EditorOwningTheStageKeepsAnIdleBarOpen) {
  BarHarness h;
  h.build();
  h.update([](AppState& s, gui::Context<AppState>&) { s.editor_front = true; });
  h.open();
  EXPECT_TRUE(h.app.run_until(
      [] { return pivra::testing::was_logged("hand_over_to_capture_control_bar: skipped, editor owns the stage"); }, 30s));
  h.run_for(400ms);
  EXPECT_EQ(h.count(WindowStep::SwitchToCaptureControlBar), 0u);
  int skips = 0;
  for (const auto& m : pivra::testing::logged_messages()) skips += m == "hand_over_to_capture_control_bar: skipped, editor owns the stage";
  EXPECT_EQ(skips, 1);
  EXPECT_TRUE(h.bar.is_open(h.app));
}

TEST(RecordBarTickTaskTest, HiddenCameraPreviewClosesAnOpenBubbleWithinASecond) {
  BarHarness h;
  h.desktop->stored.recording.camera = true;
  auto session = h.record();
  h.open();
  // Any open window stands in for the bubble.
  h.update([&](AppState& s, gui::Context<AppState>&) {
    s.window_slots.camera_pip = h.bar;
    s.settings.recording.hide_camera_preview = true;
  });
  const std::size_t before = h.count(WindowStep::CloseCameraPip);
  // At the next once-a-second round: a second of 50-ms rounds, later on a loaded machine.
  EXPECT_TRUE(h.app.run_until([&] { return h.count(WindowStep::CloseCameraPip) > before; }, 30s));
  EXPECT_EQ(h.count(WindowStep::OpenCameraPip), 0u);
}

TEST(RecordBarTickTaskTest, TaskEndsWithTheWindow) {
  BarHarness h;
  (void)h.record();
  h.open();
  h.run_for(100ms);
  h.app.close_window(*h.window());
  const std::size_t steps = h.windows->steps.size();
  h.run_for(1200ms);
  EXPECT_EQ(h.windows->steps.size(), steps);
}

}  // namespace
}  // namespace pivra::record_bar
