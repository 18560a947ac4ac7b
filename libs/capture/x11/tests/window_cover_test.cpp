// What a covered window is painted over with: the ground beneath it where
// the desktop has one to read, kept as fresh as its readings; in a stream's
// first frame without one, nothing was seen under it yet, so it takes the
// colour around it. A window with rounded corners comes as a stack of
// rectangles, each beside the others.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "capture/x11/window_cover.h"

namespace pivra::capture::x11 {
namespace {

constexpr std::uint32_t kWidth = 40, kHeight = 30;
constexpr std::uint32_t kDesktop = 0xE020C0, kWindow = 0x111116;

CapturedFrame filled(std::uint32_t rgb) {
  CapturedFrame f;
  f.width = kWidth, f.height = kHeight;
  f.bgra.resize(std::size_t(kWidth) * kHeight * 4);
  for (std::size_t i = 0; i < f.bgra.size(); i += 4) {
    f.bgra[i] = std::uint8_t(rgb), f.bgra[i + 1] = std::uint8_t(rgb >> 8), f.bgra[i + 2] = std::uint8_t(rgb >> 16);
    f.bgra[i + 3] = 255;
  }
  return f;
}

std::uint32_t at(const CapturedFrame& f, std::int32_t x, std::int32_t y) {
  const std::uint8_t* p = f.bgra.data() + (std::size_t(y) * kWidth + std::size_t(x)) * 4;
  return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

TEST(WindowCover, AWindowFirstSeenIsCoveredWithTheColourAroundItWhateverItsShape) {
  struct Case {
    const char* name;
    std::vector<PixelRect> shape;  // root pixels; the frame lies at the root's origin
  };
  const Case cases[] = {
      {"a plain rectangle", {{10, 8, 20, 14}}},
      {"rounded corners: three rectangles stacked", {{12, 8, 16, 2}, {10, 10, 20, 10}, {12, 20, 16, 2}}},
      {"rounded corners: a row of pixels each", {{13, 8, 14, 1}, {11, 9, 18, 1}, {10, 10, 20, 10}, {11, 20, 18, 1}, {13, 21, 14, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedFrame frame = filled(kDesktop);
    for (const PixelRect& r : c.shape)
      for (std::int32_t y = r.y; y < r.y + r.height; ++y)
        for (std::int32_t x = r.x; x < r.x + r.width; ++x) {
          std::uint8_t* p = frame.bgra.data() + (std::size_t(y) * kWidth + std::size_t(x)) * 4;
          p[0] = std::uint8_t(kWindow), p[1] = std::uint8_t(kWindow >> 8), p[2] = std::uint8_t(kWindow >> 16);
        }
    WindowCover cover;
    cover.cover(frame, 0, 0, c.shape);
    for (const PixelRect& r : c.shape)
      for (std::int32_t y = r.y; y < r.y + r.height; ++y)
        for (std::int32_t x = r.x; x < r.x + r.width; ++x)
          ASSERT_EQ(at(frame, x, y), kDesktop) << fmt::format("at {}, {}: {:06x}", x, y, at(frame, x, y));
  }
}

// A ground of one colour a reading, over the whole frame; its readings
// counted by what the covering asked.
struct FakeGround final : GroundSource {
  std::uint32_t rgb = 0;
  std::uint64_t id = 0;
  std::vector<PixelRect> wanted;
  void want(PixelRect box) override { wanted.push_back(box); }
  std::shared_ptr<const GroundPicture> latest(PixelRect, std::chrono::milliseconds) override {
    if (id == 0) return nullptr;
    auto g = std::make_shared<GroundPicture>();
    g->box = {0, 0, std::int32_t(kWidth), std::int32_t(kHeight)};
    g->id = id;
    g->bgra = filled(rgb).bgra;
    return g;
  }
};

TEST(WindowCover, ACoveredWindowShowsTheGroundBeneathItAsFreshAsItsReadings) {
  const std::vector<PixelRect> shape = {{12, 8, 16, 2}, {10, 10, 20, 10}, {12, 20, 16, 2}};
  const auto window_frame = [&] {
    CapturedFrame frame = filled(kDesktop);
    for (const PixelRect& r : shape)
      for (std::int32_t y = r.y; y < r.y + r.height; ++y)
        for (std::int32_t x = r.x; x < r.x + r.width; ++x) {
          std::uint8_t* p = frame.bgra.data() + (std::size_t(y) * kWidth + std::size_t(x)) * 4;
          p[0] = std::uint8_t(kWindow), p[1] = std::uint8_t(kWindow >> 8), p[2] = std::uint8_t(kWindow >> 16);
        }
    return frame;
  };
  const auto covered_with = [&](const CapturedFrame& frame, std::uint32_t rgb) {
    for (const PixelRect& r : shape)
      for (std::int32_t y = r.y; y < r.y + r.height; ++y)
        for (std::int32_t x = r.x; x < r.x + r.width; ++x)
          if (at(frame, x, y) != rgb) return testing::AssertionFailure() << fmt::format("at {}, {}: {:06x}", x, y, at(frame, x, y));
    return testing::AssertionSuccess();
  };
  WindowCover cover;
  FakeGround ground;
  ground.rgb = 0x3366AA, ground.id = 1;  // a wallpaper unlike the colour around the window
  CapturedFrame first = window_frame();
  cover.cover(first, 0, 0, shape, &ground);
  EXPECT_TRUE(covered_with(first, 0x3366AA));
  EXPECT_EQ(at(first, 2, 2), kDesktop) << "only the window is covered";
  ASSERT_FALSE(ground.wanted.empty());
  EXPECT_EQ(ground.wanted.back(), (PixelRect{10, 8, 20, 14})) << "the ground is read for the box the window covers";

  // A new reading (what lies beneath changed) shows from the next frame on.
  ground.rgb = 0x55AA22, ground.id = 2;
  CapturedFrame next = window_frame();
  cover.cover(next, 0, 0, shape, &ground);
  EXPECT_TRUE(covered_with(next, 0x55AA22));
}

}  // namespace
}  // namespace pivra::capture::x11
