#include "media/region_writers.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "media/gif_encoder.h"
#include "media/testing/media_probe.h"

namespace {

using pivra::media::testing::TempDir;

std::vector<std::uint8_t> frame(int width, int height, int step) {
  return pivra::media::testing::moving_square_frame(width, height, step);
}

struct ErrorBuffer {
  char text[512] = {};
  std::string str() const { return text; }
};

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(ErrorBufferTest, MessagesAreCutToTheBufferAndAbsentBuffersAreLeftAlone) {
  char small[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(pivra_region_mp4_open("", 10, small, 4), nullptr);
  EXPECT_STREQ(small, "out");
  EXPECT_EQ(pivra_region_mp4_open(nullptr, 10, nullptr, 0), nullptr);
  char untouched[2] = {'x', 'x'};
  EXPECT_EQ(pivra_region_webp_open(nullptr, 1, untouched, 0), nullptr);
  EXPECT_EQ(untouched[0], 'x');
}

// ---- MP4 ----

TEST(RegionMp4Test, FirstUsableFrameFixesAnEvenSizeAndTimesStartAtTheFirstFrame) {
  TempDir dir;
  const auto path = dir / "region.mp4";
  write_file(path, "old contents");
  ErrorBuffer err;
  PivraRegionMp4* mp4 = pivra_region_mp4_open(path.c_str(), 15, err.text, 512);
  ASSERT_NE(mp4, nullptr);
  const auto thin = frame(1, 361, 0);
  EXPECT_FALSE(pivra_region_mp4_append_bgra(mp4, thin.data(), 1, 361, 4900, 0, err.text, 512));
  EXPECT_EQ(err.str(), "frame size is too small");
  for (int i = 0; i < 3; ++i) {
    const auto f = frame(641, 361, i);
    ASSERT_TRUE(pivra_region_mp4_append_bgra(mp4, f.data(), 641, 361, 5000 + 100 * i, 0, err.text,
                                             512))
        << err.str();
  }
  ASSERT_TRUE(pivra_region_mp4_finish(mp4, err.text, 512)) << err.str();
  pivra_region_mp4_free(mp4);
  const auto probe = pivra::media::testing::probe_video(path);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->codec, "h264");
  EXPECT_EQ(probe->width, 640);
  EXPECT_EQ(probe->height, 360);
  EXPECT_EQ(probe->frames, 3);
  EXPECT_NEAR(probe->start_time, 5.0, 0.01);
}

TEST(RegionMp4Test, FinishWithoutAnyWrittenFrameReportsNothingToWrite) {
  TempDir dir;
  ErrorBuffer err;
  PivraRegionMp4* mp4 = pivra_region_mp4_open((dir / "x.mp4").c_str(), 0, err.text, 512);
  ASSERT_NE(mp4, nullptr);
  const auto f = frame(1, 1, 0);
  EXPECT_FALSE(pivra_region_mp4_append_bgra(mp4, f.data(), 1, 1, 0, 0, err.text, 512));
  EXPECT_FALSE(pivra_region_mp4_finish(mp4, err.text, 512));
  EXPECT_EQ(err.str(), "nothing to write");
  pivra_region_mp4_free(mp4);
  EXPECT_FALSE(std::filesystem::exists(dir / "x.mp4"));
}

TEST(RegionMp4Test, RepeatedTimesStillGiveOneFramePerAppend) {
  TempDir dir;
  const auto path = dir / "same.mp4";
  ErrorBuffer err;
  PivraRegionMp4* mp4 = pivra_region_mp4_open(path.c_str(), 10, err.text, 512);
  for (int i = 0; i < 3; ++i) {
    const auto f = frame(64, 32, i);
    ASSERT_TRUE(pivra_region_mp4_append_bgra(mp4, f.data(), 64, 32, 100, 0, err.text, 512))
        << err.str();
  }
  ASSERT_TRUE(pivra_region_mp4_finish(mp4, err.text, 512)) << err.str();
  pivra_region_mp4_free(mp4);
  const auto probe = pivra::media::testing::probe_video(path);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->frames, 3);
}

// ---- WebP ----

TEST(RegionWebpTest, OpenRejectsAMissingPathOrNoFrames) {
  struct Case {
    const char* path;
    int frames;
  };
  for (const Case c : {Case{nullptr, 3}, Case{"", 3}, Case{"/tmp/a.webp", 0}, Case{"/tmp/a.webp", -1}}) {
    ErrorBuffer err;
    EXPECT_EQ(pivra_region_webp_open(c.path, c.frames, err.text, 512), nullptr);
    EXPECT_EQ(err.str(), "webp path or frame count is invalid");
  }
}

