// The compositor's two back ends on small stills and mix passes, read back:
// the GL compositor on Mesa's renderer, and the CPU compositor, each against
// the same expected pixels and against the GL compositor's one program that
// decides every layer per pixel.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "media/export/compositor.h"
#include "media/export/cpu_resample.h"
#include "media/export/gl_compositor.h"

namespace {

using pivra::compositor::MixUniforms;
using pivra::compositor::Uniforms;
using pivra::compositor::Vec4;
using pivra::media::Compositor;
using pivra::media::CompositorKind;
using pivra::media::GlCompositor;
using pivra::media::Picture;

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

const char* name_of(CompositorKind kind) { return kind == CompositorKind::cpu ? "Cpu" : "Gl"; }

std::unique_ptr<Compositor> open(CompositorKind kind) {
  auto made = pivra::media::open_compositor(kind);
  EXPECT_TRUE(made.has_value()) << made.error();
  return made ? std::move(*made) : nullptr;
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

// The tests that run on either back end.
class Pictures : public testing::TestWithParam<CompositorKind> {
 protected:
  void SetUp() override {
    compositor_ = open(GetParam());
    ASSERT_NE(compositor_, nullptr);
  }

  // The marks picture, when given, is BGRA of marks_w columns.
  std::vector<std::uint8_t> render(const Uniforms& u, const std::vector<std::uint8_t>& screen, std::uint32_t sw,
                                   std::uint32_t sh, const std::vector<std::uint8_t>* marks = nullptr,
                                   std::uint32_t marks_w = 0) {
    const auto w = static_cast<std::uint32_t>(u.out_size[0]), h = static_cast<std::uint32_t>(u.out_size[1]);
    auto picture = compositor_->picture(), marks_picture = compositor_->picture();
    auto target = compositor_->target(w, h);
    std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
    EXPECT_TRUE(target && compositor_->upload(*picture, screen.data(), sw, sh));
    Compositor::Inputs inputs;
    inputs.screen = picture.get();
    if (marks != nullptr) {
      const auto rows = static_cast<std::uint32_t>(marks->size() / 4 / marks_w);
      EXPECT_TRUE(compositor_->upload(*marks_picture, marks->data(), marks_w, rows));
      inputs.marks = marks_picture.get();
    }
    EXPECT_TRUE(target && compositor_->compose(*target, u, inputs) && compositor_->read(*target, out.data()));
    return out;
  }

  std::unique_ptr<Compositor> compositor_;
};

TEST_P(Pictures, CardOnBackgroundWithCursor) {
  const auto red = solid_bgra(320, 180, {0, 0, 255, 255});
  const Uniforms u = card_frame();
  const auto out = render(u, red, 320, 180);
  expect_near(at(out, 400, 60, 50), {255, 0, 0, 255}, 2, "inside the card");
  expect_near(at(out, 400, 350, 200), {255, 0, 0, 255}, 2, "inside the card, lower right");
  expect_near(at(out, 400, 1, 1), {26, 51, 153, 255}, 2, "background corner");
  // The card's own corner is rounded away: background shows there.
  expect_near(at(out, 400, 41, 31), {26, 51, 153, 255}, 3, "rounded card corner");
  expect_near(at(out, 400, 200, 120), {0, 255, 0, 255}, 2, "cursor point");
}

TEST_P(Pictures, TransparentBackgroundStaysTransparentOutsideTheCard) {
  Uniforms u = card_frame();
  u.bg0 = Vec4{0, 0, 0, 0};
  u.has_cursor = 0;
  const auto out = render(u, solid_bgra(320, 180, {0, 0, 255, 255}), 320, 180);
  expect_near(at(out, 400, 5, 5), {0, 0, 0, 0}, 0, "outside");
  expect_near(at(out, 400, 200, 120), {255, 0, 0, 255}, 2, "card");
  // A shadow alone raises alpha (premultiplied black).
  u.extra.y = 1;
  const auto shadowed = render(u, solid_bgra(320, 180, {0, 0, 255, 255}), 320, 180);
  const Rgba below = at(shadowed, 400, 200, 215);
  EXPECT_GT(below.a, 20);
  EXPECT_EQ(below.r, 0);
}

// A card turned with no perspective is a parallelogram: the screen spans it
// evenly, a point at a fraction of the screen where that fraction of the
// card's turned width puts it.
TEST_P(Pictures, ACardTurnedWithoutPerspectiveIsNotStretched) {
  std::vector<std::uint8_t> ramp(std::size_t{320} * 180 * 4, 255);  // red rises from left to right
  for (std::uint32_t y = 0; y < 180; ++y)
    for (std::uint32_t x = 0; x < 320; ++x) {
      std::uint8_t* p = &ramp[(std::size_t{y} * 320 + x) * 4];
      p[0] = p[1] = 0;
      p[2] = static_cast<std::uint8_t>(std::lround((x + 0.5) * 255.0 / 320));
    }
  for (const auto& [yaw, pitch] : {std::pair{0.02f, 0.0f}, {0.1f, 0.0f}, {0.2f, 0.0f}, {0.05f, 0.05f}, {0.4f, 0.2f}}) {
    Uniforms u = card_frame();
    u.has_cursor = 0;
    u.cinematic = Vec4{yaw, pitch, 0, 1};
    const auto out = render(u, ramp, 320, 180);
    for (const float f : {0.2f, 0.5f, 0.8f}) {
      // On the middle row the pitch moves nothing; the yaw narrows the card.
      const float x = 200 + (2 * f - 1) * 160 * std::cos(yaw);
      const std::string where = "yaw " + std::to_string(yaw) + ", pitch " + std::to_string(pitch) + ", at " +
                                std::to_string(f) + " of the screen";
      EXPECT_NEAR(at(out, 400, static_cast<std::uint32_t>(x), 120).r, f * 255, 6) << where;
    }
  }
}

TEST_P(Pictures, DegenerateBlocksStayDefined) {
  Uniforms u = card_frame();
  u.video_rect = Vec4{50, 50, 0, 0};  // zero-size card
  u.overlay_count = 50;              // only eight are read
  for (auto& o : u.overlays) {
    o.geo = Vec4{10, 10, 20, 20};
    o.look = Vec4{1, 0, 0, 2};
    o.color = Vec4{1, 1, 0, 0};
  }
  u.has_camera = 1;  // no camera frame: opaque black
  u.pip_rect = Vec4{300, 150, 60, 60};
  const auto out = render(u, solid_bgra(4, 4, {0, 0, 255, 255}), 4, 4);
  expect_near(at(out, 400, 330, 180), {0, 0, 0, 255}, 1, "camera without frame");
  expect_near(at(out, 400, 2, 2), {26, 51, 153, 255}, 2, "background");
}

TEST_P(Pictures, OverlayFillAndSpotlight) {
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
  const auto out = render(u, solid_bgra(320, 180, {0, 0, 255, 255}), 320, 180);
  expect_near(at(out, 400, 100, 90), {255, 255, 0, 255}, 2, "inside the box");
  expect_near(at(out, 400, 300, 150), {128, 0, 0, 255}, 3, "darkened outside");
}

// The lens shows the screen about its centre enlarged; a mark shows its own
// rows of the marks picture, premultiplied, over what lies below, and a mark
// the picture does not hold shows nothing.
TEST_P(Pictures, TheLensEnlargesTheScreenAndMarksShowTheirRowsOfTheMarksPicture) {
  Uniforms u = card_frame();
  u.has_cursor = 0;
  u.extra.x = 0;
  u.overlay_count = 3;
  auto& lens = u.overlays[0];
  lens.geo = Vec4{120.5f, 80.5f, 60, 60};  // centre (160.5, 110.5) of the frame
  lens.look = Vec4{1, 0, 0, 2};
  lens.color = Vec4{1, 1, 1, 0};
  lens.shape = 0;
  lens.mode = pivra::compositor::kOverlayLens;
  lens.p0 = 2000;
  auto& mark = u.overlays[1];
  mark.geo = Vec4{220, 126, 40, 12};  // card (200, 120) 40 x 12
  mark.look = Vec4{1, 0, 0, 1};
  mark.shape = 2;
  mark.mode = pivra::compositor::kOverlayMark;
  mark.p0 = 5;
  mark.p1 = 1;
  u.overlays[2] = mark;
  u.overlays[2].geo = Vec4{220, 160, 40, 12};
  u.overlays[2].p1 = 0;
  // Rows 0..4 opaque red (another mark's), rows 5..16 half-covering green.
  constexpr std::uint32_t kMarksW = 48;
  std::vector<std::uint8_t> marks(std::size_t{kMarksW} * 20 * 4, 0);
  for (std::uint32_t y = 0; y < 17; ++y)
    for (std::uint32_t x = 0; x < 40; ++x) {
      std::uint8_t* p = &marks[(std::size_t{y} * kMarksW + x) * 4];
      if (y < 5) p[2] = 255, p[3] = 255;
      else p[1] = 128, p[3] = 128;
    }
  const auto screen = pattern_bgra(320, 180, 3);
  const auto out = render(u, screen, 320, 180, &marks, kMarksW);
  const auto screen_at = [&](std::uint32_t x, std::uint32_t y) { return at(screen, 320, x, y); };
  // Pixel (n, m) of the lens reads the screen at ((160.5 + n + 0.5) / 2, (110.5 + m + 0.5) / 2) less the card's place.
  expect_near(at(out, 400, 170, 116), screen_at(125, 83), 2, "in the lens");
  expect_near(at(out, 400, 180, 120), screen_at(130, 85), 2, "in the lens, further out");
  expect_near(at(out, 400, 100, 60), screen_at(60, 30), 2, "outside the lens");
  const auto over = [&](std::uint32_t x, std::uint32_t y) {
    const Rgba s = screen_at(x, y);
    return Rgba{s.r * 127 / 255, s.g * 127 / 255 + 128, s.b * 127 / 255, 255};
  };
  expect_near(at(out, 400, 250, 150), over(210, 120), 2, "the mark's top row is row 5 of the picture");
  expect_near(at(out, 400, 279, 161), over(239, 131), 2, "the mark's far corner");
  expect_near(at(out, 400, 239, 155), screen_at(199, 125), 2, "left of the mark");
  expect_near(at(out, 400, 250, 190), screen_at(210, 160), 2, "a mark the picture does not hold");
}

// The default pointer hangs from its tip: the tip is at the cursor's place,
// its body below and to the right of it, nothing above or left of it.
TEST_P(Pictures, ThePointersTipIsWhereTheCursorIs) {
  Uniforms u = card_frame();
  u.cursor_kind = 0;
  u.extra.z = 40;  // the pointer's size
  const auto out = render(u, solid_bgra(320, 180, {0, 0, 255, 255}), 320, 180);
  const Rgba green{0, 255, 0, 255}, red{255, 0, 0, 255};
  // The cursor at the card's centre, pixel (200, 120).
  expect_near(at(out, 400, 202, 122), green, 40, "just inside the tip");
  expect_near(at(out, 400, 206, 150), green, 2, "the body below the tip");
  expect_near(at(out, 400, 212, 125), green, 2, "the body right of the tip");
  expect_near(at(out, 400, 196, 130), red, 2, "left of the tip");
  expect_near(at(out, 400, 205, 115), red, 2, "above the tip");
}

struct MixCase {
  int mode;
  float progress;
  Rgba want;  // at the centre pixel
};

TEST_P(Pictures, MixModes) {
  Compositor& c = *compositor_;
  const std::uint32_t w = 64, h = 32;
  auto a = c.target(w, h), b = c.target(w, h), out = c.target(w, h);
  Uniforms fill;
  fill.out_size[0] = w;
  fill.out_size[1] = h;
  fill.bg0 = Vec4{1, 0, 0, 1};
  ASSERT_TRUE(c.compose(*a, fill, {}));
  fill.bg0 = Vec4{0, 0, 1, 1};
  ASSERT_TRUE(c.compose(*b, fill, {}));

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
    ASSERT_TRUE(c.mix(*out, mu, *a, *b));
    ASSERT_TRUE(c.read(*out, pixels.data()));
    SCOPED_TRACE(testing::Message() << "mode " << m.mode << " progress " << m.progress);
    expect_near(at(pixels, w, w / 2, h / 2), m.want, 2, "centre");
  }
  // Half-way through a left slide the left half shows A, the right half B.
  MixUniforms slide;
  slide.mode = 3;
  slide.progress = 0.5f;
  slide.out_size[0] = w;
  slide.out_size[1] = h;
  ASSERT_TRUE(c.mix(*out, slide, *a, *b));
  ASSERT_TRUE(c.read(*out, pixels.data()));
  expect_near(at(pixels, w, 4, 4), red, 2, "left");
  expect_near(at(pixels, w, w - 4, 4), blue, 2, "right");
}

INSTANTIATE_TEST_SUITE_P(Compositor, Pictures, testing::Values(CompositorKind::gpu, CompositorKind::cpu),
                         [](const testing::TestParamInfo<CompositorKind>& info) { return name_of(info.param); });

// A compositor under test (the GL compositor drawing each frame in the plan's
// rectangles, or the CPU compositor) beside the GL compositor's one program
// deciding every layer per pixel, the reference; every picture is held by
// both.
class Planned : public testing::TestWithParam<CompositorKind> {
 public:
  struct Both {
    std::unique_ptr<Picture> subject;
    std::unique_ptr<Picture> reference;
  };
  struct Inputs {
    const Both* screen = nullptr;
    const Both* camera = nullptr;
    const Both* background = nullptr;
    const Both* keystroke = nullptr;
    bool screen_opaque = false;
    bool camera_opaque = false;
    std::optional<Compositor::Inputs::Change> screen_change;  // the subject's
  };

