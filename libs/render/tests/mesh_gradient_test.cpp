// Gradient fills: colour texts, the hue shift, the built-in meshes, the
// user's gradients, the two-colour mesh, rounded thumbnails and their caches.

#include "render/mesh_gradient.h"
#include "render/tests/pixels.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace pivra::mesh_gradient {
namespace {

using render_testing::Pixel;
using render_testing::pixel;

project::BackgroundStyle gradient_style() {
  project::BackgroundStyle style;
  style.fill = project::BackgroundFill::gradient;
  return style;
}

TEST(MeshGradient, ColourTexts) {
  const struct {
    const char* text;
    Rgbf want;
  } cases[] = {
      {"  ##ff0000 ", {1, 0, 0}},
      {"#FFF", {0, 15 / 255.0f, 1}},
      {"#FF000080", {0, 0, 128 / 255.0f}},
      {"+00FF00", {0, 1, 0}},
      {"red", {136 / 255.0f, 136 / 255.0f, 136 / 255.0f}},
      {"#", {136 / 255.0f, 136 / 255.0f, 136 / 255.0f}},
      {"+", {136 / 255.0f, 136 / 255.0f, 136 / 255.0f}},
      {"-1", {136 / 255.0f, 136 / 255.0f, 136 / 255.0f}},
      {"#1FFFFFFFF", {136 / 255.0f, 136 / 255.0f, 136 / 255.0f}},  // past 32 bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Rgbf got = hex_to_rgb(c.text);
    for (int ch = 0; ch < 3; ++ch) EXPECT_FLOAT_EQ(got[ch], c.want[ch]);
  }
}

TEST(MeshGradient, HueShiftKeepsSaturationAndValueInTheirRanges) {
  // Pure red turned by 120 is pure green; grey gains the floor saturation.
  const Rgbf green = shift_hue({1, 0, 0}, 120);
  EXPECT_NEAR(green[0], 0, 1e-5);
  EXPECT_NEAR(green[1], 1, 1e-5);
  EXPECT_NEAR(green[2], 0, 1e-5);
  const Rgbf grey = shift_hue({0.5f, 0.5f, 0.5f}, 0);  // hue 0, saturation 0.35, value 0.5
  EXPECT_NEAR(grey[0], 0.5f, 1e-5);
  EXPECT_NEAR(grey[1], 0.325f, 1e-5);
  EXPECT_NEAR(grey[2], 0.325f, 1e-5);
  const Rgbf black = shift_hue({0, 0, 0}, -52);  // value raised to 0.28
  EXPECT_NEAR(std::max({black[0], black[1], black[2]}), 0.28f, 1e-5);
}

TEST(MeshGradient, PresetsAreClampedAndWinOverACustomGradient) {
  project::BackgroundStyle style = gradient_style();
  project::apply_gradient_preset(style, 25);
  EXPECT_EQ(style.gradient_id, 19);
  EXPECT_EQ(style.color, "#22D3EE");
  EXPECT_EQ(style.color2, "#F472B6");
  project::apply_gradient_preset(style, 7);
  EXPECT_EQ(style.color, "#B0BFC1");
  EXPECT_EQ(style.color2, "#ECAE98");

  style.gradient_id = 25;
  style.custom_gradient = project::CustomGradient{};
  style.custom_gradient->stops = {{"#FF0000", 0}, {"#00FF00", 0.5f}, {"#0000FF", 1}};
  EXPECT_EQ(render_gradient_fill(style, 40, 20).pixels, render_preset(19, 40, 20).pixels);
  EXPECT_EQ(gradient_thumbnail(style).get(), &preset_thumbnails()[19]);

  // A single-stop gradient is the two-colour mesh.
  style.gradient_id.reset();
  style.custom_gradient->stops.resize(1);
  EXPECT_EQ(render_gradient_fill(style, 40, 20).pixels, two_color_mesh(style.color, style.color2, 40, 20).pixels);
}

TEST(MeshGradient, MeshPixelsFollowTheBlobs) {
  // One full-strength blob of white over black: white at its warped centre, dark far away.
  const std::array<Blob, 1> blob{{{{1, 1, 1}, 0.5f, 0.5f, 0.3f, 1}}};
  const Rgba image = render_mesh({0, 0, 0}, blob, 0, 1);
  EXPECT_EQ(image.width, 1u) << "a zero side paints one pixel";
  const Rgba big = render_mesh({0, 0, 0}, blob, 200, 200);
  // Pixel centre (0.5025, 0.5025) moves by 0.045 sin(...) to about (0.479, 0.456).
  const float u = 100.5f / 200, xw = u + 0.045f * std::sin(6.4f * u + 0.8f), yw = u + 0.045f * std::sin(5.7f * u + 1.3f);
  const float d2 = (xw - 0.5f) * (xw - 0.5f) + (yw - 0.5f) * (yw - 0.5f);
  const int want = int(std::lround(std::exp(-d2 / (0.42f * 0.09f)) * 255));
  EXPECT_EQ(pixel(big, 100, 100)[0], want);
  EXPECT_LT(pixel(big, 0, 199)[0], 40);
  EXPECT_EQ(pixel(big, 0, 199)[3], 255);
}

TEST(MeshGradient, CustomGradientStopsAndSpreads) {
  project::CustomGradient g;
  g.angle = 90;
  g.stops = {{"#0000FF", 1}, {"#FF000080", 0}};
  const Rgba lr = render_custom_gradient(g, 100, 10);
  EXPECT_GE(pixel(lr, 0, 5)[0], 250) << "left is the first stop";
  EXPECT_NEAR(pixel(lr, 0, 5)[3], 129, 2) << "with its alpha";
  EXPECT_GE(pixel(lr, 99, 5)[2], 250) << "right is the last";

  g.angle = 0;
  g.stops = {{"#00FF00", 0}, {"#GG000080", 1}};
  const Rgba up = render_custom_gradient(g, 10, 100);
  EXPECT_GE(pixel(up, 5, 99)[1], 253) << "angle 0 puts the first stop at the bottom";
  EXPECT_GE(pixel(up, 5, 99)[3], 253);
  EXPECT_LE(pixel(up, 5, 0)[3], 2) << "a bad eight-digit stop is transparent black";
  EXPECT_EQ(pixel(up, 5, 0)[0], 0);

  // Radial sizes are kept in 0.15..1.6: size 5 paints as 1.6, size 0 as 0.15.
  g.spread = project::GradientSpread::radial;
  g.stops = {{"#000000", 0}, {"#FFFFFF", 1}};
  g.size = 5;
  const Rgba wide = render_custom_gradient(g, 100, 100);
  g.size = 1.6f;
  EXPECT_EQ(wide.pixels, render_custom_gradient(g, 100, 100).pixels);
  g.size = 0;
  const Rgba tight = render_custom_gradient(g, 100, 100);
  g.size = 0.15f;
  EXPECT_EQ(tight.pixels, render_custom_gradient(g, 100, 100).pixels);
  EXPECT_EQ(pixel(tight, 99, 50)[0], 255) << "past the radius: the last stop";
}

TEST(MeshGradient, RoundedCornersAndThumbnailCaches) {
  Rgba image = render_preset(3, 96, 56);
  const Pixel centre = pixel(image, 48, 28);
  const Rgba rounded = round_corners(image, 100);  // radius 28
  EXPECT_EQ(pixel(rounded, 0, 0), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(pixel(rounded, 48, 28), centre);
  EXPECT_EQ(pixel(rounded, 95, 55)[3], 0);

  const auto& presets = preset_thumbnails();
  ASSERT_EQ(presets.size(), 20u);
  EXPECT_EQ(presets[0].width, 96u);
  EXPECT_EQ(pixel(presets[0], 0, 0)[3], 0);

  // The two-colour cache ignores letter case; a custom gradient is 96 x 56.
  project::BackgroundStyle style = gradient_style();
  style.color = "#AABBCC";
  style.color2 = "#102030";
  const auto first = gradient_thumbnail(style);
  style.color = "#aabbcc";
  EXPECT_EQ(gradient_thumbnail(style).get(), first.get());
  EXPECT_EQ(first->width, 96u);
  EXPECT_EQ(first->height, 96u);
  style.custom_gradient = project::CustomGradient::from_pair("#000000", "#FFFFFF");
  EXPECT_EQ(gradient_thumbnail(style)->height, 56u);
}

}  // namespace
}  // namespace pivra::mesh_gradient
