// Writing shots in the four formats, read back by Debian's image tools, and
// the two resizers.
#include "model/screenshot/image.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include "media/testing/media_probe.h"

namespace pivra::screenshot {
namespace {

using media::testing::run_capture;
using media::testing::TempDir;

// A BGRA picture whose pixel at (x, y) is pixel(x, y).
template <class Pixel>
std::vector<std::uint8_t> image_of(std::uint32_t w, std::uint32_t h, Pixel pixel) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::array<std::uint32_t, 4> v = pixel(x, y);
      for (int c = 0; c < 4; ++c) px[(std::size_t(y) * w + x) * 4 + c] = std::uint8_t(v[c]);
    }
  return px;
}

std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> bgra) {
  return image_of(w, h, [&](std::uint32_t, std::uint32_t) {
    return std::array<std::uint32_t, 4>{bgra[0], bgra[1], bgra[2], bgra[3]};
  });
}

// A picture with detail: every pixel differs from its neighbours.
std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h) {
  return image_of(w, h, [](std::uint32_t x, std::uint32_t y) {
    return std::array<std::uint32_t, 4>{x * 7, y * 5, x * y, 255 - x};
  });
}

// The file decoded by ffmpeg into raw pixels of the given format.
std::string decode(const std::filesystem::path& file, const char* pix_fmt) {
  return run_capture({"ffmpeg", "-v", "error", "-i", file.string(), "-frames:v", "1", "-f",
                      "rawvideo", "-pix_fmt", pix_fmt, "-"})
      .value_or("");
}

std::string bytes_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ShotImageTest, EveryFormatOpensInTheImageTools) {
  TempDir dir;
  const auto px = pattern(37, 21);
  const std::pair<ShotExportFormat, const char*> formats[] = {
      {ShotExportFormat::png, "shot.png"},
      {ShotExportFormat::jpeg, "shot.jpg"},
      {ShotExportFormat::webp, "shot.webp"},
      {ShotExportFormat::gif, "shot.gif"},
  };
  for (const auto& [format, name] : formats) {
    const auto file = dir / name;
    ASSERT_TRUE(save_image(file, px, 37, 21, format, 90)) << name;
    EXPECT_EQ(run_capture({"identify", "-format", "%wx%h", file.string()}).value_or("?"), "37x21")
        << name;
    EXPECT_EQ(run_capture({"ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of",
                           "csv=p=0", file.string()})
                  .value_or("?"),
              "37,21\n")
        << name;
  }
  EXPECT_TRUE(run_capture({"dwebp", (dir / "shot.webp").string(), "-o", (dir / "w.png").string()}));

  // PNG and WebP are lossless: every byte comes back, alpha included.
  std::string rgba(px.size(), '\0');
  for (std::size_t i = 0; i < px.size(); i += 4) {
    rgba[i] = char(px[i + 2]);
    rgba[i + 1] = char(px[i + 1]);
    rgba[i + 2] = char(px[i]);
    rgba[i + 3] = char(px[i + 3]);
  }
  EXPECT_EQ(decode(dir / "shot.png", "rgba"), rgba);
  EXPECT_EQ(decode(dir / "w.png", "rgba"), rgba);
  const auto gif = media::testing::read_gif(dir / "shot.gif");
  ASSERT_TRUE(gif);
  ASSERT_EQ(gif->frames.size(), 1u);
  EXPECT_EQ(gif->frames[0].delay_cs, 50);
}

TEST(ShotImageTest, JpegIsFlattenedOntoWhite) {
  // Per pixel: opaque, transparent, half-transparent red.
  const std::vector<std::uint8_t> bgra = {10, 20, 30, 255, 10, 20, 30, 0, 0, 0, 255, 128};
  EXPECT_EQ(flatten_on_white(bgra),
            (std::vector<std::uint8_t>{30, 20, 10, 255, 255, 255, 255, 127, 127}));

  TempDir dir;
  const auto file = dir / "half.jpg";
  ASSERT_TRUE(save_image(file, solid(16, 16, {0, 0, 255, 128}), 16, 16, ShotExportFormat::jpeg, 100));
  const auto rgb = decode(file, "rgb24");
  ASSERT_EQ(rgb.size(), 16u * 16 * 3);
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    EXPECT_NEAR(std::uint8_t(rgb[i]), 255, 1);
    EXPECT_NEAR(std::uint8_t(rgb[i + 1]), 127, 1);
    EXPECT_NEAR(std::uint8_t(rgb[i + 2]), 127, 1);
  }
}