TEST(RegionWebpTest, EveryFrameKeepsItsDelayRaisedToTwentyMsAndTheOldFileIsReplaced) {
  TempDir dir;
  const auto path = dir / "region.webp";
  write_file(path, "old contents");
  const std::vector<std::uint32_t> delays = {5, 100, 33};
  ErrorBuffer err;
  PivraRegionWebp* webp = pivra_region_webp_open(path.c_str(), 3, err.text, 512);
  ASSERT_NE(webp, nullptr);
  for (std::size_t i = 0; i < delays.size(); ++i) {
    const auto f = frame(48, 24, static_cast<int>(i / 2));  // two equal frames stay two
    ASSERT_TRUE(pivra_region_webp_append_bgra(webp, f.data(), 48, 24, delays[i], err.text, 512))
        << err.str();
  }
  ASSERT_TRUE(pivra_region_webp_finish(webp, err.text, 512)) << err.str();
  EXPECT_FALSE(pivra_region_webp_finish(webp, err.text, 512));
  EXPECT_EQ(err.str(), "webp writer is not open");
  pivra_region_webp_free(webp);
  const auto durations = pivra::media::testing::webp_frame_durations(path);
  ASSERT_TRUE(durations);
  EXPECT_EQ(*durations, (std::vector<int>{20, 100, 33}));
}

TEST(RegionWebpTest, AFrameOfAnotherSizeIsRefused) {
  TempDir dir;
  ErrorBuffer err;
  PivraRegionWebp* webp = pivra_region_webp_open((dir / "a.webp").c_str(), 2, err.text, 512);
  const auto a = frame(16, 16, 0);
  const auto b = frame(32, 16, 0);
  ASSERT_TRUE(pivra_region_webp_append_bgra(webp, a.data(), 16, 16, 50, err.text, 512));
  EXPECT_FALSE(pivra_region_webp_append_bgra(webp, b.data(), 32, 16, 50, err.text, 512));
  EXPECT_EQ(err.str(), "webp frame is 32x16 but the animation is 16x16");
  pivra_region_webp_free(webp);
  EXPECT_FALSE(std::filesystem::exists(dir / "a.webp"));
}

// Squared error of two premultiplied BGRA images as PSNR in dB (infinite when equal).
double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double squared = 0;
  for (std::size_t i = 0; i < a.size(); ++i) squared += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  return squared == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 * double(a.size()) / squared);
}

TEST(RegionWebpTest, EveryFrameDecodesAsAppended) {
  constexpr int kW = 96, kH = 64;
  // Screen-like frames come back exactly; a photograph-like one close.
  auto noisy = [](int step) {
    std::vector<std::uint8_t> px(std::size_t{kW} * kH * 4);
    std::uint32_t seed = 7u + std::uint32_t(step);
    for (std::size_t i = 0; i < px.size(); i += 4) {
      seed = seed * 1664525u + 1013904223u;
      const std::uint8_t v = std::uint8_t(96 + (i / 4 % kW) + (seed >> 28));
      px[i] = v, px[i + 1] = std::uint8_t(v / 2 + 40), px[i + 2] = std::uint8_t(255 - v), px[i + 3] = 255;
    }
    return px;
  };
  auto translucent = [&](int step) {
    auto px = frame(kW, kH, step);
    for (std::size_t i = 0; i < px.size(); i += 4) {  // premultiplied by alpha 128
      for (int c = 0; c < 3; ++c) px[i + c] = std::uint8_t(px[i + c] / 2);
      px[i + 3] = 128;
    }
    return px;
  };
  // Lines of glyph-like marks on white paper, scrolled up by `step` × 5 rows.
  auto text = [](int step) {
    std::vector<std::uint8_t> px(std::size_t{kW} * kH * 4, 255);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const int row = y + step * 5, line = row / 9;
        if (row % 9 < 7 && x > 3 && ((x * 7 + line * 13 + row % 9 * 3) % 11) < 4)
          for (int c = 0; c < 3; ++c) px[(std::size_t(y) * kW + x) * 4 + c] = std::uint8_t(20 + line % 5 * 30);
      }
    return px;
  };
  // A gradient with a pointer-like block moving over it and a mark typed far from it.
  auto pointer = [](int step) {
    std::vector<std::uint8_t> px(std::size_t{kW} * kH * 4);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        std::uint8_t* p = &px[(std::size_t(y) * kW + x) * 4];
        const bool block = x >= 10 + step * 7 && x < 18 + step * 7 && y >= 8 + step * 3 && y < 20 + step * 3;
        const bool typed = y >= 50 && y < 56 && x >= 70 && x < 72 + step * 3;
        p[0] = block ? 0 : std::uint8_t(x * 2), p[1] = typed ? 30 : std::uint8_t(y * 3), p[2] = std::uint8_t(x + y), p[3] = 255;
      }
    return px;
  };
  struct Case {
    const char* name;
    std::vector<std::vector<std::uint8_t>> frames;
    double min_psnr;  // of every frame
  };
  const std::vector<Case> cases = {
      {"text scrolling on its paper", {text(0), text(1), text(2), text(4)}, INFINITY},
      {"a pointer over a gradient, a mark typed", {pointer(0), pointer(1), pointer(2), pointer(3)}, INFINITY},
      {"a square moving, then standing still", {frame(kW, kH, 0), frame(kW, kH, 1), frame(kW, kH, 1), frame(kW, kH, 9)}, INFINITY},
      {"the same frame throughout", {frame(kW, kH, 3), frame(kW, kH, 3), frame(kW, kH, 3)}, INFINITY},
      {"noise", {noisy(0), noisy(1), noisy(1)}, 30},
      {"translucent", {translucent(0), translucent(2)}, 45},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir / "take.webp";
    ErrorBuffer err;
    PivraRegionWebp* webp = pivra_region_webp_open(path.c_str(), int(c.frames.size()), err.text, 512);
    ASSERT_NE(webp, nullptr);
    for (const auto& f : c.frames)
      ASSERT_TRUE(pivra_region_webp_append_bgra(webp, f.data(), kW, kH, 100, err.text, 512)) << err.str();
    ASSERT_TRUE(pivra_region_webp_finish(webp, err.text, 512)) << err.str();
    pivra_region_webp_free(webp);
    const auto read = pivra::media::testing::read_webp(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::make_pair(read->width, read->height), std::make_pair(kW, kH));
    ASSERT_EQ(read->canvases.size(), c.frames.size());
    for (std::size_t i = 0; i < c.frames.size(); ++i)
      EXPECT_GE(psnr(read->canvases[i], c.frames[i]), c.min_psnr) << "frame " << i;
    // Nothing is left beside the file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  }
}

