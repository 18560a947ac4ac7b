// The compositor on Mesa's renderer: small stills and mix passes, read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include "media/export/engines.h"
#include "media/export/gl_compositor.h"

namespace {

using pivra::compositor::MixUniforms;
using pivra::compositor::Uniforms;
using pivra::compositor::Vec4;
using pivra::media::GlCompositor;
using pivra::media::GlTexture;
using pivra::media::StillRenderer;

struct Rgba {
  int r, g, b, a;
};

// BGRA bytes of pixel (x, y).
Rgba at(const std::vector<std::uint8_t>& bgra, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &bgra.at((std::size_t{y} * width + x) * 4 + 3) - 3;
  return {p[2], p[1], p[0], p[3]};
}

void expect_near(Rgba got, Rgba want, int tolerance, const char* where) {
  EXPECT_NEAR(got.r, want.r, tolerance) << where;
  EXPECT_NEAR(got.g, want.g, tolerance) << where;
  EXPECT_NEAR(got.b, want.b, tolerance) << where;
  EXPECT_NEAR(got.a, want.a, tolerance) << where;
}

std::vector<std::uint8_t> solid_bgra(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> bgra) {
  std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    for (int c = 0; c < 4; ++c) pixels[i + c] = bgra[c];
  }
  return pixels;
}

// A 400x240 frame: dark blue background, the screen on a rounded card at
// (40, 30) 320x180, a green dot cursor at the screen's centre.
Uniforms card_frame() {
  Uniforms u;
  u.out_size[0] = 400;
  u.out_size[1] = 240;
  u.bg0 = Vec4{0.1f, 0.2f, 0.6f, 1};
  u.video_rect = Vec4{40, 30, 320, 180};
  u.crop_uv = Vec4{0, 0, 1, 1};
  u.extra = Vec4{16, 0, 40, 0};
  u.cursor = Vec4{0.5f, 0.5f, 0, 0};
  u.cursor_color = Vec4{0, 1, 0, 1};
  u.cursor_kind = 1;
  u.has_video = 1;
  u.has_cursor = 1;
  return u;
}

std::vector<std::uint8_t> render_still(const Uniforms& u, const std::vector<std::uint8_t>& screen,
                                       std::uint32_t sw, std::uint32_t sh) {
  auto still = StillRenderer::open(static_cast<std::uint32_t>(u.out_size[0]),
                                   static_cast<std::uint32_t>(u.out_size[1]));
  EXPECT_TRUE(still.has_value()) << still.error();
  std::vector<std::uint8_t> out(std::size_t{still->width()} * still->height() * 4);
  auto done = still->render_pixels(screen, sw, sh, u, out);
  EXPECT_TRUE(done.has_value()) << done.error();
  return out;
}

TEST(Compositor, CardOnBackgroundWithCursor) {
  const auto red = solid_bgra(320, 180, {0, 0, 255, 255});
  const Uniforms u = card_frame();
  const auto out = render_still(u, red, 320, 180);
  expect_near(at(out, 400, 60, 50), {255, 0, 0, 255}, 2, "inside the card");
  expect_near(at(out, 400, 350, 200), {255, 0, 0, 255}, 2, "inside the card, lower right");
  expect_near(at(out, 400, 1, 1), {26, 51, 153, 255}, 2, "background corner");
  // The card's own corner is rounded away: background shows there.
  expect_near(at(out, 400, 41, 31), {26, 51, 153, 255}, 3, "rounded card corner");
  expect_near(at(out, 400, 200, 120), {0, 255, 0, 255}, 2, "cursor point");
}

