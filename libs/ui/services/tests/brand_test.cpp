// The logo elements share one decoded image; the watermark plate's rounded
// corners, its logo and its file.

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>

#include "base/testing/temp_dir.h"
#include "gui/png.h"
#include "ui/services/brand.h"

namespace {

namespace brand = pivra::brand;

bool opaque_black(const QImage& img, int x, int y) { return img.pixelColor(x, y) == QColor(0, 0, 0, 255); }
bool transparent(const QImage& img, int x, int y) { return img.pixelColor(x, y).alpha() == 0; }
bool in_logo(int x, int y) { return x >= 10 && x <= 31 && y >= 9 && y <= 30; }

TEST(Brand, LogoElementsShareTheOneImageAtTheirOwnSize) {
  const auto& image = brand::logo_image();
  ASSERT_TRUE(image);
  EXPECT_FALSE(image->image.isNull());
  EXPECT_EQ(image->image.size(), QSize(128, 128)) << "the small logo: no element draws it larger than 64 points";
  for (float size : {48.0f, 96.0f}) {
    auto element = brand::logo(size);
    const auto& node = element.node();
    EXPECT_EQ(node.style.width, pivra::gui::Length::px(size));
    EXPECT_EQ(node.style.height, pivra::gui::Length::px(size));
    ASSERT_EQ(node.children.size(), 1u);
    EXPECT_EQ(node.children[0]->image, image);  // the same cached image
    EXPECT_EQ(node.children[0]->style.width, pivra::gui::Length::full());
    EXPECT_EQ(node.children[0]->style.height, pivra::gui::Length::full());
  }
}

// The windows' icon is the logo scaled down: its colours where the full logo has them.
TEST(Brand, TheWindowIconIsTheLogoAt128Pixels) {
  const QImage icon = brand::window_icon();
  ASSERT_EQ(icon.size(), QSize(128, 128));
  const QImage full = pivra::gui::decode_png(brand::logo_png());
  ASSERT_EQ(full.size(), QSize(512, 512)) << "the desktop's icons are made from the full logo";
  const QImage logo =
      full.scaled(128, 128, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_ARGB32);
  const QImage small = icon.convertToFormat(QImage::Format_ARGB32);
  int far = 0;
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      const QColor a = small.pixelColor(x, y), b = logo.pixelColor(x, y);
      far += std::abs(a.alpha() - b.alpha()) > 48 || (b.alpha() > 128 && std::abs(a.red() - b.red()) > 48);
    }
  EXPECT_LT(far, 128 * 128 / 50) << "pixels far from the scaled logo";
}

TEST(Brand, ThePlateIsARoundedBlackBadgeCarryingTheLogo) {
  const QImage plate = brand::watermark_plate();
  ASSERT_EQ(plate.size(), QSize(brand::kPlateWidth, brand::kPlateHeight));
  struct Case {
    int x, y;
    bool black;
  };
  for (const Case c : {Case{0, 0, false}, Case{3, 3, true}, Case{2, 3, false}, Case{219, 39, false},
                       Case{216, 36, true}, Case{217, 36, false}, Case{0, 10, true}, Case{10, 0, true},
                       Case{209, 0, true}, Case{210, 0, false}})
    EXPECT_EQ(c.black ? opaque_black(plate, c.x, c.y) : transparent(plate, c.x, c.y), true)
        << c.x << "," << c.y;
  bool coloured = false;
  for (int y = 0; y < plate.height(); ++y)
    for (int x = 0; x < plate.width(); ++x) {
      if (y >= 10 && y <= 29) {
        EXPECT_EQ(plate.pixelColor(x, y).alpha(), 255) << x << "," << y;
      }
      if (in_logo(x, y)) {
        coloured = coloured || !opaque_black(plate, x, y);
      } else if (y >= 10 && y <= 29) {
        EXPECT_TRUE(opaque_black(plate, x, y)) << x << "," << y;
      }
    }
  EXPECT_TRUE(coloured);  // the logo shows, and only in its 22 x 22 square
}

TEST(Brand, ThePlateFileIsWrittenIntoANewFolderAndReplacesAnOlderOne) {
  pivra::testing::TempDir dir;
  const auto folder = dir.path() / "not" / "yet";
  auto first = brand::write_watermark_plate(folder);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, folder / "pivra-watermark-plate.png");
  pivra::testing::write_text(*first, "old");
  auto second = brand::write_watermark_plate(folder);
  ASSERT_TRUE(second) << second.error();
  QImage read(QString::fromStdString(second->string()), "PNG");
  ASSERT_FALSE(read.isNull());
  EXPECT_TRUE(read.hasAlphaChannel());
  EXPECT_EQ(read.convertToFormat(QImage::Format_RGBA8888), brand::watermark_plate());

  pivra::testing::write_text(dir.path() / "file", "x");
  auto refused = brand::write_watermark_plate(dir.path() / "file");
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());
}

}  // namespace
