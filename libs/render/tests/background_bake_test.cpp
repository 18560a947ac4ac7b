// The baked background (the export's, the stage's and the thumbnails'):
// gradients and star dots pixel by pixel, colour texts, which fills bake at
// all and what a wallpaper paints, and picture files fitted by cover and
// contain.

#include "render/background_bake.h"
#include "render/tests/pixels.h"
#include "base/testing/fifo.h"
#include "base/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <QImage>
#include <libheif/heif.h>

#include <array>
#include <filesystem>
#include <set>

namespace pivra::bg_bake {
namespace {

using render_testing::Pixel;
using render_testing::pixel;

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

TEST(BackgroundBake, SmallThumbnailsByteForByte) {
  // Radial on a 3 x 3: the centre is (1.5, 1.5), so the pixel (0, 0) is a corner.
  const Rgba radial = gradient_image(project::WallpaperStyle::radial, "#000000", "#FFFFFF", 3, 3);
  const int grey[3][3] = {{255, 190, 190}, {190, 85, 85}, {190, 85, 85}};
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < 3; ++x)
      EXPECT_EQ(pixel(radial, x, y), (Pixel{grey[y][x], grey[y][x], grey[y][x], 255})) << x << "," << y;
  // Linear: the top row the first colour, the last row exactly the second.
  const Rgba linear = gradient_image(project::WallpaperStyle::linear, "#FF0000", "#0000FF", 2, 3);
  EXPECT_EQ(pixel(linear, 0, 0), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(pixel(linear, 1, 1), (Pixel{128, 0, 128, 255}));
  EXPECT_EQ(pixel(linear, 1, 2), (Pixel{0, 0, 255, 255}));

  // Starfield 5 x 3: at least 8 draws of the generator seeded by the size
  // and the colours, landing on these five pixels; the rest is the radial.
  const Rgba stars = gradient_image(project::WallpaperStyle::starfield, "#102030", "#405060", 5, 3);
  const Rgba plain = gradient_image(project::WallpaperStyle::radial, "#102030", "#405060", 5, 3);
  const std::set<std::pair<std::uint32_t, std::uint32_t>> dots = {{0, 0}, {1, 1}, {2, 0}, {2, 2}, {3, 2}};
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < 5; ++x) {
      const Pixel want = dots.contains({x, y}) ? Pixel{255, 255, 255, 255} : pixel(plain, x, y);
      EXPECT_EQ(pixel(stars, x, y), want) << x << "," << y;
    }
  // 100 x 40: 4000 / 40 = 100 draws, 88 of them on distinct pixels, on every run.
  const Rgba field = gradient_image(project::WallpaperStyle::starfield, "#2B0A3D", "#E056A0", 100, 40);
  int white = 0;
  for (std::uint32_t y = 0; y < 40; ++y)
    for (std::uint32_t x = 0; x < 100; ++x) white += pixel(field, x, y) == Pixel{255, 255, 255, 255};
  EXPECT_EQ(white, 88);
  EXPECT_EQ(field.pixels, gradient_image(2, "#2B0A3D", "#E056A0", 100, 40).pixels);
}

TEST(BackgroundBake, ColourTexts) {
  const std::pair<const char*, Rgb> cases[] = {
      {"  ##FF8800 ", {0xFF, 0x88, 0x00}}, {"FF8800", {0xFF, 0x88, 0x00}}, {"#ff8800", {0xFF, 0x88, 0x00}},
      {"+12345", {0x01, 0x23, 0x45}},      {"#FFF", {0x1C, 0x1C, 0x1E}},   {"#GG0000", {0x1C, 0x1C, 0x1E}},
      {"", {0x1C, 0x1C, 0x1E}},            {"#FF880000", {0x1C, 0x1C, 0x1E}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_hex_rgb(text), want) << '"' << text << '"';
}

TEST(BackgroundBake, FitCoverAndContain) {
  const auto picture = [](std::uint32_t w, std::uint32_t h, Pixel c) {
    Rgba p{std::vector<std::uint8_t>(std::size_t{w} * h * 4), w, h};
    for (std::size_t i = 0; i < p.pixels.size(); i += 4)
      for (int k = 0; k < 4; ++k) p.pixels[i + k] = std::uint8_t(c[k]);
    return p;
  };
  const Rgb green = {0, 255, 0};
  const Pixel red{255, 0, 0, 255}, backdrop{0, 255, 0, 255};
  // Contain of 100 x 50 into 300 x 300: 300 x 150 at (0, 75) on the colour.
  const Rgba wide = fit_image(picture(100, 50, red), 300, 300, true, green);
  ASSERT_EQ(wide.width, 300u);
  ASSERT_EQ(wide.height, 300u);
  EXPECT_EQ(pixel(wide, 150, 74), backdrop);
  EXPECT_EQ(pixel(wide, 0, 75), red);
  EXPECT_EQ(pixel(wide, 299, 224), red);
  EXPECT_EQ(pixel(wide, 150, 225), backdrop);
  // 200 x 100 into 100 x 100: 100 x 50 at row 25.
  const Rgba half = fit_image(picture(200, 100, red), 100, 100, true, green);
  EXPECT_EQ(pixel(half, 50, 24), backdrop);
  EXPECT_EQ(pixel(half, 50, 25), red);
  EXPECT_EQ(pixel(half, 50, 74), red);
  EXPECT_EQ(pixel(half, 50, 75), backdrop);
  // Cover keeps the middle: a picture red on the left half, blue on the right,
  // cut to its middle square shows both halves across the whole target.
  Rgba halves = picture(200, 100, red);
  for (std::uint32_t y = 0; y < 100; ++y)
    for (std::uint32_t x = 100; x < 200; ++x) {
      std::uint8_t* p = halves.pixels.data() + (std::size_t{y} * 200 + x) * 4;
      p[0] = 0, p[2] = 255;
    }
  const Rgba cover = fit_image(halves, 100, 100, false, green);
  ASSERT_EQ(cover.width, 100u);
  EXPECT_EQ(pixel(cover, 2, 50), red);
  EXPECT_EQ(pixel(cover, 97, 50), (Pixel{0, 0, 255, 255}));
  // A 0 x 0 target is 1 x 1; a transparent picture leaves the plain colour.
  const Rgba tiny = fit_image(picture(4, 4, red), 0, 0, false, green);
  EXPECT_EQ(tiny.width, 1u);
  EXPECT_EQ(tiny.height, 1u);
  const Rgba clear = fit_image(picture(10, 10, {0, 0, 0, 0}), 20, 10, true, green);
  for (std::uint32_t x : {0u, 10u, 19u}) EXPECT_EQ(pixel(clear, x, 5), backdrop);
}

TEST(BackgroundBake, WallpapersPaintTheirPacksTable) {
  project::BackgroundStyle style;
  style.fill = project::BackgroundFill::wallpaper;
  style.color = "#102030";
  style.color2 = "#405060";
  // Where each colour lies: linear from the top row to the bottom row,
  // radial from the centre to the corners.
  const struct {
    project::WallpaperPack pack;
    std::optional<std::string> key;
    bool linear;
    Pixel first, second;
  } cases[] = {
      {project::WallpaperPack::sunset, "1", true, {0xE4, 0x4D, 0x26, 255}, {0xF1, 0x65, 0x29, 255}},
      {project::WallpaperPack::macos, "sonoma", true, {0x1B, 0x3A, 0x4B, 255}, {0xF4, 0xA2, 0x61, 255}},
      {project::WallpaperPack::radial, "2", false, {0x2C, 0x3E, 0x50, 255}, {0x4C, 0xA1, 0xAF, 255}},
      // Not in the pack, no key, or a photo without a file: the style's own colours, radially.
      {project::WallpaperPack::spring, "8", false, {0x10, 0x20, 0x30, 255}, {0x40, 0x50, 0x60, 255}},
      {project::WallpaperPack::star, std::nullopt, false, {0x10, 0x20, 0x30, 255}, {0x40, 0x50, 0x60, 255}},
      {project::WallpaperPack::unsplash, "abc", false, {0x10, 0x20, 0x30, 255}, {0x40, 0x50, 0x60, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.pack));
    style.wallpaper_pack = c.pack;
    style.wallpaper_key = c.key;
    const auto baked = bake_background_rgba(style, 40, 20);
    ASSERT_TRUE(baked);
    EXPECT_EQ(pixel(*baked, c.linear ? 7 : 20, c.linear ? 0 : 10), c.first);
    EXPECT_EQ(pixel(*baked, c.linear ? 33 : 0, c.linear ? 19 : 0), c.second);
  }
  style.wallpaper_pack = project::WallpaperPack::star;
  style.wallpaper_key = "2";
  EXPECT_EQ(bake_background_rgba(style, 64, 36)->pixels,
            gradient_image(project::WallpaperStyle::starfield, "#2B0A3D", "#E056A0", 64, 36).pixels);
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

// A picture path that names no regular file (a FIFO nobody writes, a
// device, a folder) gives no picture at once, in the decoder and in a bake
// (which paints the first colour); a link to a picture is followed.
TEST(BackgroundBake, PicturesThatAreNoFilesGiveNothingWithoutBlocking) {
  pivra::testing::TempDir dir;
  pivra::testing::Fifo fifo(dir.path() / "wallpaper.png");
  ASSERT_TRUE(fifo.made());
  const auto png = dir.path() / "red.png";
  QImage red(2, 2, QImage::Format_RGBA8888);
  red.fill(QColor(255, 0, 0));
  ASSERT_TRUE(red.save(QString::fromStdString(png.string())));
  std::filesystem::create_symlink(png, dir.path() / "link.png");
  std::filesystem::create_symlink("/dev/zero", dir.path() / "zero.png");
  struct Case {
    std::filesystem::path path;
    bool decodes;
  } cases[] = {{fifo.path(), false},
               {dir.path() / "zero.png", false},
               {dir.path(), false},
               {dir.path() / "link.png", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    std::optional<Rgba> decoded;
    std::optional<Rgba> baked;
    ASSERT_TRUE(fifo.returns_within([&] {
      decoded = decode_picture(c.path);
      project::BackgroundStyle style;
      style.fill = project::BackgroundFill::image;
      style.color = "#00FF00";
      style.wallpaper = c.path.string();
      baked = bake_background_rgba(style, 2, 2);
    })) << "blocked";
    EXPECT_EQ(decoded.has_value(), c.decodes);
    ASSERT_TRUE(baked);
    EXPECT_EQ(pixel(*baked, 1, 1), c.decodes ? (Pixel{255, 0, 0, 255}) : (Pixel{0, 255, 0, 255}));
  }
}

// A HEIC picture (left half red, right half blue), written by libheif's own
// encoder, is decoded and baked like any other picture file.
TEST(BackgroundBake, HeicPicturesDecodeThroughLibheif) {
  const auto file = std::filesystem::temp_directory_path() / "pivra-bake-test.heic";
  {
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code != heif_error_Ok) {
      heif_context_free(ctx);
      GTEST_SKIP() << "libheif has no HEVC encoder here";
    }
    heif_encoder_set_lossy_quality(encoder, 95);
    heif_image* image = nullptr;
    ASSERT_EQ(heif_image_create(64, 32, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code, heif_error_Ok);
    ASSERT_EQ(heif_image_add_plane(image, heif_channel_interleaved, 64, 32, 8).code, heif_error_Ok);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) {
        std::uint8_t* p = plane + y * stride + x * 3;
        p[0] = x < 32 ? 230 : 20, p[1] = 20, p[2] = x < 32 ? 20 : 230;
      }
    EXPECT_EQ(heif_context_encode_image(ctx, image, encoder, nullptr, nullptr).code, heif_error_Ok);
    EXPECT_EQ(heif_context_write_to_file(ctx, file.c_str()).code, heif_error_Ok);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(ctx);
  }
  const auto decoded = decode_picture(file);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 64u);
  EXPECT_EQ(decoded->height, 32u);
  const auto near = [](Pixel p, Pixel want) {
    for (int c = 0; c < 3; ++c)
      if (std::abs(p[c] - want[c]) > 16) return false;
    return p[3] == 255;
  };
  EXPECT_TRUE(near(pixel(*decoded, 8, 16), {230, 20, 20, 255}));
  EXPECT_TRUE(near(pixel(*decoded, 56, 16), {20, 20, 230, 255}));

  project::BackgroundStyle style;
  style.fill = project::BackgroundFill::image;
  style.wallpaper = file.string();
  const auto baked = bake_background_rgba(style, 32, 16);
  ASSERT_TRUE(baked);
  EXPECT_TRUE(near(pixel(*baked, 27, 8), {20, 20, 230, 255})) << "the picture, not the first colour";
  std::filesystem::remove(file);
}

TEST(BackgroundBake, BlurSoftensAtMostAt960PixelsAndBakesIntoTheFill) {
  // The plan: none below sigma 0.12, at the size up to 960, else at 960 on the longer side.
  const struct {
    float blur;
    std::uint32_t w, h;
    double sigma;
    std::uint32_t work_w, work_h;
  } plans[] = {
      {0.002f, 800, 600, 0, 800, 600},     // sigma 0.096
      {0.5f, 960, 540, 24, 960, 540},
      {1.0f, 3840, 2160, 12, 960, 540},
      {1.0f, 1080, 1920, 24, 540, 960},
      {0.01f, 9600, 100, 0.4, 960, 10},   // sigma 0.48 scaled to 0.048, raised to 0.4
      {3.0f, 100, 100, 48, 100, 100},     // clamped to 1
  };
  for (const auto& p : plans) {
    SCOPED_TRACE(::testing::Message() << p.blur << " " << p.w << "x" << p.h);
    const BlurPlan plan = blur_plan(p.blur, p.w, p.h);
    EXPECT_NEAR(plan.sigma, p.sigma, 1e-6);
    EXPECT_EQ(plan.width, p.work_w);
    EXPECT_EQ(plan.height, p.work_h);
  }

  // A white bar on black spreads out, keeps its total and stays symmetric.
  Rgba bars = solid_image("#000000", 101, 9);
  for (std::uint32_t y = 0; y < 9; ++y)
    for (std::uint32_t x = 45; x < 56; ++x) std::fill_n(bars.pixels.data() + (y * 101 + x) * 4, 3, std::uint8_t{255});
  const auto total = [](const Rgba& img) {
    long sum = 0;
    for (std::size_t i = 0; i < img.pixels.size(); i += 4) sum += img.pixels[i];
    return sum;
  };
  for (float blur : {0.04f, 0.3f}) {  // sigma 1.92 (the kernel) and 14.4 (three boxes)
    SCOPED_TRACE(blur);
    const Rgba soft = blur_rgba(bars, blur);
    EXPECT_EQ(soft.width, 101u);
    EXPECT_LT(pixel(soft, 50, 4)[0], 255);
    EXPECT_GT(pixel(soft, 40, 4)[0], 0);
    EXPECT_NEAR(pixel(soft, 40, 4)[0], pixel(soft, 60, 4)[0], 1);
    EXPECT_NEAR(double(total(soft)), double(total(bars)), total(bars) * 0.02);
    EXPECT_EQ(pixel(soft, 50, 4)[3], 255);
  }
  EXPECT_EQ(blur_rgba(bars, 0.002f).pixels, bars.pixels);

  // A 4K picture comes back at its size, blurred.
  Rgba big = solid_image("#000000", 3840, 2160);
  for (std::uint32_t y = 0; y < 2160; ++y)
    for (std::uint32_t x = 1900; x < 1940; ++x) std::fill_n(big.pixels.data() + (std::size_t{y} * 3840 + x) * 4, 3, std::uint8_t{255});
  const Rgba soft = blur_rgba(big, 1);
  EXPECT_EQ(soft.width, 3840u);
  EXPECT_EQ(soft.height, 2160u);
  EXPECT_GT(pixel(soft, 1860, 1000)[0], 10) << "spread past the bar";
  EXPECT_LT(pixel(soft, 1920, 1000)[0], 200);

  // The bake blurs its fill; the unblurred fill is the same picture sharp.
  project::BackgroundStyle style;
  style.fill = project::BackgroundFill::wallpaper;
  style.wallpaper_pack = project::WallpaperPack::star;
  style.wallpaper_key = "0";
  const auto sharp = render_fill(style, 200, 100);
  style.blur = 0.2f;
  const auto blurred = bake_background_rgba(style, 200, 100);
  ASSERT_TRUE(sharp && blurred);
  EXPECT_NE(sharp->pixels, blurred->pixels);
  EXPECT_EQ(blur_rgba(*sharp, 0.2f).pixels, blurred->pixels);
}

}  // namespace
}  // namespace pivra::bg_bake