TEST(Compositor, TransparentBackgroundStaysTransparentOutsideTheCard) {
  Uniforms u = card_frame();
  u.bg0 = Vec4{0, 0, 0, 0};
  u.has_cursor = 0;
  const auto out = render_still(u, solid_bgra(320, 180, {0, 0, 255, 255}), 320, 180);
  expect_near(at(out, 400, 5, 5), {0, 0, 0, 0}, 0, "outside");
  expect_near(at(out, 400, 200, 120), {255, 0, 0, 255}, 2, "card");
  // A shadow alone raises alpha (premultiplied black).
  u.extra.y = 1;
  const auto shadowed = render_still(u, solid_bgra(320, 180, {0, 0, 255, 255}), 320, 180);
  const Rgba below = at(shadowed, 400, 200, 215);
  EXPECT_GT(below.a, 20);
  EXPECT_EQ(below.r, 0);
}

TEST(Compositor, DegenerateBlocksStayDefined) {
  Uniforms u = card_frame();
  u.video_rect = Vec4{50, 50, 0, 0};  // zero-size card
  u.overlay_count = 50;              // only eight are read
  for (auto& o : u.overlays) {
    o.geo = Vec4{10, 10, 20, 20};
    o.look = Vec4{1, 0, 0, 2};
    o.color = Vec4{1, 1, 0, 0};
  }
  u.has_camera = 1;  // no camera frame: the black dummy
  u.pip_rect = Vec4{300, 150, 60, 60};
  const auto out = render_still(u, solid_bgra(4, 4, {0, 0, 255, 255}), 4, 4);
  expect_near(at(out, 400, 330, 180), {0, 0, 0, 255}, 1, "camera without frame");
  expect_near(at(out, 400, 2, 2), {26, 51, 153, 255}, 2, "background");
}

TEST(Compositor, OverlayFillAndSpotlight) {
  Uniforms u = card_frame();
  u.has_cursor = 0;
  u.overlay_count = 2;
  u.overlays[0].geo = Vec4{60, 60, 40, 40};  // yellow box at card (40..80, 40..80)
  u.overlays[0].look = Vec4{1, 0, 0, 0};
  u.overlays[0].color = Vec4{1, 1, 0, 0};
  u.overlays[0].shape = 2;
  u.overlays[0].mode = 0;
  u.overlays[1].geo = Vec4{60, 60, 40, 40};  // spotlight around it, half strength
  u.overlays[1].look = Vec4{0.5f, 0, 0, 0};
  u.overlays[1].shape = 2;
  u.overlays[1].mode = 1;
  const auto out = render_still(u, solid_bgra(320, 180, {0, 0, 255, 255}), 320, 180);
  expect_near(at(out, 400, 100, 90), {255, 255, 0, 255}, 2, "inside the box");
  expect_near(at(out, 400, 300, 150), {128, 0, 0, 255}, 3, "darkened outside");
}

struct MixCase {
  int mode;
  float progress;
  Rgba want;  // at the centre pixel
};

