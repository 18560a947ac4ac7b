#include "record/region/frame_writer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "base/testing/logged.h"
#include "media/testing/media_probe.h"

namespace pivra::capture {
inline void PrintTo(const CaptureError& e, std::ostream* os) { *os << e.debug(); }
}  // namespace pivra::capture

namespace {

using namespace pivra::capture;
namespace region_export = pivra::record::region_export;
using pivra::record::region_export::RegionFrame;
using pivra::media::testing::TempDir;

enum class Format { mp4, webp, gif };

// Owns the pixels that the borrowed frames point at.
struct Clip {
  std::vector<std::vector<std::uint8_t>> pixels;
  std::vector<RegionFrame> frames;

  Clip(int count, std::uint32_t width, std::uint32_t height, std::uint64_t step_ms = 100) {
    for (int i = 0; i < count; ++i) {
      pixels.push_back(pivra::media::testing::moving_square_frame(
          static_cast<int>(width), static_cast<int>(height), i));
    }
    for (int i = 0; i < count; ++i) {
      frames.push_back({pixels[i], i * step_ms, width, height});
    }
  }
};

std::expected<void, CaptureError> write(Format format, std::string_view path,
                                        std::span<const RegionFrame> frames,
                                        const region_export::Progress& progress) {
  switch (format) {
    case Format::mp4: return region_export::write_bgra_mp4(path, 10, frames, progress);
    case Format::webp: return region_export::write_bgra_webp(path, 100, frames, progress);
    case Format::gif: return region_export::write_bgra_gif(path, 10, 90, frames, progress);
  }
  return {};
}

const char* extension(Format f) { return f == Format::mp4 ? "mp4" : f == Format::webp ? "webp" : "gif"; }

const Format kFormats[] = {Format::mp4, Format::webp, Format::gif};

TEST(RegionExportTest, ProgressRisesAndReachesAHundredOnlyWithTheFinishedFile) {
  struct Case {
    int frames;
    std::vector<std::uint32_t> reports;
  };
  const std::vector<Case> cases = {
      {1, {50, 99, 100}},
      {4, {50, 62, 62, 75, 75, 87, 87, 99, 100}},
  };
  for (const auto& c : cases) {
    for (const Format format : kFormats) {
      SCOPED_TRACE(fmt::format("{} frames, {}", c.frames, extension(format)));
      TempDir dir;
      const Clip clip(c.frames, 64, 48);
      std::vector<std::uint32_t> reports;
      const auto path = (dir / fmt::format("out.{}", extension(format))).string();
      bool early_file = false;
      const auto result = write(format, path, clip.frames, [&](std::uint32_t p) {
        reports.push_back(p);
        early_file = early_file || std::filesystem::exists(path);
        return true;
      });
      ASSERT_TRUE(result) << result.error().message();
      EXPECT_EQ(reports, c.reports);
      EXPECT_FALSE(early_file);  // nothing under the final name before it is complete
      EXPECT_TRUE(std::filesystem::exists(path));
    }
  }
}

std::vector<std::string> elapsed_lines() {
  std::vector<std::string> out;
  for (const auto& l : pivra::testing::logged_messages())
    if (l.starts_with("region export elapsed ")) out.push_back(l);
  return out;
}

TEST(RegionExportTest, FourFramesLandInEachFormatWithTheirTiming) {
  TempDir dir;
  const Clip clip(4, 80, 60);
  const auto mp4 = dir / "r.mp4";
  const auto webp = dir / "r.webp";
  const auto gif = dir / "r.gif";
  ASSERT_TRUE(region_export::write_bgra_mp4(mp4.string(), 10, clip.frames, {}));
  ASSERT_TRUE(region_export::write_bgra_webp(webp.string(), 5, clip.frames, {}));
  // The log is process-wide: count the new lines.
  const std::size_t before = elapsed_lines().size();
  const auto written = region_export::write_bgra_gif(gif.string(), 10, 70, clip.frames, {});
  ASSERT_TRUE(written);

  const auto video = pivra::media::testing::probe_video(mp4);
  ASSERT_TRUE(video);
  EXPECT_EQ(video->frames, 4);
  EXPECT_EQ(video->width, 80);
  const auto durations = pivra::media::testing::webp_frame_durations(webp);
  ASSERT_TRUE(durations);
  EXPECT_EQ(*durations, (std::vector<int>{20, 20, 20, 20}));  // 5 ms is raised to 20
  const auto info = pivra::media::testing::read_gif(gif);
  ASSERT_TRUE(info);
  ASSERT_EQ(info->frames.size(), 4u);
  for (const auto& f : info->frames) {
    EXPECT_EQ(f.delay_cs, 10);
  }
  const auto lines = elapsed_lines();
  EXPECT_EQ(lines.size(), before + 1);
}

TEST(RegionExportTest, BadInputFailsWithTheFormatsOwnText) {
  const Clip clip(2, 10, 10);
  std::vector<RegionFrame> short_frame = clip.frames;
  short_frame[1].pixels = short_frame[1].pixels.first(399);
  std::vector<RegionFrame> overflowing = clip.frames;
  overflowing[0].width = 0x80000000;
  overflowing[0].height = 0x80000000;
  struct Case {
    const char* name;
    std::string file;  // inside the temporary folder; empty: the path is used as given
    std::string path;
    std::span<const RegionFrame> frames;
    std::string mp4, webp, gif;
  };
  const std::vector<Case> cases = {
      {"no frames", "x", "", {}, "mp4 needs frames", "webp needs frames", "gif needs frames"},
      {"path not UTF-8", "", "/tmp/\xff.out", clip.frames, "output path is not valid UTF-8",
       "output path is not valid UTF-8", "output path is not valid UTF-8"},
      {"NUL in path", "", std::string("/tmp/a\0b", 8), clip.frames,
       "output path contains a NUL byte", "output path contains a NUL byte",
       "output path contains a NUL byte"},
      {"empty path", "", "", clip.frames, "output path is empty",
       "webp path or frame count is invalid", "gif path is empty"},
      {"short frame", "x", "", short_frame, "mp4 frame size mismatch", "webp frame size mismatch",
       "gif frame size mismatch"},
      {"overflowing size", "x", "", overflowing, "mp4 frame size mismatch",
       "webp frame size mismatch", "gif frame size mismatch"},
  };
  for (const auto& c : cases) {
    for (const Format format : kFormats) {
      SCOPED_TRACE(fmt::format("{}, {}", c.name, extension(format)));
      TempDir dir;
      const std::string path = c.file.empty() ? c.path : (dir / c.file).string();
      const auto result = write(format, path, c.frames, {});
      ASSERT_FALSE(result);
      const std::string& text =
          format == Format::mp4 ? c.mp4 : format == Format::webp ? c.webp : c.gif;
      EXPECT_EQ(result.error(), CaptureError::encoder(text));
    }
  }
}

TEST(RegionExportTest, NativeFailuresCarryTheWritersMessage) {
  TempDir dir;
  const Clip clip(1, 10, 10);
  const auto result =
      region_export::write_bgra_gif((dir / "missing/x.gif").string(), 10, 90, clip.frames, {});
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().payload().find("No such file or directory"), std::string::npos)
      << result.error().payload();
  const Clip tiny(1, 1, 1);
  const auto mp4 = region_export::write_bgra_mp4((dir / "x.mp4").string(), 10, tiny.frames, {});
  ASSERT_FALSE(mp4);
  EXPECT_EQ(mp4.error().message(), "encoder error: frame size is too small");
}

