#include "record/region/compose.h"

#include <gtest/gtest.h>

#include "base/testing/logged.h"
#include "render/keystroke_draw.h"

#include <cmath>

#include "record/region/region_frame.h"

namespace {

using namespace pivra::region_record;

std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) px[i] = b, px[i + 1] = g, px[i + 2] = r, px[i + 3] = 255;
  return px;
}

RegionComposeOptions nothing_shown() {
  RegionComposeOptions o;
  o.show_cursor = o.show_left_clicks = o.show_right_clicks = o.show_scrolls = o.show_keys = o.show_progress =
      false;
  return o;
}

const std::uint8_t* pixel(const std::vector<std::uint8_t>& px, std::uint32_t w, int x, int y) {
  return &px[(std::size_t(y) * w + std::size_t(x)) * 4];
}

TEST(RegionFrameTest, JpegKeepsColoursInPlace) {
  const auto px = solid(16, 8, 10, 120, 240);
  auto frame = RegionFrame::from_bgra(42, px, 16, 8);
  ASSERT_TRUE(frame) << frame.error();
  EXPECT_EQ(frame->time_ms, 42u);
  auto back = frame->decode_bgra();
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->size(), px.size());
  EXPECT_NEAR((*back)[0], 10, 3);
  EXPECT_NEAR((*back)[1], 120, 3);
  EXPECT_NEAR((*back)[2], 240, 3);
  EXPECT_EQ((*back)[3], 255);

  EXPECT_FALSE(RegionFrame::from_bgra(0, px, 16, 9));
  EXPECT_FALSE((RegionFrame{{0xFF, 0xD8, 0x00}, 0, 1, 1}.decode_bgra()));
}

TEST(RegionComposeTest, NothingToDrawLeavesTheFrameAlone) {
  const auto px = solid(20, 10, 1, 2, 3);
  RegionLogs logs;
  RegionComposeOptions all;  // every switch on, but nothing was logged
  all.show_progress = false;
  EXPECT_EQ(compose_frame(px, 20, 10, 100, logs, all), px);
}

TEST(RegionComposeTest, ClickRingsGrowAndVanishAfter280Ms) {
  const std::uint32_t w = 80, h = 80;
  const auto px = solid(w, h, 0, 0, 0);
  const RegionClick clicks[] = {{1000, 0.5f, 0.5f, ClickKind::left}};
  RegionLogs logs;
  logs.clicks = clicks;
  auto o = nothing_shown();
  o.show_left_clicks = true;

  auto at_start = compose_frame(px, w, h, 1000, logs, o);
  EXPECT_NE(pixel(at_start, w, 48, 40)[2], 0);  // radius 8 from (40, 40)
  EXPECT_EQ(pixel(at_start, w, 40, 40)[2], 0);
  // The left-click orange #F6823B: red leads, blue trails.
  EXPECT_GT(pixel(at_start, w, 48, 40)[2], pixel(at_start, w, 48, 40)[1]);
  EXPECT_GT(pixel(at_start, w, 48, 40)[1], pixel(at_start, w, 48, 40)[0]);

  auto late = compose_frame(px, w, h, 1250, logs, o);
  EXPECT_NE(pixel(late, w, 62, 40)[2], 0);  // radius 16 * 250 / 280 + 8
  EXPECT_EQ(pixel(late, w, 48, 40)[2], 0);
  EXPECT_LT(pixel(late, w, 62, 40)[2], pixel(at_start, w, 48, 40)[2]);  // fading

  EXPECT_EQ(compose_frame(px, w, h, 1280, logs, o), px);
  EXPECT_EQ(compose_frame(px, w, h, 999, logs, o), px);
  o.show_left_clicks = false;
  EXPECT_EQ(compose_frame(px, w, h, 1000, logs, o), px);
}