TEST(ShotImageTest, JpegQualityIsClampedTo40Through100) {
  TempDir dir;
  const auto px = pattern(32, 32);
  auto write = [&](std::uint8_t q) {
    const auto file = dir / ("q" + std::to_string(q) + ".jpg");
    EXPECT_TRUE(save_image(file, px, 32, 32, ShotExportFormat::jpeg, q));
    return bytes_of(file);
  };
  EXPECT_EQ(write(10), write(40));
  EXPECT_NE(write(41), write(40));
  EXPECT_EQ(write(255), write(100));
}

TEST(ShotImageTest, FailuresSayWhatWentWrong) {
  TempDir dir;
  const auto px = solid(4, 4, {1, 2, 3, 255});
  struct Case {
    const char* what;
    ShotResult<> result;
    ScreenshotError::Kind kind;
    const char* message;
  };
  const Case cases[] = {
      {"png without extension", save_image(dir / "shot", px, 4, 4, ShotExportFormat::png, 90),
       ScreenshotError::Kind::Encode, "encode failed: "},
      {"missing folder", save_image(dir / "no" / "a.png", px, 4, 4, ShotExportFormat::png, 90),
       ScreenshotError::Kind::Io, "I/O error: No such file or directory"},
      {"short webp", save_image(dir / "a.webp", px, 5, 4, ShotExportFormat::webp, 90),
       ScreenshotError::Kind::Encode, "encode failed: webp"},
      {"short jpeg", save_image(dir / "a.jpg", px, 5, 4, ShotExportFormat::jpeg, 90),
       ScreenshotError::Kind::Encode, "encode failed: jpeg"},
      {"short gif", save_image(dir / "a.gif", px, 5, 4, ShotExportFormat::gif, 90),
       ScreenshotError::Kind::Encode, "encode failed: gif frame"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result) << c.what;
    EXPECT_EQ(c.result.error().kind(), c.kind) << c.what;
    EXPECT_EQ(c.result.error().message().rfind(c.message, 0), 0u)
        << c.what << ": " << c.result.error().message();
  }
}

// A small tmpfs of its own, mounted for the test (root only) and taken down
// after; mounted() is false where mounting is not allowed.
class SmallTmpfs {
 public:
  SmallTmpfs(const std::filesystem::path& at, std::size_t bytes) : at_(at) {
    std::filesystem::create_directories(at_);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) mounted_ = true;
    else error_ = std::strerror(errno);
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  // Writes one file until the disk is full.
  void fill() {
    std::ofstream out(at_ / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (out.write(block.data(), std::streamsize(block.size()))) {}
  }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string error_;
};

constexpr std::pair<ShotExportFormat, const char*> kEveryFormat[] = {
    {ShotExportFormat::png, "shot.png"},
    {ShotExportFormat::jpeg, "shot.jpg"},
    {ShotExportFormat::webp, "shot.webp"},
    {ShotExportFormat::gif, "shot.gif"},
};

// Replacing a shot on a full disk fails and keeps the old one whole, and
// leaves no temporary file behind.
TEST(ShotImageTest, AShotSavedOverOnAFullDiskStaysAsItWas) {
  TempDir dir;
  SmallTmpfs disk(dir / "disk", 512 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (" << disk.error() << "); run as root";
  const auto old_px = solid(8, 8, {1, 2, 3, 255});
  for (const auto& [format, name] : kEveryFormat)
    ASSERT_TRUE(save_image(dir / "disk" / name, old_px, 8, 8, format, 90)) << name;
  std::map<std::string, std::string> before;
  for (const auto& [format, name] : kEveryFormat) before[name] = bytes_of(dir / "disk" / name);
  disk.fill();
  const auto new_px = pattern(256, 256);
  for (const auto& [format, name] : kEveryFormat) {
    SCOPED_TRACE(name);
    auto saved = save_image(dir / "disk" / name, new_px, 256, 256, format, 100);
    ASSERT_FALSE(saved);
    EXPECT_EQ(bytes_of(dir / "disk" / name), before[name]);
  }
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir / "disk")) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"filler", "shot.gif", "shot.jpg", "shot.png", "shot.webp"}));
}