TEST(RegionWebpTest, AWriterFreedUnfinishedKeepsTheOlderFile) {
  TempDir dir;
  const auto path = dir / "take.webp";
  write_file(path, "old contents");
  ErrorBuffer err;
  PivraRegionWebp* webp = pivra_region_webp_open(path.c_str(), 2, err.text, 512);
  const auto f = frame(32, 16, 0);
  ASSERT_TRUE(pivra_region_webp_append_bgra(webp, f.data(), 32, 16, 50, err.text, 512));
  pivra_region_webp_free(webp);
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old contents");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // Freed with frames still being encoded and waiting for an encoder.
  webp = pivra_region_webp_open(path.c_str(), 12, err.text, 512);
  for (int i = 0; i < 12; ++i) {
    const auto big = frame(320, 240, i);
    ASSERT_TRUE(pivra_region_webp_append_bgra(webp, big.data(), 320, 240, 50, err.text, 512)) << err.str();
  }
  pivra_region_webp_free(webp);
  in = std::ifstream(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old contents");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // A folder that does not exist is named at the first frame.
  webp = pivra_region_webp_open((dir / "missing" / "take.webp").c_str(), 1, err.text, 512);
  EXPECT_FALSE(pivra_region_webp_append_bgra(webp, f.data(), 32, 16, 50, err.text, 512));
  EXPECT_NE(err.str().find("No such file or directory"), std::string::npos) << err.str();
  EXPECT_FALSE(pivra_region_webp_finish(webp, err.text, 512));
  pivra_region_webp_free(webp);
}

// ---- GIF ----

TEST(RegionGifTest, FrameTimesBecomeDelaysWithRepeatedAndEarlierTimesPushedOneIntervalOn) {
  struct Case {
    const char* name;
    int fps;
    std::vector<std::int64_t> times;
    std::vector<int> delays_cs;  // the last frame shows for one frame interval
  };
  const std::vector<Case> cases = {
      {"repeated time", 10, {1000, 1100, 1100}, {10, 10, 10}},
      {"earlier time", 10, {1000, 1100, 900}, {10, 10, 10}},
      {"fps 0 counts as 8", 0, {0, 0, 0}, {13, 12, 13}},
      {"uneven times", 10, {0, 250, 300}, {25, 5, 10}},
      // 15 fps: the file ends on the grid (1 s), not a delay short of it.
      {"a rate that does not divide a second", 15, {0, 67, 133, 200, 267, 333, 400, 467, 533, 600, 667, 733, 800, 867, 933},
       {7, 6, 7, 7, 6, 7, 7, 6, 7, 7, 6, 7, 7, 6, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir / "t.gif";
    ErrorBuffer err;
    PivraRegionGif* gif = pivra_region_gif_open(path.c_str(), c.fps, 90, err.text, 512);
    ASSERT_NE(gif, nullptr) << err.str();
    for (std::size_t i = 0; i < c.times.size(); ++i) {
      const auto f = frame(40, 20, static_cast<int>(i));
      ASSERT_TRUE(pivra_region_gif_append_bgra(gif, f.data(), 40, 20, c.times[i], err.text, 512))
          << err.str();
    }
    ASSERT_TRUE(pivra_region_gif_finish(gif, err.text, 512)) << err.str();
    pivra_region_gif_free(gif);
    const auto info = pivra::media::testing::read_gif(path);
    ASSERT_TRUE(info);
    std::vector<int> delays;
    for (const auto& f : info->frames) {
      delays.push_back(f.delay_cs);
    }
    EXPECT_EQ(delays, c.delays_cs);
  }
}

// Recordings leave the pad byte as the X server wrote it, and widths need not
// fill whole blocks of the colour conversion: colours still arrive in order,
// and a frame differing from the last only in its pad bytes changes nothing.
TEST(RegionGifTest, PadBytesAndOddWidthsKeepTheColours) {
  constexpr int w = 37, h = 5;  // 185 pixels: whole blocks and a tail
  std::vector<std::uint8_t> first(w * h * 4);
  for (std::size_t p = 0; p < first.size() / 4; ++p) {
    first[p * 4] = static_cast<std::uint8_t>(p * 7);         // B
    first[p * 4 + 1] = static_cast<std::uint8_t>(p * 3 + 40);  // G
    first[p * 4 + 2] = static_cast<std::uint8_t>(255 - p);   // R
    first[p * 4 + 3] = static_cast<std::uint8_t>(p % 3 == 0 ? 0 : p);
  }
  auto second = first;
  for (std::size_t p = 0; p < second.size() / 4; ++p) second[p * 4 + 3] ^= 0x5a;
  TempDir dir;
  const auto path = dir / "pad.gif";
  ErrorBuffer err;
  PivraRegionGif* gif = pivra_region_gif_open(path.c_str(), 10, 90, err.text, 512);
  ASSERT_NE(gif, nullptr);
  ASSERT_TRUE(pivra_region_gif_append_bgra(gif, first.data(), w, h, 0, err.text, 512));
  ASSERT_TRUE(pivra_region_gif_append_bgra(gif, second.data(), w, h, 100, err.text, 512));
  ASSERT_TRUE(pivra_region_gif_finish(gif, err.text, 512)) << err.str();
  pivra_region_gif_free(gif);
  const auto info = pivra::media::testing::read_gif(path);
  ASSERT_TRUE(info);
  ASSERT_EQ(info->frames.size(), 2u);
  EXPECT_EQ(info->frames[1].width, 1);  // nothing changed
  for (std::size_t p = 0; p < first.size(); p += 4) {
    ASSERT_NEAR(info->last_canvas[p], first[p + 2], 12) << "pixel " << p / 4;
    ASSERT_NEAR(info->last_canvas[p + 1], first[p + 1], 12) << "pixel " << p / 4;
    ASSERT_NEAR(info->last_canvas[p + 2], first[p], 12) << "pixel " << p / 4;
  }
}

TEST(RegionGifTest, LaterFramesCoverOnlyWhatChangedAndTheCanvasMatchesTheLastFrame) {
  TempDir dir;
  const auto path = dir / "diff.gif";
  ErrorBuffer err;
  PivraRegionGif* gif = pivra_region_gif_open(path.c_str(), 10, 90, err.text, 512);
  ASSERT_NE(gif, nullptr);
  std::vector<std::uint8_t> last;
  for (int i = 0; i < 4; ++i) {
    last = frame(64, 32, i == 3 ? 2 : i);  // the last frame repeats the third
    ASSERT_TRUE(pivra_region_gif_append_bgra(gif, last.data(), 64, 32, i * 100, err.text, 512));
  }
  ASSERT_TRUE(pivra_region_gif_finish(gif, err.text, 512)) << err.str();
  pivra_region_gif_free(gif);
  const auto info = pivra::media::testing::read_gif(path);
  ASSERT_TRUE(info);
  ASSERT_EQ(info->frames.size(), 4u);
  EXPECT_EQ(info->width, 64);
  EXPECT_EQ(info->frames[0].width, 64);
  EXPECT_EQ(info->frames[1].width, 12);  // the square moved 4 px: old and new area
  EXPECT_EQ(info->frames[1].height, 8);
  EXPECT_EQ(info->frames[3].width, 1);   // nothing changed
  for (std::size_t p = 0; p < last.size(); p += 4) {
    ASSERT_NEAR(info->last_canvas[p], last[p + 2], 12) << "pixel " << p / 4;
    ASSERT_NEAR(info->last_canvas[p + 1], last[p + 1], 12);
    ASSERT_NEAR(info->last_canvas[p + 2], last[p], 12);
  }
}

// The second frame's box must hold every changed pixel however the changes
// lie across rows: a row's changes far left and far right with a quiet middle,
// a later row reaching past the box on one side only, single pixels at the
// corners, and changes below the threshold next to ones above it.
TEST(RegionGifTest, TheChangedBoxSpansEveryChangedPixelOfEveryRow) {
  struct Change {
    int x, y, delta;
  };
  struct Case {
    const char* name;
    std::vector<Change> changes;
    int left, top, width, height;
  };
  const std::vector<Case> cases = {
      {"both ends of one row", {{3, 5, 90}, {60, 5, 90}}, 3, 5, 58, 1},
      {"later row widens to the right", {{10, 2, 90}, {20, 2, 90}, {40, 9, 90}}, 10, 2, 31, 8},
      {"later row widens to the left", {{30, 4, 90}, {35, 4, 90}, {2, 20, 90}}, 2, 4, 34, 17},
      {"inside the box already", {{5, 1, 90}, {50, 1, 90}, {20, 7, 90}, {33, 30, 90}}, 5, 1, 46, 30},
      {"opposite corners of the first block", {{0, 0, 90}, {63, 31, 90}}, 0, 0, 64, 32},
      {"opposite corners", {{0, 0, 90}, {149, 31, 90}}, 0, 0, 150, 32},
      {"faint changes are not changes", {{1, 3, 1}, {12, 3, 90}, {62, 3, 1}, {30, 8, 90}}, 12, 3, 19, 6},
      // Rows are searched in blocks of 64 pixels, the last one short.
      {"both sides of a block edge", {{63, 2, 90}, {64, 2, 90}}, 63, 2, 2, 1},
      {"the row's last pixel past whole blocks", {{70, 6, 90}, {149, 6, 90}}, 70, 6, 80, 1},
      {"right end blocks back from the row's end", {{0, 1, 90}, {100, 1, 90}}, 0, 1, 101, 1},
      {"a later row beyond the box by blocks",
       {{5, 0, 90}, {10, 0, 90}, {7, 3, 90}, {140, 3, 90}}, 5, 0, 136, 4},
      {"only the short block changed, faintly beside it", {{131, 9, 1}, {130, 9, 90}}, 130, 9, 1, 1},
  };
  constexpr int kWidth = 150, kHeight = 32;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir / "box.gif";
    ErrorBuffer err;
    PivraRegionGif* gif = pivra_region_gif_open(path.c_str(), 10, 90, err.text, 512);
    ASSERT_NE(gif, nullptr);
    std::vector<std::uint8_t> ground(kWidth * kHeight * 4, 0);
    for (std::size_t i = 0; i < ground.size(); i += 4) {
      ground[i] = 40, ground[i + 1] = 120, ground[i + 2] = 200, ground[i + 3] = 255;
    }
    auto changed = ground;
    for (const auto& ch : c.changes) {
      auto* px = &changed[(static_cast<std::size_t>(ch.y) * kWidth + ch.x) * 4];
      px[0] = static_cast<std::uint8_t>(px[0] + ch.delta);
    }
    ASSERT_TRUE(
        pivra_region_gif_append_bgra(gif, ground.data(), kWidth, kHeight, 0, err.text, 512));
    ASSERT_TRUE(
        pivra_region_gif_append_bgra(gif, changed.data(), kWidth, kHeight, 100, err.text, 512));
    ASSERT_TRUE(pivra_region_gif_finish(gif, err.text, 512)) << err.str();
    pivra_region_gif_free(gif);
    const auto info = pivra::media::testing::read_gif(path);
    ASSERT_TRUE(info);
    ASSERT_EQ(info->frames.size(), 2u);
    const auto& box = info->frames[1];
    EXPECT_EQ(box.left, c.left);
    EXPECT_EQ(box.top, c.top);
    EXPECT_EQ(box.width, c.width);
    EXPECT_EQ(box.height, c.height);
  }
}

// A pointer-like arrow (black, white rim, grey edges) moving over a light
// window: small boxes where most pixels stay as they were and dithering sits
// right next to them, which is where see-through palette entries multiply.
std::vector<std::uint8_t> pointer_frame(int width, int height, int step) {
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * height * 4);
  const int ax = 10 + step * 7 % (width - 30), ay = 8 + step * 5 % (height - 30);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      auto* p = &bgra[(static_cast<std::size_t>(y) * width + x) * 4];
      const int dx = x - ax, dy = y - ay;
      // The arrow: a triangle 0 <= dx <= dy / 2, dy < 20; its rim one pixel wider.
      const bool inside = dy >= 0 && dy < 20 && dx >= 0 && 2 * dx <= dy;
      const bool rim = dy >= -1 && dy < 21 && dx >= -1 && 2 * dx <= dy + 3;
      const std::uint8_t window[3] = {static_cast<std::uint8_t>(245 - y / 4),
                                      static_cast<std::uint8_t>(240 - x / 8), 236};
      for (int c = 0; c < 3; ++c) {
        p[c] = inside ? static_cast<std::uint8_t>(10 + (dx * 13 + dy * 7) % 60)
               : rim  ? static_cast<std::uint8_t>(180 + (dx + dy) % 3 * 30)
                      : window[c];
      }
      p[3] = 255;
    }
  }
  return bgra;
}