TEST(RegionComposeTest, PointerTipSitsOnTheClampedSample) {
  const std::uint32_t w = 40, h = 40;
  const auto px = solid(w, h, 0, 0, 0);
  const RegionCursorSample samples[] = {{0, 0.25f, 0.25f}, {500, 1.2f, -0.1f}};
  RegionLogs logs;
  logs.cursor = samples;
  auto o = nothing_shown();
  o.show_cursor = true;

  auto early = compose_frame(px, w, h, 100, logs, o);
  EXPECT_EQ(pixel(early, w, 10, 10)[0], 20);   // outline at the tip (10, 10)
  EXPECT_EQ(pixel(early, w, 12, 18)[0], 255);  // filled inside
  EXPECT_EQ(pixel(early, w, 9, 10)[0], 0);

  // Tip at (40, 0): the whole arrow lies right of the frame.
  EXPECT_EQ(compose_frame(px, w, h, 600, logs, o), px);
}

TEST(RegionComposeTest, KeyframesChooseTheLayersOfTheirTime) {
  ShotLayer box;
  std::vector<LayerKeyframe> keyframes;
  push_layer_keyframe(keyframes, 500, {box});
  push_layer_keyframe(keyframes, 600, {box});  // unchanged
  ASSERT_EQ(keyframes.size(), 1u);
  ShotLayer box_with_default_content = box;
  box_with_default_content.layer.content_mut();
  push_layer_keyframe(keyframes, 650, {box_with_default_content});
  ASSERT_EQ(keyframes.size(), 1u);
  push_layer_keyframe(keyframes, 700, {box, box});
  ASSERT_EQ(keyframes.size(), 2u);

  ShotLayer pen;
  pen.mode = pivra::overlay::OverlayMode::pen;
  pen.layer.content_mut().points = {{0.1f, 0.1f}};
  std::vector<LayerKeyframe> strokes;
  push_layer_keyframe(strokes, 0, {pen});
  pen.layer.content_mut().points.push_back({0.2f, 0.2f});
  push_layer_keyframe(strokes, 10, {pen});
  EXPECT_EQ(strokes.size(), 2u);

  // A box in the middle from 500 ms, a pen line along the top from 700 ms,
  // both drawn by the annotation renderer.
  box.layer = pivra::overlay::OverlayLayer::for_mode(pivra::overlay::OverlayMode::box);
  box.layer.opacity = 1;
  ShotLayer line = pen;
  line.layer.color = pivra::overlay::OverlayColor::rgb(0x0000FF);
  line.layer.opacity = 1;
  line.layer.content_mut().points = {{0.05f, 0.05f}, {0.95f, 0.05f}};
  keyframes.clear();
  push_layer_keyframe(keyframes, 500, {box});
  push_layer_keyframe(keyframes, 700, {box, line});
  ASSERT_EQ(keyframes.size(), 2u);

  const std::uint32_t w = 80, h = 60;
  const auto px = solid(w, h, 0, 0, 0);
  RegionLogs logs;
  logs.keyframes = keyframes;
  struct Case {
    std::uint64_t t;
    bool box, line;
  };
  for (auto c : {Case{100, false, false}, Case{500, true, false}, Case{699, true, false}, Case{5000, true, true}}) {
    const auto out = compose_frame(px, w, h, c.t, logs, nothing_shown());
    const std::uint8_t* mid = pixel(out, w, 40, 30);
    const std::uint8_t* top = pixel(out, w, 40, 3);
    EXPECT_EQ(mid[2] == 0xEF && mid[1] == 0x44 && mid[0] == 0x44, c.box) << c.t;
    EXPECT_EQ(top[0] == 0xFF && top[1] == 0 && top[2] == 0, c.line) << c.t;
    EXPECT_EQ(mid[3], 255);
  }

  const TimedShotLayer timed[] = {{box, 0}, {pen, 300}};
  EXPECT_EQ(layers_at(timed, 299).size(), 1u);
  EXPECT_EQ(layers_at(timed, 300).size(), 2u);
}

