// The export engine end to end: a recorded movie in, composed frames through
// the GPU, a movie out that ffprobe reads.

#include "media/export/engines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>
#include <vector>

#include "base/replace_file.h"
#include "media/export/gl_compositor.h"
#include "media/export/pixels.h"
#include "media/export/still_tools.h"
#include "media/export/tests/movie_fixture.h"
#include "media/testing/media_probe.h"

namespace {

using pivra::compositor::Uniforms;
using pivra::compositor::Vec4;
using pivra::media::ExportEngine;
using pivra::media::testing::TempDir;

Uniforms frame_block(float w, float h) {
  Uniforms u;
  u.out_size[0] = w;
  u.out_size[1] = h;
  u.bg0 = Vec4{0.2f, 0.3f, 0.8f, 1};
  u.video_rect = Vec4{8, 6, w - 16, h - 12};
  u.crop_uv = Vec4{0, 0, 1, 1};
  u.extra = Vec4{6, 0.4f, 12, 0};
  u.has_video = 1;
  return u;
}

std::string probe_field(const std::filesystem::path& file, const char* entry) {
  auto out = pivra::media::testing::run_capture({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                                 "-show_entries", entry, "-of", "csv=p=0",
                                                 file.string()});
  if (!out) return "";
  while (!out->empty() && (out->back() == '\n' || out->back() == ',')) out->pop_back();
  return *out;
}

struct Fixture {
  TempDir dir;
  std::filesystem::path screen = dir / "screen.mp4";
  Fixture() {
    std::vector<pivra::media::testing::TimedLevel> frames;
    for (int i = 0; i < 20; ++i) frames.push_back({i * 50, static_cast<std::uint8_t>(i * 12)});
    EXPECT_EQ(pivra::media::testing::write_level_movie(screen, 96, 54, frames), "");
  }
  ExportEngine::Options options(const char* name) const {
    ExportEngine::Options o;
    o.screen = screen;
    o.output = dir / name;
    o.width = 160;
    o.height = 90;
    o.fps = 30;
    o.bitrate_kbps = 100;  // raised to 400
    return o;
  }
};

TEST(ExportEngine, WritesThirtyFramesAtThirtyFps) {
  Fixture f;
  auto engine = ExportEngine::open(f.options("out.mp4"));
  ASSERT_TRUE(engine.has_value()) << engine.error();
  const Uniforms u = frame_block(160, 90);
  for (int i = 0; i < 30; ++i) {
    auto done = engine->render_frame(u, i / 30.0, i / 30.0);
    ASSERT_TRUE(done.has_value()) << done.error();
  }
  ASSERT_TRUE(engine->finish().has_value());
  EXPECT_EQ(engine->render_frame(u, 0, 0).error(), "export engine is shut down");

  auto probe = pivra::media::testing::probe_video(f.dir / "out.mp4");
  ASSERT_TRUE(probe.has_value());
  EXPECT_EQ(probe->frames, 30);
  EXPECT_EQ(probe->codec, "h264");
  EXPECT_EQ(probe->width, 160);
  EXPECT_EQ(probe->height, 90);
  EXPECT_EQ(probe_field(f.dir / "out.mp4", "stream=r_frame_rate"), "30/1");
  EXPECT_EQ(probe_field(f.dir / "out.mp4", "stream=profile,has_b_frames,color_primaries"),
            "High,0,bt709");
}

// A movie whose engine is dropped unfinished still ends with every frame
// composed, and the count says so as it goes.
TEST(ExportEngine, AnEngineDroppedUnfinishedKeepsItsLastFrame) {
  Fixture f;
  const auto out = f.dir / "dropped.mp4";
  char err[256] = {};
  PivraExportEngineImpl* engine = pivra_export_open(f.screen.c_str(), nullptr, out.c_str(), 160, 90, 30, 400,
                                                    false, PIVRA_EXPORT_CODEC_H264, err, sizeof err);
  ASSERT_NE(engine, nullptr) << err;
  const Uniforms u = frame_block(160, 90);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(pivra_export_render_frame(engine, &u, err, sizeof err, i / 30.0, i / 30.0)) << err;
    EXPECT_EQ(pivra_export_frames(engine), static_cast<std::uint64_t>(i + 1));
  }
  pivra_export_free(engine);
  auto probe = pivra::media::testing::probe_video(out);
  ASSERT_TRUE(probe.has_value());
  EXPECT_EQ(probe->frames, 3);
}