TEST(Compositor, MixModes) {
  auto gpu = GlCompositor::create();
  ASSERT_TRUE(gpu.has_value()) << gpu.error();
  GlCompositor& c = **gpu;
  const std::uint32_t w = 64, h = 32;
  GlTexture a = c.make_target(w, h), b = c.make_target(w, h), out = c.make_target(w, h);
  Uniforms fill;
  fill.out_size[0] = w;
  fill.out_size[1] = h;
  fill.bg0 = Vec4{1, 0, 0, 1};
  ASSERT_TRUE(c.compose(a, fill, {}));
  fill.bg0 = Vec4{0, 0, 1, 1};
  ASSERT_TRUE(c.compose(b, fill, {}));

  const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255}, black{0, 0, 0, 255}, white{255, 255, 255, 255};
  const MixCase cases[] = {
      {0, 0.25f, {191, 0, 64, 255}}, {0, -1.0f, red},     {0, 2.0f, blue},
      {1, 0.0f, red},                {1, 0.5f, black},    {1, 1.0f, blue},
      {2, 0.5f, white},              {3, 0.0f, red},      {3, 1.0f, blue},
      {4, 0.0f, red},                {4, 1.0f, blue},     {5, 0.0f, black},
      {5, 1.0f, blue},               {6, 1.0f, black},    {6, 0.0f, red},
      {7, 0.5f, {128, 0, 128, 255}}, {11, 1.0f, blue},    {12, 0.0f, red},
      {42, 0.75f, {64, 0, 191, 255}},  // unknown modes crossfade
  };
  std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
  for (const MixCase& m : cases) {
    MixUniforms mu;
    mu.mode = m.mode;
    mu.progress = m.progress;
    mu.out_size[0] = w;
    mu.out_size[1] = h;
    ASSERT_TRUE(c.mix(out, mu, a, b));
    ASSERT_TRUE(c.read(out, pixels.data()));
    SCOPED_TRACE(testing::Message() << "mode " << m.mode << " progress " << m.progress);
    expect_near(at(pixels, w, w / 2, h / 2), m.want, 2, "centre");
  }
  // Half-way through a left slide the left half shows A, the right half B.
  MixUniforms slide;
  slide.mode = 3;
  slide.progress = 0.5f;
  slide.out_size[0] = w;
  slide.out_size[1] = h;
  ASSERT_TRUE(c.mix(out, slide, a, b));
  ASSERT_TRUE(c.read(out, pixels.data()));
  expect_near(at(pixels, w, 4, 4), red, 2, "left");
  expect_near(at(pixels, w, w - 4, 4), blue, 2, "right");
}

// A BGRA picture whose every pixel differs from its neighbours' (so a wrong
// sample position shows), with an alpha ramp where `alpha` asks for one.
std::vector<std::uint8_t> pattern_bgra(std::uint32_t w, std::uint32_t h, int seed, bool alpha = false) {
  std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &pixels[(std::size_t{y} * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 7 + seed);
      p[1] = static_cast<std::uint8_t>(y * 5 + x * 3 + seed * 2);
      p[2] = static_cast<std::uint8_t>((x ^ y) * 11 + seed);
      p[3] = alpha ? static_cast<std::uint8_t>(x * 255 / std::max(w - 1, 1u)) : 255;
    }
  }
  return pixels;
}

// Empty when the two BGRA frames of width w agree within 1 in every byte,
// else where they differ most.
std::string difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::uint32_t w) {
  int worst = 0;
  std::size_t worst_at = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int d = std::abs(int{a[i]} - int{b[i]});
    if (d > worst) worst = d, worst_at = i;
  }
  if (worst <= 1) return "";
  return "pixel " + std::to_string((worst_at / 4) % w) + "," + std::to_string((worst_at / 4) / w) + " differs by " +
         std::to_string(worst);
}

// The frame drawn in rectangles by the layer programs into `planned`
// against the one program deciding per pixel drawing into `reference`:
// empty when they agree within 1.
std::string against_reference(GlCompositor& c, const GlTexture& planned, const GlTexture& reference,
                              const Uniforms& u, const GlCompositor::Inputs& inputs) {
  const std::uint32_t w = planned.width();
  std::vector<std::uint8_t> fast(std::size_t{w} * planned.height() * 4), slow(fast.size());
  c.set_layer_programs(true);
  if (!c.compose(planned, u, inputs) || !c.read(planned, fast.data())) return "the layer programs failed";
  c.set_layer_programs(false);
  if (!c.compose(reference, u, inputs) || !c.read(reference, slow.data())) return "the reference failed";
  return difference(fast, slow, w);
}

struct LayerCase {
  const char* name;
  void (*set)(Uniforms&);
};

