// Recording the picker's area: the bars' geometry, the capture driver on a
// scripted clock and screen, and the record bar's actions and keys in a
// picker window.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include <fmt/format.h>

#include "capture/desktop_scale.h"
#include "capture/x11/pointer.h"
#include "ui/shot_picker/region/record_bar.h"
#include "ui/shot_picker/tests/picker_harness.h"

namespace pivra::shot_picker {
namespace {

using namespace std::chrono_literals;
using Phase = RegionRecordState::Phase;

// A clock that jumps to whatever is waited for, running the script's steps
// (pause, resume, stop) as their times come.
class ScriptedClock final : public RegionClock {
 public:
  RegionInstant now() override { return now_; }
  void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable&, RegionInstant until) override {
    lock.unlock();
    advance_to(std::max(until, now_));
    lock.lock();
  }
  void advance_to(RegionInstant t) {
    now_ = t;
    while (!script.empty() && script.begin()->first <= now_ - RegionInstant{}) {
      auto step = std::move(script.begin()->second);
      script.erase(script.begin());
      step();
    }
  }
  void advance(std::chrono::microseconds by) { advance_to(now_ + by); }
  std::multimap<std::chrono::microseconds, std::function<void()>> script;

 private:
  RegionInstant now_{};
};

// A 4 × 2 screen whose grabs take the time the test says.
class ScriptedScreen final : public RegionGrabber {
 public:
  explicit ScriptedScreen(ScriptedClock& clock) : clock_(clock) {}
  std::optional<RegionGrab> grab(const settings::CaptureArea&) override {
    clock_.advance(took(grabs++));
    RegionGrab g;
    g.width = 4;
    g.height = 2;
    g.bgra.assign(32, std::uint8_t(grabs));
    return g;
  }
  std::function<std::chrono::microseconds(int)> took = [](int) { return 4000us; };
  int grabs = 0;

