#include "record/region/compose.h"

#include <gtest/gtest.h>

#include "base/testing/logged.h"
#include "render/keystroke_draw.h"

#include <cmath>
#include <cstring>
#include <optional>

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

// Pixels unlike their neighbours, as anti-aliased text is, so nothing but an
// exact store gives them back.
std::vector<std::uint8_t> noise(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    px[i] = std::uint8_t(seed >> 24);
  }
  return px;
}

std::vector<std::uint8_t> opaque(std::vector<std::uint8_t> px) {
  for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  return px;
}

TEST(RegionFrameTest, StoredFramesDecodeToExactlyTheirPixels) {
  // Sizes below, at and across the tile side, so edge tiles are cut.
  for (auto [w, h] : {std::pair{16u, 8u}, {64u, 64u}, {130u, 70u}, {1u, 200u}}) {
    const auto px = noise(w, h, w * 7 + h);
    auto frame = RegionFrame::from_bgra(42, px, w, h);
    ASSERT_TRUE(frame) << frame.error();
    EXPECT_EQ(frame->time_ms, 42u);
    auto back = frame->decode_bgra();
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, opaque(px)) << w << "x" << h;  // alpha is not kept: it comes back 255
  }
  const auto px = solid(16, 8, 10, 120, 240);
  EXPECT_FALSE(RegionFrame::from_bgra(0, px, 16, 9));
  EXPECT_FALSE(RegionFrame::from_bgra(0, {}, 0, 0));
  auto damaged = *RegionFrame::from_bgra(0, px, 16, 8);
  damaged.tiles[0] = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0x78, 0x01, 0});
  EXPECT_FALSE(damaged.decode_bgra());
  damaged.tiles.clear();
  EXPECT_FALSE(damaged.decode_bgra());
}

TEST(RegionFrameTest, ATakeSharesTheTilesThatDidNotChange) {
  const std::uint32_t w = 200, h = 150;  // 4 x 3 tiles, the last column and row cut
  auto px = noise(w, h, 1);
  RegionTake take;
  ASSERT_TRUE(take.add(0, px, w, h));
  const std::size_t first = take.stored_bytes();
  std::vector<std::vector<std::uint8_t>> screens{opaque(px)};

  // The same screen again costs nothing; a change inside one tile (the cut
  // one at the bottom right) costs that tile alone.
  ASSERT_TRUE(take.add(33, px, w, h));
  EXPECT_EQ(take.stored_bytes(), first);
  screens.push_back(opaque(px));
  px[(std::size_t(140) * w + 195) * 4 + 1] ^= 0xFF;
  ASSERT_TRUE(take.add(66, px, w, h));
  screens.push_back(opaque(px));
  const auto& frames = take.frames();
  ASSERT_EQ(frames.size(), 3u);
  for (std::size_t i = 0; i + 1 < frames[2].tiles.size(); ++i) EXPECT_EQ(frames[2].tiles[i], frames[0].tiles[i]) << i;
  EXPECT_NE(frames[2].tiles.back(), frames[1].tiles.back());
  EXPECT_EQ(take.stored_bytes(), first + frames[2].tiles.back()->size());
  EXPECT_LT(frames[2].tiles.back()->size(), first / 4);

  // A frame of another size shares nothing; a bad buffer leaves the take alone.
  const auto small = noise(40, 30, 9);
  ASSERT_TRUE(take.add(99, small, 40, 30));
  screens.push_back(opaque(small));
  EXPECT_FALSE(take.add(132, small, 40, 31));
  ASSERT_EQ(frames.size(), 4u);

  // Every frame decodes on its own, in any order, to what was captured.
  for (std::size_t i = frames.size(); i-- > 0;) {
    auto back = frames[i].decode_bgra();
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, screens[i]) << i;
  }
}

// The export decodes a take's frames one after another with one decoder,
// which inflates only the tiles that differ from the frame before.
TEST(RegionFrameTest, OneDecoderGivesEachFrameOfATakeInAnyOrder) {
  const std::uint32_t w = 200, h = 150;
  auto px = noise(w, h, 3);
  RegionTake take;
  std::vector<std::vector<std::uint8_t>> screens;
  auto add = [&](std::uint64_t t, const std::vector<std::uint8_t>& p, std::uint32_t pw, std::uint32_t ph) {
    ASSERT_TRUE(take.add(t, p, pw, ph));
    screens.push_back(opaque(p));
  };
  add(0, px, w, h);
  for (int k = 1; k < 6; ++k) {  // a different tile changes each time, one twice
    const std::uint32_t x = std::uint32_t(k % 3) * 70, y = std::uint32_t(k % 2) * 80;
    px[(std::size_t(y) * w + x) * 4] ^= std::uint8_t(0x40 + k);
    add(std::uint64_t(k) * 33, px, w, h);
  }
  add(200, noise(40, 30, 5), 40, 30);  // another size in the middle
  add(233, px, w, h);
  const auto& frames = take.frames();

  auto damaged = frames[3];
  damaged.tiles[4] = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0x78, 0x01, 0});
  struct Order {
    const char* name;
    std::vector<int> frames;  // -1: the damaged copy of frame 3
  };
  const Order orders[] = {
      {"forward", {0, 1, 2, 3, 4, 5, 6, 7}},
      {"backward", {7, 6, 5, 4, 3, 2, 1, 0}},
      {"skipping", {0, 2, 5, 1, 7, 3}},
      {"the same twice", {4, 4, 0, 0}},
      {"past a damaged frame", {2, -1, 3, -1, 2, 4}},
  };
  for (const auto& order : orders) {
    RegionFrameDecoder decoder;
    for (int i : order.frames) {
      auto back = decoder.decode(i < 0 ? damaged : frames[std::size_t(i)]);
      if (i < 0) {
        EXPECT_FALSE(back) << order.name;
        continue;
      }
      ASSERT_TRUE(back) << back.error();
      EXPECT_TRUE(std::equal(back->begin(), back->end(), screens[std::size_t(i)].begin(), screens[std::size_t(i)].end()))
          << order.name << ": frame " << i;
    }
  }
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