  void SetUp() override {
    subject_ = open(GetParam());
    auto gl = GlCompositor::create();
    ASSERT_TRUE(gl.has_value()) << gl.error();
    reference_ = std::move(*gl);
    reference_->set_layer_programs(false);
    ASSERT_NE(subject_, nullptr);
  }

  Both picture(const std::vector<std::uint8_t>& bgra, std::uint32_t w, std::uint32_t h) {
    Both both{subject_->picture(), reference_->picture()};
    upload(both, bgra, w, h);
    return both;
  }
  void upload(Both& both, const std::vector<std::uint8_t>& bgra, std::uint32_t w, std::uint32_t h) {
    ASSERT_TRUE(subject_->upload(*both.subject, bgra.data(), w, h));
    ASSERT_TRUE(reference_->upload(*both.reference, bgra.data(), w, h));
  }
  Both target(std::uint32_t w, std::uint32_t h) { return {subject_->target(w, h), reference_->target(w, h)}; }

  static Compositor::Inputs side(const Inputs& in, std::unique_ptr<Picture> Both::*which) {
    auto of = [&](const Both* b) -> const Picture* { return b != nullptr ? (b->*which).get() : nullptr; };
    return {of(in.screen),     of(in.camera),     of(in.background),
            of(in.keystroke),  nullptr,          in.screen_opaque, in.camera_opaque,
            which == &Both::subject ? in.screen_change : std::nullopt};
  }

