// The export helpers: names, bit rates and transition windows as plain
// values; stills and gap frames through the GPU compositor.

#include "export/render_export.h"

#include <gtest/gtest.h>

#include <fstream>

#include "media/testing/media_probe.h"

namespace {

namespace rx = pivra::render_export;
using pivra::media::testing::TempDir;
using pivra::project::ClipTransition;
using pivra::project::TimelineClip;
using pivra::project::TransitionKind;
using pivra::scene::Uniforms;
using pivra::scene::Vec4;
using pivra::settings::ExportCompression;

TEST(UniquePath, NumbersTakenNames) {
  TempDir dir;
  const auto folder = dir / "out" / "nested";
  EXPECT_EQ(rx::unique_path(folder, "  Demo  ", "mp4"), folder / "Demo.mp4");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  std::ofstream(folder / "Demo.mp4") << "x";
  std::ofstream(folder / "Demo 2.mp4") << "x";
  EXPECT_EQ(rx::unique_path(folder, "Demo", "mp4"), folder / "Demo 3.mp4");
  // A link that points nowhere still holds its name.
  std::filesystem::create_symlink(dir / "missing.mp4", folder / "Demo 3.mp4");
  EXPECT_EQ(rx::unique_path(folder, "Demo", "mp4"), folder / "Demo 4.mp4");
  EXPECT_EQ(rx::unique_path(folder, "   ", "mov"), folder / "Cobrune.mov");
}

TEST(VideoBitrate, FactorsAndLimits) {
  struct Case {
    std::uint32_t w, h, fps;
    ExportCompression c;
    std::uint32_t kbps;
  };
  const Case cases[] = {
      {1920, 1080, 30, ExportCompression::studio, 7465},
      {1920, 1080, 30, ExportCompression::social, 4977},
      {1920, 1080, 30, ExportCompression::web, 2799},
      {1920, 1080, 30, ExportCompression::web_low, 1555},
      {7680, 4320, 60, ExportCompression::studio, 80000},
      {640, 360, 1, ExportCompression::web_low, 400},
      {1920, 1080, 0, ExportCompression::studio, 249},  // fps 0 counts as 1 ...
  };
  for (const Case& c : cases) {
    const std::uint32_t want = std::max<std::uint32_t>(c.kbps, 400);  // ... and the floor holds
    EXPECT_EQ(rx::video_bitrate_kbps(c.w, c.h, c.fps, c.c), want) << c.w << "x" << c.h << "@" << c.fps;
  }
}

TEST(BlendWindows, OneWindowPerUsableTransition) {
  std::vector<TimelineClip> clips(3);
  clips[0] = {.id = 1, .start_ms = 0, .end_ms = 4000};
  clips[1] = {.id = 2, .start_ms = 300, .end_ms = 8000, .speed = 2.0f};
  clips[2] = {.id = 3, .start_ms = 8000, .end_ms = 9000, .gap = true};
  std::vector<ClipTransition> transitions = {
      {.boundary = 0, .kind = TransitionKind::crossfade, .duration_ms = 1000},
      {.boundary = 1, .kind = TransitionKind::fade_black, .duration_ms = 1000},  // into a gap: none
  };
  const auto windows = rx::plan_blend_windows(clips, transitions, 20000);
  ASSERT_EQ(windows.size(), 1u);
  const rx::BlendWindow& w = windows[0];
  EXPECT_EQ(w.cut_ms, 4000u);
  EXPECT_EQ(w.start_ms, 3850u);  // lead-in: 300 ms of recording before clip 2 at speed 2
  EXPECT_EQ(w.end_ms, 4500u);
  EXPECT_EQ(w.a_end_ms, 4000u);
  EXPECT_EQ(w.b_start_ms, 300u);
  EXPECT_EQ(w.b_speed, 2.0);
  EXPECT_EQ(w.mode, 0u);

  transitions[0].kind = TransitionKind::slide_left;
  clips[1].speed = 0.1f;  // counts as 0.25
  const auto slow = rx::plan_blend_windows(clips, transitions, 20000);
  ASSERT_EQ(slow.size(), 1u);
  EXPECT_EQ(slow[0].mode, 3u);
  EXPECT_EQ(slow[0].b_speed, 0.25);
  EXPECT_TRUE(rx::plan_blend_windows(clips, {}, 20000).empty());
}

struct Bgra {
  int b, g, r, a;
};
Bgra at(const std::vector<std::uint8_t>& px, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &px.at((std::size_t{y} * width + x) * 4 + 3) - 3;
  return {p[0], p[1], p[2], p[3]};
}

TEST(StillPixels, TallStillsRenderInBandsWithOneGradient) {
  const std::uint32_t w = 200, h = 20000;
  std::vector<std::uint8_t> screen(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < screen.size(); i += 4) {
    screen[i + 2] = 255;  // red
    screen[i + 3] = 255;
  }
  rx::StillRequest request;
  request.screen = screen;
  request.screen_width = w;
  request.screen_height = h;
  request.output_width = w;
  request.output_height = h;
  Uniforms& u = request.uniforms;
  u.out_size[0] = w;
  u.out_size[1] = h;
  u.bg_fill = 1;
  u.bg0 = Vec4{0, 0, 0, 1};
  u.bg1 = Vec4{1, 1, 1, 1};
  u.video_rect = Vec4{40, 9000, 120, 10000};  // the card crosses two band joins
  u.crop_uv = Vec4{0, 0, 1, 1};
  u.has_video = 1;

  auto pixels = rx::try_still_pixels(request);
  ASSERT_TRUE(pixels.has_value()) << pixels.error();
  ASSERT_EQ(pixels->size(), std::size_t{w} * h * 4);
  int previous = -1;
  for (std::uint32_t y = 0; y < h; ++y) {
    const int grey = at(*pixels, w, 5, y).g;
    ASSERT_GE(grey, previous) << "row " << y;  // never restarts in a band
    ASSERT_LE(grey - std::max(previous, 0), 1) << "row " << y;
    previous = grey;
  }
  EXPECT_EQ(at(*pixels, w, 5, 0).g, 0);
  EXPECT_EQ(at(*pixels, w, 5, h - 1).g, 255);
  for (std::uint32_t y : {9002u, 16383u, 16384u, 18990u}) {  // band joins at 8192, 16384
    const Bgra card = at(*pixels, w, 100, y);
    EXPECT_EQ(card.r, 255) << "card row " << y;
    EXPECT_EQ(card.g, 0) << "card row " << y;
  }
  const Bgra below = at(*pixels, w, 100, 19500);  // past the card: background
  EXPECT_EQ(below.r, below.g);
}

TEST(StillPixels, RefusesWhatItCannotRender) {
  std::vector<std::uint8_t> screen(4 * 4 * 4, 255);
  rx::StillRequest request;
  request.screen = screen;
  request.screen_width = 4;
  request.screen_height = 4;
  request.output_width = 20000;
  request.output_height = 10;
  EXPECT_EQ(rx::try_still_pixels(request).error(),
            "still export over texture limit: out 20000x10, screen 4x4 (max 16384 width)");
  request.output_width = 0;
  EXPECT_EQ(rx::try_still_pixels(request).error(), "invalid still output size");
  request.screen_height = 5;
  EXPECT_EQ(rx::try_still_pixels(request).error(), "screen buffer size mismatch: got 64, expected 80");
  request.screen_height = 4;
  request.output_width = 8;
  request.output_height = 17000;
  std::vector<std::uint8_t> small_bg(4 * 4 * 4, 0);
  request.background = rx::BackgroundImage{small_bg, 4, 4};
  EXPECT_EQ(rx::try_still_pixels(request).error(),
            "still export over texture limit requires background at output size");
}

TEST(GapFrame, ShowsBlackAndNothingElse) {
  std::vector<std::uint8_t> screen(16 * 16 * 4, 255);
  rx::StillRequest request;
  request.screen = screen;
  request.screen_width = 16;
  request.screen_height = 16;
  request.output_width = 64;
  request.output_height = 48;
  Uniforms& u = request.uniforms;
  u.out_size[0] = 64;
  u.out_size[1] = 48;
  u.bg_fill = 1;
  u.bg0 = Vec4{1, 0, 0, 1};
  u.bg1 = Vec4{0, 1, 0, 1};
  u.video_rect = Vec4{8, 8, 48, 32};
  u.crop_uv = Vec4{0, 0, 1, 1};
  u.extra = Vec4{4, 0.8f, 16, 0.5f};
  u.cursor = Vec4{0.5f, 0.5f, 0.5f, 0.5f};
  u.cursor_color = Vec4{0, 0, 1, 1};
  u.has_video = 1;
  u.has_cursor = 1;
  u.overlay_count = 1;
  u.overlays[0].geo = Vec4{10, 10, 10, 10};
  u.overlays[0].look = Vec4{1, 0, 0, 0};
  u.overlays[0].color = Vec4{1, 1, 0, 0};
  rx::blank_gap_frame(u);
  auto pixels = rx::try_still_pixels(request);
  ASSERT_TRUE(pixels.has_value()) << pixels.error();
  for (std::size_t i = 0; i < pixels->size(); i += 4) {
    ASSERT_EQ((*pixels)[i] + (*pixels)[i + 1] + (*pixels)[i + 2], 0) << "pixel " << i / 4;
    ASSERT_EQ((*pixels)[i + 3], 255);
  }
}

}  // namespace
