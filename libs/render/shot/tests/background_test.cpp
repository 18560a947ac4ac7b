// The screenshot on its background: the canvas arithmetic, the trim, the
// corner masks, and whole compositions through the still compositor checked
// on chosen pixels; the default look written as a new file with its entry.
#include "render/shot/background.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "media/still_image.h"
#include "model/screenshot/library.h"
#include "render/background_bake.h"
#include "render/mesh_gradient.h"

namespace pivra::shot_background {
namespace {

namespace fs = std::filesystem;

struct Bgra {
  int b, g, r, a;
};

std::vector<std::uint8_t> filled(std::uint32_t w, std::uint32_t h, Bgra c) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4)
    px[i] = std::uint8_t(c.b), px[i + 1] = std::uint8_t(c.g), px[i + 2] = std::uint8_t(c.r), px[i + 3] = std::uint8_t(c.a);
  return px;
}

Bgra at(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = px.data() + (std::size_t(y) * w + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

void expect_near(Bgra got, Bgra want, int tolerance, const std::string& where) {
  EXPECT_NEAR(got.b, want.b, tolerance) << where;
  EXPECT_NEAR(got.g, want.g, tolerance) << where;
  EXPECT_NEAR(got.r, want.r, tolerance) << where;
  EXPECT_NEAR(got.a, want.a, tolerance) << where;
}

constexpr Bgra kShotColour{40, 160, 220, 255};

BackgroundStyle gradient_style(float shadow, float radius, float canvas_radius) {
  BackgroundStyle s;
  s.fill = project::BackgroundFill::gradient;
  s.color = "#FF0000";
  s.color2 = "#0000FF";
  s.padding = 0.1f;
  s.shadow = shadow;
  s.radius = radius;
  s.canvas_radius = canvas_radius;
  return s;
}

TEST(CardParamsTest, DerivedFromTheScene) {
  EXPECT_TRUE(card_params(std::nullopt).trivial());
  Shot3d flat;
  flat.focal_mm = 200;  // no perspective left but its floor
  const CardParams f = card_params(flat);
  EXPECT_NEAR(f.perspective, 0.04f, 1e-6);
  EXPECT_FALSE(f.trivial());
  Shot3d s;
  s.yaw_deg = 80;  // clamped to 50
  s.pitch_deg = -35;
  s.height = 1;
  const CardParams c = card_params(s);
  EXPECT_NEAR(c.yaw, 0.9f, 1e-6);
  EXPECT_NEAR(c.pitch, -0.5f, 1e-6);
  EXPECT_NEAR(c.scale, 1.28f, 1e-6);
}

TEST(CanvasTest, PaddingAndOutputSize) {
  const BackgroundStyle s = gradient_style(0, 0, 0);
  struct Case {
    std::uint32_t w, h;
    float padding;
    std::optional<OutSize> out;
    std::pair<std::uint32_t, std::uint32_t> want;
  } cases[] = {
      {800, 400, 0.1f, std::nullopt, {1000, 500}},
      // (1920, 0): the height follows the canvas's own proportions.
      {800, 400, 0.1f, OutSize{1920, 0}, {1920, 960}},
      {800, 400, 0.1f, OutSize{0, 250}, {500, 250}},
      {800, 400, 0.9f, std::nullopt, {2048, 1024}},  // padding held at 0.4 (4000 × 2000), then the cap
      {1, 1, 0, std::nullopt, {2, 2}},
      // Preview canvases stay within 2048 wide.
      {4000, 1000, 0, std::nullopt, {2048, 512}},
  };
  for (const Case& c : cases) {
    BackgroundStyle style = s;
    style.padding = c.padding;
    EXPECT_EQ(canvas_size(c.w, c.h, style, c.out, std::nullopt), c.want) << c.w << "x" << c.h << " p " << c.padding;
  }
  EXPECT_FALSE(canvas_size(800, 400, std::nullopt, std::nullopt, std::nullopt));
}

TEST(OutSizeClassTest, EitherOrientation) {
  const std::pair<std::optional<OutSize>, int> cases[] = {
      {std::nullopt, 0},         {OutSize{1440, 2560}, 0}, {OutSize{3840, 2160}, 0}, {OutSize{1179, 2556}, 1},
      {OutSize{2752, 2064}, 2},  {OutSize{1080, 2400}, 3}, {OutSize{1964, 3024}, 4}, {OutSize{1000, 1000}, 5},
  };
  for (const auto& [size, want] : cases) EXPECT_EQ(out_size_class(size), want);
}

TEST(TrimTest, DarkBordersGoWhenTheContentIsLarge) {
  // 100 × 80 with a 4-pixel black border: its 92 × 72 interior.
  auto px = filled(100, 80, {0, 0, 0, 255});
  for (std::uint32_t y = 4; y < 76; ++y)
    for (std::uint32_t x = 4; x < 96; ++x) std::copy_n(&filled(1, 1, kShotColour)[0], 4, &px[(y * 100 + x) * 4]);
  const auto trimmed = trim_dark_borders(px, 100, 80);
  ASSERT_TRUE(trimmed);
  EXPECT_EQ(trimmed->width, 92u);
  EXPECT_EQ(trimmed->height, 72u);
  expect_near(at(trimmed->pixels, 92, 0, 0), kShotColour, 0, "first interior pixel");

  // Content under a tenth of the image, none at all, or too small an image: untouched.
  auto small = filled(100, 100, {0, 0, 0, 255});
  for (std::uint32_t y = 40; y < 60; ++y)
    for (std::uint32_t x = 40; x < 80; ++x) small[(y * 100 + x) * 4 + 2] = 200;
  EXPECT_FALSE(trim_dark_borders(small, 100, 100));
  EXPECT_FALSE(trim_dark_borders(filled(50, 50, {0, 0, 0, 255}), 50, 50));
  EXPECT_FALSE(trim_dark_borders(filled(7, 50, kShotColour), 7, 50));

  // No style, no 3D: the trimmed shot as it is.
  const auto plain = compose_shot(px, 100, 80, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->width, 92u);
  EXPECT_EQ(plain->height, 72u);
  EXPECT_EQ(plain->shot_rect, (NormRect{0, 0, 1, 1}));
  EXPECT_FALSE(plain->has_quad);
  EXPECT_EQ(plain->pixels, trimmed->pixels);
}

TEST(CornerMaskTest, HardCornersOfTheRadius) {
  auto px = filled(20, 10, kShotColour);
  round_mask_corners(px, 20, 10, 4);
  // The corner pixel goes, its neighbours along the edge at the radius stay.
  for (auto [x, y] : {std::pair{0u, 0u}, {19u, 0u}, {0u, 9u}, {19u, 9u}}) EXPECT_EQ(at(px, 20, x, y).a, 0) << x << "," << y;
  for (auto [x, y] : {std::pair{4u, 0u}, {0u, 4u}, {10u, 5u}, {15u, 9u}}) EXPECT_EQ(at(px, 20, x, y).a, 255) << x << "," << y;
  // A radius larger than half the short side is held there; below 0.5 nothing.
  auto round = filled(10, 10, kShotColour);
  round_mask_corners(round, 10, 10, 100);
  EXPECT_EQ(at(round, 10, 1, 0).a, 0);
  EXPECT_EQ(at(round, 10, 1, 1).a, 255);
  EXPECT_EQ(at(round, 10, 5, 0).a, 255);
  auto kept = filled(10, 10, kShotColour);
  round_mask_corners(kept, 10, 10, 0.4f);
  EXPECT_EQ(kept, filled(10, 10, kShotColour));
}

TEST(BlitTest, RoundedPasteWithSoftEdge) {
  const auto canvas = filled(40, 40, {0, 0, 0, 255});
  const auto image = filled(2, 2, {255, 255, 255, 255});
  const auto out = blit_rounded_image(canvas, 40, 40, image, 2, 8, 2, {0.25f, 0.25f, 0.5f, 0.5f});
  expect_near(at(out, 40, 20, 20), {255, 255, 255, 255}, 0, "centre");
  expect_near(at(out, 40, 5, 5), {0, 0, 0, 255}, 0, "outside the box");
  expect_near(at(out, 40, 10, 10), {0, 0, 0, 255}, 0, "outside the rounded corner");
  expect_near(at(out, 40, 10, 20), {255, 255, 255, 255}, 0, "straight edge");
  int soft = 0;  // pixels of the corners' arcs, partly covered
  for (std::uint32_t y = 10; y < 30; ++y)
    for (std::uint32_t x = 10; x < 30; ++x) soft += at(out, 40, x, y).b > 0 && at(out, 40, x, y).b < 255;
  EXPECT_GT(soft, 8);
  EXPECT_EQ(blit_rounded_image(canvas, 40, 40, image, 2, 8, 2, {0.5f, 0.5f, 0, 0}), canvas);
}

TEST(PlaceTest, OffsetOnlyMovesTheCard) {
  Shot3d s;
  s.offset_x = 0.2f;
  s.focal_mm = 200;
  const CardParams card = card_params(s);
  const BackgroundStyle style = stage_style_3d(std::nullopt, s);
  const Placement flat = place_shot(style, 400, 200, 800, 400, CardParams{});
  EXPECT_FALSE(flat.has_quad);
  const Placement moved = place_shot(style, 400, 200, 800, 400, card);
  EXPECT_TRUE(moved.has_quad);
  EXPECT_GT(moved.rect.x, flat.rect.x);
}

// ---- whole compositions on the still compositor

struct Composition {
  ComposedShot shot;
  std::uint32_t x0, y0, x1, y1;  // the card in canvas pixels
};

Composition compose(const BackgroundStyle& style, const std::optional<Shot3d>& three_d = std::nullopt) {
  const auto px = filled(400, 200, kShotColour);
  auto composed = compose_shot(px, 400, 200, style, std::nullopt, three_d);
  EXPECT_TRUE(composed) << composed.error();
  if (!composed) return {};
  const auto& r = composed->shot_rect;
  const std::uint32_t w = composed->width, h = composed->height;
  return {std::move(*composed), std::uint32_t(std::lround(r.x * w)), std::uint32_t(std::lround(r.y * h)),
          std::uint32_t(std::lround((r.x + r.width) * w)), std::uint32_t(std::lround((r.y + r.height) * h))};
}

TEST(ComposeTest, GradientPaddingCornersAndShadow) {
  const Composition plain = compose(gradient_style(0, 0, 0));
  const ComposedShot& c = plain.shot;
  ASSERT_EQ(c.width, 500u);
  ASSERT_EQ(c.height, 250u);
  EXPECT_NEAR(c.shot_rect.x, 0.1, 0.01);
  EXPECT_NEAR(c.shot_rect.width, 0.8, 0.01);
  // The padding shows the baked gradient (the two colours' mesh); the card the shot.
  const auto gradient = mesh_gradient::two_color_mesh("#FF0000", "#0000FF", 500, 250);
  for (std::uint32_t y : {2u, 125u, 247u}) {
    const std::uint8_t* g = gradient.pixels.data() + (std::size_t(y) * 500 + 4) * 4;  // RGBA
    expect_near(at(c.pixels, 500, 4, y), {g[2], g[1], g[0], 255}, 8, "padding row " + std::to_string(y));
  }
  expect_near(at(c.pixels, 500, 250, 125), kShotColour, 2, "card centre");
  expect_near(at(c.pixels, 500, plain.x0 + 1, plain.y0 + 1), kShotColour, 6, "square card corner");

  // A card radius leaves the background in the card's corner.
  const Composition rounded = compose(gradient_style(0, 24, 0));
  const Bgra corner = at(rounded.shot.pixels, 500, rounded.x0 + 1, rounded.y0 + 1);
  EXPECT_GT(std::abs(corner.r - kShotColour.r) + std::abs(corner.g - kShotColour.g), 60) << "rounded card corner";
  expect_near(at(rounded.shot.pixels, 500, 250, 125), kShotColour, 2, "rounded card centre");

  // The shadow darkens the padding under the card.
  const Composition shadowed = compose(gradient_style(1, 0, 0));
  const std::uint32_t below = shadowed.y1 + 4;
  const Bgra lit = at(c.pixels, 500, 250, below), dark = at(shadowed.shot.pixels, 500, 250, below);
  EXPECT_LT(dark.r + dark.g + dark.b + 30, lit.r + lit.g + lit.b) << "shadow under the card";

  // The canvas corners: transparent with a canvas radius, opaque without.
  EXPECT_EQ(at(c.pixels, 500, 0, 0).a, 255);
  const Composition cut = compose(gradient_style(0, 0, 16));
  for (auto [x, y] : {std::pair{0u, 0u}, {499u, 0u}, {0u, 249u}, {499u, 249u}})
    EXPECT_EQ(at(cut.shot.pixels, 500, x, y).a, 0) << x << "," << y;
  EXPECT_EQ(at(cut.shot.pixels, 500, 16, 0).a, 255);
}

TEST(ComposeTest, ThreeDCardAndTooTall) {
  Shot3d s;
  s.yaw_deg = 20;
  s.focal_mm = 35;
  s.reflection = 0.5f;
  s.aperture = 2;
  const Composition tilted = compose(gradient_style(0.5f, 12, 0), s);
  ASSERT_TRUE(tilted.shot.has_quad);
  // The projected card still covers the canvas's centre with the shot.
  const auto& q = tilted.shot.quad;
  EXPECT_LT(q[0][0], 0.5f);
  EXPECT_GT(q[1][0], 0.5f);
  const Bgra centre = at(tilted.shot.pixels, tilted.shot.width, tilted.shot.width / 2, tilted.shot.height / 2);
  expect_near(centre, kShotColour, 24, "tilted card centre");

  const auto tall = filled(8, 32769, kShotColour);
  const auto refused = compose_shot(tall, 8, 32769, gradient_style(0, 0, 0), std::nullopt, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "image too tall for background: 32769px");
}

// ---- the default look of a new shot

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / fmt::format("cobrune-bg-{}-{}", ::getpid(), ::testing::UnitTest::GetInstance()->random_seed());
    fs::remove_all(dir);
    fs::create_directories(dir);
    settings.screenshot.save_dir = dir.string();
  }
  void TearDown() override { fs::remove_all(dir); }

  ShotInput shot_at(const std::optional<fs::path>& path) {
    ShotInput in;
    in.pixels = std::make_shared<const std::vector<std::uint8_t>>(filled(400, 200, kShotColour));
    in.width = 400;
    in.height = 200;
    in.path = path;
    in.capture_rect = {10, 20, 400, 200};
    return in;
  }

  fs::path dir;
  settings::Settings settings;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(ExportTest, PlainBackgroundsLeaveTheShot) {
  ShotBgLast plain;
  plain.transform.rotate = 360;  // not a quarter turn
  plain.canvas_radius = 0.49f;
  const ShotInput in = shot_at(std::nullopt);
  const ComposedExport out = export_composed_shot(in, settings, plain);
  EXPECT_FALSE(out.changed);
  EXPECT_EQ(out.pixels, in.pixels);
  // A radius of 0.5 is a look: composed in memory, no file.
  plain.canvas_radius = 0.5f;
  const ComposedExport rounded = export_composed_shot(in, settings, plain);
  EXPECT_TRUE(rounded.changed);
  EXPECT_FALSE(rounded.path);
  EXPECT_TRUE(fs::is_empty(dir));
  // A shot composed once is not composed again.
  ShotInput baked = in;
  baked.baked = true;
  ShotBgLast gradient;
  gradient.bg = gradient_style(0, 0, 0);
  EXPECT_FALSE(export_composed_shot(baked, settings, gradient).changed);
}

TEST_F(ExportTest, ComposedShotIsANewFileWithItsEntry) {
  const fs::path original = dir / "Cobrune-original.png";
  {
    std::ofstream(original, std::ios::binary) << "the plain capture";
  }
  ShotBgLast gradient;
  gradient.bg = gradient_style(0.3f, 12, 0);
  gradient.transform.rotate = 90;
  const ComposedExport out = export_composed_shot(shot_at(original), settings, gradient);
  ASSERT_TRUE(out.changed);
  ASSERT_TRUE(out.path);
  EXPECT_NE(*out.path, original);
  EXPECT_EQ(out.path->parent_path(), dir);
  EXPECT_EQ(read_file(original), "the plain capture");  // never rewritten
  // A quarter turn swaps the capture's sides; the canvas is of the turned shot.
  EXPECT_EQ(out.capture_rect.width, 200);
  EXPECT_EQ(out.capture_rect.height, 400);
  EXPECT_EQ(out.width, 250u);
  EXPECT_EQ(out.height, 500u);
  // The file holds the PNG a copy of these pixels makes, byte for byte.
  const auto png = media::still::encode_png_bgra(*out.pixels, out.width, out.height);
  ASSERT_TRUE(png);
  EXPECT_EQ(read_file(*out.path), std::string(png->begin(), png->end()));
  auto library = screenshot::ScreenshotLibrary::read(dir, 30);
  ASSERT_FALSE(library.entries.empty());
  EXPECT_TRUE(screenshot::same_path(library.entries.front().path, *out.path));
  EXPECT_TRUE(library.entries.front().baked);
  EXPECT_EQ(library.entries.front().width, 250u);

  // Unsaved and not to be saved: composed, nothing written.
  settings.screenshot.auto_save_to_file = false;
  const ComposedExport memory = export_composed_shot(shot_at(std::nullopt), settings, gradient);
  EXPECT_TRUE(memory.changed);
  EXPECT_FALSE(memory.path);
}

}  // namespace
}  // namespace pivra::shot_background