// Where a frame differs from a plain one, inclusive.
struct Changed {
  int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};
Changed changed(const std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& plain, std::uint32_t w,
                std::uint32_t h) {
  Changed c;
  for (int y = 0; y < int(h); ++y)
    for (int x = 0; x < int(w); ++x)
      if (std::memcmp(pixel(out, w, x, y), pixel(plain, w, x, y), 4) != 0)
        c.x0 = std::min(c.x0, x), c.y0 = std::min(c.y0, y), c.x1 = std::max(c.x1, x), c.y1 = std::max(c.y1, y);
  return c;
}

// A take on a 200 % desktop holds two device pixels a point each way: the
// marks the recording draws itself are as large and their lines as thick,
// in the area's points, as in the same area's take at 100 %.
TEST(RegionComposeTest, MarksAreSizedInTheAreasPoints) {
  constexpr std::uint32_t kPointsW = 320, kPointsH = 200;
  // The HUD's panel of the same key at 100 %, the reference.
  std::optional<int> hud_at_100;
  for (const float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    const std::uint32_t w = std::uint32_t(kPointsW * scale), h = std::uint32_t(kPointsH * scale);
    const auto plain = solid(w, h, 0, 0, 0);
    const auto s = [scale](double points) { return int(std::lround(points * scale)); };
    RegionLogs logs;
    const RegionCursorSample cursor[] = {{0, 0.25f, 0.25f}};   // the tip at (80, 50) points
    const RegionClick clicks[] = {{1000, 0.5f, 0.5f, ClickKind::left}};  // centred at (160, 100)
    const RegionKeyPress keys[] = {{"a", 1000}};
    logs.cursor = cursor;
    logs.clicks = clicks;
    logs.keys = keys;
    auto o = nothing_shown();
    o.pixels_per_point = scale;

    // The pointer: 15 x 21 points, its outline a point thick.
    o.show_cursor = true;
    const auto pointer = compose_frame(plain, w, h, 1000, logs, o);
    const Changed arrow = changed(pointer, plain, w, h);
    EXPECT_EQ(arrow.x0, s(80));
    EXPECT_EQ(arrow.y0, s(50));
    EXPECT_EQ(arrow.width(), s(15));
    EXPECT_EQ(arrow.height(), s(21));
    int outline = 0;
    while (pixel(pointer, w, arrow.x0 + outline, s(58))[0] == 20) ++outline;
    EXPECT_EQ(outline, s(1)) << "the outline along the pointer's left edge";
    o.show_cursor = false;

    // The click ring as it starts: 8 points out, its line a point thick.
    o.show_left_clicks = true;
    const auto ring = compose_frame(plain, w, h, 1000, logs, o);
    int first = -1, thickness = 0;
    for (int x = s(160); x < int(w); ++x)
      if (pixel(ring, w, x, s(100))[2] != 0) {
        if (first < 0) first = x;
        ++thickness;
      }
    EXPECT_EQ(first, s(168));
    EXPECT_EQ(thickness, s(1));
    o.show_left_clicks = false;

    // The keystroke HUD: its panel scaled with the points.
    o.show_keys = true;
    const Changed hud = changed(compose_frame(plain, w, h, 1100, logs, o), plain, w, h);
    ASSERT_GT(hud.height(), 0);
    if (!hud_at_100) hud_at_100 = hud.height();
    EXPECT_NEAR(hud.height(), *hud_at_100 * scale, 1.0);
    o.show_keys = false;

    // The progress bar: 3.5 % of the area's 200 points.
    o.show_progress = true;
    o.trim_end_ms = 2000;
    const Changed bar = changed(compose_frame(plain, w, h, 1000, logs, o), plain, w, h);
    EXPECT_EQ(bar.height(), s(7));
    EXPECT_EQ(bar.y1, int(h) - 1);
  }
}

TEST(RegionComposeTest, TakePixelsAPointAreTheFramesWidthOverTheAreas) {
  EXPECT_EQ(take_pixels_per_point(400, 200), 2.0f);
  EXPECT_EQ(take_pixels_per_point(400, 400), 1.0f);
  EXPECT_EQ(take_pixels_per_point(0, 200), 1.0f);
  EXPECT_EQ(take_pixels_per_point(400, 0), 1.0f);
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