struct CodecCase {
  const char* name;
  PivraExportCodec codec;
  bool mov;
  const char* codec_name;
  const char* pixel_format;
};

TEST(ExportEngine, CodecsAndContainers) {
  Fixture f;
  const CodecCase cases[] = {
      {"hevc.mov", PIVRA_EXPORT_CODEC_HEVC, true, "hevc", "yuv420p"},
      {"hevc.mp4", PIVRA_EXPORT_CODEC_HEVC, false, "hevc", "yuv420p"},
      {"prores.mov", PIVRA_EXPORT_CODEC_PRORES_4444, true, "prores", "yuva444p12le"},
  };
  for (const CodecCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto options = f.options(c.name);
    options.codec = c.codec;
    options.mov = c.mov;
    auto engine = ExportEngine::open(options);
    ASSERT_TRUE(engine.has_value()) << engine.error();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(engine->render_frame(frame_block(160, 90), i / 30.0, 0));
    ASSERT_TRUE(engine->finish().has_value());
    auto probe = pivra::media::testing::probe_video(f.dir / c.name);
    ASSERT_TRUE(probe.has_value());
    EXPECT_EQ(probe->frames, 3);
    EXPECT_EQ(probe->codec, c.codec_name);
    EXPECT_EQ(probe_field(f.dir / c.name, "stream=pix_fmt"), c.pixel_format);
  }
  auto options = f.options("prores.mp4");
  options.codec = PIVRA_EXPORT_CODEC_PRORES_4444;
  EXPECT_EQ(ExportEngine::open(options).error(), "ProRes 4444 needs a MOV container");
}

TEST(ExportEngine, SizesPathsAndTransitions) {
  Fixture f;
  {
    std::ofstream(f.dir / "old.mp4") << "an older export";
    auto options = f.options("old.mp4");
    options.width = 161;  // rounded down to even
    options.height = 91;
    options.fps = 0;      // counts as 30
    auto engine = ExportEngine::open(options);
    ASSERT_TRUE(engine.has_value()) << engine.error();
    const Uniforms a = frame_block(160, 90);
    Uniforms b = a;
    b.bg0 = Vec4{1, 1, 1, 1};
    for (int i = 0; i < 4; ++i) {
      auto done = engine->render_blend(a, b, 0, 0.2, 0.2, 0.5, 0.5, i / 3.0f);
      ASSERT_TRUE(done.has_value()) << done.error();
    }
    // The engine is dropped unfinished: the movie is still closed properly.
  }
  auto probe = pivra::media::testing::probe_video(f.dir / "old.mp4");
  ASSERT_TRUE(probe.has_value());
  EXPECT_EQ(probe->width, 160);
  EXPECT_EQ(probe->height, 90);
  EXPECT_EQ(probe->frames, 4);
  EXPECT_EQ(probe_field(f.dir / "old.mp4", "stream=r_frame_rate"), "30/1");

  auto tiny = f.options("tiny.mp4");
  tiny.width = 1;
  tiny.height = 1;
  EXPECT_EQ(ExportEngine::open(tiny).error(), "invalid output size");
  auto no_screen = f.options("x.mp4");
  no_screen.screen = f.dir / "none.mov";
  EXPECT_TRUE(ExportEngine::open(no_screen).error().starts_with("could not open the movie"));
  auto bad_path = f.options("x.mp4");
  bad_path.output = std::string("a\0b.mp4", 7);
  EXPECT_EQ(ExportEngine::open(bad_path).error(), "path contains a NUL byte");
}