  // The 160x90 screen picture, kept for changing it in a part.
  void set_screen(Both& screen, std::vector<std::uint8_t> pixels) {
    upload(screen, pixels, 160, 90);
    screen_pixels_ = std::move(pixels);
  }
  // A new screen picture that differs from the one before in a box only, said so.
  void change_screen_in(Both& screen, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
    auto pixels = screen_pixels_;
    for (std::uint32_t y = y0; y < y1; ++y) {
      for (std::uint32_t x = x0; x < x1; ++x) pixels[(y * 160 + x) * 4 + 1] ^= 0x5a;
    }
    const std::uint64_t before = screen.subject->content();
    set_screen(screen, std::move(pixels));
    change_ = Compositor::Inputs::Change{before, x0, y0, x1, y1};
  }

  std::vector<std::uint8_t> screen_pixels_;
  std::optional<Compositor::Inputs::Change> change_;

  // The frame composed by the subject into `target` against the reference
  // drawing it into `fresh`: empty when they agree within 1.
  std::string against_reference(const Both& target, const Both& fresh, const Uniforms& u, const Inputs& in) {
    const std::uint32_t w = target.subject->width();
    std::vector<std::uint8_t> got(std::size_t{w} * target.subject->height() * 4), want(got.size());
    if (!subject_->compose(*target.subject, u, side(in, &Both::subject)) || !subject_->read(*target.subject, got.data())) {
      return "the compositor under test failed";
    }
    if (!reference_->compose(*fresh.reference, u, side(in, &Both::reference)) ||
        !reference_->read(*fresh.reference, want.data())) {
      return "the reference failed";
    }
    return difference(got, want, w);
  }