using FrameMaker = std::vector<std::uint8_t> (*)(int width, int height, int step);

// Writes `count` frames of `make` through the region writer at 10 fps; `frames`
// receives them as appended.
void write_gif_of(const std::filesystem::path& path, int quality, int width, int height,
                  int count, FrameMaker make, std::vector<std::vector<std::uint8_t>>& frames) {
  ErrorBuffer err;
  PivraRegionGif* gif = pivra_region_gif_open(path.c_str(), 10, quality, err.text, 512);
  ASSERT_NE(gif, nullptr) << err.str();
  for (int i = 0; i < count; ++i) {
    frames.push_back(make(width, height, i));
    ASSERT_TRUE(pivra_region_gif_append_bgra(gif, frames.back().data(), width, height, i * 100,
                                             err.text, 512))
        << err.str();
  }
  ASSERT_TRUE(pivra_region_gif_finish(gif, err.text, 512)) << err.str();
  pivra_region_gif_free(gif);
}

// The largest difference in any channel between a decoded RGBA canvas and
// the BGRA frame it shows.
int worst_channel_error(const std::vector<std::uint8_t>& rgba,
                        const std::vector<std::uint8_t>& bgra) {
  int worst = 0;
  for (std::size_t p = 0; p < bgra.size(); p += 4) {
    for (int c = 0; c < 3; ++c) {
      worst = std::max(worst, std::abs(rgba[p + c] - bgra[p + 2 - c]));
    }
  }
  return worst;
}

