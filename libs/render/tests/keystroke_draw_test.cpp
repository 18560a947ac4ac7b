// The keystroke HUD rasteriser: image size and scale, fade, panel colour,
// placement, shape blending and labels (QtGui on the offscreen platform).

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <array>
#include <limits>
#include <optional>
#include <vector>

#include "render/keystroke_draw.h"

namespace pivra::keystroke_draw {
namespace {

using store::KeystrokeHudState;
using store::KeystrokePosition;
using store::KeystrokeStyle;

void ensure_app() {
  static int argc = 1;
  static char name[] = "keystroke_draw_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
}

KeystrokeHudState one_key(std::string key, std::uint64_t t = 1000, std::uint64_t pressed = 500) {
  return {{{std::move(key), pressed, pressed}}, pressed, t, KeystrokePosition::bottom_center};
}

struct SizeCase {
  std::string name;
  float frame_height;
  float size;
  std::uint32_t width, height;
};

class HudSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(HudSize, FollowsFrameHeightAndStyleSize) {
  ensure_app();
  const SizeCase& c = GetParam();
  KeystrokeStyle style;
  style.size = c.size;
  auto img = rasterize_hud(one_key("a"), style, false, 1920, c.frame_height);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->image.width, c.width);
  EXPECT_EQ(img->image.height, c.height);
  EXPECT_EQ(img->image.pixels.size(), std::size_t{c.width} * c.height * 4);
}

INSTANTIATE_TEST_SUITE_P(Cases, HudSize,
                         ::testing::Values(SizeCase{"FullHd", 1080, 1.0f, 70, 74},
                                           SizeCase{"ShortFrameClampsTo035", 200, 1.0f, 25, 26},
                                           SizeCase{"TallFrameClampsTo3", 5000, 1.0f, 210, 220},
                                           SizeCase{"SmallSizeActsAs08", 1080, 0.5f, 56, 59},
                                           SizeCase{"LargeSizeActsAs25", 1080, 4.0f, 175, 183}),
                         [](const auto& info) { return info.param.name; });

TEST(Hud, NonFiniteInputsStayBounded) {
  ensure_app();
  KeystrokeStyle style;
  style.size = std::numeric_limits<float>::quiet_NaN();
  auto nan_size = rasterize_hud(one_key("a"), style, false, 1920, 1080);
  ASSERT_TRUE(nan_size);
  EXPECT_EQ(nan_size->image.width, 56u);  // as the smallest size
  auto nan_frame = rasterize_hud(one_key("a"), KeystrokeStyle{}, false, std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::infinity());
  ASSERT_TRUE(nan_frame);
  EXPECT_EQ(nan_frame->image.height, 220u);  // the largest height factor
}

TEST(Hud, NoImageBeforeAnyKeyAppears) {
  KeystrokeHudState hud{{{"a", 900, 1200}, {"b", 900, 1300}}, 900, 1000, KeystrokePosition::top_left};
  EXPECT_FALSE(rasterize_hud(hud, KeystrokeStyle{}, false, 1920, 1080));
}

// Caps that carry a word are wider than a letter's, so "Ctrl" and
// "Backspace" fit on their faces.
TEST(Hud, WiderCapsForSpaceAndNamedKeys) {
  ensure_app();
  struct Case {
    const char* key;
    std::uint32_t width;
  } cases[] = {{"a", 70}, {"space", 98}, {"shift", 76}, {"return", 76}, {"command", 76}, {"control", 76},
               {"option", 70}, {"delete", 98}, {"caps_lock", 98}};
  for (const Case& c : cases) {
    auto hud = rasterize_hud(one_key(c.key), KeystrokeStyle{}, false, 1920, 1080);
    ASSERT_TRUE(hud) << c.key;
    EXPECT_EQ(hud->image.width, c.width) << c.key;  // 10 + the cap + 10
  }
}

std::uint8_t alpha_at(const RgbaImage& img, std::uint32_t x, std::uint32_t y) { return img.at(x, y)[3]; }

TEST(Hud, CapsPoppingInAreNeverCutOffOnTheRight) {
  ensure_app();
  struct Case {
    std::vector<std::string> keys;  // the last one pressed at 1000, any before it settled
  };
  const Case cases[] = {{{"a"}}, {{"return"}}, {{"space"}}, {{"shift", "return"}}, {{"command", "shift", "a"}}};
  for (const Case& c : cases) {
    for (std::uint64_t dt : {5u, 15u, 40u, 80u, 120u, 200u, 400u}) {
      KeystrokeHudState hud;
      hud.position = KeystrokePosition::bottom_center;
      for (std::size_t i = 0; i < c.keys.size(); ++i) {
        const std::uint64_t at = 1000 - 300 * (c.keys.size() - 1 - i);
        hud.keys.push_back({c.keys[i], at, at});
      }
      hud.last_ms = 1000;
      hud.t_ms = 1000 + dt;
      auto img = rasterize_hud(hud, KeystrokeStyle{}, false, 1920, 1080);
      ASSERT_TRUE(img);
      // The right margin of the panel holds nothing but the panel (#333333).
      const RgbaImage& im = img->image;
      for (std::uint32_t y = 0; y < im.height; ++y)
        for (std::uint32_t x = im.width - 4; x < im.width; ++x) {
          const std::uint8_t* p = im.at(x, y);
          if (p[3] == 0) continue;
          ASSERT_TRUE(p[0] == 0x33 && p[1] == 0x33 && p[2] == 0x33)
              << c.keys.back() << " at +" << dt << " ms: cap pixel at (" << x << ", " << y << ") of " << im.width;
        }
    }
  }
}

TEST(Hud, FadesOutAtTheEndOfTheHold) {
  ensure_app();
  KeystrokeStyle style;  // hold 600
  auto gone = rasterize_hud(one_key("a", 1100, 500), style, false, 1920, 1080);
  ASSERT_TRUE(gone);
  EXPECT_TRUE(std::all_of(gone->image.pixels.begin(), gone->image.pixels.end(), [](std::uint8_t b) { return b == 0; }));
  auto full = rasterize_hud(one_key("a", 920, 500), style, false, 1920, 1080);
  ASSERT_TRUE(full);
  EXPECT_EQ(alpha_at(full->image, 35, 2), 232);
}

TEST(Hud, PanelColour) {
  ensure_app();
  struct Case {
    std::string bg;
    std::uint8_t r, g, b;
  } cases[] = {{"#FF0000", 255, 0, 0}, {"##ffffff", 255, 255, 255}, {" #00ff00 ", 0, 255, 0},
               {"#fff", 0x32, 0x32, 0x32}, {"#101010", 0x33, 0x33, 0x33}, {"#000000", 0x33, 0x33, 0x33},
               {"#GG0000", 0x32, 0x32, 0x32}};
  for (const Case& c : cases) {
    KeystrokeStyle style;
    style.bg = c.bg;
    auto img = rasterize_hud(one_key("a", 900), style, false, 1920, 1080);
    ASSERT_TRUE(img);
    const std::uint8_t* px = img->image.at(35, 2);
    EXPECT_EQ((std::array<std::uint8_t, 3>{px[0], px[1], px[2]}), (std::array<std::uint8_t, 3>{c.r, c.g, c.b}))
        << c.bg;
  }
}

TEST(Hud, Placement) {
  ensure_app();
  struct Case {
    KeystrokePosition position;
    bool captions;
    float fw, fh, x, y;
  } cases[] = {
      {KeystrokePosition::bottom_center, false, 1920, 1080, 925, 992},
      {KeystrokePosition::bottom_center, true, 1920, 1080, 925, 954},
      {KeystrokePosition::top_left, false, 1920, 1080, 12, 14},
      {KeystrokePosition::top_right, true, 1920, 1080, 1838, 52},
      {KeystrokePosition::top_center, false, 50, 1080, 12, 14},       // narrower than the image
      {KeystrokePosition::bottom_right, true, 60, 1080, 12, 954},
      // Half the frame (the stage's picture of a 1080-line canvas): margins and edges halve with the HUD.
      {KeystrokePosition::bottom_center, true, 960, 540, 462.5f, 477},
      {KeystrokePosition::top_left, false, 960, 540, 6, 7},
  };
  for (const Case& c : cases) {
    auto hud = one_key("a", 900);
    hud.position = c.position;
    auto img = rasterize_hud(hud, KeystrokeStyle{}, c.captions, c.fw, c.fh);
    ASSERT_TRUE(img);
    EXPECT_FLOAT_EQ(img->x, c.x);
    EXPECT_FLOAT_EQ(img->y, c.y);
  }
  auto low = one_key("a", 900);  // a frame shorter than the image at a bottom position
  auto img = rasterize_hud(low, KeystrokeStyle{}, true, 1920, 60);
  ASSERT_TRUE(img);
  EXPECT_FLOAT_EQ(img->y, 52 * 0.35f);  // the margin of the smallest HUD
}

TEST(Shapes, RoundedRectCoverageAndBlending) {
  RgbaImage img(20, 20);
  fill_rounded_rect(img, 255, 0, 0, 10, 10, 5, 5, 2, 0);
  EXPECT_TRUE(std::all_of(img.pixels.begin(), img.pixels.end(), [](std::uint8_t b) { return b == 0; }));
  fill_rounded_rect(img, 255, 0, 0, 10, 10, 5, 5, 2, 0.5f);
  const std::uint8_t* centre = img.at(10, 10);
  EXPECT_EQ(centre[0], 255);
  EXPECT_EQ(centre[3], 128);
  EXPECT_EQ(img.at(0, 0)[3], 0);  // outside the shape
  fill_rounded_rect(img, 0, 0, 255, 10, 10, 5, 5, 2, 0.5f);
  centre = img.at(10, 10);  // 50 % blue over 50 % red
  EXPECT_EQ(centre[3], 192);
  EXPECT_EQ(centre[0], 85);
  EXPECT_EQ(centre[2], 170);
  // Shapes running off the image are clipped.
  fill_rounded_rect(img, 0, 255, 0, -3, 25, 6, 6, 10, 1);
  EXPECT_EQ(img.at(0, 19)[1], 255);
}

TEST(Text, LabelsNeedFonts) {
  ensure_app();
  ASSERT_FALSE(hud_fonts().families.empty());
  RgbaImage with(60, 60), without(60, 60);
  draw_text_centered(with, "⌘", hud_fonts(), 0, 0, 60, 60, 30, 1);
  draw_text_centered(without, "⌘", HudFonts{}, 0, 0, 60, 60, 30, 1);
  std::size_t covered = 0;
  double sum_x = 0, sum_y = 0;
  for (std::uint32_t y = 0; y < 60; ++y)
    for (std::uint32_t x = 0; x < 60; ++x)
      if (with.at(x, y)[3] > 0) {
        ++covered;
        sum_x += x + 0.5;
        sum_y += y + 0.5;
        EXPECT_EQ(with.at(x, y)[0], 0x1A);
      }
  ASSERT_GT(covered, 30u);
  // The ink is centred in the box.
  EXPECT_NEAR(sum_x / covered, 30, 3);
  EXPECT_NEAR(sum_y / covered, 30, 3);
  EXPECT_TRUE(std::all_of(without.pixels.begin(), without.pixels.end(), [](std::uint8_t b) { return b == 0; }));
  RgbaImage small(10, 10);
  draw_text_centered(small, "A", hud_fonts(), 0, 0, 10, 10, 3.9f, 1);  // below 4 px: nothing
  EXPECT_TRUE(std::all_of(small.pixels.begin(), small.pixels.end(), [](std::uint8_t b) { return b == 0; }));
}

// From the first to the last column with any ink.
std::uint32_t ink_width(const RgbaImage& image) {
  std::optional<std::uint32_t> first;
  std::uint32_t last = 0;
  for (std::uint32_t x = 0; x < image.width; ++x)
    for (std::uint32_t y = 0; y < image.height; ++y)
      if (image.at(x, y)[3] != 0) {
        if (!first) first = x;
        last = x;
        break;
      }
  return first ? last - *first + 1 : 0;
}

// A legend at a fractional size (a small stage's, a scaled screen's) is as
// wide as asked against the same legend four times as large: the font
// engine has whole pixel sizes only, and 8.5 drawn as 9 is a seventeenth
// wider than the caps it sits on.
TEST(Text, AFractionalSizeIsDrawnAsLargeAsAsked) {
  ensure_app();
  for (const float size : {5.4f, 7.4f, 8.5f, 10.5f, 12.6f}) {
    SCOPED_TRACE(size);
    RgbaImage small(400, 60), large(1600, 240);
    draw_text_centered(small, "Backspace Shift Return", hud_fonts(), 0, 0, 400, 60, size, 1);
    draw_text_centered(large, "Backspace Shift Return", hud_fonts(), 0, 0, 1600, 240, size * 4, 1);
    ASSERT_GT(ink_width(large), 0u);
    const double ratio = double(ink_width(small)) * 4 / double(ink_width(large));
    EXPECT_NEAR(ratio, 1.0, 0.03) << ink_width(small) << " px against " << ink_width(large) << " px at four times";
  }
}

TEST(Text, CapsCarryLabels) {
  ensure_app();
  auto img = rasterize_hud(one_key("a", 900), KeystrokeStyle{}, false, 1920, 1080);
  ASSERT_TRUE(img);
  // Label pixels are darker than the cap face (#C8C8C8) somewhere on the cap.
  bool dark = false;
  for (std::uint32_t y = 20; y < 60; ++y)
    for (std::uint32_t x = 20; x < 50; ++x) dark |= img->image.at(x, y)[0] < 0x80;
  EXPECT_TRUE(dark);
}

// A HUD whose still form is the same at two times draws the same pixels at
// both (so the stage may keep the picture), and a HUD in motion (a cap
// coming in or pressed, the fade-out) has none. Swept over a two-key HUD's
// whole life in 5-ms steps: "a" pressed at 500, "b" at 900, held 600 ms after.
TEST(Hud, AStillHudDrawsTheSameAtEveryTimeOfIt) {
  ensure_app();
  KeystrokeStyle style;
  const std::uint64_t hold = keystroke::hold_ms(style);
  std::optional<KeystrokeHudState> still_before;
  std::vector<std::uint8_t> pixels_before;
  int still_times = 0, moving_times = 0;
  for (std::uint64_t t = 500; t <= 900 + hold + 100; t += 5) {
    SCOPED_TRACE(t);
    KeystrokeHudState hud{{{"a", 500, 500}, {"b", 900, 900}}, t >= 900 ? 900u : 500u, t, KeystrokePosition::bottom_center};
    const auto still = still_hud(hud, style);
    const auto drawn = rasterize_hud(hud, style, false, 1920, 1080);
    const bool caps_move = (t - 500 < 260) || (t >= 900 && t - 900 < 260);
    const bool fading = t - hud.last_ms + 180 > hold;
    EXPECT_EQ(still.has_value(), !caps_move && !fading);
    if (!still) {
      ++moving_times;
      still_before.reset();
      continue;
    }
    ++still_times;
    ASSERT_TRUE(drawn);
    if (still_before && *still_before == *still) {
      EXPECT_EQ(drawn->image.pixels, pixels_before) << "kept, yet drawn otherwise";
    }
    still_before = still;
    pixels_before = drawn->image.pixels;
  }
  EXPECT_GT(still_times, 50);
  EXPECT_GT(moving_times, 50);
  // One cap and two are different pictures.
  EXPECT_NE(still_hud({{{"a", 500, 500}}, 500, 800, KeystrokePosition::bottom_center}, style),
            still_hud({{{"a", 500, 500}, {"b", 600, 600}}, 600, 900, KeystrokePosition::bottom_center}, style));
}

// The style's text colour is the legends' colour, on caps it reads on; the
// default white and a colour that does not read keep the standard caps.
struct LegendCase {
  std::string name;
  std::string color;
  std::array<std::uint8_t, 3> face, legend;
};

class Legend : public ::testing::TestWithParam<LegendCase> {};

TEST_P(Legend, TakesTheTextColourOnCapsItReadsOn) {
  ensure_app();
  const LegendCase& c = GetParam();
  KeystrokeStyle style;
  style.color = c.color;
  auto img = rasterize_hud(one_key("a", 800), style, false, 1920, 1080);  // settled, not fading
  ASSERT_TRUE(img);
  const auto rgb = [&](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = img->image.at(x, y);
    return std::array<std::uint8_t, 3>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(rgb(35, 14), c.face);  // the face above the legend
  std::size_t inked = 0;
  for (std::uint32_t y = 20; y < 50; ++y)
    for (std::uint32_t x = 20; x < 50; ++x) inked += rgb(x, y) == c.legend;
  EXPECT_GT(inked, 10u);
}

constexpr std::array<std::uint8_t, 3> kLight{0xC8, 0xC8, 0xC8}, kDark{0x4A, 0x4A, 0x4C}, kInk{0x1A, 0x1A, 0x1A};
INSTANTIATE_TEST_SUITE_P(Cases, Legend,
                         ::testing::Values(LegendCase{"DefaultWhite", "#FFFFFF", kLight, kInk},
                                           LegendCase{"Black", "#000000", kLight, {0, 0, 0}},
                                           LegendCase{"DarkBlue", "#1030A0", kLight, {0x10, 0x30, 0xA0}},
                                           LegendCase{"Yellow", "#F5C518", kDark, {0xF5, 0xC5, 0x18}},
                                           LegendCase{"LowerCaseGreen", " #34c759", kDark, {0x34, 0xC7, 0x59}},
                                           LegendCase{"NotAColour", "#12345", kLight, kInk}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace pivra::keystroke_draw