  std::unique_ptr<Compositor> subject_;
  std::unique_ptr<GlCompositor> reference_;
};

struct LayerCase {
  const char* name;
  void (*set)(Uniforms&);
};

// Every frame drawn in rectangles (by the programs built for their layers, or
// on the CPU) matches the one program that decides each layer per pixel,
// with the layers on, at their thresholds and just past them, and at the
// edges of the card, the bubble and the cursor where the rectangles meet;
// with opaque screen and camera pictures (which hide what lies under them)
// and ones with alpha.
TEST_P(Planned, FramesMatchThePerPixelProgram) {
  const std::uint32_t w = 320, h = 200;
  const Both opaque_screen = picture(pattern_bgra(160, 90, 1), 160, 90);
  const Both clear_screen = picture(pattern_bgra(160, 90, 5, true), 160, 90);
  const Both camera = picture(pattern_bgra(64, 48, 2), 64, 48);
  const Both background = picture(pattern_bgra(w, h, 3), w, h);
  const Both keystroke = picture(pattern_bgra(80, 20, 4, true), 80, 20);
  const Both clear_camera = picture(pattern_bgra(64, 48, 8, true), 64, 48);
  const Inputs screens[] = {{&opaque_screen, &camera, &background, &keystroke, true, true, std::nullopt},
                            {&clear_screen, &clear_camera, &background, &keystroke, false, false, std::nullopt}};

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
      // A tilted card alone is drawn only around its corners' box, its
      // shadow around that box moved by the shadow's offset, and an opaque
      // screen hides what lies under the card's interior.
      {"tilted card with a shadow on a gradient", [](Uniforms& u) {
         u.bg_fill = 1;
         u.bg1 = Vec4{0.9f, 0.8f, 0.1f, 1};
         u.extra.y = 0.6f;
         u.cinematic = Vec4{0.31f, 0.14f, 0.35f, 1};
       }},
      {"a still's tilted card: no cursor, corners and shadow scaled", [](Uniforms& u) {
         u.bg_fill = 2;
         u.has_cursor = 0;
         u.extra = Vec4{14 * 1.6f, 0.6f, 1.6f, 0};
         u.cinematic = Vec4{0.31f, 0.14f, 0.35f, 1};
       }},
      {"card turned hard away, round corners, on a wallpaper", [](Uniforms& u) {
         u.bg_fill = 2;
         u.extra = Vec4{30, 0.3f, 40, 0};
         u.cinematic = Vec4{-0.9f, 0.5f, 0.9f, 1};
       }},
      {"tilted card with a cursor, a click ring and a full shadow", [](Uniforms& u) {
         u.cinematic = Vec4{0.2f, -0.3f, 0.5f, 1};
         u.extra = Vec4{16, 1, 40, 0.4f};
         u.cursor = Vec4{0.9f, 0.1f, 0.5f, 0.5f};
       }},
      {"tilted card past the frame's edges", [](Uniforms& u) {
         u.video_rect = Vec4{-40, -30, 400, 260};
         u.extra.y = 0.5f;
         u.cinematic = Vec4{0.25f, 0.2f, 0.6f, 1};
       }},
      {"flat pose on the plane", [](Uniforms& u) { u.extra.y = 0.4f; u.cinematic = Vec4{0, 0, 0, 1}; }},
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
  const Both target = this->target(w, h);
  for (const Inputs& inputs : screens)
  for (const LayerCase& lc : cases) {
    SCOPED_TRACE(lc.name);
    SCOPED_TRACE(inputs.screen_opaque ? "opaque pictures" : "pictures with alpha");
    Uniforms u = card_frame();
    u.out_size[0] = w;
    u.out_size[1] = h;
    u.video_rect = Vec4{30, 25, 240, 150};
    lc.set(u);
    EXPECT_EQ(against_reference(target, target, u, inputs), "");
  }
}

// Frames composed one after another into one target leave what was drawn
// before where nothing it shows has changed (the whole frame when nothing
// changed, else the background, shadow and card frame, and the card's screen
// while its picture and the zoom stay): each frame still matches the one
// drawn afresh, whatever changed between them (the screen's picture in the
// same texture, the zoom, the cursor and a click ring over the same screen,
// an overlay, the background picture, the shadow, the card, a transition
// mixed into the target, a tilt).
TEST_P(Planned, FramesComposedIntoOneTargetMatchFramesDrawnAfresh) {
  const std::uint32_t w = 320, h = 200;
  Both screen = picture(pattern_bgra(160, 90, 1), 160, 90);
  screen_pixels_ = pattern_bgra(160, 90, 1);
  Both background = picture(pattern_bgra(w, h, 3), w, h);
  const Both other = picture(pattern_bgra(w, h, 9), w, h);
  const Both target = this->target(w, h), fresh = this->target(w, h);

  Uniforms u = card_frame();
  u.out_size[0] = w;
  u.out_size[1] = h;
  u.video_rect = Vec4{30, 25, 240, 150};
  u.bg_fill = 2;
  u.extra.y = 0.5f;
  struct Step {
    const char* name;
    void (*change)(Planned&, Uniforms&, Both& screen, Both& background, const Both& target, const Both& other);
  };
  const Step steps[] = {
      {"first frame", [](Planned&, Uniforms&, Both&, Both&, const Both&, const Both&) {}},
      {"the same frame again", [](Planned&, Uniforms&, Both&, Both&, const Both&, const Both&) {}},
      {"the screen changes", [](Planned& p, Uniforms&, Both& screen, Both&, const Both&, const Both&) {
         p.set_screen(screen, pattern_bgra(160, 90, 6));
       }},
      {"a zoom", [](Planned&, Uniforms& u, Both&, Both&, const Both&, const Both&) {
         u.crop_uv = Vec4{0.2f, 0.1f, 0.5f, 0.5f};
       }},
      {"the cursor moves over the same screen", [](Planned&, Uniforms& u, Both&, Both&, const Both&, const Both&) {
         u.cursor = Vec4{0.3f, 0.4f, 0.3f, 0.4f};
       }},
      {"a click ripples there", [](Planned&, Uniforms& u, Both&, Both&, const Both&, const Both&) { u.extra.w = 0.3f; }},
      {"the cursor moves on, the ripple ends", [](Planned&, Uniforms& u, Both&, Both&, const Both&, const Both&) {
         u.cursor = Vec4{0.6f, 0.7f, 0, 0};
         u.extra.w = 0;
       }},
      {"the screen changes in a corner only", [](Planned& p, Uniforms&, Both& screen, Both&, const Both&, const Both&) {
         p.change_screen_in(screen, 0, 0, 20, 12);
       }},
      {"then in the middle only", [](Planned& p, Uniforms&, Both& screen, Both&, const Both&, const Both&) {
         p.change_screen_in(screen, 60, 30, 90, 50);
       }},
      {"then along its right edge, unzoomed", [](Planned& p, Uniforms& u, Both& screen, Both&, const Both&, const Both&) {
         p.change_screen_in(screen, 150, 0, 160, 90);
         u.crop_uv = Vec4{0, 0, 1, 1};
       }},
      {"then along its right edge again", [](Planned& p, Uniforms&, Both& screen, Both&, const Both&, const Both&) {
         p.change_screen_in(screen, 150, 0, 160, 90);
       }},
      {"an overlay shows on the same screen", [](Planned&, Uniforms& u, Both&, Both&, const Both&, const Both&) {
         u.overlay_count = 1;
         u.overlays[0] = {Vec4{60, 50, 50, 30}, Vec4{1, 0, 0.3f, 3}, Vec4{1, 0, 0, 0}, 1, 0, 0, 0};
       }},
      {"the overlay goes", [](Planned&, Uniforms& u, Both&, Both&, const Both&, const Both&) { u.overlay_count = 0; }},
      {"a new background picture in the same texture", [](Planned& p, Uniforms&, Both&, Both& background, const Both&, const Both&) {
         p.upload(background, pattern_bgra(320, 200, 7), 320, 200);
       }},
      {"a stronger shadow", [](Planned&, Uniforms& u, Both&, Both&, const Both&, const Both&) { u.extra.y = 0.9f; }},
      {"a gradient", [](Planned&, Uniforms& u, Both&, Both&, const Both&, const Both&) {
         u.bg_fill = 1;
         u.bg1 = Vec4{0.9f, 0.8f, 0.1f, 1};
       }},
      {"the gradient's second colour", [](Planned&, Uniforms& u, Both&, Both&, const Both&, const Both&) {
         u.bg1 = Vec4{0.1f, 0.9f, 0.3f, 1};
       }},
      {"the card moves", [](Planned&, Uniforms& u, Both&, Both&, const Both&, const Both&) {
         u.video_rect = Vec4{40, 20, 230, 150};
       }},
      {"a transition mixed into the target", [](Planned& p, Uniforms&, Both&, Both&, const Both& target, const Both& other) {
         MixUniforms mix;
         mix.progress = 0.5f;
         mix.out_size[0] = 320;
         mix.out_size[1] = 200;
         ASSERT_TRUE(p.subject_->mix(*target.subject, mix, *other.subject, *other.subject));
       }},
      {"after the transition", [](Planned&, Uniforms&, Both&, Both&, const Both&, const Both&) {}},
      {"a tilt", [](Planned&, Uniforms& u, Both&, Both&, const Both&, const Both&) {
         u.cinematic = Vec4{0.3f, -0.2f, 0.4f, 1};
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    change_.reset();
    step.change(*this, u, screen, background, target, other);
    const Inputs inputs{&screen, nullptr, &background, nullptr, true, false, change_};
    EXPECT_EQ(against_reference(target, fresh, u, inputs), "");
  }
}

// Where the screen is said to have changed in a box only, only the frame's
// pixels that read that box are drawn again. Probed by changing the whole
// picture while saying a box: outside the box's place on the card the frame
// keeps the old picture, inside it shows the new one as drawn afresh.
TEST_P(Planned, AScreenChangedInABoxRedrawsOnlyThePixelsReadingIt) {
  const std::uint32_t w = 320, h = 200;
  Both screen = picture(pattern_bgra(160, 90, 1), 160, 90);
  const Both background = picture(pattern_bgra(w, h, 3), w, h);
  const Both target = this->target(w, h), fresh = this->target(w, h);
  Uniforms u = card_frame();
  u.out_size[0] = w;
  u.out_size[1] = h;
  u.video_rect = Vec4{30, 25, 240, 150};  // 1.5 output pixels a texel
  u.bg_fill = 2;
  u.extra.y = 0.5f;
  u.has_cursor = 0;  // drawn every frame: it would show the new picture under it

  struct Case {
    const char* name;
    Vec4 crop;
    std::uint32_t x0, y0, x1, y1;  // the box, in texels
  };
  const Case cases[] = {
      {"unzoomed, in the middle", Vec4{0, 0, 1, 1}, 60, 30, 90, 50},
      {"unzoomed, at the corner", Vec4{0, 0, 1, 1}, 0, 0, 20, 12},
      {"zoomed twice", Vec4{0.25f, 0.25f, 0.5f, 0.5f}, 70, 40, 80, 50},
  };
  std::vector<std::uint8_t> before(std::size_t{w} * h * 4), got(before.size()), want(before.size());
  int seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    u.crop_uv = c.crop;
    upload(screen, pattern_bgra(160, 90, seed), 160, 90);
    const Inputs old_inputs{&screen, nullptr, &background, nullptr, true, false, std::nullopt};
    ASSERT_TRUE(subject_->compose(*target.subject, u, side(old_inputs, &Both::subject)));
    ASSERT_TRUE(subject_->read(*target.subject, before.data()));

    const std::uint64_t since = screen.subject->content();
    seed += 4;
    upload(screen, pattern_bgra(160, 90, seed), 160, 90);
    const Inputs inputs{&screen, nullptr, &background, nullptr, true, false,
                        Compositor::Inputs::Change{since, c.x0, c.y0, c.x1, c.y1}};
    ASSERT_TRUE(subject_->compose(*target.subject, u, side(inputs, &Both::subject)));
    ASSERT_TRUE(subject_->read(*target.subject, got.data()));
    ASSERT_TRUE(reference_->compose(*fresh.reference, u, side(inputs, &Both::reference)));
    ASSERT_TRUE(reference_->read(*fresh.reference, want.data()));

    // The box's place in the frame, in output pixels.
    const float sx = u.video_rect.z / (160 * c.crop.z), sy = u.video_rect.w / (90 * c.crop.w);
    const float px0 = u.video_rect.x + (c.x0 - 160 * c.crop.x) * sx, px1 = u.video_rect.x + (c.x1 - 160 * c.crop.x) * sx;
    const float py0 = u.video_rect.y + (c.y0 - 90 * c.crop.y) * sy, py1 = u.video_rect.y + (c.y1 - 90 * c.crop.y) * sy;
    const float margin = 2 * std::max(sx, sy) + 4;  // the filter's reach and the plan's spare pixels
    int redrawn = 0, outside = 0, stale_inside = 0;
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::size_t i = (std::size_t{y} * w + x) * 4;
        const bool changed = std::memcmp(&got[i], &before[i], 4) != 0;
        const float fx = x + 0.5f, fy = y + 0.5f;
        const bool near = fx > px0 - margin && fx < px1 + margin && fy > py0 - margin && fy < py1 + margin;
        const bool inside = fx > px0 + margin && fx < px1 - margin && fy > py0 + margin && fy < py1 - margin;
        redrawn += changed;
        outside += changed && !near;
        for (int k = 0; k < 4 && inside; ++k) stale_inside += std::abs(int{got[i + k]} - int{want[i + k]}) > 1;
      }
    }
    EXPECT_GT(redrawn, 0);
    EXPECT_EQ(outside, 0) << "pixels drawn again away from the box";
    EXPECT_EQ(stale_inside, 0) << "the box's pixels not as drawn afresh";
  }
}