// A pointer moving over a shaded window: at the best quality within a level
// (its boxes take their own colours, the first frame a full palette), the
// lower ones within their palettes' error.
TEST(RegionGifTest, TheComposedCanvasFollowsTheFramesAtEveryQuality) {
  for (const auto& [quality, allowed] : {std::pair{100, 1}, {90, 40}, {70, 40}, {50, 40}}) {
    SCOPED_TRACE(quality);
    TempDir dir;
    const auto path = dir / "g.gif";
    std::vector<std::vector<std::uint8_t>> frames;
    ASSERT_NO_FATAL_FAILURE(write_gif_of(path, quality, 160, 100, 40, pointer_frame, frames));
    const auto info = pivra::media::testing::read_gif(path);
    ASSERT_TRUE(info);
    ASSERT_EQ(info->frames.size(), 40u);
    EXPECT_LE(worst_channel_error(info->last_canvas, frames.back()), allowed);
  }
}

// Cells in one of three sets of 150 colours, each cell in its colour or one
// level above it (300 colours a frame, 150 a level apart). The set changes
// every third frame and the cells shift by one each frame, so every frame
// repaints all of it, and the 450 colours of the sets take turns in the
// palette frames hand on.
std::vector<std::uint8_t> set_cycling_frame(int width, int height, int step) {
  const unsigned set = static_cast<unsigned>(step / 3 % 3);
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int cell = x / 4 + y / 4 * (width / 4);
      const unsigned colour = static_cast<unsigned>(cell + step) % 150;
      const unsigned h = (colour * 2654435761u) ^ (set * 0x9e3779b9u);
      auto* p = &bgra[(static_cast<std::size_t>(y) * width + x) * 4];
      p[0] = static_cast<std::uint8_t>(h & 0xff);
      p[1] = static_cast<std::uint8_t>(h >> 8);
      p[2] = static_cast<std::uint8_t>(h >> 16);
      if (cell % 2 == 1) p[0] = p[0] == 255 ? 254 : p[0] + 1;
      p[3] = 255;
    }
  }
  return bgra;
}