// A link at the chosen name is replaced by the shot; the file it pointed at
// is left alone.
TEST(ShotImageTest, ALinkAtTheNameIsReplacedNotWrittenThrough) {
  TempDir dir;
  const auto px = pattern(12, 9);
  for (const auto& [format, name] : kEveryFormat) {
    SCOPED_TRACE(name);
    const auto target = dir / (std::string("kept-") + name);
    std::ofstream(target, std::ios::binary) << "the user's own file";
    std::filesystem::create_symlink(target, dir / name);
    ASSERT_TRUE(save_image(dir / name, px, 12, 9, format, 90));
    EXPECT_FALSE(std::filesystem::is_symlink(dir / name));
    EXPECT_EQ(run_capture({"identify", "-format", "%wx%h", (dir / name).string()}).value_or("?"), "12x9");
    EXPECT_EQ(bytes_of(target), "the user's own file");
  }
}

TEST(ShotImageTest, CompareGifsAlternateWithOneDelay) {
  TempDir dir;
  const auto a = solid(8, 6, {0, 0, 0, 255});
  const auto b = solid(8, 6, {255, 255, 255, 255});
  const BgraFrame frames[] = {{a, 8, 6}, {b, 8, 6}};
  const std::pair<std::uint32_t, int> delays[] = {{5, 2}, {500, 50}, {199, 19}};
  for (const auto& [ms, cs] : delays) {
    const auto file = dir / ("d" + std::to_string(ms) + ".gif");
    ASSERT_TRUE(encode_compare_gif(file, frames, ms));
    const auto gif = media::testing::read_gif(file);
    ASSERT_TRUE(gif);
    ASSERT_EQ(gif->frames.size(), 2u);
    EXPECT_EQ(gif->frames[0].delay_cs, cs);
    EXPECT_EQ(gif->frames[1].delay_cs, cs);
    EXPECT_EQ(std::uint8_t(gif->last_canvas[0]), 255);  // the second frame is on screen
  }
  EXPECT_EQ(gif_delay_cs(655359), 65535);
  EXPECT_EQ(gif_delay_cs(655360), 65535);
  EXPECT_EQ(gif_delay_cs(std::uint32_t(-1)), 65535);

  const auto none = dir / "none.gif";
  EXPECT_EQ(encode_compare_gif(none, {}, 500).error(), "gif needs frames");
  EXPECT_FALSE(std::filesystem::exists(none));
}

struct Scaled {
  std::uint32_t w, h;
  float factor;
  std::uint32_t ow, oh;
};

TEST(ShotImageTest, ScaleClampsTheFactorAndRounds) {
  const Scaled cases[] = {
      {100, 60, 0.01f, 5, 3},    // as 0.05
      {3, 3, 0.05f, 1, 1},       // never below one pixel
      {10, 10, 0.9995f, 10, 10}, // as 1
      {10, 10, 2.0f, 10, 10},    // never up
      {10, 5, 0.25f, 3, 1},      // 2.5 and 1.25: halves away from zero
      {0, 4, 0.5f, 1, 4},        // empty: sides raised to one
  };
  for (const auto& c : cases) {
    const auto px = pattern(c.w, c.h);
    const auto out = scale_bgra(px, c.w, c.h, c.factor);
    EXPECT_EQ(out.width, c.ow) << c.w << "x" << c.h << " at " << c.factor;
    EXPECT_EQ(out.height, c.oh) << c.w << "x" << c.h << " at " << c.factor;
    if ((c.ow == c.w && c.oh == c.h) || px.empty()) EXPECT_EQ(out.pixels, px);
    else EXPECT_EQ(out.pixels.size(), std::size_t(c.ow) * c.oh * 4);
  }
  // A flat picture stays flat.
  const auto flat = scale_bgra(solid(40, 40, {9, 99, 199, 255}), 40, 40, 0.3f);
  EXPECT_EQ(flat.pixels, solid(12, 12, {9, 99, 199, 255}));
}