// Decoding ahead and encoding behind the compositor must not reorder, drop or
// repeat frames: a movie whose frames show their index is exported along a
// timeline that steps, repeats, jumps back and runs past the end, and the
// output is decoded independently frame by frame.
TEST(ExportEngine, EveryComposedFrameReachesTheMovieInOrder) {
  using pivra::media::testing::read_frame_index;
  TempDir dir;
  const auto screen = dir / "indexed.mp4";
  ASSERT_EQ(pivra::media::testing::write_indexed_movie(screen, 128, 32, 90, 30), "");
  ExportEngine::Options options;
  options.screen = screen;
  options.output = dir / "out.mp4";
  options.width = 128;
  options.height = 32;
  options.fps = 30;
  options.bitrate_kbps = 2000;
  auto engine = ExportEngine::open(options);
  ASSERT_TRUE(engine.has_value()) << engine.error();
  Uniforms u;
  u.out_size[0] = 128;
  u.out_size[1] = 32;
  u.video_rect = Vec4{0, 0, 128, 32};
  u.crop_uv = Vec4{0, 0, 1, 1};
  u.has_video = 1;

  std::vector<int> expected;  // the source frame each output frame shows
  for (int i = 0; i < 40; ++i) expected.push_back(i);
  for (int i = 0; i < 5; ++i) expected.push_back(39);  // a freeze frame
  for (int i = 5; i < 30; i += 3) expected.push_back(i);  // jumped back, then faster
  for (int i = 0; i < 4; ++i) expected.push_back(89);     // past the end: the last frame stays
  expected.push_back(0);
  for (const int i : expected) {
    const double t = i == 89 ? 10.0 : (i + 0.5) / 30;
    auto done = engine->render_frame(u, t, t);
    ASSERT_TRUE(done.has_value()) << done.error();
  }
  ASSERT_TRUE(engine->finish().has_value());

  auto gray = pivra::media::testing::run_capture({"ffmpeg", "-v", "error", "-i", options.output.string(),
                                                  "-f", "rawvideo", "-pix_fmt", "gray", "-"});
  ASSERT_TRUE(gray.has_value());
  const std::size_t frame_bytes = 128 * 32;
  ASSERT_EQ(gray->size() % frame_bytes, 0u);
  std::vector<int> shown;
  for (std::size_t at = 0; at < gray->size(); at += frame_bytes) {
    const auto* row = reinterpret_cast<const std::uint8_t*>(gray->data() + at + 16 * 128);
    shown.push_back(read_frame_index(row, 128, 1));
  }
  EXPECT_EQ(shown, expected);
}

TEST(ExportEngine, PictureUploadsCheckTheirLength) {
  Fixture f;
  auto engine = ExportEngine::open(f.options("pictures.mp4"));
  ASSERT_TRUE(engine.has_value()) << engine.error();
  std::vector<std::uint8_t> rgba(4 * 4 * 4, 200);
  EXPECT_TRUE(engine->set_background_rgba(rgba, 4, 4).has_value());
  EXPECT_EQ(engine->set_keystroke_rgba(rgba, 4, 5).error(),
            "keystroke buffer size mismatch: got 64, expected 80");
}