TEST(RegionExportTest, AFalseAnswerCancelsAndLeavesNoFileBehind) {
  struct Case {
    std::size_t refuse_at_report;  // 1-based
    std::vector<std::uint32_t> reports;
  };
  const Case cases[] = {
      {5, {50, 62, 62, 75, 75}},                        // at the first report of the third frame
      {9, {50, 62, 62, 75, 75, 87, 87, 99, 100}},       // once the file is complete
  };
  for (const auto& c : cases) {
    for (const Format format : kFormats) {
      SCOPED_TRACE(fmt::format("{} at report {}", extension(format), c.refuse_at_report));
      TempDir dir;
      const Clip clip(4, 32, 32);
      std::vector<std::uint32_t> reports;
      const auto path = dir / fmt::format("c.{}", extension(format));
      // An older file under the name stays as it was.
      std::ofstream(path) << "older";
      const auto result = write(format, path.string(), clip.frames, [&](std::uint32_t p) {
        reports.push_back(p);
        return reports.size() < c.refuse_at_report;
      });
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), CaptureError::cancelled());
      EXPECT_TRUE(result.error().is_cancelled());
      EXPECT_EQ(result.error().message(), "encoder error: cancelled");
      EXPECT_EQ(reports, c.reports);
      std::vector<std::string> left;
      for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        left.push_back(e.path().filename().string());
      EXPECT_EQ(left, (std::vector<std::string>{path.filename().string()}));
      std::ifstream in(path);
      std::string text;
      in >> text;
      EXPECT_EQ(text, "older");
    }
  }
}