// Colours coming and going over many frames: every frame's canvas stays
// within the step's error of its frame (a pixel may lie two thresholds from
// the colour it is written in, three where a change under the threshold
// leaves the older colour on screen), and ffprobe reads every frame.
TEST(RegionGifTest, ColoursThatComeAndGoStayWithinTheStepsErrorOnEveryFrame) {
  constexpr int kFrames = 30;
  for (const auto& [quality, allowed] : {std::pair{100, 2}, {70, 27}, {50, 45}}) {
    SCOPED_TRACE(quality);
    TempDir dir;
    const auto path = dir / "cycle.gif";
    std::vector<std::vector<std::uint8_t>> frames;
    ASSERT_NO_FATAL_FAILURE(
        write_gif_of(path, quality, 96, 64, kFrames, set_cycling_frame, frames));
    const auto info = pivra::media::testing::read_gif(path, true);
    ASSERT_TRUE(info);
    ASSERT_EQ(info->canvases.size(), static_cast<std::size_t>(kFrames));
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_LE(worst_channel_error(info->canvases[i], frames[i]), allowed) << "frame " << i;
    }
    const auto probe = pivra::media::testing::probe_video(path);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->codec, "gif");
    EXPECT_EQ(probe->frames, kFrames);
  }
}

// A picture of many colours whose middle half slides along each step: the
// first frame and every changed box are big and colourful enough for the
// quantiser to share its work between threads.
std::vector<std::uint8_t> colourful_frame(int width, int height, int step) {
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      auto* p = &bgra[(static_cast<std::size_t>(y) * width + x) * 4];
      const bool sliding = x >= width / 4 && x < width * 3 / 4 && y >= height / 4 &&
                           y < height * 3 / 4;
      const int u = sliding ? x + step * 3 : x;
      p[0] = static_cast<std::uint8_t>(u * 5 + y * 3);
      p[1] = static_cast<std::uint8_t>(u * y / 7 + y);
      p[2] = static_cast<std::uint8_t>((u * u + y * y) / 50);
      p[3] = 255;
    }
  }
  return bgra;
}