// A still drawn by the still engine (the layer plan's rectangles, the screen
// found opaque, the compositor and target of the still before) against the
// GL program deciding every layer per pixel: a flat card, one with a shadow
// on a resampled background picture, a tilted one with its shadow, and the
// same frames again on the kept target; on both compositors.
TEST(StillRenderer, StillsMatchThePerPixelProgram) {
  constexpr std::uint32_t w = 360, h = 240, sw = 200, sh = 120, bw = 90, bh = 60;
  std::vector<std::uint8_t> screen(std::size_t{sw} * sh * 4), bg_rgba(std::size_t{bw} * bh * 4);
  for (std::size_t i = 0; i < screen.size(); ++i) screen[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(i * 37 % 251);
  for (std::size_t i = 0; i < bg_rgba.size(); ++i) bg_rgba[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(i * 11 % 241);
  auto bg_bgra = pivra::media::rgba_to_bgra(bg_rgba, bw, bh, "background");
  ASSERT_TRUE(bg_bgra.has_value());

  auto gl = pivra::media::GlCompositor::create();
  ASSERT_TRUE(gl.has_value()) << gl.error();
  auto& reference = **gl;
  reference.set_layer_programs(false);
  auto ref_screen = reference.picture(), ref_bg = reference.picture();
  auto ref_target = reference.target(w, h);
  ASSERT_TRUE(reference.upload(*ref_screen, screen.data(), sw, sh) && reference.upload(*ref_bg, bg_bgra->data(), bw, bh));

  struct Case {
    const char* name;
    float shadow;
    Vec4 cinematic;
    bool picture;
  } cases[] = {
      {"flat card", 0, Vec4{0, 0, 0, 0}, false},
      {"flat card with a shadow on a picture", 0.6f, Vec4{0, 0, 0, 0}, true},
      {"tilted card with a shadow on a picture", 0.6f, Vec4{0.31f, 0.14f, 0.35f, 1}, true},
  };
  for (auto kind : {pivra::media::CompositorKind::gpu, pivra::media::CompositorKind::cpu})
    for (int round = 0; round < 2; ++round)
      for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(kind == pivra::media::CompositorKind::cpu ? "CPU" : "GL");
        Uniforms u = frame_block(w, h);
        u.video_rect = Vec4{50, 40, 260, 156};
        u.extra = Vec4{22, c.shadow, 1.6f, 0};
        u.cinematic = c.cinematic;
        u.bg_fill = c.picture ? 2 : 0;
        auto still = pivra::media::StillRenderer::open(w, h, kind);
        ASSERT_TRUE(still.has_value()) << still.error();
        if (c.picture) {
          ASSERT_TRUE(still->set_background(bg_rgba, bw, bh).has_value());
        }
        std::vector<std::uint8_t> got(std::size_t{w} * h * 4), want(got.size());
        ASSERT_TRUE(still->render_pixels(screen, sw, sh, u, got).has_value());
        pivra::media::Compositor::Inputs inputs;
        inputs.screen = ref_screen.get();
        inputs.background = c.picture ? ref_bg.get() : nullptr;
        ASSERT_TRUE(reference.compose(*ref_target, u, inputs) && reference.read(*ref_target, want.data()));
        int worst = 0;
        for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(int{got[i]} - int{want[i]}));
        EXPECT_LE(worst, 1);
      }
}

// The tools of a closed still wait for the next still of their kind: the
// same compositor and, at the same size, the same target; one set a kind
// waits (the second given back goes); after the pool's keeping time its
// thread drops them, a GL compositor too (made current there, not here).
TEST(StillTools, KeptForTheNextStillThenDropped) {
  using pivra::media::CompositorKind;
  pivra::media::StillToolsPool pool(std::chrono::milliseconds(200));
  auto first = pool.take(CompositorKind::cpu, 64, 32);
  ASSERT_TRUE(first.has_value()) << first.error();
  const auto* compositor = first->compositor.get();
  const auto* target = first->target.get();
  pool.give_back(CompositorKind::cpu, std::move(*first));
  EXPECT_EQ(pool.waiting(), 1u);

  auto again = pool.take(CompositorKind::cpu, 64, 32);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->compositor.get(), compositor);
  EXPECT_EQ(again->target.get(), target);
  EXPECT_EQ(pool.waiting(), 0u);
  pool.give_back(CompositorKind::cpu, std::move(*again));
  auto wider = pool.take(CompositorKind::cpu, 80, 32);
  ASSERT_TRUE(wider.has_value());
  EXPECT_EQ(wider->compositor.get(), compositor);
  EXPECT_EQ(wider->target->width(), 80u);
  auto second = pool.take(CompositorKind::cpu, 80, 32);  // none waits: a new one
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(second->compositor.get(), compositor);
  auto gl = pool.take(CompositorKind::gpu, 48, 48);
  ASSERT_TRUE(gl.has_value()) << gl.error();
  pool.give_back(CompositorKind::cpu, std::move(*wider));
  pool.give_back(CompositorKind::cpu, std::move(*second));
  pool.give_back(CompositorKind::gpu, std::move(*gl));
  EXPECT_EQ(pool.waiting(), 2u);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (pool.waiting() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(pool.waiting(), 0u);
}