TEST(RegionExportTest, StreamedFramesCarryTheirOwnWebpDurations) {
  TempDir dir;
  const Clip clip(3, 32, 32);
  const std::uint32_t durations[] = {100, 200, 0};  // 0: the writer's delay
  const region_export::FrameStream stream{
      3,
      [&](std::size_t i) -> std::expected<RegionFrame, CaptureError> {
        RegionFrame f = clip.frames[i];
        f.duration_ms = durations[i];
        return f;
      },
      0};
  const auto out = dir / "d.webp";
  std::vector<std::uint32_t> reports;
  ASSERT_TRUE(region_export::write_bgra_webp(out.string(), 70, stream, [&](std::uint32_t p) {
    reports.push_back(p);
    return true;
  }));
  EXPECT_EQ(pivra::media::testing::webp_frame_durations(out), (std::vector<int>{100, 200, 70}));
  EXPECT_EQ(reports, (std::vector<std::uint32_t>{0, 33, 33, 66, 66, 99, 100}));
  // A frame the stream cannot give stops the export with its error.
  const region_export::FrameStream failing{
      2,
      [&](std::size_t i) -> std::expected<RegionFrame, CaptureError> {
        if (i == 1) return std::unexpected(CaptureError::other("decode failed"));
        return clip.frames[i];
      },
      0};
  const auto failed = region_export::write_bgra_gif((dir / "f.gif").string(), 10, 90, failing, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), CaptureError::other("decode failed"));
  EXPECT_FALSE(std::filesystem::exists(dir / "f.gif"));
}

// Ten seconds at 15 fps on the frame-rate grid (times 0, 66, 133 … 9933 ms):
// the movie lasts until the last frame's end, not one frame of 66 ms after it.
TEST(RegionExportTest, AnMp4LastsUntilItsLastFrameEnds) {
  TempDir dir;
  constexpr std::uint32_t kFps = 15, kFrames = 150;
  const Clip clip(1, 32, 32);
  auto at = [](std::uint64_t i) { return i * 1000 / kFps; };
  const region_export::FrameStream stream{
      kFrames,
      [&](std::size_t i) -> std::expected<RegionFrame, CaptureError> {
        RegionFrame f = clip.frames[0];
        f.time_ms = at(i);
        f.duration_ms = std::uint32_t(at(i + 1) - at(i));
        return f;
      },
      0};
  const auto out = dir / "ten.mp4";
  ASSERT_TRUE(region_export::write_bgra_mp4(out.string(), kFps, stream, {}));
  const auto duration = pivra::media::testing::run_capture(
      {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", out.string()});
  ASSERT_TRUE(duration);
  EXPECT_EQ(*duration, "10.000000\n");
}

TEST(RegionExportTest, ElapsedTimesUseTheLargestWholeUnit) {
  struct Case {
    std::uint64_t ns;
    const char* text;
  };
  for (const Case c : {Case{1'250'000'000, "1.25s"}, Case{2'000'000'000, "2s"},
                       Case{340'000'000, "340ms"}, Case{12'500, "12.5µs"}, Case{800, "800ns"},
                       Case{0, "0ns"}, Case{1'000'000'001, "1.000000001s"}}) {
    EXPECT_EQ(region_export::format_elapsed(c.ns), c.text);
  }
}

}  // namespace
