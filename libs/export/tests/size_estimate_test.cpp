// The export's size measured from a sample: the timeline cut to the
// sample's stretch, and sampled sizes against the files whole exports write.
#include "export/size_estimate.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "export/export_job.h"
#include "export/ffmpeg_graph.h"
#include "media/testing/media_probe.h"

namespace {
using namespace pivra::render_export;
using pivra::job::JobManager;
using pivra::media::testing::TempDir;
using pivra::project::TimelineClip;
using pivra::settings::ExportFormat;
namespace fs = std::filesystem;

TimelineClip clip(std::uint64_t id, std::uint64_t start, std::uint64_t end, float speed = 1) {
  TimelineClip c;
  c.id = id;
  c.start_ms = start;
  c.end_ms = end;
  c.speed = speed;
  return c;
}

TEST(SizeSample, TheClipsAreCutToTheOutputWindow) {
  struct Pair {
    std::uint64_t start, end;
    bool operator==(const Pair&) const = default;
  };
  const struct {
    const char* name;
    std::vector<TimelineClip> clips;
    std::uint64_t from, length;
    std::vector<Pair> want;
  } cases[] = {
      {"inside one clip", {clip(1, 0, 10'000)}, 4000, 2000, {{4000, 6000}}},
      {"across a cut", {clip(1, 0, 3000), clip(2, 5000, 9000)}, 2000, 2000, {{2000, 3000}, {5000, 6000}}},
      {"a clip at twice the speed spans twice the recording", {clip(1, 1000, 9000, 2)}, 1000, 2000, {{3000, 7000}}},
      {"the window past the end keeps what there is", {clip(1, 0, 3000)}, 2500, 2000, {{2500, 3000}}},
      {"a window after everything is empty", {clip(1, 0, 3000)}, 5000, 2000, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Pair> got;
    for (const TimelineClip& piece : clips_in_output_window(c.clips, c.from, c.length))
      got.push_back({piece.start_ms, piece.end_ms});
    EXPECT_EQ(got, c.want);
  }
}

// A moving test picture with a tone: the sample's estimate against the file
// the whole export writes, where the bit-rate formula is far off.
TEST(SizeSample, TheSampledSizeIsWithinAQuarterOfTheWrittenFile) {
  TempDir dir;
  const fs::path screen = dir / "screen.mp4";
  ASSERT_TRUE(pivra::media::testing::run_capture(
      {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=640x360:rate=10:duration=20", "-f", "lavfi", "-i",
       "sine=frequency=440:duration=20", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", screen.string()}));
  for (const ExportFormat format : {ExportFormat::mp4, ExportFormat::gif}) {
    SCOPED_TRACE(std::string(format_extension(format)));
    ExportRequest request;
    request.screen_movie = screen;
    request.recorded_width = 640;
    request.recorded_height = 360;
    request.capture_rect = {0, 0, 640, 360};
    request.source_duration_ms = 20000;
    request.fps = format == ExportFormat::gif ? 10 : 30;
    request.format = format;
    request.output_folder = dir / std::string(format_extension(format));
    request.file_stem = "Whole";
    request.edit.auto_zoom = false;
    JobManager jobs;
    auto job = jobs.start(pivra::command::JobKind{"export"});
    run_export_job(request, *job);
    const fs::path whole = request.output_folder / fmt::format("Whole.{}", format_extension(format));
    ASSERT_TRUE(fs::exists(whole));
    const double written = double(fs::file_size(whole));

    auto sampled = sampled_export_bytes(request);
    ASSERT_TRUE(sampled) << sampled.error();
    EXPECT_NEAR(double(*sampled) / written, 1.0, 0.25) << *sampled << " for " << written;
    EXPECT_EQ(std::distance(fs::directory_iterator(request.output_folder), fs::directory_iterator()), 1)
        << "the sample left nothing beside the export";
  }
}

}  // namespace