// Translucent pixels anywhere in a run of opaque ones (at a run's start, in
// its middle, in a short tail) are turned straight; opaque and clear ones
// stay as they are; the opacity test sees a single translucent alpha.
TEST(Pixels, UnpremultiplyAndOpacityAcrossRuns) {
  constexpr std::size_t kCount = 37;
  std::vector<std::uint8_t> px(kCount * 4);
  for (std::size_t i = 0; i < kCount; ++i) px[i * 4] = 10, px[i * 4 + 1] = 20, px[i * 4 + 2] = 30, px[i * 4 + 3] = 255;
  EXPECT_TRUE(pivra::media::every_pixel_opaque(px.data(), kCount));
  for (std::size_t at : {std::size_t{16}, std::size_t{21}, std::size_t{36}}) {
    px[at * 4] = 64, px[at * 4 + 1] = 0, px[at * 4 + 2] = 32, px[at * 4 + 3] = 128;
  }
  px[5 * 4 + 3] = 0;  // clear, colour kept as it is
  EXPECT_FALSE(pivra::media::every_pixel_opaque(px.data(), kCount));
  EXPECT_TRUE(pivra::media::every_pixel_opaque(px.data() + 22 * 4, 14));
  pivra::media::unpremultiply(px.data(), kCount);
  for (std::size_t i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    const bool translucent = i == 16 || i == 21 || i == 36;
    const std::vector<int> want = translucent ? std::vector<int>{128, 0, 64, 128}
                                  : i == 5    ? std::vector<int>{10, 20, 30, 0}
                                              : std::vector<int>{10, 20, 30, 255};
    EXPECT_EQ((std::vector<int>{px[i * 4], px[i * 4 + 1], px[i * 4 + 2], px[i * 4 + 3]}), want);
  }
}

TEST(PngWriter, WritesStraightAlphaAndRefusesBadInput) {
  TempDir dir;
  const auto png = dir / "still.png";
  std::ofstream(png) << "old";
  // BGRA premultiplied: opaque red, half-transparent green (premultiplied 128 -> 255 straight).
  const std::vector<std::uint8_t> bgra = {0, 0, 255, 255, 0, 128, 0, 128,
                                          255, 0, 0, 255, 0, 0, 0, 0};
  ASSERT_TRUE(pivra::media::write_png(png, bgra, 2, 2).has_value());
  auto raw = pivra::media::testing::run_capture({"ffmpeg", "-v", "error", "-i", png.string(), "-f",
                                                 "rawvideo", "-pix_fmt", "rgba", "-"});
  ASSERT_TRUE(raw.has_value());
  ASSERT_EQ(raw->size(), 16u);
  const std::vector<std::uint8_t> want = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(raw->begin(), raw->end()), want);

  const auto written = pivra::base::read_file(png);
  char err[512] = {};
  EXPECT_EQ(pivra_png_write(png.c_str(), bgra.data(), 0, 2, err, sizeof err), 1);
  EXPECT_STREQ(err, "invalid png parameters");
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(pivra::base::read_file(png).value_or(""), *written);  // untouched
  EXPECT_EQ(pivra::media::write_png(png, bgra, 2, 3).error(),
            "frame buffer size mismatch: got 16, expected 24");
}

}  // namespace
