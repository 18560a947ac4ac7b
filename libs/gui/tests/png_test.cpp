// PNG bytes decoded without asking Qt's image plugins.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include <QGuiApplication>

#include "gui/png.h"

namespace {

// Two pixels: opaque red, then blue at half alpha.
constexpr unsigned char kTwoPixels[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xf4, 0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00,
    0x0e, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x42, 0x0d, 0x00, 0x0f, 0x7a, 0x03,
    0x7e, 0x77, 0xe9, 0x7f, 0x97, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

std::string mapped_files() {
  std::ifstream maps("/proc/self/maps");
  return {std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
}

TEST(DecodePng, ReadsThePixelsAndLoadsNoImagePlugin) {
  int argc = 1;
  char name[] = "png_test";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);

  const QImage image = pivra::gui::decode_png(std::string_view(reinterpret_cast<const char*>(kTwoPixels), sizeof kTwoPixels));
  ASSERT_FALSE(image.isNull());
  ASSERT_EQ(image.size(), QSize(2, 1));
  EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 0, 0, 255));
  EXPECT_EQ(image.pixelColor(1, 0).blue(), 255);
  EXPECT_EQ(image.pixelColor(1, 0).alpha(), 128);
  // The start-up cost this avoids: every plugin of the imageformats folder loaded.
  EXPECT_EQ(mapped_files().find("/imageformats/"), std::string::npos);

  EXPECT_TRUE(pivra::gui::decode_png("not a png").isNull());
  EXPECT_TRUE(pivra::gui::decode_png({}).isNull());

  // Qt's usual loading of the same bytes does load them (GIF, JPEG and ICO come with QtGui).
  EXPECT_FALSE(QImage::fromData(kTwoPixels, sizeof kTwoPixels, "PNG").isNull());
  EXPECT_NE(mapped_files().find("/imageformats/"), std::string::npos);
}

}  // namespace