 private:
  ScriptedClock& clock_;
};

struct DriverRun {
  std::shared_ptr<ScriptedClock> clock = std::make_shared<ScriptedClock>();
  std::shared_ptr<ScriptedScreen> screen = std::make_shared<ScriptedScreen>(*clock);
  std::unique_ptr<RegionDriver> driver;
  explicit DriverRun(std::uint32_t fps) {
    driver = std::make_unique<RegionDriver>(settings::CaptureArea{0, 0, 4, 2}, fps, screen, clock);
  }
  void at(std::chrono::microseconds t, std::function<void()> step) { clock->script.emplace(t, std::move(step)); }
  void run_for(std::chrono::microseconds t) {
    at(t, [this] { driver->stop(); });
    driver->run_here();
  }
  std::vector<std::uint64_t> times() const {
    std::vector<std::uint64_t> out;
    for (const auto& f : driver->frames()) out.push_back(f.time_ms);
    return out;
  }
};

TEST(RegionBarGeometryTest, TheBarGoesUnderTheAreaElseAboveElseInsideAndStaysInTheWindow) {
  const gui::Size bar = kRecordBarSize, screen{1920, 1080};
  struct Row {
    const char* what;
    gui::Bounds sel;
    gui::Size window;
    gui::Point at;
  };
  const Row rows[] = {
      {"centred under the area", {{600, 300}, {800, 400}}, screen, {600 + (800 - 788) / 2.0f, 708}},
      {"above when the bottom is near", {{600, 600}, {800, 440}}, screen, {606, 600 - 44 - 8}},
      {"inside near its bottom", {{600, 30}, {800, 1020}}, screen, {606, 30 + 1020 - 44 - 8}},
      {"the full display", {{0, 0}, {1920, 1080}}, screen, {566, 1080 - 44 - 8}},
      {"inside at its top when low", {{600, 20}, {800, 40}}, {1920, 100}, {606, 28}},
      {"kept 8 in at the left", {{0, 300}, {100, 100}}, screen, {8, 408}},
      {"kept 8 in at the right", {{1850, 300}, {70, 100}}, screen, {1920 - 788 - 8, 408}},
      {"a window narrower and lower than the bar", {{10, 10}, {50, 20}}, {500, 50}, {8, 8}},
  };
  for (const Row& r : rows) {
    const gui::Point p = place_bar(r.sel, r.window, bar);
    EXPECT_FLOAT_EQ(p.x, r.at.x) << r.what;
    EXPECT_FLOAT_EQ(p.y, r.at.y) << r.what;
  }
  // The near-bar band: 46 above and below, none beside.
  const gui::Bounds sel{{600, 300}, {800, 400}};
  const gui::Point at = place_bar(sel, screen, bar);
  EXPECT_TRUE(point_in_record_bar(sel, {at.x + 10, at.y - 46}, screen));
  EXPECT_FALSE(point_in_record_bar(sel, {at.x + 10, at.y - 47}, screen));
  EXPECT_TRUE(point_in_record_bar(sel, {at.x + 10, at.y + 44 + 46}, screen));
  EXPECT_FALSE(point_in_record_bar(sel, {at.x - 1, at.y + 10}, screen));
  EXPECT_TRUE(point_in_record_bar(sel, {at.x + 788, at.y + 10}, screen));
}

TEST(RegionBarGeometryTest, ClockRatesAndPanelPlacesReadAsTheBarShowsThem) {
  const std::pair<std::uint32_t, std::uint32_t> rates[] = {{7, 8}, {9, 8}, {10, 10}, {11, 10}, {13, 12}, {14, 15}, {30, 15}};
  for (auto [stored, shown] : rates) EXPECT_EQ(capture_fps(stored), shown) << stored;
  RegionRecordState s;
  s.phase = Phase::Recording;
  const std::pair<std::uint64_t, const char*> clocks[] = {{0, "00:00"}, {61'999, "01:01"}, {6'000'000, "100:00"}};
  for (auto [ms, text] : clocks) {
    s.recorded_ms = ms;
    EXPECT_EQ(record_clock_text(s), text);
  }
  s.phase = Phase::Countdown;
  s.countdown_secs = 3;
  EXPECT_EQ(record_clock_text(s), "00:03");
  namespace ann = shot_picker_annotate;
  const std::pair<std::uint8_t, float> offsets[] = {{ann::kArrow, 311}, {ann::kPen, 347},         {ann::kStep, 383},
                                                    {ann::kText, 419},  {ann::kHighlighter, 455}, {ann::kRectangle, 491},
                                                    {ann::kFlyoutColour, 275}, {ann::kFlyoutText, 419}, {ann::kSelect, 8}};
  for (auto [flyout, left] : offsets) EXPECT_FLOAT_EQ(region_panel_offset(flyout), left) << int(flyout);
}

TEST(RegionDriverTest, FramesComeAtTheChosenRateOnTheirDueTimes) {
  for (std::uint32_t fps : {10u, 15u, 30u}) {
    DriverRun run(fps);
    run.run_for(3s);
    const std::vector<std::uint64_t> times = run.times();
    EXPECT_NEAR(double(times.size()), 3.0 * fps, 1.0) << fps << " fps";
    EXPECT_EQ(run.driver->skipped(), 0u) << fps << " fps";
    for (std::size_t k = 0; k < times.size(); ++k) EXPECT_EQ(times[k], k * 1000 / fps) << fps << " fps, frame " << k;
  }
}

TEST(RegionDriverTest, OnlyAGrabThatOverrunsItsNextDueTimesGivesThemUp) {
  DriverRun run(10);
  // Every fifth grab takes 250 ms, past the next due time: that one is
  // given up and the frame after it stands for the one due then.
  run.screen->took = [](int k) { return k % 5 == 4 ? 250'000us : 5'000us; };
  run.run_for(3s);
  const std::vector<std::uint64_t> times = run.times();
  std::uint64_t overruns = 0;
  for (std::size_t k = 0; k + 1 < times.size(); ++k) {
    const bool overran = k % 5 == 4;
    overruns += overran;
    EXPECT_EQ(times[k + 1] - times[k], overran ? 200u : 100u) << "after frame " << k;
  }
  EXPECT_EQ(run.driver->skipped(), overruns);
  EXPECT_NEAR(double(times.size() + run.driver->skipped()), 30.0, 1.0);
}

TEST(RegionDriverTest, PausingLeavesNoGapInTheRecordingClock) {
  DriverRun run(10);
  run.at(1'000'000us, [&] { run.driver->pause(); });
  run.at(3'000'000us, [&] { run.driver->resume(); });
  run.run_for(4s);
  const std::vector<std::uint64_t> times = run.times();
  ASSERT_EQ(times.size(), 20u);
  for (std::size_t k = 0; k < times.size(); ++k) EXPECT_EQ(times[k], k * 100);
  EXPECT_EQ(run.driver->elapsed_ms(), 2000u);
}

// A picker whose recordings grab a plain grey screen on the real clock,
// `scale` device pixels a point of the area.
struct RecordingPicker : PickerHarness {
  explicit RecordingPicker(std::uint32_t scale = 1) {
    edit([scale](ShotAreaPickerView& v, gui::Window&, gui::Context<ShotAreaPickerView>&) {
      v.region_grabber = [scale] {
        struct Grey final : RegionGrabber {
          std::uint32_t scale = 1;
          std::optional<RegionGrab> grab(const settings::CaptureArea& a) override {
            const std::uint32_t w = a.width * scale, h = a.height * scale;
            return RegionGrab{std::vector<std::uint8_t>(std::size_t(w) * h * 4, 128), w, h};
          }
        };
        auto grey = std::make_shared<Grey>();
        grey->scale = scale;
        return grey;
      };
    });
    drag({40, 40}, {240, 160});
  }
  const RegionRecordState& rec() { return *view().region; }
  void act(std::uint8_t code) {
    edit([&](ShotAreaPickerView& v, gui::Window& w, gui::Context<ShotAreaPickerView>& cx) {
      v.apply_region_record_action(PickerAction{code}, w, cx);
    });
  }
  void wait_for_frames() {
    for (int i = 0; i < 400 && rec().frame_count() == 0; ++i) std::this_thread::sleep_for(5ms);
  }
};

TEST(RegionRecordModeTest, TheRecordButtonStartsATakeOfTheAreaWithItsBarBeside) {
  RecordingPicker h;
  ASSERT_NE(h.node("picker-annotate-record"), nullptr);
  h.key("n");
  ASSERT_TRUE(h.view().region);
  EXPECT_EQ(h.rec().phase, Phase::Recording);
  EXPECT_EQ(h.rec().region, (settings::CaptureArea{1040, 40, 200, 120}));
  for (const char* id : {"shot-region-record-bar", "region-clock", "region-fps", "region-rec", "region-pause",
                         "region-input", "picker-annotate-color", "region-tool-0", "region-tool-1", "region-tool-11",
                         "region-undo", "region-redo", "region-move", "region-close", "region-rerecord"})
    EXPECT_NE(h.node(id), nullptr) << id;
  EXPECT_EQ(h.node("shot-picker-annotate-bar"), nullptr);
  // The bar sits where the placement puts it; a menu lifts the stack, not the bar.
  const gui::Point at = place_bar(*h.selection(), h.size(), kRecordBarSize);
  EXPECT_FLOAT_EQ(h.node("shot-region-record-bar")->bounds.top(), at.y);
  h.wait_for_frames();
  EXPECT_GE(h.rec().frame_count(), 1u);
}

TEST(RegionRecordModeTest, KeysPauseResumeAndStopIntoPlaybackAndMenusOpenOnlyBeforeATake) {
  RecordingPicker h;
  h.key("n");
  h.key("w");
  EXPECT_EQ(h.rec().open_menu, 0) << "no delay menu while recording";
  h.key("p");
  EXPECT_EQ(h.rec().phase, Phase::Paused);
  EXPECT_TRUE(h.rec().driver->paused());
  h.key("p");
  EXPECT_EQ(h.rec().phase, Phase::Recording);
  EXPECT_FALSE(h.rec().driver->paused());
  h.key("a");
  EXPECT_EQ(h.view().annotate.tool, shot_picker_annotate::kArrow);
  h.key("g");  // mosaic is not one of the bar's tools
  EXPECT_EQ(h.view().annotate.tool, shot_picker_annotate::kArrow);
  h.wait_for_frames();
  h.key("space");
  EXPECT_EQ(h.rec().phase, Phase::Playback);
  EXPECT_FALSE(h.rec().driver);
  EXPECT_GE(h.rec().frames.size(), 1u);
  EXPECT_EQ(h.rec().trim_start_ms, 0u);
  EXPECT_GE(h.rec().trim_end_ms, h.rec().frames.back().time_ms);
  // Record again: an empty take before the start, where the menus open.
  h.act(26);
  EXPECT_EQ(h.rec().phase, Phase::Idle);
  EXPECT_TRUE(h.rec().frames.empty());
  h.key("w");
  EXPECT_EQ(h.rec().open_menu, 1);
  for (const char* id : {"delay-0", "delay-3", "delay-5", "delay-10"}) EXPECT_NE(h.node(id), nullptr) << id;
  // Under the area the menu goes under the bar, which stays where it was.
  const gui::Point at = place_bar(*h.selection(), h.size(), kRecordBarSize);
  ASSERT_TRUE(record_row_below(*h.selection(), at));
  EXPECT_FLOAT_EQ(h.node("shot-region-record-bar")->bounds.top(), at.y);
  EXPECT_GE(h.node("shot-region-delay-menu")->bounds.top(), at.y + kRecordBarSize.height);
  h.key("f");
  EXPECT_EQ(h.rec().open_menu, 2);
  EXPECT_NE(h.node("fps-15"), nullptr);
}

// What each of the bar's drawing tools leaves in a take, drawn while it
// records by a press, the moves between (none when they were folded away
// before they reached the picker) and a release, in window points over the area at
// (40, 40) 200 × 120: the composed frames after it hold the drawing at each
// probe (area points), at 100 % and at 200 %.
TEST(RegionRecordModeTest, WhatTheDrawingToolsDrawDuringATakeIsInItsFrames) {
  namespace ann = shot_picker_annotate;
  struct Row {
    const char* name;
    std::uint8_t tool;
    std::vector<gui::Point> gesture;  // press, moves, release
    std::vector<gui::Point> probes;
  };
  std::vector<gui::Point> v_steps;  // a V down to (140, 140) and up again, in steps of 8 points
  for (float x = 60; x <= 220; x += 8) v_steps.push_back({x, 140 - std::fabs(x - 140)});
  const Row rows[] = {
      {"arrow, no move", ann::kArrow, {{60, 60}, {220, 100}}, {{100, 40}}},
      {"arrow, moved", ann::kArrow, {{60, 60}, {140, 80}, {220, 100}}, {{100, 40}}},
      {"rectangle", ann::kRectangle, {{60, 60}, {140, 100}, {220, 140}}, {{100, 20}, {20, 60}}},
      {"step", ann::kStep, {{140, 100}, {140, 100}}, {{100, 60}}},
      {"pen, no move", ann::kPen, {{60, 60}, {220, 60}}, {{100, 20}}},
      {"pen, one move", ann::kPen, {{60, 60}, {140, 140}, {220, 60}}, {{100, 100}, {60, 60}, {140, 60}}},
      {"pen, many moves", ann::kPen, v_steps, {{100, 100}, {60, 60}, {140, 60}}},
      {"highlighter, no move", ann::kHighlighter, {{60, 60}, {220, 60}}, {{100, 20}}},
      // Along a line of text, as a highlighter goes, and back a little.
      {"highlighter, one move", ann::kHighlighter, {{60, 60}, {220, 62}, {140, 60}}, {{170, 20}, {40, 20}}},
  };
  // A row's failure leaves the other rows to run.
  const auto draw_and_read = [](const Row& r, std::uint32_t scale) {
    RecordingPicker h(scale);
    h.key("n");
    PickerAction pick{std::uint8_t(PickerAction::Tag::SelectTool)};
    pick.byte = r.tool;
    h.edit([&](ShotAreaPickerView& v, gui::Window& w, gui::Context<ShotAreaPickerView>& cx) {
      v.apply_region_record_action(pick, w, cx);
    });
    ASSERT_EQ(h.view().annotate.tool, r.tool);
    gui::Window& w = h.window();
    w.draw();
    w.dispatch_mouse_down({gui::MouseButton::Left, r.gesture.front()});
    for (std::size_t i = 1; i + 1 < r.gesture.size(); ++i) w.dispatch_mouse_move({r.gesture[i], gui::MouseButton::Left});
    w.dispatch_mouse_up({gui::MouseButton::Left, r.gesture.back()});
    w.draw();
    ASSERT_EQ(h.view().annotate.doc.layers().size(), 1u) << "the release leaves one layer";
    // The take goes on until a frame is grabbed after the layer's keyframe.
    ASSERT_TRUE(h.until([&] {
      const auto& s = h.rec();
      const auto last = s.driver ? s.driver->latest_frame() : std::nullopt;
      return !s.keyframes.empty() && !s.keyframes.back().layers.empty() && last &&
             last->time_ms >= s.keyframes.back().time_ms;
    }));
    h.key("space");
    ASSERT_EQ(h.rec().phase, Phase::Playback);
    const RegionRecordState& s = h.rec();
    const region_record::RegionFrame& f = s.frames.back();
    ASSERT_EQ(f.width, 200 * scale);
    const auto pixels = f.decode_bgra();
    ASSERT_TRUE(pixels);
    auto options = s.compose_options();
    options.show_cursor = options.show_left_clicks = options.show_right_clicks = options.show_scrolls = false;
    options.show_keys = options.show_progress = false;
    const region_record::RegionLogs logs{{}, s.keyframes, s.cursor, s.clicks, s.keys};
    const std::vector<std::uint8_t> out = region_record::compose_frame(*pixels, f.width, f.height, f.time_ms, logs, options);
    ASSERT_EQ(out.size(), std::size_t(f.width) * f.height * 4);
    for (const gui::Point p : r.probes) {
      // Drawn within 3 points of the probe: a pixel no longer the screen's grey.
      bool drawn = false;
      for (int dy = -3; dy <= 3 && !drawn; ++dy)
        for (int dx = -3; dx <= 3 && !drawn; ++dx) {
          const long x = std::lround((p.x + float(dx)) * float(scale)), y = std::lround((p.y + float(dy)) * float(scale));
          if (x < 0 || y < 0 || x >= long(f.width) || y >= long(f.height)) continue;
          const std::uint8_t* px = &out[(std::size_t(y) * f.width + std::size_t(x)) * 4];
          drawn = px[0] != 128 || px[1] != 128 || px[2] != 128;
        }
      EXPECT_TRUE(drawn) << "nothing drawn at " << p.x << ", " << p.y;
    }
  };
  for (const std::uint32_t scale : {1u, 2u})
    for (const Row& r : rows) {
      SCOPED_TRACE(fmt::format("{} at {}x", r.name, scale));
      draw_and_read(r, scale);
    }
}

// The layer just drawn stays selected, but over a take its frame and handles
// are not drawn: with the tool still over the area the picker shows the
// take's last frame there, and a box around the stroke would be seen that
// the file never holds.
TEST(RegionRecordModeTest, NoFrameOfTheDrawingLiesOverATake) {
  namespace ann = shot_picker_annotate;
  struct Row {
    const char* name;
    std::uint8_t tool;
    const char* handle;
  };
  const Row rows[] = {{"pen", ann::kPen, "shot-picker-layer-frame"},
                      {"rectangle", ann::kRectangle, "shot-picker-layer-frame"},
                      {"arrow", ann::kArrow, "shot-picker-arrow-end"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    RecordingPicker h;
    h.key("n");
    PickerAction pick{std::uint8_t(PickerAction::Tag::SelectTool)};
    pick.byte = r.tool;
    h.edit([&](ShotAreaPickerView& v, gui::Window& w, gui::Context<ShotAreaPickerView>& cx) {
      v.apply_region_record_action(pick, w, cx);
    });
    gui::Window& w = h.window();
    w.draw();
    w.dispatch_mouse_down({gui::MouseButton::Left, {80, 70}});
    w.dispatch_mouse_move({{140, 110}, gui::MouseButton::Left});
    w.dispatch_mouse_up({gui::MouseButton::Left, {200, 140}});
    w.draw();
    ASSERT_EQ(h.view().annotate.doc.layers().size(), 1u);
    ASSERT_TRUE(h.view().annotate.selected_layer);
    EXPECT_EQ(w.tree().find(r.handle), nullptr) << "a frame of the drawing over the take";
  }
}

// The desktop's scale back at 100 % when a test ends.
struct ScaleBack {
  ~ScaleBack() { capture::set_desktop_scale(1); }
};

// The server's pointer moved to a device pixel, waited for without running
// the application (no tick passes meanwhile).
void move_pointer(double x, double y) {
  const long px = std::lround(x), py = std::lround(y);
  ASSERT_EQ(std::system(fmt::format("xdotool mousemove {} {}", px, py).c_str()), 0);
  const auto there = [&] {
    const auto at = capture::x11::read_pointer();
    return at && std::lround(at->x) == px && std::lround(at->y) == py;
  };
  for (int i = 0; i < 400 && !there(); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(there());
}

// The server has the pointer in device pixels, the take its area in
// points: with a drawing tool the picker takes the area in while the pointer
// is over it (so that a press draws rather than reaching the window under
// it), and the take logs the pointer across the area, on a scaled desktop as
// at 100 %. The picker's display begins at (1000, 0) points; the area is
// (1040, 40) 200 × 120 points.
TEST(RegionRecordModeTest, ThePointerOverTheAreaIsReadInPointsOnAScaledDesktop) {
  ScaleBack scale_back;
  for (const double scale : {1.0, 1.5}) {
    SCOPED_TRACE(fmt::format("at {}x", scale));
    capture::set_desktop_scale(scale);
    RecordingPicker h;
    h.key("n");
    h.key("d");
    ASSERT_EQ(h.view().annotate.tool, shot_picker_annotate::kPen);
    // Over the area's middle, (1140, 100) points.
    move_pointer(1140 * scale, 100 * scale);
    EXPECT_TRUE(h.until([&] { return h.view().region_covered; })) << "taken in under the pointer";
    EXPECT_TRUE(h.until([&] {
      const auto& c = h.rec().cursor;
      return !c.empty() && std::fabs(c.back().x - 0.5f) < 0.01f && std::fabs(c.back().y - 0.5f) < 0.01f;
    })) << "logged at the area's middle";
    // Left of the area, (1010, 100) points: the area is cut out again.
    move_pointer(1010 * scale, 100 * scale);
    EXPECT_TRUE(h.until([&] { return !h.view().region_covered; })) << "given back away from it";
  }
}

// A drawing tool takes the area in as soon as the pointer leaves the picker
// for it, not at the next tick: a press made at once draws rather than
// reaching the window under the area, on a scaled desktop as at 100 %
// (the area lies past 1920 device pixels at 200 %: 150 % on the test screen).
TEST(RegionRecordModeTest, ThePointerEnteringTheAreaIsTakenInWhenItLeavesThePickerNotAtTheNextTick) {
  ScaleBack scale_back;
  for (const double scale : {1.0, 1.5}) {
    SCOPED_TRACE(fmt::format("at {}x", scale));
    capture::set_desktop_scale(scale);
    RecordingPicker h;
    h.key("n");
    // Left of the area, (1010, 100) points, where the bar's tools are chosen.
    move_pointer(1010 * scale, 100 * scale);
    h.key("d");
    ASSERT_EQ(h.view().annotate.tool, shot_picker_annotate::kPen);
    ASSERT_TRUE(h.until([&] { return !h.view().region_covered; }));
    // Into the area's middle, (1140, 100) points: the window hears the pointer leave.
    move_pointer(1140 * scale, 100 * scale);
    EXPECT_FALSE(h.view().region_covered);
    h.window().dispatch_mouse_leave();
    EXPECT_TRUE(h.view().region_covered) << "taken in where the pointer went";
  }
}

TEST(RegionRecordModeTest, EscapeAsksBeforeATakeIsThrownAway) {
  RecordingPicker h;
  h.key("n");
  h.wait_for_frames();
  h.window().draw();
  // The picker monitors leave Escape to the picker rather than cancelling every picker.
  EXPECT_TRUE(x11_win::picker_mailbox().escape_steps_back.load());
  h.key("escape");
  ASSERT_TRUE(h.view().region) << "one Escape keeps the take";
  EXPECT_TRUE(h.view().discard_asked);
  EXPECT_EQ(h.rec().phase, Phase::Paused);
  EXPECT_NE(h.node("region-discard"), nullptr);
  EXPECT_NE(h.node("region-keep"), nullptr);
  h.act(28);  // keep recording
  EXPECT_FALSE(h.view().discard_asked);
  EXPECT_EQ(h.rec().phase, Phase::Recording);
  h.key("escape");
  h.key("escape");
  EXPECT_FALSE(h.view().region) << "the second Escape discards it";
  EXPECT_TRUE(h.view().annotate.armed);
}

TEST(RegionRecordModeTest, LeavingATakeShowsTheAreaAsItIsNowAndTheRestOfTheStillAsItWas) {
  RecordingPicker h;
  const auto before = h.view().frozen_bgra;
  h.key("n");
  h.wait_for_frames();
  h.act(25);  // leave the recording
  ASSERT_FALSE(h.view().region);
  // The area (1040, 40) 200 × 120 points is grabbed anew: grey in the still's pixels (two per point).
  const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
    const auto& px = *h.view().frozen_bgra;
    const std::size_t i = (std::size_t(y) * h.view().frozen_width + x) * 4;
    return std::array<std::uint8_t, 4>{px[i], px[i + 1], px[i + 2], px[i + 3]};
  };
  ASSERT_TRUE(h.until([&] { return h.view().frozen_bgra != before; }));
  EXPECT_EQ(pixel(280, 200), (std::array<std::uint8_t, 4>{128, 128, 128, 128}));
  EXPECT_EQ(pixel(80, 80), (std::array<std::uint8_t, 4>{128, 128, 128, 128})) << "the area's first pixel";
  EXPECT_EQ(pixel(79, 80), (std::array<std::uint8_t, 4>{0, 20, 19, 255})) << "left of the area: as it was";
  EXPECT_EQ(pixel(480, 319), (std::array<std::uint8_t, 4>{0, 79, 120, 255})) << "right of the area: as it was";
  EXPECT_EQ(h.view().frozen_image->image.width(), 800);
  EXPECT_TRUE(h.until([&] { return h.view().frozen_selected_dim != nullptr; })) << "its darker copy made anew";
}

}  // namespace
}  // namespace pivra::shot_picker

namespace pivra::shot_picker {
namespace {

// A picker in playback of a take of `count` frames of w × h, 100 ms apart,
// each its own shade, without having recorded anything.
struct PlaybackPicker : PickerHarness {
  PlaybackPicker(std::size_t count = 30, std::uint32_t w = 64, std::uint32_t h = 48) {
    drag({40, 40}, {240, 160});
    edit([&](ShotAreaPickerView& v, gui::Window& win, gui::Context<ShotAreaPickerView>&) {
      RegionRecordState s;
      s.region = {1040, 40, w, h};
      region_record::RegionTake take;
      for (std::size_t i = 0; i < count; ++i) {
        std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
        for (std::size_t k = 0; k < px.size(); ++k) px[k] = std::uint8_t((k * 7 + i * 13) & 0xFF);
        EXPECT_TRUE(take.add(i * 100, px, w, h));
      }
      s.frames = take.frames();
      s.recorded_ms = (count - 1) * 100;
      s.phase = Phase::Playback;
      s.trim_end_ms = s.recorded_ms;
      v.region = std::move(s);
      v.region_window = win.id();
    });
  }
  const RegionRecordState& rec() { return *view().region; }
  void play(RegionPlayAction a) {
    edit([&](ShotAreaPickerView& v, gui::Window& w, gui::Context<ShotAreaPickerView>& cx) {
      v.apply_region_play_action(a, w, cx);
    });
  }
  void mutate(const std::function<void(RegionRecordState&)>& fn) {
    edit([&](ShotAreaPickerView& v, gui::Window&, gui::Context<ShotAreaPickerView>&) { fn(*v.region); });
  }
};

// The playback and the export draw a take's marks at its pixels a point:
// its frames hold the area's device pixels, two a point on a 200 % desktop.
TEST(RegionPlaybackTest, ATakeComposesAtItsFramesPixelsAPoint) {
  struct Row {
    std::uint32_t frame_width, frame_height;  // 0: no frame yet
    float pixels_per_point;
  };
  for (const Row r : {Row{200, 150, 1}, Row{400, 300, 2}, Row{0, 0, 1}}) {
    RegionRecordState s;
    s.region = {10, 20, 200, 150};  // points
    s.trim_start_ms = 100;
    s.trim_end_ms = 900;
    if (r.frame_width) {
      const std::vector<std::uint8_t> px(std::size_t(r.frame_width) * r.frame_height * 4, 0);
      s.frames.push_back(*region_record::RegionFrame::from_bgra(0, px, r.frame_width, r.frame_height));
    }
    const auto o = s.compose_options();
    EXPECT_EQ(o.pixels_per_point, r.pixels_per_point) << r.frame_width;
    EXPECT_EQ(o.trim_start_ms, 100u);
    EXPECT_EQ(o.trim_end_ms, 900u);
  }
}

TEST(RegionPlaybackTest, SeeksAndTrimsStayInsideTheTake) {
  PlaybackPicker h(11);  // 0 .. 1000 ms
  struct Row {
    const char* what;
    RegionPlayAction action;
    std::uint64_t start, end, playhead;
  };
  const Row rows[] = {
      {"scrub to the middle", {0, 0.5f}, 0, 1000, 500},
      {"scrub past the end clamps", {0, 1.5f}, 0, 1000, 1000},
      {"scrub before the start clamps", {0, -1.0f}, 0, 1000, 0},
      {"a NaN position is the start", {0, std::nanf("")}, 0, 1000, 0},
      {"trim start to 30 %", {1, 0.3f}, 300, 1000, 300},
      {"trim end to 20 %: the start keeps below it", {2, 0.2f}, 199, 200, 200},
      {"trim end to 0: one millisecond is kept", {2, 0.0f}, 0, 1, 1},
      {"trim start past the end stops a millisecond before it", {1, 1.0f}, 0, 1, 1},
  };
  for (const Row& r : rows) {
    h.play(r.action);
    h.play({3});  // release
    EXPECT_EQ(h.rec().trim_start_ms, r.start) << r.what;
    EXPECT_EQ(h.rec().trim_end_ms, r.end) << r.what;
    EXPECT_EQ(h.rec().playhead_ms, r.playhead) << r.what;
  }
  // The clock counts in the kept range.
  h.mutate([](RegionRecordState& s) {
    s.recorded_ms = 20'000;
    s.trim_start_ms = 1000;
    s.trim_end_ms = 11'000;
    s.playhead_ms = 3500;
  });
  EXPECT_EQ(playback_clock_text(h.rec()), "00:02/00:10");
  h.mutate([](RegionRecordState& s) { s.trim_end_ms = 90'000; });
  EXPECT_EQ(playback_clock_text(h.rec()), "00:02/00:19") << "the end is the take's at most";
}

TEST(RegionPlaybackTest, OptionsOpenTheirMenusSwitchAndAreIgnoredWhileExporting) {
  PlaybackPicker h;
  h.play({7});
  EXPECT_EQ(h.rec().open_menu, 4) << "the first click opens the mouse menu";
  const bool cursor = h.rec().prefs.show_cursor;
  h.play({7});
  EXPECT_EQ(h.rec().prefs.show_cursor, !cursor) << "the second switches the cursor";
  EXPECT_EQ(h.rec().open_menu, 4);
  for (const char* id : {"mouse-cursor", "mouse-left", "mouse-right", "mouse-scroll"}) EXPECT_NE(h.node(id), nullptr) << id;
  h.play({5});
  EXPECT_EQ(h.rec().open_menu, 3) << "one menu at a time";
  for (const char* id : {"speed-0.5", "speed-1", "speed-1.5", "speed-2"}) EXPECT_NE(h.node(id), nullptr) << id;
  h.play({6, 2.0f});
  EXPECT_FLOAT_EQ(h.rec().prefs.speed, 2.0f);
  EXPECT_EQ(h.rec().open_menu, 0);
  h.mutate([](RegionRecordState& s) { s.prefs.show_keys = false; });
  h.play({12, 0, 1});
  EXPECT_EQ(h.rec().prefs.key_filter, settings::KeyFilter::modifiers);
  EXPECT_TRUE(h.rec().prefs.show_keys) << "choosing a filter shows the keys";
  h.mutate([](RegionRecordState& s) {
    s.prefs.format = settings::RegionRecordFormat::mp4;
    s.prefs.fps = 24;
  });
  h.play({15, 0, 0});
  EXPECT_EQ(h.rec().prefs.format, settings::RegionRecordFormat::gif);
  EXPECT_EQ(h.rec().prefs.fps, 15u) << "24 is no GIF rate";
  // The choices are kept for the next recording.
  EXPECT_EQ(h.read().settings.screenshot.region_record.format, settings::RegionRecordFormat::gif);
  h.mutate([](RegionRecordState& s) { s.exporting = true; });
  h.play({13});
  EXPECT_FALSE(h.rec().prefs.progress) << "nothing changes while an export runs";
}

TEST(RegionPlaybackTest, TheSaveDialogOffersTheRatesOfItsFormat) {
  PlaybackPicker h;
  h.play({23});
  ASSERT_TRUE(h.rec().save_dialog_open);
  struct Row {
    std::uint32_t format;
    std::vector<const char*> present, absent;
  };
  const Row rows[] = {
      {0, {"export-fps-8", "export-fps-10", "export-fps-12", "export-fps-15"}, {"export-fps-24"}},
      {1, {"export-fps-8", "export-fps-15", "export-fps-24"}, {}},
      {2, {"export-fps-8", "export-fps-15", "export-fps-24"}, {}},
  };
  for (const Row& r : rows) {
    h.play({15, 0, r.format});
    for (const char* id : {"shot-region-export-dialog", "export-fmt-gif", "export-fmt-webp", "export-fmt-mp4", "export-q-50",
                           "export-q-75", "export-q-100", "region-export-cancel", "region-export-go"})
      EXPECT_NE(h.node(id), nullptr) << id << " format " << r.format;
    for (const char* id : r.present) EXPECT_NE(h.node(id), nullptr) << id << " format " << r.format;
    for (const char* id : r.absent) EXPECT_EQ(h.node(id), nullptr) << id << " format " << r.format;
  }
  h.play({18});
  EXPECT_FALSE(h.rec().save_dialog_open);
  EXPECT_EQ(h.node("shot-region-export-dialog"), nullptr);
}

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(RegionExportTest, ACancelledExportLeavesTheFileItWouldReplaceAsItWas) {
  // Long enough that the export is still going at the first progress the
  // picker sees (it looks every 50 ms): 120 frames were written whole between
  // two looks on a quiet machine, and the cancel came too late.
  PlaybackPicker h(480, 480, 360);
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("region-export-{}", ::getpid());
  std::filesystem::create_directories(dir);
  const auto target = dir / "kept.gif";
  { std::ofstream(target, std::ios::binary) << "the file that was there"; }
  h.edit([&](ShotAreaPickerView& v, gui::Window&, gui::Context<ShotAreaPickerView>& cx) {
    v.export_region_recording(target, false, cx);
  });
  ASSERT_TRUE(h.rec().exporting);
  EXPECT_NE(h.node("shot-region-export-progress"), nullptr);
  ASSERT_TRUE(h.until([&] { return h.rec().export_percent > 0 || !h.rec().exporting; }, std::chrono::seconds(60)));
  ASSERT_TRUE(h.rec().exporting) << "the export ended before it could be cancelled";
  h.play({20});
  ASSERT_TRUE(h.until([&] { return !h.rec().exporting; }, std::chrono::seconds(60)));
  EXPECT_EQ(read_all(target), "the file that was there");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"kept.gif"}) << "nothing half-written is left beside it";
  EXPECT_FALSE(h.rec().last_export) << "a cancelled file is never reused";
  // The same export let run replaces it whole.
  h.edit([&](ShotAreaPickerView& v, gui::Window&, gui::Context<ShotAreaPickerView>& cx) {
    v.export_region_recording(target, false, cx);
  });
  ASSERT_TRUE(h.until([&] { return !h.rec().exporting; }, std::chrono::seconds(120)));
  EXPECT_EQ(read_all(target).substr(0, 4), "GIF8");
  ASSERT_TRUE(h.rec().last_export);
  EXPECT_EQ(h.rec().cached_export_path(settings::RegionRecordFormat::gif), target);
  h.mutate([](RegionRecordState& s) { s.prefs.show_cursor = !s.prefs.show_cursor; });
  EXPECT_FALSE(h.rec().cached_export_path(settings::RegionRecordFormat::gif)) << "a changed option makes a new file";
  std::filesystem::remove_all(dir);
}

TEST(RegionExportTest, AWriterThatFailsLeavesNoFile) {
  PlaybackPicker h(10);
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("region-fail-{}", ::getpid());
  std::filesystem::create_directories(dir);
  { std::ofstream(dir / "not-a-folder") << "x"; }
  const auto target = dir / "not-a-folder" / "clip.mp4";
  h.mutate([](RegionRecordState& s) { s.prefs.format = settings::RegionRecordFormat::mp4; });
  h.edit([&](ShotAreaPickerView& v, gui::Window&, gui::Context<ShotAreaPickerView>& cx) {
    v.export_region_recording(target, false, cx);
  });
  ASSERT_TRUE(h.until([&] { return !h.rec().exporting; }, std::chrono::seconds(60)));
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"not-a-folder"});
  EXPECT_FALSE(h.rec().last_export);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pivra::shot_picker
