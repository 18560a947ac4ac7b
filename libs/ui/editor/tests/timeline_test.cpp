// The timeline's arithmetic: where clips, ticks and the playhead sit on the
// kept timeline (clips end to end in list order, whatever their source
// order), the labels of the chips and the ruler, the lane heights, the
// waveform bars, and how a scrub step sounds.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "ui/editor/tests/harness.h"
#include "ui/editor/timeline/timeline.h"

namespace pivra::editor::testing {
namespace {

using project::TimelineClip;

TimelineClip gap(std::uint64_t start, std::uint64_t end) { return clip(start, end, 1, true); }

TEST(TimelineAxisTest, ChipsSitEndToEndInListOrder) {
  const struct {
    const char* name;
    Clips clips;
    std::uint64_t total;
    std::vector<std::pair<float, float>> chips;  // left, width
  } cases[] = {
      {"one clip", {clip(0, 10'000)}, 10'000, {{0, 1}}},
      {"a gap between two", {clip(0, 4000), gap(4000, 6000), clip(6000, 10'000)}, 10'000,
       {{0, 0.4f}, {0.4f, 0.2f}, {0.6f, 0.4f}}},
      {"moved out of source order", {clip(6000, 10'000), clip(0, 4000)}, 8000, {{0, 0.5f}, {0.5f, 0.5f}}},
      {"a reversed clip takes no time but stays visible", {clip(0, 5000), clip(9000, 3000), clip(5000, 10'000)}, 10'000,
       {{0, 0.5f}, {0.5f, 0.012f}, {0.5f, 0.5f}}},
      {"a 10 ms clip of an hour is 1.2 % wide", {clip(0, 3'600'000), clip(3'600'000, 3'600'010)}, 3'600'010,
       {{0, 3'600'000.0f / 3'600'010}, {3'600'000.0f / 3'600'010, 0.012f}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(timeline_total(c.clips), c.total);
    const auto spans = clip_spans(c.clips);
    ASSERT_EQ(spans.size(), c.chips.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
      const auto [left, width] = chip_extent(spans[i], timeline_total(c.clips));
      EXPECT_NEAR(left, c.chips[i].first, 1e-6) << i;
      EXPECT_NEAR(width, c.chips[i].second, 1e-6) << i;
    }
  }
  EXPECT_EQ(timeline_total({}), 1u);
  EXPECT_EQ(timeline_total({clip(7, 7)}), 1u);
}

TEST(TimelineAxisTest, ThePlayheadSitsWhereItsClipPlays) {
  const Clips ordered{clip(0, 4000), gap(4000, 6000), clip(6000, 10'000)};
  const Clips reordered{clip(6000, 10'000), clip(0, 4000)};  // plays 6–10 s, then 0–4 s
  const struct {
    const char* name;
    const Clips* clips;
    std::uint64_t playhead;
    float fraction;
  } cases[] = {
      {"inside the first clip", &ordered, 2000, 0.2f},
      {"inside a gap: as far into it as the playhead (a gap plays)", &ordered, 5000, 0.5f},
      {"after the last clip: the end", &ordered, 12'000, 1},
      {"the later source plays first", &reordered, 7000, 0.125f},
      {"the earlier source plays second", &reordered, 1000, 0.625f},
      {"between the two sources: where the next one starts", &reordered, 5000, 0},
      {"past both", &reordered, 11'000, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(playhead_fraction(*c.clips, c.playhead), c.fraction);
  }
  EXPECT_EQ(playhead_fraction({}, 5000), 0);
}

TEST(TimelineAxisTest, APointerMapsThroughTheKeptClips) {
  const Clips ordered{clip(1000, 5000), gap(5000, 7000), clip(7000, 11'000)};
  const Clips reordered{clip(6000, 10'000), clip(0, 4000)};
  const Clips with_empty{clip(0, 2000), clip(5000, 5000), clip(8000, 6000), clip(3000, 5000)};
  const struct {
    const char* name;
    const Clips* clips;
    float fraction;
    std::uint64_t duration;
    std::uint64_t want;
  } cases[] = {
      {"left of the content: the first clip's start", &ordered, -0.5f, 0, 1000},
      {"a quarter", &ordered, 0.25f, 0, 3500},
      {"inside the gap: the gap's own source", &ordered, 0.5f, 0, 6000},
      {"a clip's end is the next one's start", &ordered, 0.4f, 0, 5000},
      {"right of the content: the last clip's end − 1", &ordered, 1.5f, 0, 10'999},
      {"reordered: the first half plays 6–10 s", &reordered, 0.25f, 0, 8000},
      {"reordered: the second half plays 0–4 s", &reordered, 0.75f, 0, 2000},
      {"empty and reversed clips are passed over", &with_empty, 0.75f, 0, 4000},
      {"not a number counts as 0", &ordered, std::numeric_limits<float>::quiet_NaN(), 0, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(source_time_at_fraction(*c.clips, c.fraction, c.duration), c.want);
  }
  // Without clips the axis is the media's length.
  EXPECT_EQ(source_time_at_fraction({}, 0.3333f, 9000), 3000u);
  EXPECT_EQ(source_time_at_fraction({}, 1, 9000), 9000u);
}

TEST(TimelineRulerTest, TicksAtAStepThatSuitsTheLength) {
  const auto times = [](std::uint64_t total) {
    std::vector<std::pair<std::uint64_t, bool>> out;
    for (const Tick& t : ruler_ticks(total)) out.emplace_back(t.ms, t.labelled);
    return out;
  };
  using V = std::vector<std::pair<std::uint64_t, bool>>;
  EXPECT_EQ(times(1), (V{{0, true}, {1, true}}));
  EXPECT_EQ(times(9000), (V{{0, true}, {2000, false}, {4000, true}, {6000, false}, {8000, true}, {9000, true}}));
  EXPECT_EQ(times(4000), (V{{0, true}, {1000, false}, {2000, true}, {3000, false}, {4000, true}}));
  const struct {
    std::uint64_t total, step;
  } steps[] = {{8999, 1000}, {40'999, 2000}, {41'000, 5000}, {90'999, 5000}, {180'999, 10'000}, {181'000, 30'000}};
  for (const auto& s : steps) {
    const auto ticks = ruler_ticks(s.total);
    ASSERT_GE(ticks.size(), 2u);
    EXPECT_EQ(ticks[1].ms, s.step) << s.total;
  }
  // A long timeline stops after 49 regular ticks, then one at the end.
  const auto two_hours = ruler_ticks(7'200'000);
  ASSERT_EQ(two_hours.size(), 50u);
  EXPECT_EQ(two_hours[48], (Tick{48 * 30'000, true}));
  EXPECT_EQ(two_hours[49], (Tick{7'200'000, true}));
  const auto long_one = ruler_ticks(2'000'000);
  EXPECT_EQ(long_one[48].ms, 24 * 60'000u);
  EXPECT_EQ(long_one.back().ms, 2'000'000u);
}

TEST(TimelineRulerTest, Labels) {
  const struct {
    std::uint64_t ms;
    const char* want;
  } cases[] = {{0, "0:00"}, {5000, "0:05"}, {59'999, "0:59"}, {60'000, "1:00"}, {65'000, "1:05"},
               {3'599'999, "59:59"}, {3'725'000, "1:02:05"}, {36'000'000, "10:00:00"}};
  for (const auto& c : cases) EXPECT_EQ(tick_label(c.ms), c.want) << c.ms;
}

TEST(ClipChipTest, LengthSpeedAndVolumeLabels) {
  const struct {
    std::uint64_t ms;
    const char* want;
  } lengths[] = {{0, "0.0s"}, {4500, "4.5s"}, {9999, "10.0s"}, {10'000, "10s"}, {12'345, "12s"}};
  for (const auto& c : lengths) EXPECT_EQ(clip_length_label(c.ms), c.want) << c.ms;
  const struct {
    float speed;
    const char* want;
  } speeds[] = {{1, "1x"}, {1.005f, "1x"}, {0.995f, "1x"}, {1.5f, "1.5x"}, {0.75f, "0.75x"}, {0.5f, "0.5x"},
                {2, "2x"}, {0.25f, "0.25x"}};
  for (const auto& c : speeds) EXPECT_EQ(clip_speed_label(c.speed), c.want) << c.speed;
  const struct {
    float volume;
    std::optional<std::string> want;
  } volumes[] = {{1, std::nullopt}, {1.5f, std::nullopt}, {0.99f, std::nullopt}, {0.98f, "98%"},
                 {0.5f, "50%"},     {0.333f, "33%"},      {0, "0%"},             {-1, "0%"}};
  for (const auto& c : volumes) EXPECT_EQ(clip_volume_label(c.volume), c.want) << c.volume;
}

TEST(ClipChipTest, WaveformBars) {
  const gui::Bounds box{{10, 20}, {25, 30}};
  // Ten bars 2.5 px apart, 1.5 px wide, centred on the strip's middle.
  const auto flat = std::make_shared<const std::vector<float>>(std::vector<float>(100, 0.5f));
  const auto bars = waveform_bars(box, WaveformLevels{flat, 0, 1}, std::nullopt);
  ASSERT_EQ(bars.size(), 10u);
  for (std::size_t i = 0; i < bars.size(); ++i) {
    EXPECT_FLOAT_EQ(bars[i].origin.x, 10 + 2.5f * i);
    EXPECT_FLOAT_EQ(bars[i].size.width, 1.5f);
    EXPECT_FLOAT_EQ(bars[i].size.height, 15);
    EXPECT_FLOAT_EQ(bars[i].origin.y, 27.5f);
  }
  EXPECT_TRUE(waveform_bars({{0, 0}, {3.9f, 30}}, std::nullopt, std::nullopt).empty()) << "too narrow";
  EXPECT_EQ(waveform_bars({{0, 0}, {5, 30}}, std::nullopt, std::nullopt).size(), 2u);
  // Silence past the level list's end still shows a thin bar; volume 0 none.
  const auto short_list = std::make_shared<const std::vector<float>>(std::vector<float>{0.5f});
  const auto past = waveform_bars(box, WaveformLevels{short_list, 1, 2}, std::nullopt);
  ASSERT_FALSE(past.empty());
  EXPECT_FLOAT_EQ(past.back().size.height, 1.5f);
  EXPECT_TRUE(waveform_bars(box, std::nullopt, WaveformEnvelope{0, 1, 0, 0, 0}).empty());
  // A fade-in over the whole strip grows from nothing.
  const auto faded = waveform_bars(box, WaveformLevels{flat, 0, 1}, WaveformEnvelope{0, 1, 1, 0, 1});
  ASSERT_EQ(faded.size(), 9u) << "the first bar has no height";
  EXPECT_LT(faded.front().size.height, faded.back().size.height);
  // Each bar shows the level of its own share of the list.
  const auto ramp = std::make_shared<const std::vector<float>>(std::vector<float>{0.1f, 0.9f});
  const auto halves = waveform_bars(box, WaveformLevels{ramp, 0, 1}, std::nullopt);
  EXPECT_FLOAT_EQ(halves.front().size.height, 3);
  EXPECT_FLOAT_EQ(halves.back().size.height, 27);
}

// A repaint of the playhead's strip fills only the bars it reaches, and
// they come out as a whole paint has them there (the painter moved, as a
// chip's is).
TEST(TimelineWaveformTest, AStripRepaintedShowsTheBarsOfAWholePaint) {
  const auto levels = std::make_shared<const std::vector<float>>(std::vector<float>{0.2f, 0.9f, 0.5f, 0.7f});
  const auto bars = waveform_bars({{0, 0}, {200, 40}}, WaveformLevels{levels, 0, 1}, std::nullopt);
  const auto paint = [&](std::optional<QRect> strip) {
    QImage image(220, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.translate(10, 0);
    if (strip) p.setClipRect(*strip);
    fill_waveform_bars(p, bars, gui::Rgba{1, 1, 1, 1}, {3, 0});
    return image;
  };
  const QImage whole = paint(std::nullopt);
  for (const QRect strip : {QRect(0, 0, 8, 40), QRect(61, 0, 5, 40), QRect(150, 10, 40, 20)}) {
    const QImage part = paint(strip);
    int differ = 0, painted = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 220; ++x) {
        const bool inside = strip.translated(10, 0).contains(x, y);
        if (inside && part.pixel(x, y) != whole.pixel(x, y)) ++differ;
        if (inside && qAlpha(part.pixel(x, y)) != 0) ++painted;
        if (!inside && qAlpha(part.pixel(x, y)) != 0) ++differ;
      }
    EXPECT_EQ(differ, 0) << strip.x();
    EXPECT_GT(painted, 0) << strip.x();
  }
}

// A waveform's paint key follows the level list's values: the lists the
// lanes work out again in every frame, the same, repaint nothing (the
// system audio lane and the clips' waveforms were repainted whole in every
// played frame), and a changed level or stretch paints anew.
TEST(TimelineWaveformTest, TheSameLevelsWorkedOutAgainKeepTheStripsPaintKey) {
  const auto key = [](std::vector<float> list, float to) {
    gui::Element strip =
        waveform_strip(gui::Rgba{1, 1, 1, 1}, WaveformLevels{std::make_shared<const std::vector<float>>(std::move(list)), 0, to},
                       WaveformEnvelope{0, 1, 0, 0, 1});
    return strip.node().canvas_paint->key;
  };
  const std::vector<float> levels{0.2f, 0.9f, 0.5f};
  EXPECT_EQ(key(levels, 1), key(levels, 1)) << "worked out again";
  EXPECT_NE(key(levels, 1), key({0.2f, 0.8f, 0.5f}, 1)) << "a level changed";
  EXPECT_NE(key(levels, 1), key({0.2f, 0.9f, 0.5f, 0.5f}, 1)) << "a level more";
  EXPECT_NE(key(levels, 1), key(levels, 0.5f)) << "stretched";
}

TEST(TimelineLanesTest, HeightsOfTheLanesArea) {
  const struct {
    float window, stored, want;
  } cases[] = {{700, 0, 252},  {700, 400, 385}, {700, 170, 170}, {300, 0, 162},
               {1200, 0, 320}, {1200, 600, 520}, {700, 161, 252}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(lanes_height(c.window, c.stored), c.want) << c.window << " " << c.stored;
}

TEST(TimelineLanesTest, TheOverlayLaneGrowsWithItsOverlaps) {
  const auto at = [](std::uint64_t s, std::uint64_t e) {
    overlay::OverlaySegment o;
    o.start_ms = s;
    o.end_ms = e;
    return o;
  };
  const struct {
    std::vector<overlay::OverlaySegment> overlays;
    float want;
  } cases[] = {
      {{}, 48},
      {{at(0, 1000)}, 48},
      {{at(0, 1000), at(1000, 2000)}, 48},  // touching is not overlapping
      {{at(0, 1000), at(500, 1500)}, 62},
      {{at(0, 3000), at(100, 3000), at(200, 3000)}, 76},
      {{at(0, 3000), at(100, 3000), at(200, 3000), at(300, 3000), at(400, 3000)}, 90},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(overlay_lane_height(c.overlays), c.want) << c.overlays.size();
}

TEST(TimelineLanesTest, MergedLevelsAreTheLouderOfTheTwo) {
  EXPECT_EQ(merged_levels({0.1f, 0.8f, 0.3f}, {0.5f, 0.2f}), (std::vector<float>{0.5f, 0.8f, 0.3f}));
  // A recording with a microphone and no system sound.
  EXPECT_EQ(merged_levels({}, {0.4f, 0.7f}), (std::vector<float>{0.4f, 0.7f}));
  EXPECT_TRUE(merged_levels({}, {}).empty());
}

TEST(ScrubMotionTest, SpeedDirectionAndExcerptFromTheStepBefore) {
  const Instant t0{std::chrono::seconds(10)};
  const struct {
    const char* name;
    std::optional<Instant> last_at;
    std::uint64_t last_ms;
    Instant now;
    std::uint64_t t;
    ScrubMotion want;
  } cases[] = {
      {"the first step", std::nullopt, 0, t0, 5000, {1, 80, false}},
      {"after a rest of 180 ms", t0, 1000, t0 + 180ms, 5000, {1, 80, false}},
      {"200 ms of media in 50 ms", t0, 1000, t0 + 50ms, 1200, {4, 200, false}},
      {"20 ms back in 100 ms", t0, 1000, t0 + 100ms, 980, {0.35f, 50, true}},
      {"fast and far: at most 4× and 280 ms", t0, 0, t0 + 20ms, 10'000, {4, 280, false}},
      {"no movement at all", t0, 1000, t0 + 100ms, 1000, {0.35f, 50, false}},
      {"a clock that went back counts as a rest", t0 + 50ms, 1000, t0, 1200, {1, 80, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScrubMotion m = scrub_motion(c.last_at, c.last_ms, c.now, c.t);
    EXPECT_FLOAT_EQ(m.speed, c.want.speed);
    EXPECT_EQ(m.excerpt_ms, c.want.excerpt_ms);
    EXPECT_EQ(m.reverse, c.want.reverse);
  }
  // A step 2 ms after the last one is measured over 8 ms.
  EXPECT_FLOAT_EQ(scrub_motion(t0, 1000, t0 + 2ms, 1016).speed, 2);
}

TEST(TimelinePressTest, TheSteadyMiddleOfACameraLayout) {
  const auto seg = [](std::uint64_t s, std::uint64_t e, std::uint32_t in, std::uint32_t out) {
    camera_layout::CameraLayoutSegment c;
    c.start_ms = s;
    c.end_ms = e;
    c.transition_in_ms = in;
    c.transition_out_ms = out;
    return c;
  };
  EXPECT_EQ(camera_layout_steady_middle(seg(1000, 5000, 500, 500)), 3000u);
  EXPECT_EQ(camera_layout_steady_middle(seg(1000, 5000, 3000, 0)), 4500u);
  EXPECT_EQ(camera_layout_steady_middle(seg(1000, 2000, 5000, 5000)), 1999u) << "transitions longer than the segment";
  EXPECT_EQ(camera_layout_steady_middle(seg(1000, 500, 0, 0)), 1000u) << "a reversed segment counts 1 ms";
}

}  // namespace
}  // namespace pivra::editor::testing