TEST(RegionComposeTest, KeyFilterChoosesWhichPressesShow) {
  const std::uint32_t w = 320, h = 200;
  const auto px = solid(w, h, 0, 0, 0);
  auto o = nothing_shown();
  o.show_keys = true;
  o.key_filter = KeyFilter::letters;
  struct Case {
    const char* key;
    bool shown;
  };
  for (auto c : {Case{"command", false}, Case{"shift", false}, Case{"arrow_left", false}, Case{"a", true},
                 Case{"7", true}}) {
    const RegionKeyPress keys[] = {{c.key, 100}};
    RegionLogs logs;
    logs.keys = keys;
    EXPECT_EQ(compose_frame(px, w, h, 200, logs, o) != px, c.shown) << c.key;
  }
  o.key_filter = KeyFilter::modifiers;
  const RegionKeyPress shift[] = {{"shift", 100}};
  RegionLogs logs;
  logs.keys = shift;
  EXPECT_NE(compose_frame(px, w, h, 200, logs, o), px);
  // This test has no QGuiApplication: the bare caps are not silent.
  EXPECT_TRUE(pivra::testing::was_logged(std::string(pivra::kHudNeedsApplication)));
}

TEST(RegionComposeTest, ProgressBarHeightAndFill) {
  struct Case {
    std::uint32_t h;
    std::uint64_t trim_start, trim_end, t;
    std::uint32_t bar_rows;
    std::uint32_t filled_of_100;
  };
  const Case cases[] = {
      {100, 0, 1000, 500, 3, 50},
      {1080, 0, 1000, 250, 8, 25},
      {100, 200, 200, 201, 3, 100},  // zero-length range: full as soon as past the start
      {100, 200, 1200, 100, 3, 0},
  };
  for (const auto& c : cases) {
    const std::uint32_t w = 100;
    const auto px = solid(w, c.h, 100, 100, 100);
    auto o = nothing_shown();
    o.show_progress = true;
    o.trim_start_ms = c.trim_start;
    o.trim_end_ms = c.trim_end;
    auto out = compose_frame(px, w, c.h, c.t, RegionLogs{}, o);
    std::uint32_t rows = 0;
    for (std::uint32_t y = 0; y < c.h; ++y) rows += pixel(out, w, 99, int(y))[0] != 100;
    EXPECT_EQ(rows, c.bar_rows) << c.h;
    std::uint32_t filled = 0;
    for (std::uint32_t x = 0; x < w; ++x) filled += pixel(out, w, int(x), int(c.h - 1))[0] == 0xF5;
    EXPECT_EQ(filled, c.filled_of_100) << c.h << " " << c.t;
    if (c.filled_of_100 < 100) {
      EXPECT_EQ(pixel(out, w, 99, int(c.h - 1))[0], 55);
    }
  }
}

TEST(RegionComposeTest, OptionsComeFromTheSettings) {
  pivra::settings::RegionRecordPrefs prefs;
  prefs.show_keys = true;
  prefs.show_right_click = false;
  prefs.key_filter = KeyFilter::letters;
  const auto o = RegionComposeOptions::from_prefs(prefs, 10, 20);
  EXPECT_EQ(o.trim_start_ms, 10u);
  EXPECT_EQ(o.trim_end_ms, 20u);
  EXPECT_EQ(o.key_filter, KeyFilter::letters);
  EXPECT_TRUE(o.show_keys);
  EXPECT_FALSE(o.show_right_clicks);
  EXPECT_TRUE(o.show_left_clicks);
  EXPECT_FALSE(o.show_progress);
}

TEST(RegionComposeTest, LinesAreClippedToTheBuffer) {
  auto px = solid(4, 4, 0, 0, 0);
  draw_line(px, 4, 4, -10, 1, 10, 1);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(pixel(px, 4, x, 1)[0], 20);
  EXPECT_EQ(pixel(px, 4, 0, 0)[0], 0);
}

}  // namespace
