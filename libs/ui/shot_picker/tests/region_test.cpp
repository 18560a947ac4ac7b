// Recording the picker's area: the bars' geometry, the capture driver on a
// scripted clock and screen, and the record bar's actions and keys in a
// picker window.

#include <gtest/gtest.h>

#include <functional>
#include <map>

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

// A picker whose recordings grab a plain grey screen on the real clock.
struct RecordingPicker : PickerHarness {
  RecordingPicker() {
    edit([](ShotAreaPickerView& v, gui::Window&, gui::Context<ShotAreaPickerView>&) {
      v.region_grabber = [] {
        struct Grey final : RegionGrabber {
          std::optional<RegionGrab> grab(const settings::CaptureArea& a) override {
            return RegionGrab{std::vector<std::uint8_t>(std::size_t(a.width) * a.height * 4, 128), a.width, a.height};
          }
        };
        return std::make_shared<Grey>();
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
  const gui::Point at = place_bar(*h.selection(), h.size(), kRecordBarSize);
  EXPECT_FLOAT_EQ(h.node("shot-region-record-wrap")->bounds.top(), at.y - kBarRowLift);
  EXPECT_FLOAT_EQ(h.node("shot-region-record-bar")->bounds.top(), at.y);
  h.key("f");
  EXPECT_EQ(h.rec().open_menu, 2);
  EXPECT_NE(h.node("fps-15"), nullptr);
}

TEST(RegionRecordModeTest, EscapeAsksBeforeATakeIsThrownAway) {
  RecordingPicker h;
  h.key("n");
  h.wait_for_frames();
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

}  // namespace
}  // namespace pivra::shot_picker
