// The invisible watermark's payload, where its bits sit, reading it back and
// the images too small for it; the 3D card's ranges and pose presets.
#include "model/screenshot/watermark.h"

#include <gtest/gtest.h>

#include "model/screenshot/shot_3d.h"

namespace pivra::shot_watermark {
namespace {

std::vector<std::uint8_t> grey(std::uint32_t w, std::uint32_t h) {
  return std::vector<std::uint8_t>(std::size_t(w) * h * 4, 0x80);
}

TEST(LsbWatermarkTest, PayloadBitsSitInTheBlueLowBits) {
  const std::vector<std::uint8_t> want{'P', 'V', 'W', 'M', 0x01, 0x00, 0x03, 0x61, 0x62, 0x63};
  EXPECT_EQ(lsb_payload("  abc\n"), want);

  auto px = grey(10, 10);
  ASSERT_TRUE(embed_lsb_watermark(px, 10, 10, " abc "));
  // Pixel 0 carries the top bit of 'P' (0x50): 0; pixel 1 the next: 1.
  EXPECT_EQ(px[0], 0x80);
  EXPECT_EQ(px[4], 0x81);
  // Pixels 56 to 79 carry 0x61 0x62 0x63, top bit first.
  std::string bits;
  for (std::size_t i = 56; i < 80; ++i) bits += char('0' + (px[i * 4] & 1));
  EXPECT_EQ(bits, "011000010110001001100011");
  // Only the blue low bit changes, and nothing past the payload.
  for (std::size_t i = 0; i < px.size(); ++i)
    if (i % 4 != 0 || i / 4 >= 80) {
      EXPECT_EQ(px[i], 0x80) << i;
    }
  EXPECT_EQ(read_lsb_watermark(px, 10, 10), "abc");
  EXPECT_EQ(read_lsb_watermark(grey(10, 10), 10, 10), std::nullopt);
}

TEST(LsbWatermarkTest, TooLargeOrEmptyPayloadsWriteNothing) {
  struct Case {
    const char* name;
    std::size_t text_bytes;
    std::uint32_t w, h;
    bool written;
  } cases[] = {
      {"largest that fits 100 × 100", 1243, 100, 100, true},
      {"one byte more", 1244, 100, 100, false},
      {"header only does not fit 7 × 7", 1, 7, 8, false},
  };
  for (const Case& c : cases) {
    auto px = grey(c.w, c.h);
    const std::string text(c.text_bytes, 'x');
    EXPECT_EQ(embed_lsb_watermark(px, c.w, c.h, text), c.written) << c.name;
    EXPECT_EQ(px == grey(c.w, c.h), !c.written) << c.name;
    if (c.written) {
      EXPECT_EQ(read_lsb_watermark(px, c.w, c.h), text) << c.name;
    }
  }
  auto px = grey(10, 10);
  EXPECT_FALSE(embed_lsb_watermark(px, 10, 10, " \t "));
  EXPECT_FALSE(embed_lsb_watermark({px.data(), 40}, 10, 10, "abc"));  // short buffer
  EXPECT_EQ(px, grey(10, 10));
}

TEST(LsbWatermarkTest, LongTextsAreCutTo65535Bytes) {
  std::string text(65534, 'a');
  text += "\xC3\xA9";  // a two-byte character across the limit
  const auto payload = lsb_payload(text);
  ASSERT_EQ(payload.size(), 7u + 65535);
  EXPECT_EQ(payload[5], 0xFF);
  EXPECT_EQ(payload[6], 0xFF);
  EXPECT_EQ(payload.back(), 0xC3);
}

}  // namespace
}  // namespace pivra::shot_watermark

namespace pivra::shot_3d {
namespace {

TEST(Shot3dTest, ClampedAndPresets) {
  Shot3d s;
  s.yaw_deg = 80, s.pitch_deg = -40, s.roll_deg = 30, s.focal_mm = 10, s.aperture = 20;
  s.offset_x = -1, s.reflection = 2;
  const Shot3d c = clamped(s);
  EXPECT_EQ((std::array<float, 5>{c.yaw_deg, c.pitch_deg, c.roll_deg, c.focal_mm, c.aperture}),
            (std::array<float, 5>{50, -35, 20, 16, 16}));
  EXPECT_FLOAT_EQ(c.offset_x, -0.35f);
  EXPECT_FLOAT_EQ(c.reflection, 1);

  const auto pose = [](float yaw, float pitch, float focal, float height) {
    Shot3d p;
    p.yaw_deg = yaw, p.pitch_deg = pitch, p.focal_mm = focal, p.height = height;
    p.roll_deg = 15, p.aperture = 2;  // not compared
    return std::optional<Shot3d>(p);
  };
  struct Case {
    std::optional<Shot3d> settings;
    std::optional<Shot3dPreset> want;
  } cases[] = {
      {pose(22.9f, 11.2f, 51.5f, 0.45f), Shot3dPreset::hero},
      {pose(23.5f, 11.2f, 51.5f, 0.45f), std::nullopt},
      {pose(8, 28, 35, 0.28f), Shot3dPreset::overhead},
      {pose(34, 6, 85, 0.36f), Shot3dPreset::side},
      {pose(4, 18, 18, 0.29f), Shot3dPreset::corridor},
      {pose(4, 18, 18, 0.31f), std::nullopt},
      {pose(4, 18, 20, 0.22f), std::nullopt},  // 2 mm off is not within
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(matching_preset(c.settings), c.want);
  // Each look matches itself, whatever its other values.
  for (const PresetPose& p : kPresetPoses) EXPECT_EQ(matching_preset(preset_scene(p.preset)), p.preset);
}

TEST(Shot3dTest, AFocalLengthShowsAsALensOnlyWithinAFractionOfAMillimetre) {
  struct Case {
    float focal_mm;
    std::optional<std::size_t> lens;  // 0 wide, 1 standard, 2 tele
  } cases[] = {
      {24, 0}, {24.55f, 0}, {23.3f, std::nullopt}, {49.5f, 1}, {49.3f, std::nullopt},
      {51, std::nullopt},  // a slider step off the standard lens
      {85.5f, 2}, {18, std::nullopt}, {200, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(matching_lens(c.focal_mm), c.lens) << c.focal_mm;
}

}  // namespace
}  // namespace pivra::shot_3d