// Every frame drawn in rectangles by the programs built for their layers
// matches the one program that decides each layer per pixel, with the layers
// on, at their thresholds and just past them, and at the edges of the card,
// the bubble and the cursor where the rectangles meet; with opaque screen and
// camera pictures (which hide what lies under them) and ones with alpha.
TEST(Compositor, LayerProgramsDrawTheSamePictureAsThePerPixelProgram) {
  auto gpu = GlCompositor::create();
  ASSERT_TRUE(gpu.has_value()) << gpu.error();
  GlCompositor& c = **gpu;
  const std::uint32_t w = 320, h = 200;
  GlTexture opaque_screen, clear_screen, camera, background, keystroke;
  ASSERT_TRUE(c.upload(opaque_screen, pattern_bgra(160, 90, 1).data(), 160, 90));
  ASSERT_TRUE(c.upload(clear_screen, pattern_bgra(160, 90, 5, true).data(), 160, 90));
  ASSERT_TRUE(c.upload(camera, pattern_bgra(64, 48, 2).data(), 64, 48));
  ASSERT_TRUE(c.upload(background, pattern_bgra(w, h, 3).data(), w, h));
  ASSERT_TRUE(c.upload(keystroke, pattern_bgra(80, 20, 4, true).data(), 80, 20));
  GlTexture clear_camera;
  ASSERT_TRUE(c.upload(clear_camera, pattern_bgra(64, 48, 8, true).data(), 64, 48));
  const GlCompositor::Inputs screens[] = {{&opaque_screen, &camera, &background, &keystroke, true, true},
                                          {&clear_screen, &clear_camera, &background, &keystroke, false, false}};

  const LayerCase cases[] = {
      {"plain card", [](Uniforms&) {}},
      {"gradient, card shadow", [](Uniforms& u) { u.bg_fill = 1; u.bg1 = Vec4{0.9f, 0.8f, 0.1f, 1}; u.extra.y = 0.6f; }},
      {"shadow at its threshold", [](Uniforms& u) { u.extra.y = 0.02f; }},
      {"shadow just past it", [](Uniforms& u) { u.extra.y = 0.021f; }},
      {"wallpaper, zoomed with blur", [](Uniforms& u) {
         u.bg_fill = 2;
         u.crop_uv = Vec4{0.2f, 0.1f, 0.5f, 0.5f};
         u.motion = Vec4{0.5f, 0.5f, 0.01f, 0.004f};
         u.motion_extra = Vec4{0.05f, 6, 0, 0};
       }},
      {"blur flags at 1.5", [](Uniforms& u) { u.motion = Vec4{0, 0, 0.02f, 0}; u.motion_extra.y = 1.5f; }},
      {"cursor trail and click", [](Uniforms& u) {
         u.motion = Vec4{0.3f, 0.3f, 0, 0};
         u.motion_extra.y = 0.5f;
         u.extra.w = 0.4f;
         u.cursor = Vec4{0.5f, 0.5f, 0.45f, 0.5f};
       }},
      {"camera bubble, shadow, dashed border, key", [](Uniforms& u) {
         u.has_camera = 1;
         u.pip_rect = Vec4{230, 120, 70, 70};
         u.pip_round = 1;
         u.tail1 = std::bit_cast<std::int32_t>(35.0f);
         u.tail2 = std::bit_cast<std::int32_t>(0.5f);
         u.pip_border = Vec4{1, 1, 1, 1};
         u.motion_extra.z = 3;
         u.motion_extra.w = 1;
         u.pad0[0] = 0.2f;
       }},
      {"camera joined beside the screen", [](Uniforms& u) {
         u.has_camera = 1;
         u.video_rect = Vec4{20, 30, 200, 140};
         u.pip_rect = Vec4{221, 31, 80, 140};
       }},
      {"device frame on a tilted card", [](Uniforms& u) {
         u.pad0[1] = 4;
         u.cinematic = Vec4{0.3f, -0.2f, 0.4f, 1};
         u.extra.y = 0.4f;
       }},
      {"glass loupe", [](Uniforms& u) { u.tail0 = 1; u.crop_uv = Vec4{0.3f, 0.3f, 0.4f, 0.4f}; }},
      {"overlays and keystrokes", [](Uniforms& u) {
         u.overlay_count = 3;
         u.overlays[0] = {Vec4{60, 50, 50, 30}, Vec4{1, 0, 0.3f, 3}, Vec4{1, 0, 0, 1}, 1, 2, 0, 0};
         u.overlays[1] = {Vec4{150, 90, 60, 40}, Vec4{1, 8, 0, 0}, Vec4{0, 0, 0, 0}, 2, 4, 0, 0};
         u.overlays[2] = {Vec4{10, 10, 120, 100}, Vec4{1, 0, 0, 4}, Vec4{0, 1, 1, 0}, 0, 3, 2, 0};
         u.has_keystroke = 1;
         u.keystroke_rect = Vec4{120, 160, 80, 20};
       }},
      {"big cursor, its trail and a click ring over the card's corner, zoomed", [](Uniforms& u) {
         u.bg_fill = 2;
         u.crop_uv = Vec4{0.1f, 0.1f, 0.8f, 0.8f};
         u.cursor = Vec4{0.5f, 0.45f, 0.95f, 0.9f};
         u.extra = Vec4{24, 0.5f, 48, 0.3f};
         u.cursor_kind = 5;
         u.motion = Vec4{0.3f, 0.4f, 0, 0};
         u.motion_extra.y = 0.5f;
       }},
      {"bubble with a shadow across the card's edge, square card", [](Uniforms& u) {
         u.bg_fill = 1;
         u.bg1 = Vec4{0.9f, 0.8f, 0.1f, 1};
         u.extra = Vec4{0, 1, 40, 0};
         u.has_camera = 1;
         u.pip_rect = Vec4{240, 140, 60, 50};
         u.tail1 = std::bit_cast<std::int32_t>(12.0f);
         u.tail2 = std::bit_cast<std::int32_t>(1.0f);
         u.pip_border = Vec4{1, 0, 0, 1};
         u.motion_extra.z = 4;
       }},
      {"round bubble over the card's edge, thick border", [](Uniforms& u) {
         u.has_camera = 1;
         u.pip_rect = Vec4{200, 100, 90, 90};
         u.pip_round = 1;
         u.tail1 = std::bit_cast<std::int32_t>(45.0f);
         u.pip_border = Vec4{0, 0, 1, 1};
         u.motion_extra.z = 12;
       }},
      {"card corner rounder than the card is high", [](Uniforms& u) {
         u.video_rect = Vec4{30.5f, 80.25f, 240, 20};
         u.extra = Vec4{200, 0.3f, 40, 0};
       }},
      {"card past the frame's edges", [](Uniforms& u) {
         u.video_rect = Vec4{-40, -30, 400, 260};
         u.extra.y = 0.5f;
         u.keystroke_rect = Vec4{300, 190, 80, 20};
         u.has_keystroke = 1;
       }},
  };
  GlTexture target = c.make_target(w, h);
  for (const GlCompositor::Inputs& inputs : screens)
  for (const LayerCase& lc : cases) {
    SCOPED_TRACE(lc.name);
    SCOPED_TRACE(inputs.screen_opaque ? "opaque pictures" : "pictures with alpha");
    Uniforms u = card_frame();
    u.out_size[0] = w;
    u.out_size[1] = h;
    u.video_rect = Vec4{30, 25, 240, 150};
    lc.set(u);
    EXPECT_EQ(against_reference(c, target, target, u, inputs), "");
  }
}

}  // namespace