void write_colourful_gif(const std::filesystem::path& path, int quality, int frames = 12,
                         const std::function<void()>& before_finish = {}) {
  ErrorBuffer err;
  PivraRegionGif* gif = pivra_region_gif_open(path.c_str(), 10, quality, err.text, 512);
  ASSERT_NE(gif, nullptr) << err.str();
  for (int i = 0; i < frames; ++i) {
    const auto f = colourful_frame(240, 180, i);
    ASSERT_TRUE(pivra_region_gif_append_bgra(gif, f.data(), 240, 180, i * 100, err.text, 512))
        << err.str();
  }
  if (before_finish) {
    before_finish();
  }
  ASSERT_TRUE(pivra_region_gif_finish(gif, err.text, 512)) << err.str();
  pivra_region_gif_free(gif);
}

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Two frames through the encoder itself at its full dithering, as stills and
// the before/after flash are written.
void write_fully_dithered_gif(const std::filesystem::path& path) {
  using pivra::media::gif::Status;
  auto encoder = pivra::media::gif::Encoder::create({.quality = 100});
  ASSERT_TRUE(encoder);
  ASSERT_EQ(encoder->set_file_path(path.c_str()), Status::ok);
  for (std::uint32_t i = 0; i < 2; ++i) {
    ASSERT_EQ(encoder->add_frame_rgba(i, 240, 180, colourful_frame(240, 180, 4 * i), i * 0.5),
              Status::ok);
  }
  ASSERT_EQ(encoder->finish(), Status::ok);
}

// The files the thread-count test compares: the region writer at its
// qualities (50 fast), and the encoder dithering fully.
constexpr const char* kThreadCountCases[] = {"90", "70", "50", "full dithering"};

void write_thread_count_case(const std::string& name, const std::filesystem::path& path) {
  if (name == "full dithering") {
    write_fully_dithered_gif(path);
  } else {
    write_colourful_gif(path, std::stoi(name));
  }
}

TEST(RegionGifTest, WriterProcess) {
  const char* out = std::getenv("PIVRA_GIF_CHILD_OUT");
  const char* name = std::getenv("PIVRA_GIF_CHILD_CASE");
  if (out == nullptr || name == nullptr) {
    GTEST_SKIP() << "runs only as the thread-count test's child";
  }
  write_thread_count_case(name, out);
}

// OpenMP takes its thread count from the machine (or OMP_NUM_THREADS), and the
// quantiser's dithered results depend on it: the same recording must give the
// same file on a one-core machine and on a many-core one.
TEST(RegionGifTest, TheSameClipGivesTheSameFileWhateverTheOpenMpThreadCount) {
  for (const std::string name : kThreadCountCases) {
    SCOPED_TRACE(name);
    TempDir dir;
    std::vector<std::string> files;
    for (const char* threads : {"1", "7"}) {
      const auto path = dir / (std::string(threads) + ".gif");
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::setenv("OMP_NUM_THREADS", threads, 1);
        ::setenv("PIVRA_GIF_CHILD_OUT", path.c_str(), 1);
        ::setenv("PIVRA_GIF_CHILD_CASE", name.c_str(), 1);
        ::execl("/proc/self/exe", "media_test", "--gtest_filter=RegionGifTest.WriterProcess",
                nullptr);
        ::_exit(127);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
      files.push_back(file_bytes(path));
      ASSERT_FALSE(files.back().empty());
    }
    // And this process, with OpenMP's default of one thread per core.
    write_thread_count_case(name, dir / "default.gif");
    files.push_back(file_bytes(dir / "default.gif"));
    EXPECT_TRUE(files[0] == files[1]) << files[0].size() << " and " << files[1].size() << " bytes";
    EXPECT_TRUE(files[0] == files[2]) << files[0].size() << " and " << files[2].size() << " bytes";
  }
}

