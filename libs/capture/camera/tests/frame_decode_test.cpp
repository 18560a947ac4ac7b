#include "capture/camera/frame_decode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "capture/camera/fake_source.h"

namespace {

using namespace pivra::capture::camera;

// BGRA of the first pixel.
std::vector<int> first_pixel(const std::vector<std::uint8_t>& bgra) { return {bgra[0], bgra[1], bgra[2], bgra[3]}; }

TEST(FrameDecodeTest, EveryFormatBecomesBgraWithOpaqueAlpha) {
  const std::vector<std::uint8_t> rgb = {10, 20, 30, 10, 20, 30};
  const std::vector<std::uint8_t> bgr = {30, 20, 10, 30, 20, 10};
  const std::vector<std::uint8_t> grey = {77, 77};
  const std::vector<std::uint8_t> yuyv = {235, 128, 235, 128};  // white
  const std::vector<std::uint8_t> nv12 = {16, 16, 16, 16, 128, 128};  // 2 x 2 black
  struct Case {
    const char* name;
    PixelFormat format;
    FrameSize size;
    const std::vector<std::uint8_t>* bytes;
    std::vector<int> bgra;
  };
  const Case cases[] = {
      {"rgb", PixelFormat::rgb24, {2, 1}, &rgb, {30, 20, 10, 255}},
      {"bgr", PixelFormat::bgr24, {2, 1}, &bgr, {30, 20, 10, 255}},
      {"grey", PixelFormat::grey, {2, 1}, &grey, {77, 77, 77, 255}},
      {"yuyv", PixelFormat::yuyv, {2, 1}, &yuyv, {255, 255, 255, 255}},
      {"nv12", PixelFormat::nv12, {2, 2}, &nv12, {0, 0, 0, 255}},
  };
  for (const auto& c : cases) {
    const auto out = decode_to_bgra(RawFrame{c.format, c.size, 0, *c.bytes});
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(out->size(), std::size_t{c.size.width} * c.size.height * 4) << c.name;
    EXPECT_EQ(first_pixel(*out), c.bgra) << c.name;
  }
}

TEST(FrameDecodeTest, MotionJpegDecodesAndDamagedOrShortFramesAreRefused) {
  const FrameSize size{64, 48};
  const auto jpeg = encode_jpeg(fake_picture(size, 3), size);
  const auto out = decode_to_bgra(RawFrame{PixelFormat::mjpeg, size, 0, jpeg});
  ASSERT_TRUE(out);
  EXPECT_NEAR((*out)[1], fake_picture_level(3), 3);
  EXPECT_EQ((*out)[3], 255);

  const std::vector<std::uint8_t> cut(jpeg.begin(), jpeg.begin() + jpeg.size() / 3);
  EXPECT_FALSE(decode_to_bgra(RawFrame{PixelFormat::mjpeg, size, 0, cut}));
  EXPECT_TRUE(decode_to_bgra(RawFrame{PixelFormat::mjpeg, size, 0, jpeg}));  // the decoder recovers
  const std::vector<std::uint8_t> garbage(500, 0x42);
  const std::vector<std::uint8_t> short_yuyv(64 * 48 * 2 - 1, 128);
  EXPECT_FALSE(decode_to_bgra(RawFrame{PixelFormat::mjpeg, size, 0, garbage}));
  EXPECT_FALSE(decode_to_bgra(RawFrame{PixelFormat::mjpeg, FrameSize{32, 24}, 0, jpeg}));
  EXPECT_FALSE(decode_to_bgra(RawFrame{PixelFormat::yuyv, size, 0, short_yuyv}));
}

TEST(ClosestSizeTest, PicksTheNearestOffer) {
  const FrameSize offers[] = {{640, 480}, {1280, 720}, {1920, 1080}};
  EXPECT_EQ(closest_size(offers, {1920, 1080}), (FrameSize{1920, 1080}));
  EXPECT_EQ(closest_size(offers, {1700, 950}), (FrameSize{1920, 1080}));
  EXPECT_EQ(closest_size(offers, {1000, 600}), (FrameSize{1280, 720}));
  EXPECT_FALSE(closest_size({}, {640, 480}));
}

}  // namespace