namespace {

// Frames composed one after another into one target leave what was drawn
// before where nothing it shows has changed (the whole frame when nothing
// changed, else the background, shadow and card frame): each frame still
// matches the one drawn afresh, whatever changed between them (the screen's
// picture in the same texture, the zoom, the background picture, the shadow,
// the card, a transition mixed into the target, a tilt).
TEST(Compositor, FramesComposedIntoOneTargetMatchFramesDrawnAfresh) {
  auto gpu = GlCompositor::create();
  ASSERT_TRUE(gpu.has_value()) << gpu.error();
  GlCompositor& c = **gpu;
  const std::uint32_t w = 320, h = 200;
  GlTexture screen, background, other;
  ASSERT_TRUE(c.upload(background, pattern_bgra(w, h, 3).data(), w, h));
  ASSERT_TRUE(c.upload(other, pattern_bgra(w, h, 9).data(), w, h));
  GlTexture target = c.make_target(w, h), fresh = c.make_target(w, h);

  Uniforms u = card_frame();
  u.out_size[0] = w;
  u.out_size[1] = h;
  u.video_rect = Vec4{30, 25, 240, 150};
  u.bg_fill = 2;
  u.extra.y = 0.5f;
  struct Step {
    const char* name;
    void (*change)(Uniforms&, GlCompositor&, GlTexture& screen, GlTexture& background, GlTexture& target,
                   const GlTexture& other);
  };
  const Step steps[] = {
      {"first frame", [](Uniforms&, GlCompositor&, GlTexture&, GlTexture&, GlTexture&, const GlTexture&) {}},
      {"the same frame again", [](Uniforms&, GlCompositor&, GlTexture&, GlTexture&, GlTexture&, const GlTexture&) {}},
      {"the screen changes", [](Uniforms&, GlCompositor& c, GlTexture& screen, GlTexture&, GlTexture&, const GlTexture&) {
         ASSERT_TRUE(c.upload(screen, pattern_bgra(160, 90, 6).data(), 160, 90));
       }},
      {"a zoom", [](Uniforms& u, GlCompositor&, GlTexture&, GlTexture&, GlTexture&, const GlTexture&) {
         u.crop_uv = Vec4{0.2f, 0.1f, 0.5f, 0.5f};
       }},
      {"a new background picture in the same texture", [](Uniforms&, GlCompositor& c, GlTexture&, GlTexture& background, GlTexture&, const GlTexture&) {
         ASSERT_TRUE(c.upload(background, pattern_bgra(320, 200, 7).data(), 320, 200));
       }},
      {"a stronger shadow", [](Uniforms& u, GlCompositor&, GlTexture&, GlTexture&, GlTexture&, const GlTexture&) { u.extra.y = 0.9f; }},
      {"a gradient", [](Uniforms& u, GlCompositor&, GlTexture&, GlTexture&, GlTexture&, const GlTexture&) {
         u.bg_fill = 1;
         u.bg1 = Vec4{0.9f, 0.8f, 0.1f, 1};
       }},
      {"the gradient's second colour", [](Uniforms& u, GlCompositor&, GlTexture&, GlTexture&, GlTexture&, const GlTexture&) {
         u.bg1 = Vec4{0.1f, 0.9f, 0.3f, 1};
       }},
      {"the card moves", [](Uniforms& u, GlCompositor&, GlTexture&, GlTexture&, GlTexture&, const GlTexture&) {
         u.video_rect = Vec4{40, 20, 230, 150};
       }},
      {"a transition mixed into the target", [](Uniforms&, GlCompositor& c, GlTexture&, GlTexture&, GlTexture& target, const GlTexture& other) {
         MixUniforms mix;
         mix.progress = 0.5f;
         mix.out_size[0] = 320;
         mix.out_size[1] = 200;
         ASSERT_TRUE(c.mix(target, mix, other, other));
       }},
      {"after the transition", [](Uniforms&, GlCompositor&, GlTexture&, GlTexture&, GlTexture&, const GlTexture&) {}},
      {"a tilt", [](Uniforms& u, GlCompositor&, GlTexture&, GlTexture&, GlTexture&, const GlTexture&) {
         u.cinematic = Vec4{0.3f, -0.2f, 0.4f, 1};
       }},
  };
  ASSERT_TRUE(c.upload(screen, pattern_bgra(160, 90, 1).data(), 160, 90));
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(u, c, screen, background, target, other);
    const GlCompositor::Inputs inputs{&screen, nullptr, &background, nullptr, true};
    EXPECT_EQ(against_reference(c, target, fresh, u, inputs), "");
  }
}

}  // namespace