// Frames that the colour pool holds, then frames it cannot (the quantiser
// takes them and the pool stops trying for a while), then the pool's again:
// each frame starts from the pool of a fixed earlier frame, so the file does
// not depend on which frames happened to be finished first.
TEST(RegionGifTest, TheSameClipGivesTheSameFileWhateverTheNumberOfQuantisingThreads) {
  using pivra::media::gif::Status;
  TempDir dir;
  std::vector<std::string> files;
  for (const std::uint8_t threads : {1, 3, 8}) {
    SCOPED_TRACE(static_cast<int>(threads));
    const auto path = dir / (std::to_string(threads) + ".gif");
    auto encoder = pivra::media::gif::Encoder::create({.quality = 70, .threads = threads});
    ASSERT_TRUE(encoder);
    ASSERT_EQ(encoder->set_motion_quality(70), Status::ok);
    ASSERT_EQ(encoder->set_lossy_quality(0), Status::ok);
    ASSERT_EQ(encoder->set_file_path(path.c_str()), Status::ok);
    for (std::uint32_t i = 0; i < 60; ++i) {
      const bool colourful = i >= 20 && i < 40;
      auto frame = colourful ? colourful_frame(96, 64, static_cast<int>(i))
                             : set_cycling_frame(96, 64, static_cast<int>(i));
      ASSERT_EQ(encoder->add_frame_rgba(i, 96, 64, std::move(frame), i * 0.1), Status::ok);
    }
    ASSERT_EQ(encoder->finish(), Status::ok);
    files.push_back(file_bytes(path));
    ASSERT_FALSE(files.back().empty());
  }
  EXPECT_TRUE(files[0] == files[1]) << files[0].size() << " and " << files[1].size() << " bytes";
  EXPECT_TRUE(files[0] == files[2]) << files[0].size() << " and " << files[2].size() << " bytes";
}

// The encoder's own quantising threads already run frames side by side: the
// palette library must not start a team of threads inside each of them.
TEST(RegionGifTest, QuantisingStartsNoThreadsBeyondTheEncodersOwn) {
  auto threads = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                         std::filesystem::directory_iterator());
  };
  const auto before = threads();
  TempDir dir;
  // More frames than the encoder holds in flight: by the last append most
  // have been quantised.
  std::ptrdiff_t during = 0;
  write_colourful_gif(dir / "t.gif", 70, 40, [&] { during = threads(); });
  // At most eight quantising threads and the writer.
  EXPECT_LE(during - before, 9);
  EXPECT_GT(during - before, 1);
}

TEST(RegionGifTest, OpenAppendAndFinishFailures) {
  TempDir dir;
  ErrorBuffer err;
  EXPECT_EQ(pivra_region_gif_open("", 10, 90, err.text, 512), nullptr);
  EXPECT_EQ(err.str(), "gif path is empty");
  EXPECT_EQ(pivra_region_gif_open((dir / "no/such/folder.gif").c_str(), 10, 90, err.text, 512),
            nullptr);
  EXPECT_NE(err.str().find("No such file or directory"), std::string::npos) << err.str();

  PivraRegionGif* empty = pivra_region_gif_open((dir / "e.gif").c_str(), 10, 0, err.text, 512);
  ASSERT_NE(empty, nullptr);
  EXPECT_FALSE(pivra_region_gif_append_bgra(empty, nullptr, 4, 4, 0, err.text, 512));
  EXPECT_EQ(err.str(), "gif frame is empty");
  EXPECT_FALSE(pivra_region_gif_finish(empty, err.text, 512));
  EXPECT_EQ(err.str(), "gif needs at least one frame");
  EXPECT_FALSE(pivra_region_gif_finish(empty, err.text, 512));
  EXPECT_EQ(err.str(), "gif encoder is closed");
  pivra_region_gif_free(empty);
}

TEST(RegionGifTest, AbortMakesLaterAppendsAndTheFinishReportCancelled) {
  TempDir dir;
  ErrorBuffer err;
  PivraRegionGif* gif = pivra_region_gif_open((dir / "a.gif").c_str(), 10, 120, err.text, 512);
  ASSERT_NE(gif, nullptr);
  const auto f = frame(32, 16, 0);
  ASSERT_TRUE(pivra_region_gif_append_bgra(gif, f.data(), 32, 16, 0, err.text, 512));
  pivra_region_gif_abort(gif);
  EXPECT_FALSE(pivra_region_gif_append_bgra(gif, f.data(), 32, 16, 100, err.text, 512));
  EXPECT_EQ(err.str(), "cancelled");
  EXPECT_FALSE(pivra_region_gif_finish(gif, err.text, 512));
  EXPECT_EQ(err.str(), "cancelled");
  pivra_region_gif_free(gif);
}

TEST(RegionGifTest, FreeingWithoutFinishClosesTheFile) {
  TempDir dir;
  const auto path = dir / "f.gif";
  ErrorBuffer err;
  PivraRegionGif* gif = pivra_region_gif_open(path.c_str(), 10, 50, err.text, 512);
  for (int i = 0; i < 2; ++i) {
    const auto f = frame(32, 16, i);
    ASSERT_TRUE(pivra_region_gif_append_bgra(gif, f.data(), 32, 16, i * 100, err.text, 512));
  }
  pivra_region_gif_free(gif);
  const auto info = pivra::media::testing::read_gif(path);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->frames.size(), 2u);
}

}  // namespace
