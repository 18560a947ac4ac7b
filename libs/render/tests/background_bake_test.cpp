// The export's baked background: gradients pixel by pixel, which fills bake
// at all, and picture files fitted by cover and contain.

#include "render/background_bake.h"

#include <gtest/gtest.h>

#include <QImage>

#include <array>
#include <filesystem>

namespace pivra::bg_bake {
namespace {

using Pixel = std::array<int, 4>;

Pixel pixel(const Rgba& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * image.width + x) * 4;
  return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
}

TEST(BackgroundBake, Gradients) {
  const Rgba linear = gradient_image(1, "#000000", "#FFFFFF", 2, 3);
  ASSERT_EQ(linear.pixels.size(), 2u * 3 * 4);
  EXPECT_EQ(pixel(linear, 1, 0), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(pixel(linear, 0, 1), (Pixel{128, 128, 128, 255}));
  EXPECT_EQ(pixel(linear, 1, 2), (Pixel{255, 255, 255, 255}));
  // One row is all the first colour.
  EXPECT_EQ(pixel(gradient_image(1, "#102030", "#FFFFFF", 3, 1), 2, 0), (Pixel{16, 32, 48, 255}));
  // Radial: the first colour at the centre, the second at the corner.
  const Rgba radial = gradient_image(0, "#FF0000", "#0000FF", 4, 4);
  EXPECT_EQ(pixel(radial, 2, 2), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(pixel(radial, 0, 0), (Pixel{0, 0, 255, 255}));
}

TEST(BackgroundBake, OnlyTheFillsTheCompositorCannotDraw) {
  using project::BackgroundFill;
  struct Case {
    BackgroundFill fill;
    bool baked;
  };
  for (const auto& c : {Case{BackgroundFill::solid, false}, Case{BackgroundFill::transparent, false},
                        Case{BackgroundFill::blur, false}, Case{BackgroundFill::gradient, true},
                        Case{BackgroundFill::wallpaper, true}, Case{BackgroundFill::image, true}}) {
    project::BackgroundStyle style;
    style.fill = c.fill;
    style.color = "#336699";
    const auto baked = bake_background_rgba(style, 0, 5);
    ASSERT_EQ(baked.has_value(), c.baked) << static_cast<int>(c.fill);
    if (!baked) continue;
    EXPECT_EQ(baked->width, 1u);  // sizes below 1 are raised
    EXPECT_EQ(baked->height, 5u);
    EXPECT_EQ(baked->pixels.size(), 5u * 4);
  }
}

TEST(BackgroundBake, PictureFileCoverContainAndUnreadable) {
  const auto file = std::filesystem::temp_directory_path() / "pivra-bake-test.png";
  QImage red(2, 1, QImage::Format_RGBA8888);
  red.fill(QColor(255, 0, 0));
  ASSERT_TRUE(red.save(QString::fromStdString(file.string())));
  project::BackgroundStyle style;
  style.fill = project::BackgroundFill::image;
  style.color = "#00FF00";
  style.wallpaper = file.string();

  style.image_fit = project::ImageFit::cover;
  auto cover = bake_background_rgba(style, 4, 4);
  ASSERT_TRUE(cover);
  EXPECT_EQ(pixel(*cover, 0, 0), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(pixel(*cover, 3, 3), (Pixel{255, 0, 0, 255}));

  style.image_fit = project::ImageFit::contain;
  auto contain = bake_background_rgba(style, 4, 4);
  ASSERT_TRUE(contain);
  EXPECT_EQ(pixel(*contain, 0, 0), (Pixel{0, 255, 0, 255}));  // the colour around the picture
  EXPECT_EQ(pixel(*contain, 1, 1), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(pixel(*contain, 2, 3), (Pixel{0, 255, 0, 255}));

  style.wallpaper = (file.parent_path() / "pivra-no-such-picture.png").string();
  auto unreadable = bake_background_rgba(style, 2, 2);
  ASSERT_TRUE(unreadable);
  EXPECT_EQ(pixel(*unreadable, 1, 1), (Pixel{0, 255, 0, 255}));
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace pivra::bg_bake
