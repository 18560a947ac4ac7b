// The keystroke HUD as a viewer meets it: drawn into a real 800x600 area
// export and read back from the decoded MP4 (labels need a QGuiApplication,
// which this test has on the offscreen platform).

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <algorithm>

#include "media/testing/media_probe.h"
#include "record/region/recording_export.h"

namespace {

using namespace pivra::region_record;
using pivra::media::testing::TempDir;

constexpr std::uint32_t kW = 800, kH = 600;

void ensure_app() {
  static int argc = 1;
  static char name[] = "region_hud_export_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
}

struct Box {
  int x0 = kW, y0 = kH, x1 = -1, y1 = -1;  // inclusive
  void add(int x, int y) { x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y); }
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

// Grey level of a decoded pixel (the HUD and the background are grey).
int grey(const std::string& frames, int frame, int x, int y) {
  const std::size_t at = (std::size_t(frame) * kW * kH + std::size_t(y) * kW + std::size_t(x)) * 4;
  return (std::uint8_t(frames[at]) + std::uint8_t(frames[at + 1]) + std::uint8_t(frames[at + 2])) / 3;
}

// Pixels of the lower part of a frame whose grey level passes the test.
template <class Pred>
Box bounds(const std::string& frames, int frame, Pred&& pred, Box within = {0, int(kH) * 3 / 4, kW - 1, kH - 1}) {
  Box b;
  for (int y = within.y0; y <= within.y1; ++y)
    for (int x = within.x0; x <= within.x1; ++x)
      if (pred(grey(frames, frame, x, y))) b.add(x, y);
  return b;
}

TEST(RegionHudExport, ReturnCapIsSizedForTheFrameReadableAndWhole) {
  ensure_app();
  // A dark terminal background, as most area recordings of a shell have.
  std::vector<std::uint8_t> px(std::size_t(kW) * kH * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) px[i] = px[i + 1] = px[i + 2] = 24, px[i + 3] = 255;
  RegionTake take;
  for (std::uint64_t t = 0; t <= 1500; t += 20) ASSERT_TRUE(take.add(t, px, kW, kH));
  const RegionKeyPress keys[] = {{"return", 1050}};
  RegionExport job;
  job.frames = take.frames();
  job.options.trim_end_ms = UINT64_MAX;
  job.options.show_cursor = job.options.show_left_clicks = job.options.show_right_clicks = false;
  job.options.show_scrolls = job.options.show_progress = false;
  job.options.show_keys = true;
  job.logs.keys = keys;
  TempDir dir;
  const auto out = dir / "hud.mp4";
  ASSERT_TRUE(encode_region(RegionRecordFormat::mp4, out, job, {}));

  // Output frame n shows the time 100 n: frame 11 is 50 ms after the press,
  // while the cap still pops in; frame 14 shows it settled.
  const auto frames = pivra::media::testing::run_capture(
      {"ffmpeg", "-v", "error", "-i", out.string(), "-vf", "select=eq(n\\,11)+eq(n\\,14)", "-vsync", "0", "-f",
       "rawvideo", "-pix_fmt", "bgra", "-"});
  ASSERT_TRUE(frames);
  ASSERT_EQ(frames->size(), std::size_t(kW) * kH * 4 * 2);
  constexpr int kPopping = 0, kSettled = 1;

  // Size for a 600-px frame: scale 600 / 1080, so the panel is 41 px high
  // 14 x 600 / 1080 px above the bottom, and the return cap's face 28 x 31 px.
  const auto panel = bounds(*frames, kSettled, [](int g) { return g > 36; });
  EXPECT_NEAR(panel.height(), 41, 2);
  EXPECT_NEAR(panel.y1, kH - 14 * 600 / 1080.0 - 1, 2);
  EXPECT_NEAR((panel.x0 + panel.x1) / 2.0, kW / 2.0, 2);
  const auto face = bounds(*frames, kSettled, [](int g) { return g > 150; }, panel);
  EXPECT_NEAR(face.height(), 50 * 600 / 1080.0, 2.5);
  EXPECT_NEAR(face.width(), 1.12 * 50 * 600 / 1080.0, 2.5);

  // Contrast: the label is dark on the light face, both the symbol in the
  // upper half and the word in the lower half.
  const Box inner{face.x0 + 2, face.y0 + 2, face.x1 - 2, face.y1 - 2};
  const int mid = (face.y0 + face.y1) / 2;
  const auto label_top = bounds(*frames, kSettled, [](int g) { return g < 130; }, {inner.x0, inner.y0, inner.x1, mid});
  const auto label_bottom = bounds(*frames, kSettled, [](int g) { return g < 130; }, {inner.x0, mid, inner.x1, inner.y1});
  EXPECT_GE(label_top.width(), 3);      // the symbol
  EXPECT_GE(label_bottom.width(), 10);  // "Enter"
  int darkest = 255;
  for (int y = inner.y0; y <= inner.y1; ++y)
    for (int x = inner.x0; x <= inner.x1; ++x) darkest = std::min(darkest, grey(*frames, kSettled, x, y));
  EXPECT_LT(darkest, 70);

  // Whole while popping in: the panel still reaches past the cap's right
  // edge instead of cutting it off.
  const auto popping_panel = bounds(*frames, kPopping, [](int g) { return g > 36; });
  const auto popping_face = bounds(*frames, kPopping, [](int g) { return g > 80; }, popping_panel);
  ASSERT_GE(popping_face.x1, popping_face.x0);
  EXPECT_GE(popping_panel.x1 - popping_face.x1, 3);
  EXPECT_GE(popping_face.x0 - popping_panel.x0, 3);
}

}  // namespace