// The triangle filter from its definition, in double: each output sample
// is the mean of the inputs within one ratio of its centre on both axes,
// weighted by how near they lie.
std::vector<double> direct_triangle(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t h,
                                    std::uint32_t nw, std::uint32_t nh) {
  auto weights = [](std::uint32_t in, std::uint32_t out, std::uint32_t o) {
    const double ratio = double(in) / out, reach = std::max(ratio, 1.0), centre = (o + 0.5) * ratio;
    std::vector<std::pair<std::uint32_t, double>> taps;
    for (std::uint32_t i = 0; i < in; ++i) {
      const double weight = 1.0 - std::abs(i + 0.5 - centre) / reach;
      if (weight > 0) taps.emplace_back(i, weight);
    }
    return taps;
  };
  std::vector<std::vector<std::pair<std::uint32_t, double>>> columns;
  for (std::uint32_t x = 0; x < nw; ++x) columns.push_back(weights(w, nw, x));
  std::vector<double> out(std::size_t(nw) * nh * 4);
  for (std::uint32_t y = 0; y < nh; ++y) {
    const auto rows = weights(h, nh, y);
    for (std::uint32_t x = 0; x < nw; ++x) {
      const auto& cols = columns[x];
      double sum[4] = {}, total = 0;
      for (auto [sy, wy] : rows)
        for (auto [sx, wx] : cols) {
          for (int c = 0; c < 4; ++c) sum[c] += wy * wx * px[(std::size_t(sy) * w + sx) * 4 + c];
          total += wy * wx;
        }
      for (int c = 0; c < 4; ++c) out[(std::size_t(y) * nw + x) * 4 + c] = sum[c] / total;
    }
  }
  return out;
}

TEST(ShotImageTest, TriangleShrinkStaysWithinALevelOfTheDirectFilter) {
  struct Case {
    std::uint32_t w, h, nw, nh;
  };
  const Case cases[] = {
      {800, 600, 600, 450},    // an area recording at 75
      {800, 600, 400, 300},    // and at 50
      {7, 7, 3, 3},            // rows shorter than one run of the vector pass
      {5, 5, 2, 2},
      {37, 23, 27, 17},        // runs and a tail on every row
      {1, 9, 1, 4},            // one column
      {2400, 1800, 1800, 1350},  // large enough for the thread pool
  };
  for (const auto& c : cases) {
    // Noise, where every rounding shows, with a hard edge down the middle.
    std::uint32_t seed = 12345;
    const auto px = image_of(c.w, c.h, [&](std::uint32_t x, std::uint32_t) {
      std::array<std::uint32_t, 4> v{};
      for (auto& b : v) {
        seed = seed * 1103515245u + 12345u;
        b = x < c.w / 2 ? (seed >> 16) & 255 : 255 - ((seed >> 20) & 15);
      }
      return v;
    });
    const auto ours = resize_triangle(px, c.w, c.h, c.nw, c.nh);
    const auto exact = direct_triangle(px, c.w, c.h, c.nw, c.nh);
    ASSERT_EQ(ours.size(), exact.size()) << c.w << "x" << c.h;
    double worst = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(ours[i] - exact[i]));
    EXPECT_LE(worst, 1.0) << c.w << "x" << c.h << " to " << c.nw << "x" << c.nh;
  }
}

TEST(ShotImageTest, OnePixelPerPointAveragesEachBox) {
  // Source pixels whose channels give their column and row.
  auto grid = [](std::uint32_t w, std::uint32_t h) {
    return image_of(w, h, [](std::uint32_t x, std::uint32_t y) {
      return std::array<std::uint32_t, 4>{x * 10, y * 10, x * 10 + 1, 200 + x};
    });
  };
  const auto five = downscale_to_1x(grid(5, 5), 5, 5, 2.0);
  ASSERT_EQ(five.width, 3u);
  ASSERT_EQ(five.height, 3u);
  auto at = [&](const BgraImage& im, std::uint32_t x, std::uint32_t y, int c) {
    return int(im.pixels[(std::size_t(y) * im.width + x) * 4 + c]);
  };
  EXPECT_EQ(at(five, 2, 2, 0), 40);  // column 4 alone
  EXPECT_EQ(at(five, 2, 2, 1), 40);
  EXPECT_EQ(at(five, 1, 0, 0), 25);  // columns 2 and 3
  EXPECT_EQ(at(five, 1, 0, 1), 5);   // rows 0 and 1
  EXPECT_EQ(at(five, 1, 0, 3), 202); // alpha averaged too: (202 + 203) / 2, truncated

  const auto row = downscale_to_1x(grid(4, 1), 4, 1, 1.5);
  ASSERT_EQ(row.width, 3u);
  EXPECT_EQ(at(row, 0, 0, 0), 0);   // {0}
  EXPECT_EQ(at(row, 1, 0, 0), 15);  // {1, 2}
  EXPECT_EQ(at(row, 2, 0, 0), 30);  // {3}

  const auto same = downscale_to_1x(grid(6, 4), 6, 4, 1.01);
  EXPECT_EQ(same.width, 6u);
  EXPECT_EQ(same.pixels, grid(6, 4));
}

}  // namespace
}  // namespace pivra::screenshot