INSTANTIATE_TEST_SUITE_P(Compositor, Planned, testing::Values(CompositorKind::gpu, CompositorKind::cpu),
                         [](const testing::TestParamInfo<CompositorKind>& info) { return name_of(info.param); });

// The resampler against the two blends of every pixel worked out one by one:
// a picture at its own size (copied), shifted by whole pixels, with rows
// between two source rows, reaching past the picture's edge (clamped), and
// scaled. Drawn in two bands of columns as the compositor's bands draw.
TEST(Compositor, TheResamplerDrawsEveryMapAsItsTwoBlendsPerPixel) {
  using pivra::media::cpu::Tap;
  constexpr std::uint32_t kW = 24, kH = 10;
  const std::vector<std::uint8_t> source = pattern_bgra(kW, kH, 3, true);
  const pivra::media::cpu::Texels texels{source.data(), kW, kH, kW * 4};
  struct Case {
    const char* name;
    float column_step, column_shift;  // source column of target column x: step * x + shift
    float row_step, row_shift;
    std::uint32_t width, height;      // of the target
  };
  const Case cases[] = {
      {"own size", 1, 0, 1, 0, kW, kH},
      {"shifted by whole pixels", 1, 3, 1, 2, 16, 6},
      {"rows between two", 1, 2, 1, 0.5f, 16, 8},
      {"past the edge", 1, 12, 1, -1, 20, kH},
      {"scaled", 0.75f, 0.25f, 0.6f, 0, 30, 12},
  };
  for (const Case& c : cases) {
    pivra::media::cpu::Resampler resampler;
    resampler.prepare(1, c.width, c.height);
    auto tap = [](float t, std::uint32_t size) { return pivra::media::cpu::axis_tap((t + 0.5f) / float(size), size); };
    for (std::uint32_t x = 0; x < c.width; ++x) resampler.column(0, x) = tap(c.column_step * x + c.column_shift, kW);
    for (std::uint32_t y = 0; y < c.height; ++y) resampler.row(0, y) = tap(c.row_step * y + c.row_shift, kH);
    const std::size_t stride = std::size_t{c.width} * 4;
    std::vector<std::uint8_t> out(stride * c.height, 0);
    resampler.draw(texels, 0, c.width / 2, 0, c.height, out.data(), stride);
    resampler.draw(texels, c.width / 2, c.width, 0, c.height, out.data(), stride);
    std::vector<std::uint8_t> want(out.size());
    for (std::uint32_t y = 0; y < c.height; ++y) {
      for (std::uint32_t x = 0; x < c.width; ++x) {
        const Tap& col = resampler.column(0, x);
        const Tap& row = resampler.row(0, y);
        for (int k = 0; k < 4; ++k) {
          auto across = [&](std::uint32_t r) {
            return pivra::media::cpu::blend(texels.at(col.first, r)[k], texels.at(col.second, r)[k], col.weight);
          };
          want[y * stride + x * 4 + k] =
              static_cast<std::uint8_t>(pivra::media::cpu::blend(across(row.first), across(row.second), row.weight));
        }
      }
    }
    EXPECT_TRUE(out == want) << c.name << ": " << difference(out, want, c.width);
    if (std::string(c.name) == "own size") {
      EXPECT_EQ(out, source) << "a picture at its own size is itself";
    }
  }
}

// Where GL shades on the CPU itself, the CPU compositor draws; the GL
// compositor where a GPU driver runs.
TEST(Compositor, TheCpuComposesWhereGlShadesOnTheCpu) {
  const auto on_cpu = pivra::media::gl_shades_on_cpu();
  ASSERT_TRUE(on_cpu.has_value()) << on_cpu.error();
  auto chosen = open(CompositorKind::automatic);
  ASSERT_NE(chosen, nullptr);
  auto gl = open(CompositorKind::gpu);
  ASSERT_NE(gl, nullptr);
  EXPECT_EQ(gl->shades_on_cpu(), *on_cpu);
  EXPECT_EQ(chosen->renderer(), *on_cpu ? std::string("CPU") : gl->renderer());
}

}  // namespace
