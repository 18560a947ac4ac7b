// Real exports of a generated movie: the media-converter rendition, the GPU
// route with its job rows, the fallback, the finishing pass and cancel.
#include "export/export_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/testing/ended_process.h"
#include "base/testing/scoped_env.h"
#include "base/testing/tools_on_path.h"
#include "clips.h"

#include "base/byte_size.h"
#include "base/child_process.h"
#include "base/diag.h"
#include "base/replace_file.h"
#include "export/audio_mix.h"
#include "export/converter.h"
#include "export/ffmpeg_graph.h"
#include "export/render_export.h"
#include "i18n/manager.h"
#include "media/testing/media_probe.h"
#include "store/events_db.h"

namespace {
using namespace pivra::render_export;
using pivra::job::JobManager;
using pivra::job::JobRow;
using pivra::job::JobState;
using pivra::media::testing::TempDir;
using pivra::settings::ExportFormat;
using pivra::render_export::testing::clip;
namespace fs = std::filesystem;

double duration_s(const fs::path& file) {
  auto out = pivra::media::testing::run_capture(
      {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file.string()});
  return out ? std::stod(*out) : -1;
}

// A frame of a movie or GIF at `seconds`, as RGBA bytes.
std::string frame_at(const fs::path& movie, double seconds) {
  return pivra::media::testing::run_capture({"ffmpeg", "-v", "error", "-ss", fmt::format("{:.3f}", seconds), "-i",
                                             movie.string(), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba",
                                             "-"})
      .value_or("");
}

struct Project {
  TempDir dir;
  ExportRequest request;
  Project() {
    const auto screen = dir / "screen.mp4";
    EXPECT_TRUE(pivra::media::testing::run_capture(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x90:rate=30:duration=4", "-c:v",
         "libx264", "-pix_fmt", "yuv420p", screen.string()}));
    EXPECT_TRUE(pivra::media::testing::run_capture(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=3.6", "-c:a",
         "pcm_s16le", (dir / "audio_mic.wav").string()}));
    request.screen_movie = screen;
    request.recorded_width = 160;
    request.recorded_height = 90;
    request.capture_rect = {0, 0, 160, 90};
    request.source_duration_ms = 4000;
    request.output_folder = dir / "out";
    request.file_stem = "Demo";
    request.fps = 30;
    request.edit.clips = {{1, 0, 1500}, {2, 2000, 3500}};
    request.edit.transitions = {{1, pivra::project::TransitionKind::crossfade, 400}};
    request.edit.clips.edit(0).id = 1;
    request.edit.clips.edit(1).id = 2;
    request.edit.transitions.edit(0).boundary = 0;
    request.audio = {{dir / "audio_mic.wav", 0, 1, false, AudioRole::voice}};
  }
  // Another screen movie, w x h and `ms` long, exported whole in one clip.
  void use_screen(const fs::path& movie, std::uint32_t w, std::uint32_t h, std::uint64_t ms) {
    request.screen_movie = movie;
    request.recorded_width = w;
    request.recorded_height = h;
    request.capture_rect = {0, 0, static_cast<double>(w), static_cast<double>(h)};
    request.source_duration_ms = ms;
    request.edit.clips = {{1, 0, ms}};
    request.edit.transitions.clear();
  }
  // No file of ours left beside the output.
  std::vector<std::string> hidden_files() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(request.output_folder, ec)) {
      if (e.path().filename().string().starts_with(".") || e.path().string().find("video-tmp") != std::string::npos)
        out.push_back(e.path().filename().string());
    }
    return out;
  }
};

// The export of `r` on the compositor's route (through its finishing pass
// where the request needs one) or on the converter's.
std::expected<fs::path, std::string> export_on_route(const ExportRequest& r, bool converter) {
  JobManager jobs;
  auto job = jobs.start(pivra::command::JobKind{"export"});
  return converter ? run_converter_export(r, job->cancel_flag(), {}, *job)
                   : run_gpu_export(r, {}, false, job->cancel_flag(), *job);
}

std::vector<JobRow> rows_of(const JobManager& jobs) { return jobs.take_updates(); }

// Every state a job row passed through while `work` ran.
template <typename Work>
std::vector<JobRow> watch(const JobManager& jobs, Work work) {
  std::vector<JobRow> seen;
  std::atomic<bool> stop{false};
  std::thread poll([&] {
    while (!stop) {
      for (auto& r : jobs.take_updates()) seen.push_back(std::move(r));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  work();
  stop = true;
  poll.join();
  for (auto& r : jobs.take_updates()) seen.push_back(std::move(r));
  return seen;
}

TEST(ConverterExport, TwoClipsWithACrossfadeBurnedCaptionsAndSidecar) {
  Project p;
  // A folder name that needs both levels of filter escaping.
  p.request.output_folder = p.dir / "Take: two [b];x,y'z";
  p.request.edit.keystroke.visible = false;
  std::vector<CaptionCue> cues{{100, 1200, "Hello"}, {2100, 3000, "World"}};
  JobManager jobs;
  auto job = jobs.start(pivra::command::JobKind{"export"});
  ASSERT_TRUE(job);
  auto out = run_converter_export(p.request, job->cancel_flag(), cues, *job);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->filename(), "Demo.mp4");
  // 1500 + 1500 ms with a 400 ms crossfade overlapping by its handles.
  EXPECT_NEAR(duration_s(*out), 3.0, 0.15);
  EXPECT_TRUE(fs::exists(p.request.output_folder / "Demo.srt"));
  EXPECT_TRUE(p.hidden_files().empty());
  const auto rows = rows_of(jobs);
  ASSERT_FALSE(rows.empty());
  EXPECT_FLOAT_EQ(rows.back().state.progress, 100);
  // A second export never overwrites the first.
  auto again = run_converter_export(p.request, job->cancel_flag(), {}, *job);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->filename(), "Demo 2.mp4");
}

// A screen movie whose first frame came 100 ms into the recording: the
// rendition's picture is as long as the timeline and its sound (it was the
// movie's length, 100 ms short, and ran early by as much).
TEST(ConverterExport, APictureThatStartsLateStillSpansTheTimeline) {
  Project p;
  {
    auto events = pivra::store::EventWriter::create(p.dir.path());
    ASSERT_TRUE(events);
    for (std::uint64_t i = 0; i < 120; ++i) {
      ASSERT_TRUE(events->append_video_sample(pivra::store::TrackKind::screen, i, (100 + i * 1000 / 30) * 1'000'000));
    }
    ASSERT_TRUE(events->checkpoint());
  }
  p.request.project_folder = p.dir.path();
  p.request.source_duration_ms = 4100;
  p.request.edit.clips = {{1, 0, 4100}};
  p.request.edit.transitions.clear();
  JobManager jobs;
  auto job = jobs.start(pivra::command::JobKind{"export"});
  auto out = run_converter_export(p.request, job->cancel_flag(), {}, *job);
  ASSERT_TRUE(out) << out.error();
  const auto video = pivra::media::testing::probe_video(*out);
  ASSERT_TRUE(video);
  EXPECT_NEAR(video->frames, 123, 1);
}

TEST(ConverterExport, StemCannotLeaveTheOutputFolder) {
  Project p;
  p.request.file_stem = "../../escape";
  JobManager jobs;
  auto job = jobs.start(pivra::command::JobKind{"export"});
  p.request.format = ExportFormat::gif;
  auto out = run_converter_export(p.request, job->cancel_flag(), {}, *job);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->parent_path(), p.request.output_folder);
}

TEST(GpuExport, JobRowsInOrderAndDoneWithThePath) {
  Project p;
  JobManager jobs;
  auto job = jobs.start(pivra::command::JobKind{"export"});
  const auto rows = watch(jobs, [&] { run_export_job(p.request, *job); });
  ASSERT_GE(rows.size(), 3u);
  const auto& last = rows.back();
  ASSERT_EQ(last.state.kind, JobState::Kind::done) << last.state.error;
  const auto* path = last.detail ? last.detail->get("path") : nullptr;
  ASSERT_TRUE(path && path->as_string());
  EXPECT_NEAR(duration_s(*path->as_string()), 3.0, 0.2);
  // Preparing, compositing 1..90, mixing, finished: never going back.
  float before = 0;
  for (const auto& r : rows) {
    if (r.state.kind != JobState::Kind::running) continue;
    EXPECT_GE(r.state.progress, before);
    before = r.state.progress;
  }
  EXPECT_TRUE(p.hidden_files().empty());
}

std::expected<fs::path, std::string> broken_engine(const ExportRequest&, const std::vector<CaptionCue>&, bool,
                                                   const std::atomic<bool>&, const pivra::job::JobHandle&) {
  return std::unexpected(std::string("no GPU device"));
}

// ffmpeg run through /usr/bin/time while it is held: the largest peak
// resident memory of its runs.
class FfmpegPeaks {
 public:
  explicit FfmpegPeaks(const fs::path& dir)
      : file_(dir / "ffmpeg-peaks"),
        tool_(pivra::testing::tools_on_path.put(
            "ffmpeg", fmt::format("exec /usr/bin/time -a -o '{}' -f '%M' {} \"$@\"\n", file_.string(),
                                  pivra::testing::tools_on_path.real("ffmpeg")))) {}
  // In MB; 0 when no run was measured.
  double most_mb() const {
    std::ifstream lines(file_);
    double most = 0;
    for (std::string line; std::getline(lines, line);)
      if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) most = std::max(most, std::stod(line) / 1024);
    return most;
  }

 private:
  fs::path file_;
  pivra::testing::ToolsOnPath::Tool tool_;
};

// B-roll the converter cannot read (its file deleted, or not a movie) is
// left out of the file, on the compositor's route and the converter's; the
// export still ends done, but its row names the files left out (it once
// said nothing but the path). Each insert's media is read once in the
// export, not by the check that names them and again by the route.
// Each b-roll movie is decoded on a few threads, as the screen's is, on the
// finishing pass and the converter's route alike: ffmpeg's own choice, a
// thread per core for every input, each with frames of its own, held some
// 30 MB more per 640x360 insert (87 MB for three beside a 1080p export).
TEST(GpuExport, EachBrollMovieIsDecodedOnAFewThreads) {
  for (const bool fallback : {false, true}) {
    SCOPED_TRACE(fallback ? "converter" : "compositor");
    Project p;
    const fs::path movie = p.dir / "city.mp4";
    ASSERT_TRUE(pivra::media::testing::run_capture({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                    "testsrc2=size=1280x720:rate=30:duration=4", "-c:v", "libx264",
                                                    "-pix_fmt", "yuv420p", movie.string()}));
    for (int i = 0; i < 4; ++i) {
      BrollInsert b;
      b.media = movie;
      b.start_ms = 100;
      b.end_ms = 2900;
      b.center_x = 0.2f + 0.2f * float(i);
      b.size = 0.2f;
      p.request.brolls.push_back(b);
    }
    const FfmpegPeaks peaks(p.dir.path());
    JobManager jobs;
    auto job = jobs.start(pivra::command::JobKind{"export"});
    const auto rows = watch(jobs, [&] {
      if (fallback) run_export_job(p.request, *job, broken_engine);
      else run_export_job(p.request, *job);
    });
    ASSERT_FALSE(rows.empty());
    ASSERT_EQ(rows.back().state.kind, JobState::Kind::done) << rows.back().state.error;
    const double most_mb = peaks.most_mb();
    ASSERT_GT(most_mb, 0) << "no ffmpeg run measured";
    EXPECT_LT(most_mb, 200) << "the largest ffmpeg run (four inserts held 355 MB on a thread per core)";
  }
}

// The finishing ffmpeg of a 1080p export holds few whole frames: beside the
// b-roll it read the engine's frames into a queue of eight (66 MB in BGRA,
// kept full behind a GIF's palette), and x264 looked ten frames ahead with
// one more per thread (some 7 MB a frame). The peak of the run that
// finishes the export, read through /usr/bin/time.
TEST(GpuExport, TheFinishingPassOfA1080pExportHoldsFewFrames) {
  struct Row {
    ExportFormat format;
    double bound_mb;
  };
  // Before: 299-311 MB (MP4) and 343 MB (GIF); after: 251 and 257 MB.
  for (const Row& row : {Row{ExportFormat::mp4, 280}, Row{ExportFormat::gif, 300}}) {
    SCOPED_TRACE(std::string(format_extension(row.format)));
    Project p;
    const fs::path screen = p.dir / "large.mp4", movie = p.dir / "city.mp4";
    ASSERT_TRUE(pivra::media::testing::run_capture(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=4", "-c:v",
         "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", screen.string()}));
    ASSERT_TRUE(pivra::media::testing::run_capture({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                    "testsrc2=size=640x360:rate=30:duration=4", "-c:v", "libx264",
                                                    "-pix_fmt", "yuv420p", movie.string()}));
    p.use_screen(screen, 1920, 1080, 4000);
    p.request.format = row.format;
    BrollInsert b;
    b.media = movie;
    b.start_ms = 500;
    b.end_ms = 3500;
    b.size = 0.3f;
    p.request.brolls.push_back(b);
    const FfmpegPeaks peaks(p.dir.path());
    JobManager jobs;
    auto job = jobs.start(pivra::command::JobKind{"export"});
    const auto rows = watch(jobs, [&] { run_export_job(p.request, *job); });
    ASSERT_FALSE(rows.empty());
    ASSERT_EQ(rows.back().state.kind, JobState::Kind::done) << rows.back().state.error;
    const double most_mb = peaks.most_mb();
    ASSERT_GT(most_mb, 0) << "no ffmpeg run measured";
    EXPECT_LT(most_mb, row.bound_mb) << "the finishing ffmpeg's peak";
  }
}

TEST(GpuExport, BrollLeftOutIsNamedByTheFinishedExport) {
  for (const bool fallback : {false, true}) {
    SCOPED_TRACE(fallback ? "converter" : "compositor");
    Project p;
    const fs::path kept = p.dir / "kept.png", gone = p.dir / "deleted.mp4", broken = p.dir / "broken.mp4";
    ASSERT_TRUE(pivra::media::testing::run_capture({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                    "color=c=green:s=64x48", "-frames:v", "1", kept.string()}));
    std::ofstream(broken) << std::string(4096, 'x');
    for (const fs::path& media : {kept, gone, broken, gone}) {
      BrollInsert b;
      b.media = media;
      b.start_ms = 200;
      b.end_ms = 1200;
      b.still = media == kept;
      p.request.brolls.push_back(b);
    }
    const fs::path asked = p.dir / "ffprobe-asked";
    const auto ffprobe = pivra::testing::tools_on_path.put(
        "ffprobe", fmt::format("echo \"$@\" >> '{}'\nexec {} \"$@\"\n", asked.string(),
                               pivra::testing::tools_on_path.real("ffprobe")));
    JobManager jobs;
    auto job = jobs.start(pivra::command::JobKind{"export"});
    const auto rows = watch(jobs, [&] {
      if (fallback) run_export_job(p.request, *job, broken_engine);
      else run_export_job(p.request, *job);
    });
    std::ifstream probes(asked);
    std::map<fs::path, int> read;
    for (std::string line; std::getline(probes, line);)
      for (const fs::path& media : {kept, broken})
        if (line.find("file:" + media.string()) != std::string::npos) ++read[media];
    EXPECT_EQ(read, (std::map<fs::path, int>{{kept, 1}, {broken, 1}}));
    ASSERT_FALSE(rows.empty());
    const JobRow& last = rows.back();
    ASSERT_EQ(last.state.kind, JobState::Kind::done) << last.state.error;
    const auto* path = last.detail ? last.detail->get("path") : nullptr;
    ASSERT_TRUE(path && path->as_string());
    EXPECT_NEAR(duration_s(*path->as_string()), 3.0, 0.2);
    const auto* left = last.detail->get("left_out");
    ASSERT_TRUE(left && left->as_array()) << "the finished export says nothing of the b-roll it left out";
    std::vector<std::string> files;
    for (const auto& v : *left->as_array()) files.push_back(v.as_string() ? *v.as_string() : "");
    EXPECT_EQ(files, (std::vector<std::string>{gone.string(), broken.string()}));
    const std::string left_out = "Exported Demo.mp4 without b-roll it cannot read: deleted.mp4, broken.mp4";
    EXPECT_EQ(last.message, fallback ? left_out +
                                           " Exported Demo.mp4 without its background, cursor and zooms: the "
                                           "compositor could not make it (no GPU device), so the plain converter did."
                                     : left_out);
    EXPECT_TRUE(export_falls_short(last));
  }
}

// The plain rendition the converter makes after the compositor failed (no
// device, or the converter of its finishing pass killed halfway) draws none
// of the compositor's look: the finished export says so, and why, where it
// once said only "Exported" for a GIF without its cursor and background. A
// file the compositor made says nothing of the kind.
TEST(GpuExport, APlainRenditionSaysItIsOne) {
  enum class Route { compositor, no_device, finishing_killed };
  for (const Route route : {Route::compositor, Route::no_device, Route::finishing_killed}) {
    SCOPED_TRACE(static_cast<int>(route));
    Project p;
    p.request.format = ExportFormat::gif;  // always through the finishing pass
    // The finishing pass is the converter fed the compositor's frames.
    const auto ffmpeg = pivra::testing::tools_on_path.put(
        "ffmpeg", fmt::format("case \" $* \" in *\" pipe:0 \"*) {};; esac\nexec {} \"$@\"\n",
                              route == Route::finishing_killed ? "kill -KILL $$" : ":",
                              pivra::testing::tools_on_path.real("ffmpeg")));
    JobManager jobs;
    auto job = jobs.start(pivra::command::JobKind{"export"});
    const auto rows = watch(jobs, [&] {
      if (route == Route::no_device) run_export_job(p.request, *job, broken_engine);
      else run_export_job(p.request, *job);
    });
    ASSERT_FALSE(rows.empty());
    const JobRow& last = rows.back();
    ASSERT_EQ(last.state.kind, JobState::Kind::done) << last.state.error;
    EXPECT_TRUE(fs::exists(p.request.output_folder / "Demo.gif"));
    EXPECT_TRUE(p.hidden_files().empty());
    EXPECT_EQ(export_falls_short(last), route != Route::compositor);
    const auto* plain = last.detail ? last.detail->get("plain") : nullptr;
    if (route == Route::compositor) {
      EXPECT_EQ(plain, nullptr);
      continue;
    }
    ASSERT_TRUE(plain && plain->as_string());
    const std::string reason = *plain->as_string();
    if (route == Route::no_device) EXPECT_EQ(reason, "no GPU device");
    else EXPECT_FALSE(reason.empty());
    EXPECT_EQ(last.message, "Exported Demo.gif without its background, cursor and zooms: the compositor could not "
                            "make it (" + reason + "), so the plain converter did.");
  }
}

// A converter that ends without its file, killed (the system short of
// memory, a user's kill) or failing, fails the export with how it ended and
// what it said, where it once said only "Export failed"; nothing is left in
// the folder, and the next export runs as before.
TEST(GpuExport, AConverterThatEndsEarlySaysHow) {
  struct Row {
    const char* what;
    const char* script;  // run in place of the converter's export
    std::string error;
  };
  const std::vector<Row> rows{
      {"killed", "echo 'frame=    1 fps=0.0 q=-0.0 size=       0kB' >&2; kill -KILL $$",
       "Export failed: the media converter ended (signal: 9 (SIGKILL)), and nothing was written. Export again to "
       "retry."},
      {"failing", "printf \"frame=    1 fps=0.0\\r[out] Unknown encoder 'nope'\\n\" >&2; exit 1",
       "Export failed: the media converter ended (exit status: 1), and nothing was written. Export again to retry. "
       "It said: [out] Unknown encoder 'nope'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Project p;
    {
      // Only the run that writes the export's part file: the probes and the sound's mix run as they are.
      const auto ffmpeg = pivra::testing::tools_on_path.put(
          "ffmpeg", fmt::format("case \" $* \" in *cobrune-export-*) {};; esac\nexec {} \"$@\"\n", row.script,
                                pivra::testing::tools_on_path.real("ffmpeg")));
      JobManager jobs;
      auto job = jobs.start(pivra::command::JobKind{"export"});
      const auto states = watch(jobs, [&] { run_export_job(p.request, *job, broken_engine); });
      ASSERT_FALSE(states.empty());
      ASSERT_EQ(states.back().state.kind, JobState::Kind::failed);
      EXPECT_EQ(states.back().state.error, row.error);
      EXPECT_FALSE(fs::exists(p.request.output_folder / "Demo.mp4"));
      EXPECT_TRUE(p.hidden_files().empty()) << fmt::format("{}", p.hidden_files());
    }
    JobManager jobs;
    auto job = jobs.start(pivra::command::JobKind{"export"});
    const auto again = watch(jobs, [&] { run_export_job(p.request, *job, broken_engine); });
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again.back().state.kind, JobState::Kind::done) << again.back().state.error;
    EXPECT_TRUE(fs::exists(p.request.output_folder / "Demo.mp4"));
  }
}

TEST(GpuExport, EngineFailureFallsBackToTheConverter) {
  Project p;
  JobManager jobs;
  auto job = jobs.start(pivra::command::JobKind{"export"});
  run_export_job(p.request, *job, broken_engine);
  const auto rows = rows_of(jobs);
  ASSERT_EQ(rows.back().state.kind, JobState::Kind::done) << rows.back().state.error;
  EXPECT_TRUE(fs::exists(p.request.output_folder / "Demo.mp4"));
  const auto crumbs = pivra::diag::breadcrumbs();
  EXPECT_TRUE(std::any_of(crumbs.begin(), crumbs.end(), [](const std::string& l) {
    return l.find("export: GPU compositor failed, falling back to ffmpeg: no GPU device") != std::string::npos;
  }));
}

int staged_routes = 0;
std::expected<fs::path, std::string> counted_engine(const ExportRequest&, const std::vector<CaptionCue>&, bool,
                                                    const std::atomic<bool>&, const pivra::job::JobHandle&) {
  ++staged_routes;
  return std::unexpected(std::string("no GPU device"));
}

// A cancel while the sound is mixed in, after the last frame: the job ends
// cancelled (the editor then says so), and no file is left, neither the
// movie nor one of the export's own.
TEST(GpuExport, ACancelWhileTheSoundIsMixedEndsCancelledWithNoFile) {
  Project p;
  JobManager jobs;
  auto job = jobs.start(pivra::command::JobKind{"export"});
  ASSERT_TRUE(job);
  std::vector<JobRow> seen;
  std::atomic<bool> stop{false};
  std::thread poll([&] {
    while (!stop) {
      for (auto& r : jobs.take_updates()) {
        // The last frame is composed: only the sound is left.
        if (r.state.kind == JobState::Kind::running && r.state.progress >= 90) jobs.request_cancel(*job);
        seen.push_back(std::move(r));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  run_export_job(p.request, *job);
  stop = true;
  poll.join();
  for (auto& r : jobs.take_updates()) seen.push_back(std::move(r));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().state.kind, JobState::Kind::cancelled);
  EXPECT_FALSE(fs::exists(p.request.output_folder / "Demo.mp4"));
  EXPECT_EQ(p.hidden_files(), std::vector<std::string>{});
}

// A folder that takes no file: the job fails at once with what is wrong,
// naming the folder for the user to be offered another; neither the GPU
// route nor its ffmpeg fallback is tried into it.
TEST(GpuExport, AFolderThatTakesNoFileFailsAtOnceAndSaysWhy) {
  Project p;
  fs::create_directories(p.request.output_folder);
  fs::permissions(p.request.output_folder, fs::perms::owner_read | fs::perms::owner_exec);
  JobManager jobs;
  auto job = jobs.start(pivra::command::JobKind{"export"});
  staged_routes = 0;
  run_export_job(p.request, *job, counted_engine);
  const auto rows = rows_of(jobs);
  fs::permissions(p.request.output_folder, fs::perms::owner_all);
  ASSERT_EQ(rows.back().state.kind, JobState::Kind::failed);
  EXPECT_EQ(rows.back().state.error,
            fmt::format("{} is read-only: choose another folder", p.request.output_folder.string()));
  const auto* folder = rows.back().detail ? rows.back().detail->get("folder") : nullptr;
  ASSERT_TRUE(folder && folder->as_string());
  EXPECT_EQ(*folder->as_string(), p.request.output_folder.string());
  EXPECT_EQ(staged_routes, 0) << "no route was tried";
  EXPECT_TRUE(fs::is_empty(p.request.output_folder));
}

// What is wrong with a folder, said whole: a read-only one (whose file
// system may well report no space at all) is never called full, a missing
// one that cannot be made says so and why, a full disk is full.
TEST(GpuExport, AFolderProblemSaysWhatIsWrong) {
  const auto e = [](int code) { return std::error_code(code, std::generic_category()); };
  constexpr std::uint64_t kGiB = 1ull << 30;
  struct Row {
    const char* name;
    FolderState state;
    const char* want;  // with {} for the folder; empty: no problem
  };
  const Row rows[] = {
      {"a read-only mount with no free space", {{}, true, false, {}, 0}, "{} is read-only: choose another folder"},
      {"made read-only by its owner", {{}, false, true, {}, kGiB}, "{} is read-only: choose another folder"},
      {"a file refused", {{}, false, false, e(EACCES), kGiB}, "{} is read-only: choose another folder"},
      {"a read-only file system found by the file", {{}, false, false, e(EROFS), 0},
       "{} is read-only: choose another folder"},
      {"a full disk", {{}, false, false, {}, 1 << 20},
       "The disk holding {} is full: free some space or choose another folder"},
      {"no room for the file", {{}, false, false, e(ENOSPC), kGiB},
       "The disk holding {} is full: free some space or choose another folder"},
      {"missing under a read-only folder", {e(EROFS), false, false, {}, std::nullopt},
       "{} does not exist and cannot be made: Read-only file system. Choose another folder"},
      {"another reason", {{}, false, false, e(EIO), kGiB}, "Can’t write into {}: Input/output error. Choose another folder"},
      {"a folder that takes the file", {{}, false, false, {}, kGiB}, ""},
  };
  const fs::path folder = "/media/usb/Exports";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto problem = folder_problem(folder, r.state);
    if (std::string_view(r.want).empty()) {
      EXPECT_FALSE(problem) << *problem;
    } else {
      EXPECT_EQ(problem.value_or(""), fmt::format(fmt::runtime(r.want), folder.string()));
    }
  }
}

// The finishing pass reads the frames as the engine composes them: while
// it runs, the folder holds the output as it grows, the composed sound and
// the subtitles, never a movie of the whole export beside it (the
// intermediate the pass once read, with a muxed copy of it); the job runs
// from preparing through compositing to 100 % without going back.
TEST(GpuExport, TheFinishingPassWritesNoIntermediateMovie) {
  for (auto format : {ExportFormat::gif, ExportFormat::mp4, ExportFormat::mov_pro_res}) {
    SCOPED_TRACE(std::string(format_extension(format)));
    Project p;
    p.request.format = format;
    const fs::path still = p.dir / "still.png";
    ASSERT_TRUE(pivra::media::testing::run_capture({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                    "color=c=green:s=64x48", "-frames:v", "1", still.string()}));
    BrollInsert b;
    b.media = still;
    b.start_ms = 200;
    b.end_ms = 1200;
    b.still = true;
    p.request.brolls = {b};
    JobManager jobs;
    auto job = jobs.start(pivra::command::JobKind{"export"});
    std::expected<fs::path, std::string> out;
    std::set<std::string> seen;
    std::uintmax_t most_besides = 0;
    std::atomic<bool> done{false};
    std::thread look([&] {
      while (!done) {
        std::error_code ec;
        std::uintmax_t besides = 0;
        for (const auto& e : fs::directory_iterator(p.request.output_folder, ec)) {
          const std::string name = e.path().filename().string();
          seen.insert(name);
          // A scratch file may go between the listing and its size.
          std::error_code gone;
          const std::uintmax_t size = e.file_size(gone);
          if (!gone && name.starts_with(".pivra-")) besides += size;
        }
        most_besides = std::max(most_besides, besides);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    const auto rows = watch(jobs, [&] { out = run_gpu_export(p.request, {}, false, job->cancel_flag(), *job); });
    done = true;
    look.join();
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->extension(), format == ExportFormat::gif ? ".gif" : format == ExportFormat::mp4 ? ".mp4" : ".mov");
    for (const std::string& name : seen) {
      EXPECT_TRUE(name.starts_with(".cobrune-export-") || name.starts_with(".pivra-sound-") ||
                  name.starts_with(".pivra-burn-") || name == out->filename().string())
          << name;
    }
    // Beside the output only the sound: 3 s of it, as AAC or (ProRes) 16-bit PCM.
    EXPECT_LT(most_besides, format == ExportFormat::mov_pro_res ? 700'000u : 120'000u);
    float before = 0;
    for (const auto& r : rows) {
      EXPECT_GE(r.state.progress, before);
      before = r.state.progress;
    }
    EXPECT_FLOAT_EQ(rows.back().state.progress, 100);
    EXPECT_NEAR(duration_s(*out), 3.0, 0.2) << "the two clips of 1.5 s";
    EXPECT_TRUE(p.hidden_files().empty());
  }
}

// An ffmpeg on the PATH ahead of the real one (`tools_on_path`, first on
// PATH before any thread starts): it runs the real one, and while its flag
// file exists, a run fed through a pipe reads a little of its input and fails.
struct ConverterOnPath {
  fs::path fail_flag = fs::temp_directory_path() / fmt::format("pivra-export-test-fail-{}", ::getpid());
  pivra::testing::ToolsOnPath::Tool tool = pivra::testing::tools_on_path.put(
      "ffmpeg", fmt::format("case \"$*\" in *pipe:0*) if [ -e '{}' ]; then head -c 300000 >/dev/null; "
                            "echo 'Conversion failed!' >&2; exit 1; fi;; esac\nexec {} \"$@\"\n",
                            fail_flag.string(), pivra::testing::tools_on_path.real("ffmpeg")));
};
const ConverterOnPath converter_on_path;

// What the finishing pass meets when the converter stops halfway, while it lives.
struct FailingConverter {
  FailingConverter() { std::ofstream(converter_on_path.fail_flag) << "1"; }
  ~FailingConverter() {
    std::error_code ignored;
    fs::remove(converter_on_path.fail_flag, ignored);
  }
};

// A converter that stops while the engine still feeds it fails the export
// with its own words, and leaves no file; the engine's write into the
// closed pipe ends nothing (no SIGPIPE). A cancel while frames are fed
// kills the converter and leaves no file either.
TEST(GpuExport, AConverterThatStopsOrACancelLeavesNothing) {
  if (fs::exists("/usr/local/bin/ffmpeg")) GTEST_SKIP() << "the converter is found outside PATH";
  {
    Project p;
    p.request.format = ExportFormat::gif;
    const FailingConverter failing;
    JobManager jobs;
    auto job = jobs.start(pivra::command::JobKind{"export"});
    auto out = run_gpu_export(p.request, {}, false, job->cancel_flag(), *job);
    ASSERT_FALSE(out);
    EXPECT_NE(out.error().find("Conversion failed!"), std::string::npos) << out.error();
    EXPECT_TRUE(fs::is_empty(p.request.output_folder)) << fmt::format("{}", fmt::join(p.hidden_files(), ", "));
  }
  {
    Project p;
    p.request.format = ExportFormat::mp4;
    p.request.captions = true;
    const auto slow = p.dir / "slow.mp4";
    ASSERT_TRUE(pivra::media::testing::run_capture({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                    "testsrc=size=640x360:rate=30:duration=60", "-c:v", "libx264",
                                                    "-preset", "ultrafast", slow.string()}));
    p.use_screen(slow, 640, 360, 60'000);
    JobManager jobs;
    auto job = jobs.start(pivra::command::JobKind{"export"});
    // Cancelled once the compositing is under way.
    // Also ended by an export that returns first (it failed before 5 %) and by a deadline.
    std::atomic<bool> returned{false};
    std::thread stop([&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
      while (!returned && std::chrono::steady_clock::now() < deadline) {
        const auto rows = jobs.take_updates();
        if (std::any_of(rows.begin(), rows.end(), [](const JobRow& r) { return r.state.progress >= 5; })) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      jobs.request_cancel(*job);
    });
    auto out = run_gpu_export(p.request, {{0, 60'000, "Always"}}, true, job->cancel_flag(), *job);
    returned = true;
    stop.join();
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), "cancelled");
    EXPECT_TRUE(fs::is_empty(p.request.output_folder)) << fmt::format("{}", fmt::join(p.hidden_files(), ", "));
  }
}

// The room an export asks for: its file (a quarter more, the estimate's
// reach) and what is written beside it while it runs; too little free is
// said before anything is written, with both figures.
TEST(GpuExport, TheSpaceNeededIsCheckedAndSaidFirst) {
  Project p;
  p.request.recorded_width = 1920;
  p.request.recorded_height = 1080;
  p.request.fps = 60;
  p.request.source_duration_ms = 600'000;
  p.request.edit.clips = {clip(0, 600'000)};
  p.request.format = ExportFormat::mov_pro_res;
  const std::uint64_t file = estimate_bytes(600'000, 1920, 1080, {60, ExportFormat::mov_pro_res,
                                                                  p.request.resolution, p.request.compression},
                                            p.request.aspect);
  EXPECT_EQ(expected_file_bytes(p.request), file) << "the formula where nothing was measured";
  // Written by the engine, then copied with the sound: twice the file for a while.
  EXPECT_EQ(space_needed(p.request, false, file), 2 * (file + file / 4));
  // Through the finishing pass (captions burned): the file and ten minutes of 16-bit stereo sound.
  const std::uint64_t finished = file + file / 4 + 601 * 192'000;
  EXPECT_EQ(space_needed(p.request, true, file), finished);
  EXPECT_FALSE(space_problem(p.request, true, 1ull << 40, file));
  const auto refused = space_problem(p.request, true, 1'000'000'000, file);
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, fmt::format("Not enough room in {}: this export needs about {} and 1.0 GB is free. Free some "
                                  "space or choose another folder",
                                  p.request.output_folder.string(), pivra::base::format_bytes(finished)));
  p.request.measured_bytes = 123'456'789;
  EXPECT_EQ(expected_file_bytes(p.request), 123'456'789u) << "the measured size where there is one";
}

// A ProRes export of a screen recording weighs a fraction of what the
// bit-rate formula says (it once asked for 2.0 GB for a 399 MB file): a
// disk with room for the file, its copy and the margin, though not for the
// formula's figure, takes the export; one without room for it is refused
// with the figure the file needs. Where nothing was measured, the check
// measures a sample itself; the editor hands over its own.
TEST(GpuExport, TheSpaceCheckAsksForWhatTheFileWillTake) {
  Project p;
  const auto screen = p.dir / "desktop.mp4";
  // A still desktop with a window that plays along in one corner.
  ASSERT_TRUE(pivra::media::testing::run_capture(
      {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=1:duration=1", "-f", "lavfi",
       "-i", "testsrc=size=320x180:rate=10:duration=20", "-filter_complex",
       "[0:v]loop=loop=-1:size=1,fps=30,trim=duration=20[still];[1:v]fps=30[w];[still][w]overlay=100:100",
       "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", screen.string()}));
  ASSERT_TRUE(pivra::media::testing::run_capture({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                  "sine=frequency=440:duration=20", "-c:a", "pcm_s16le",
                                                  (p.dir / "audio_mic.wav").string()}));
  p.use_screen(screen, 1280, 720, 20'000);
  p.request.format = ExportFormat::mov_pro_res;
  p.request.edit.auto_zoom = false;
  JobManager jobs;
  {
    auto job = jobs.start(pivra::command::JobKind{"export"});
    run_export_job(p.request, *job);
  }
  const fs::path written = p.request.output_folder / "Demo.mov";
  ASSERT_TRUE(fs::exists(written));
  const std::uint64_t file = fs::file_size(written);
  const std::uint64_t formula = space_needed(p.request, false, expected_file_bytes(p.request));
  const std::uint64_t room = 2 * (file + file / 4) + file / 5;  // the copy and the margin, and some
  ASSERT_LT(room, formula) << "the formula asks for " << formula << " for a file of " << file;
  for (const bool measured_before : {false, true}) {
    SCOPED_TRACE(measured_before ? "the editor's measured size" : "a sample measured by the check");
    ExportRequest r = p.request;
    if (measured_before) r.measured_bytes = file;
    EXPECT_FALSE(room_problem(r, false, room)) << "room for the file is enough";
    const auto refused = room_problem(r, false, file);
    ASSERT_TRUE(refused) << "room for the file once is not: its copy is written beside it";
    const std::smatch figure = [&] {
      std::smatch m;
      std::regex_search(*refused, m, std::regex("needs about ([0-9.]+) (MB|GB)"));
      return m;
    }();
    ASSERT_EQ(figure.size(), 3u) << *refused;
    const double needed = std::stod(figure[1]) * (figure[2] == "GB" ? 1 << 30 : 1 << 20);
    EXPECT_NEAR(needed, 2.5 * double(file), 0.25 * 2.5 * double(file)) << *refused;
  }
  // The sample went with its folder: nothing was written beside the export.
  EXPECT_EQ(std::distance(fs::directory_iterator(p.request.output_folder), fs::directory_iterator()), 1);
}

// A front camera's b-roll stored mirrored shows as its display matrix says
// (its left for its right), in the compositor's file and the converter's,
// as the stage shows it.
TEST(GpuExport, MirroredBrollShowsAsItsMatrixSays) {
  TempDir media;
  const fs::path grey = media / "grey.mp4", mirrored = media / "mirrored.mov";
  ASSERT_TRUE(pivra::media::testing::run_capture({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                  "color=c=gray:s=640x360:r=30:d=2", "-c:v", "libx264", "-pix_fmt",
                                                  "yuv420p", grey.string()}));
  // Stored red on the left, blue on the right.
  ASSERT_TRUE(pivra::media::testing::run_capture(
      {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=80x90:r=30:d=2", "-f", "lavfi", "-i",
       "color=c=blue:s=80x90:r=30:d=2", "-filter_complex", "[0:v][1:v]hstack[v]", "-map", "[v]", "-c:v", "libx264",
       "-pix_fmt", "yuv420p", mirrored.string()}));
  ASSERT_TRUE(pivra::media::testing::set_display_matrix(mirrored, pivra::media::testing::mirror_matrix(160)));
  for (const bool converter : {false, true}) {
    SCOPED_TRACE(converter ? "the converter's rendition" : "the compositor's file");
    Project p;
    p.use_screen(grey, 640, 360, 2000);
    p.request.edit.bg.padding = 0;
    p.request.edit.cursor.visible = false;
    p.request.brolls = {{mirrored, 0, 2000, 0, 0.5f, 0.5f, 0.5f, 1, 0, false, false}};
    auto out = export_on_route(p.request, converter);
    ASSERT_TRUE(out) << out.error();
    const std::string rgba = frame_at(*out, 1.0);
    ASSERT_EQ(rgba.size(), 640u * 360 * 4);
    const auto colour = [&](int x, int y) {
      const std::size_t i = (std::size_t(y) * 640 + std::size_t(x)) * 4;
      return std::array<int, 3>{static_cast<unsigned char>(rgba[i]), static_cast<unsigned char>(rgba[i + 1]),
                                static_cast<unsigned char>(rgba[i + 2])};
    };
    const auto left = colour(320 - 40, 180), right = colour(320 + 40, 180);
    EXPECT_GT(left[2], 150) << "blue on the left: " << fmt::format("{}", fmt::join(left, ","));
    EXPECT_LT(left[0], 90);
    EXPECT_GT(right[0], 150) << "red on the right: " << fmt::format("{}", fmt::join(right, ","));
    EXPECT_LT(right[2], 90);
  }
}

// The space check's own sample is the export's first work: a Cancel while
// it runs stops it at once, and leaves neither the sample's folder nor
// anything in the output folder.
TEST(GpuExport, ACancelDuringTheSpaceChecksSampleStopsItAtOnce) {
  Project p;
  const auto screen = p.dir / "busy.mp4";
  ASSERT_TRUE(pivra::media::testing::run_capture(
      {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=60", "-c:v",
       "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", screen.string()}));
  p.use_screen(screen, 1920, 1080, 60'000);
  p.request.format = ExportFormat::mov_pro_res;
  p.request.edit.auto_zoom = false;
  // The sample's folder is made in the runtime folder: one of the test's own, to watch.
  const fs::path runtime = p.dir / "runtime";
  fs::create_directories(runtime);
  pivra::testing::ScopedEnv env("XDG_RUNTIME_DIR", runtime.string());
  const auto samples = [&] { return std::distance(fs::directory_iterator(runtime), fs::directory_iterator()); };

  std::atomic<bool> cancel{false}, returned{false};
  std::optional<std::string> problem = "not returned";
  std::thread check([&] {
    // Room for the file only by a measure: the formula alone refuses it.
    problem = room_problem(p.request, false, 64ull << 20, &cancel);
    returned = true;
  });
  while (samples() == 0 && !returned) std::this_thread::yield();
  ASSERT_FALSE(returned) << "the check measured a sample";
  // Let the sample's export start on its frames, then cancel.
  while (!returned && std::none_of(fs::recursive_directory_iterator(runtime), fs::recursive_directory_iterator(),
                                   [](const fs::directory_entry& e) { return e.is_regular_file(); }))
    std::this_thread::yield();
  const auto cancelled_at = std::chrono::steady_clock::now();
  cancel = true;
  check.join();
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - cancelled_at).count();
  EXPECT_LT(took, 5.0) << "a ProRes sample of six 1080p seconds takes far longer";
  EXPECT_FALSE(problem) << "a cancelled check tells nothing: " << problem.value_or("");
  EXPECT_EQ(samples(), 0) << "the sample's folder went with it";
  EXPECT_FALSE(fs::exists(p.request.output_folder) && !fs::is_empty(p.request.output_folder));
}

// B-roll in the file where the stage draws it: a movie contained in its
// box, a picture covering a square box, a movie turned 30 degrees, a
// phone's portrait movie stored turned, each
// found by its colour in the frame at its moment; in the MP4, the ProRes
// movie and the GIF alike (the GIF once left every insert out), on the
// compositor's route. The converter's rendition holds the turned one too
// (a turn once failed its whole run).
TEST(GpuExport, BrollIsInEveryFormatWhereItsPlacementPutsIt) {
  TempDir media;
  const fs::path red = media / "red.mp4", green = media / "green.png", grey = media / "grey.mp4";
  ASSERT_TRUE(pivra::media::testing::run_capture({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                  "color=c=red:s=320x180:r=30:d=4", "-c:v", "libx264", "-pix_fmt",
                                                  "yuv420p", red.string()}));
  ASSERT_TRUE(pivra::media::testing::run_capture({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                  "color=c=0x00FF00:s=400x300", "-frames:v", "1", green.string()}));
  ASSERT_TRUE(pivra::media::testing::run_capture({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                  "color=c=gray:s=640x360:r=30:d=4", "-c:v", "libx264", "-pix_fmt",
                                                  "yuv420p", grey.string()}));
  // A phone's portrait movie: stored 160 x 90, turned upright (90 x 160) by its display matrix.
  const fs::path stored = media / "stored.mp4", phone = media / "phone.mp4";
  ASSERT_TRUE(pivra::media::testing::run_capture({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                  "color=c=red:s=90x160:r=30:d=4", "-vf", "transpose=clock", "-c:v",
                                                  "libx264", "-pix_fmt", "yuv420p", stored.string()}));
  ASSERT_TRUE(pivra::media::testing::run_capture({"ffmpeg", "-v", "error", "-y", "-i", stored.string(), "-c", "copy",
                                                  "-metadata:s:v:0", "rotate=90", phone.string()}));
  struct Insert {
    const char* name;
    BrollInsert insert;
    pivra::broll_place::Size media;
    bool red;  // else green
    std::vector<double> at_s;
  };
  const Insert inserts[] = {
      {"a movie contained", {red, 300, 1300, 0, 0.3f, 0.4f, 0.5f, 1, 0, false, false}, {320, 180}, true, {0.8}},
      // Its one frame held to the window's end.
      {"a picture covering", {green, 1500, 2500, 0, 0.7f, 0.6f, 0.4f, 1, 0, true, true}, {400, 300}, false, {1.55, 2.45}},
      {"a movie turned", {red, 2700, 3700, 500, 0.5f, 0.5f, 0.4f, 1, 30, false, false}, {320, 180}, true, {3.2}},
      // Upright at its shown aspect (once squashed into the stored one).
      {"a phone's movie", {phone, 1500, 2500, 0, 0.2f, 0.5f, 0.4f, 1, 0, false, false}, {90, 160}, true, {2.0}},
  };
  const auto is = [](const std::string& rgba, std::size_t i, bool red) {
    const int r = static_cast<unsigned char>(rgba[i]), g = static_cast<unsigned char>(rgba[i + 1]),
              b = static_cast<unsigned char>(rgba[i + 2]);
    return red ? r > 190 && g < 70 && b < 70 : g > 170 && r < 90 && b < 90;
  };
  struct Route {
    ExportFormat format;
    bool converter;
  };
  for (const Route route : {Route{ExportFormat::mp4, false}, Route{ExportFormat::mov_pro_res, false},
                            Route{ExportFormat::gif, false}, Route{ExportFormat::mp4, true}}) {
    SCOPED_TRACE(fmt::format("{}{}", format_extension(route.format), route.converter ? " (converter)" : ""));
    Project p;
    p.use_screen(grey, 640, 360, 4000);
    p.request.edit.bg.fill = pivra::project::BackgroundFill::solid;
    p.request.edit.bg.color = "#000000";
    p.request.edit.bg.padding = 0;
    p.request.edit.bg.shadow = 0;
    p.request.edit.bg.radius = 0;
    p.request.edit.cursor.visible = false;
    p.request.format = route.format;
    for (const Insert& in : inserts) p.request.brolls.push_back(in.insert);
    auto out = export_on_route(p.request, route.converter);
    ASSERT_TRUE(out) << out.error();
    for (const Insert& in : inserts) {
      for (const double at_s : in.at_s) {
        SCOPED_TRACE(fmt::format("{} at {} s", in.name, at_s));
        const std::string rgba = frame_at(*out, at_s);
        ASSERT_EQ(rgba.size(), 640u * 360 * 4);
        int x0 = 640, y0 = 360, x1 = -1, y1 = -1;
        for (int y = 0; y < 360; ++y)
          for (int x = 0; x < 640; ++x)
            if (is(rgba, (std::size_t(y) * 640 + x) * 4, in.red)) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        const auto at = pivra::broll_place::place(broll_look(in.insert), 640, 360, in.media);
        EXPECT_NEAR(x0, at.x, 2);
        EXPECT_NEAR(y0, at.y, 2);
        EXPECT_NEAR(x1 + 1 - x0, int(at.bounds.w), 3);
        EXPECT_NEAR(y1 + 1 - y0, int(at.bounds.h), 3);
      }
    }
  }
}

// Each frame's number written in nine black or white bars across the
// picture, read back from every frame of an export.
constexpr int kCodeBits = 9;
std::string numbered_frames_filter(int w, int h, double seconds) {
  return fmt::format("color=c=black:s={}x{}:r=30:d={},format=gray,"
                     "geq=lum='if(bitand(N\\,pow(2\\,floor(X*{}/W)))\\,235\\,16)',format=yuv420p",
                     w, h, seconds, kCodeBits);
}

std::vector<int> frame_numbers(const fs::path& movie, int w, int h) {
  const auto gray = pivra::media::testing::run_capture(
      {"ffmpeg", "-v", "error", "-i", movie.string(), "-f", "rawvideo", "-pix_fmt", "gray", "-"});
  std::vector<int> out;
  if (!gray) return out;
  const std::size_t frame = std::size_t(w) * h;
  for (std::size_t at = 0; at + frame <= gray->size(); at += frame) {
    int n = 0;
    for (int bit = 0; bit < kCodeBits; ++bit) {
      const int x = (2 * bit + 1) * w / (2 * kCodeBits);
      if (static_cast<unsigned char>((*gray)[at + std::size_t(h / 2) * w + x]) > 128) n |= 1 << bit;
    }
    out.push_back(n);
  }
  return out;
}

// Every route (the converter's, the compositor's direct one and its
// finishing pass for burned captions, b-roll and a GIF) keeps every frame of
// the edit where it belongs: the file lasts the edit and its frame n shows
// the recording's frame n, not the one before it; a take whose first frame
// came late, or whose own sound began before it, is shown from the same
// moment on each route.
TEST(GpuExport, EveryRouteKeepsTheEditsFramesInPlace) {
  TempDir media;
  const fs::path numbered = media / "numbered.mp4", red = media / "red.mp4";
  ASSERT_TRUE(pivra::media::testing::run_capture({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                  numbered_frames_filter(320, 180, 10), "-c:v", "libx264", "-crf",
                                                  "10", numbered.string()}));
  ASSERT_TRUE(pivra::media::testing::run_capture({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                  "color=c=red:s=160x90:r=30:d=2", "-c:v", "libx264", "-pix_fmt",
                                                  "yuv420p", red.string()}));
  struct Route {
    const char* name;
    ExportFormat format;
    bool captions;
    bool broll;
    bool converter = false;
    const fs::path* movie = nullptr;  // else the numbered movie from its first frame
    std::uint64_t from_ms = 0;        // where the edit's clip starts
    int shift = 0;                    // frame i of the file shows frame i + shift, at least 0
  };
  // Its first frame shown on its own clock at 0.1 s, as a take's can be.
  const fs::path late = media / "late.mp4";
  ASSERT_TRUE(pivra::media::testing::run_capture({"ffmpeg", "-v", "error", "-y", "-i", numbered.string(), "-c",
                                                  "copy", "-output_ts_offset", "0.1", late.string()}));
  // A screen movie with its own sound, which began 300 ms before its first frame.
  const fs::path sound_first = media / "sound-first.mov";
  ASSERT_TRUE(pivra::media::testing::run_capture(
      {"ffmpeg", "-v", "error", "-y", "-itsoffset", "0.3", "-i", numbered.string(), "-f", "lavfi", "-i",
       "sine=d=10.3", "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "aac", sound_first.string()}));
  // From 1 s: frame i is the moment 1 s + i/30, the movie's frame 21 + i.
  for (const Route route : {Route{"converter", ExportFormat::mp4, false, false, true},
                            Route{"converter, burned captions", ExportFormat::mp4, true, false, true},
                            Route{"converter, a late first frame", ExportFormat::mp4, true, false, true, &late, 0, -3},
                            Route{"burned captions, a late first frame", ExportFormat::mp4, true, false, false, &late,
                                  0, -3},
                            Route{"converter, the sound first", ExportFormat::mp4, false, false, true, &sound_first,
                                  1000, 21},
                            Route{"burned captions, the sound first", ExportFormat::mp4, true, false, false,
                                  &sound_first, 1000, 21},
                            Route{"direct", ExportFormat::mp4, false, false},
                            Route{"burned captions", ExportFormat::mp4, true, false},
                            Route{"b-roll", ExportFormat::mp4, false, true},
                            Route{"burned captions in HEVC", ExportFormat::mov_hevc, true, false},
                            Route{"burned captions in ProRes", ExportFormat::mov_pro_res, true, false},
                            Route{"a GIF", ExportFormat::gif, false, false}}) {
    SCOPED_TRACE(route.name);
    Project p;
    p.use_screen(route.movie ? *route.movie : numbered, 320, 180, 10000);
    p.request.edit.clips = {clip(route.from_ms, route.from_ms + 9000)};
    p.request.edit.clips.edit(0).id = 1;
    p.request.edit.cursor.visible = false;
    p.request.edit.bg.fill = pivra::project::BackgroundFill::solid;
    p.request.edit.bg.padding = 0;
    p.request.edit.bg.shadow = 0;
    p.request.edit.bg.radius = 0;
    p.request.format = route.format;
    std::vector<CaptionCue> cues;
    if (route.captions) {
      cues = {{0, 3000, "First"}, {4000, 8000, "Second"}};
      ASSERT_TRUE(pivra::captions::save_srt(p.dir.path(), cues));
      p.request.project_folder = p.dir.path();
      p.request.captions = true;
    }
    // An insert in the top corner, clear of the bars' middle row.
    if (route.broll) p.request.brolls.push_back({red, 1000, 3000, 0, 0.1f, 0.1f, 0.15f, 1, 0, false, false});
    JobManager jobs;
    auto job = jobs.start(pivra::command::JobKind{"export"});
    auto out = route.converter ? run_converter_export(p.request, job->cancel_flag(), cues, *job)
                               : run_gpu_export(p.request, cues, route.captions, job->cancel_flag(), *job);
    ASSERT_TRUE(out) << out.error();
    const std::vector<int> numbers = frame_numbers(*out, 320, 180);
    ASSERT_EQ(numbers.size(), 270u);
    EXPECT_NEAR(duration_s(*out), 9.0, 0.05);
    int misplaced = 0;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      // A late take shows its first frame until it came.
      const int expected = std::max(int(i) + route.shift, 0);
      if (numbers[i] != expected && misplaced++ < 5) ADD_FAILURE() << "frame " << i << " shows " << numbers[i];
    }
    EXPECT_EQ(misplaced, 0);
  }
}

// HEVC is encoded by the engine from the composed frames, with no H.264
// intermediate and second encode: the compositing runs to 90 % of the job
// (a finishing pass would have it end at 63 %), and the movie holds HEVC
// tagged for QuickTime players, its sound in AAC, the timeline's length.
TEST(GpuExport, HevcIsEncodedStraightFromTheComposedFrames) {
  Project p;
  p.request.format = ExportFormat::mov_hevc;
  JobManager jobs;
  auto job = jobs.start(pivra::command::JobKind{"export"});
  std::expected<fs::path, std::string> out;
  const auto rows = watch(jobs, [&] { out = run_gpu_export(p.request, {}, false, job->cancel_flag(), *job); });
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->extension(), ".mov");
  const std::string composed = pivra::manager::t_with_percent("export-compositing", 90);
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const JobRow& r) {
    return r.message == composed && r.state.progress == 90;
  })) << "the compositing is the whole encode";
  const auto streams = pivra::media::testing::run_capture({"ffprobe", "-v", "error", "-show_entries",
                                                           "stream=codec_type,codec_name,codec_tag_string", "-of",
                                                           "csv=p=0", out->string()});
  ASSERT_TRUE(streams);
  EXPECT_NE(streams->find("hevc,video,hvc1"), std::string::npos) << *streams;
  EXPECT_NE(streams->find("aac,audio"), std::string::npos) << *streams;
  EXPECT_NEAR(duration_s(*out), 3.0, 0.1) << "the two clips of 1.5 s";
  EXPECT_TRUE(p.hidden_files().empty());
}

// A link at the output's name, dangling (its target is where the export
// would have landed): each route writes under a name of its own and leaves
// the link and the place it points at alone.
TEST(Export, ALinkAtTheNameIsNeverWrittenThrough) {
  using Route = std::expected<fs::path, std::string> (*)(const ExportRequest&, const pivra::job::JobHandle&);
  struct Case {
    const char* name;
    ExportFormat format;
    Route run;
  } cases[] = {
      {"converter", ExportFormat::mp4,
       [](const ExportRequest& r, const pivra::job::JobHandle& job) {
         return run_converter_export(r, job.cancel_flag(), {}, job);
       }},
      {"gpu", ExportFormat::mp4,
       [](const ExportRequest& r, const pivra::job::JobHandle& job) {
         return run_gpu_export(r, {}, false, job.cancel_flag(), job);
       }},
      {"gpu and finishing pass", ExportFormat::gif,
       [](const ExportRequest& r, const pivra::job::JobHandle& job) {
         return run_gpu_export(r, {}, false, job.cancel_flag(), job);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Project p;
    p.request.format = c.format;
    const std::string file = c.format == ExportFormat::gif ? "Demo.gif" : "Demo.mp4";
    fs::create_directories(p.request.output_folder);
    const fs::path target = p.dir / "elsewhere" / file;
    fs::create_directories(target.parent_path());
    fs::create_symlink(target, p.request.output_folder / file);
    JobManager jobs;
    auto job = jobs.start(pivra::command::JobKind{"export"});
    auto out = c.run(p.request, *job);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->filename(), c.format == ExportFormat::gif ? "Demo 2.gif" : "Demo 2.mp4");
    EXPECT_FALSE(fs::is_symlink(*out));
    EXPECT_GT(duration_s(*out), 2.5);
    EXPECT_FALSE(fs::exists(target)) << "written through the link";
    EXPECT_TRUE(fs::is_symlink(p.request.output_folder / file));
    EXPECT_TRUE(p.hidden_files().empty());
  }
}

// An export killed midway (a logout that did not wait, a crash) leaves its
// hidden files beside the output: the next export into the folder removes
// them, and so does the next start in every folder exports wrote into
// since; the files of an export still running stay, and so does everything
// else in the folder.
TEST(OutputFile, WhatKilledExportsLeftGoesAtTheNextExportAndTheNextStart) {
  TempDir dir;
  const pivra::testing::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
  const fs::path folder = dir / "out";
  fs::create_directories(folder);
  const pid_t ended = pivra::testing::ended_process_id(), live = ::getppid();
  std::vector<std::string> left, kept{"Demo.mp4", ".notes", fmt::format(".cobrune-export-{}-1.part.mp4", live),
                                      fmt::format(".pivra-sound-{}-2.m4a", live), ".Demo.mp4.1a2b3c4d.mp4"};
  for (const auto& kind : export_part_kinds()) left.push_back(fmt::format(".{}{}-7{}", kind.prefix, ended, kind.suffix));
  const auto write_all = [&] {
    for (const auto& name : left) std::ofstream(folder / name) << "part";
    for (const auto& name : kept) std::ofstream(folder / name) << "kept";
  };
  const auto names = [&] {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
  };
  write_all();
  auto running = OutputFile::reserve(folder, "Demo", "mp4");
  ASSERT_TRUE(running) << running.error();
  std::set<std::string> want(kept.begin(), kept.end());
  want.insert(running->part().filename().string());
  EXPECT_EQ(names(), want) << "the next export into the folder";

  write_all();
  EXPECT_TRUE(fs::exists(noted_export_folders())) << "the folder is noted for the next start";
  sweep_noted_export_folders();
  EXPECT_EQ(names(), want) << "the next start";
  EXPECT_FALSE(fs::exists(noted_export_folders())) << "the list is taken";
}

// The output's file: a part created beside it, moved to the free name at the
// end, never over something that took the name meanwhile; a part that was
// not committed goes.
TEST(OutputFile, PartIsMovedToAFreeNameOnly) {
  TempDir dir;
  const fs::path folder = dir / "out";
  fs::path part;
  {
    auto reserved = OutputFile::reserve(folder, "Demo", "mp4");
    ASSERT_TRUE(reserved) << reserved.error();
    part = reserved->part();
    EXPECT_EQ(reserved->path(), folder / "Demo.mp4");
    EXPECT_EQ(part.parent_path(), folder);
    EXPECT_TRUE(part.filename().string().starts_with(".cobrune-export-"));
    EXPECT_EQ(part.extension(), ".mp4") << "the converter picks the container by it";
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(part)));
    EXPECT_EQ(fs::file_size(part), 0u);
    EXPECT_FALSE(fs::exists(folder / "Demo.mp4"));
  }
  EXPECT_FALSE(fs::exists(part)) << "an uncommitted part is removed";

  auto reserved = OutputFile::reserve(folder, "Demo", "mp4");
  ASSERT_TRUE(reserved);
  std::ofstream(reserved->part()) << "movie";
  // A dangling link and a file take the free names while the export runs.
  fs::create_symlink(dir / "gone.mp4", folder / "Demo.mp4");
  std::ofstream(folder / "Demo 2.mp4") << "other";
  auto committed = reserved->commit();
  ASSERT_TRUE(committed) << committed.error();
  EXPECT_EQ(*committed, folder / "Demo 3.mp4");
  EXPECT_FALSE(fs::exists(dir / "gone.mp4"));
  std::ifstream in(*committed);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "movie");
  std::ifstream other(folder / "Demo 2.mp4");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(other), {}), "other");
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 3u) << "no part left";
}

// Every frame's RGBA bytes, as a player decodes them.
std::string frames_rgba(const fs::path& movie) {
  return pivra::media::testing::run_capture(
             {"ffmpeg", "-v", "error", "-i", movie.string(), "-f", "rawvideo", "-pix_fmt", "rgba", "-"})
      .value_or("");
}

// The same project exported on the GL route and on the CPU route: the same
// frames, as far as the encoder keeps them (a crossfade, a gradient
// background, the card's corners and shadow, a zoom).
TEST(GpuExport, TheCpuAndGlRoutesExportTheSameFrames) {
  std::string movies[2];
  for (const auto kind : {pivra::media::CompositorKind::gpu, pivra::media::CompositorKind::cpu}) {
    Project p;
    p.request.compositor = kind;
    p.request.edit.bg.fill = pivra::project::BackgroundFill::gradient;
    p.request.edit.bg.color = "#22466E";
    p.request.edit.bg.color2 = "#8A5A9A";
    p.request.edit.bg.padding = 0.1f;
    p.request.edit.bg.shadow = 0.5f;
    p.request.edit.bg.radius = 10;
    p.request.edit.zooms = {{1, 2000, 3400, 300, 300, {0.3, 0.4}, 2.0, true, true}};
    JobManager jobs;
    auto job = jobs.start(pivra::command::JobKind{"export"});
    auto out = run_gpu_export(p.request, {}, false, job->cancel_flag(), *job);
    ASSERT_TRUE(out) << out.error();
    movies[kind == pivra::media::CompositorKind::cpu] = frames_rgba(*out);
  }
  ASSERT_EQ(movies[0].size(), movies[1].size());
  const std::size_t frame = 160 * 90 * 4;
  ASSERT_GE(movies[0].size() / frame, 85u);
  for (std::size_t f = 0; f + frame <= movies[0].size(); f += frame) {
    double sum = 0;
    for (std::size_t i = f; i < f + frame; ++i) {
      sum += std::abs(int{static_cast<unsigned char>(movies[0][i])} - int{static_cast<unsigned char>(movies[1][i])});
    }
    EXPECT_LT(sum / frame, 1.0) << "frame " << f / frame;
  }
}

// The first frame's RGBA bytes, as a player decodes them.
std::string first_frame_rgba(const fs::path& movie) {
  return pivra::media::testing::run_capture({"ffmpeg", "-v", "error", "-i", movie.string(), "-frames:v", "1", "-f",
                                             "rawvideo", "-pix_fmt", "rgba", "-"})
      .value_or("");
}

// Text, a pen stroke, a step badge and the lens are drawn by the export's
// compositor: each shows in the file where it stands (its place differs from
// the movie without it, a corner none reaches does not), the same on the GL
// and the CPU route.
TEST(GpuExport, TextPenStepAndLensAreInTheFileOnBothRoutes) {
  using pivra::overlay::OverlayMode;
  struct Placed {
    OverlayMode mode;
    float x, y;
  };
  const Placed placed[] = {{OverlayMode::text, 0.25f, 0.25f},
                           {OverlayMode::pen, 0.75f, 0.25f},
                           {OverlayMode::step, 0.25f, 0.75f},
                           {OverlayMode::magnifier, 0.7f, 0.7f}};
  std::string frames[3];  // GL, CPU, CPU without the overlays
  for (int run = 0; run < 3; ++run) {
    Project p;
    const auto screen = p.dir / "screen640.mp4";
    ASSERT_TRUE(pivra::media::testing::run_capture(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=640x360:rate=30:duration=2", "-c:v",
         "libx264", "-pix_fmt", "yuv420p", screen.string()}));
    p.use_screen(screen, 640, 360, 2000);
    p.request.audio.clear();
    p.request.compositor = run == 0 ? pivra::media::CompositorKind::gpu : pivra::media::CompositorKind::cpu;
    if (run < 2) {
      for (const Placed& o : placed) {
        auto seg = pivra::overlay::OverlaySegment::new_with_mode(p.request.edit.overlays.size() + 1, 0, 2000, o.mode);
        auto& l = seg.active();
        l.center = {o.x, o.y};
        l.opacity = 1;
        l.color = pivra::overlay::OverlayColor::rgb(0xE02010);
        auto& c = l.content_mut();
        if (o.mode == OverlayMode::text) c.text = "Hello", c.text_size = 60;
        if (o.mode == OverlayMode::pen) c.points = {{0.6f, 0.15f}, {0.75f, 0.35f}, {0.9f, 0.15f}};
        if (o.mode == OverlayMode::magnifier) c.magnify = 3;
        p.request.edit.overlays.push_back(seg);
      }
    }
    JobManager jobs;
    auto job = jobs.start(pivra::command::JobKind{"export"});
    auto out = run_gpu_export(p.request, {}, false, job->cancel_flag(), *job);
    ASSERT_TRUE(out) << out.error();
    frames[run] = first_frame_rgba(*out);
    ASSERT_EQ(frames[run].size(), 640u * 360 * 4);
  }
  // The mean difference of two frames over a box of the frame (fractions).
  const auto differs = [&](const std::string& a, const std::string& b, float x0, float y0, float x1, float y1) {
    double sum = 0;
    std::size_t n = 0;
    for (int y = int(y0 * 360); y < int(y1 * 360); ++y)
      for (int x = int(x0 * 640); x < int(x1 * 640); ++x)
        for (int c = 0; c < 3; ++c, ++n) {
          const std::size_t i = (std::size_t(y) * 640 + x) * 4 + c;
          sum += std::abs(int{static_cast<unsigned char>(a[i])} - int{static_cast<unsigned char>(b[i])});
        }
    return sum / double(std::max<std::size_t>(n, 1));
  };
  for (const Placed& o : placed) {
    SCOPED_TRACE(static_cast<int>(o.mode));
    // Five times the mean difference a box without overlays may show (a thin stroke covers little of its box).
    EXPECT_GT(differs(frames[1], frames[2], o.x - 0.08f, o.y - 0.08f, o.x + 0.08f, o.y + 0.08f), 5.0);
  }
  EXPECT_LT(differs(frames[1], frames[2], 0.45f, 0, 0.55f, 0.06f), 1.0) << "between them nothing changed";
  EXPECT_LT(differs(frames[0], frames[1], 0, 0, 1, 1), 1.0) << "the GL and CPU routes";
}

// A GIF holds the colours of the movie of the same project: a page of text
// with a highlighter's yellow and red text over it, each region's colour
// measured in frames of both at the same moment, as its mean and as the mean
// difference of each pixel (the Bayer dither once turned the page's flat
// white, its sidebar's bluish grey and the yellow into patterns of their
// neighbours: 2 to 6 a pixel, the white 2 darker, the grey 3 less blue).
TEST(GpuExport, AGifKeepsTheColoursOfTheMovie) {
  using pivra::overlay::OverlayMode;
  std::string frames[2];
  // ProRes 4444 holds the composed picture with every pixel's colour (an
  // MP4's 4:2:0 smears the colour of text's edges).
  const ExportFormat formats[] = {ExportFormat::mov_pro_res, ExportFormat::gif};
  for (int run = 0; run < 2; ++run) {
    Project p;
    // A page of text beside a grey sidebar, as a screen shows one.
    std::string page = "color=c=white:s=640x360:r=30:d=2,drawbox=x=0:y=0:w=140:h=360:color=0xE8E8EC:t=fill";
    for (int line = 0; line < 12; ++line)
      page += fmt::format(",drawtext=font=sans:text='The quick brown fox jumps over the lazy dog {}'"
                          ":fontsize=16:fontcolor=0x202020:x=160:y={}",
                          line, 20 + 28 * line);
    const auto screen = p.dir / "page.mp4";
    ASSERT_TRUE(pivra::media::testing::run_capture({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", page, "-c:v",
                                                    "libx264", "-pix_fmt", "yuv420p", screen.string()}));
    p.use_screen(screen, 640, 360, 2000);
    p.request.audio.clear();
    p.request.format = formats[run];
    p.request.edit.cursor.visible = false;
    const auto add = [&](OverlayMode mode, float x, float y, std::uint32_t colour) {
      auto seg = pivra::overlay::OverlaySegment::new_with_mode(p.request.edit.overlays.size() + 1, 0, 2000, mode);
      auto& l = seg.active();
      l.center = {x, y};
      l.size = 0.3f;
      l.color = pivra::overlay::OverlayColor::rgb(colour);
      if (mode == OverlayMode::text) l.content_mut().text = "Colours", l.content_mut().text_size = 48;
      p.request.edit.overlays.push_back(seg);
    };
    add(OverlayMode::highlighter, 0.3f, 0.3f, 0xFFE500);
    add(OverlayMode::text, 0.3f, 0.7f, 0xE02010);
    JobManager jobs;
    auto job = jobs.start(pivra::command::JobKind{"export"});
    auto out = run_gpu_export(p.request, {}, false, job->cancel_flag(), *job);
    ASSERT_TRUE(out) << out.error();
    frames[run] = frame_at(*out, 1.0);
    ASSERT_EQ(frames[run].size(), 640u * 360 * 4);
  }
  // Flat colours come out as they are; where text's edges bring many shades
  // of them the palette's 256 colours keep them close.
  struct Region {
    const char* name;
    int x0, y0, x1, y1;  // pixels
    double mean, pixel;  // how far the mean colour and each pixel may be off
  };
  const Region regions[] = {{"highlighter over text", 100, 90, 280, 125, 3.5, 4.5},
                            {"red text", 105, 235, 230, 270, 4.5, 4.5},
                            {"sidebar", 0, 150, 130, 230, 1, 1},
                            {"page", 540, 150, 630, 230, 1, 1},
                            {"the whole picture", 0, 0, 640, 360, 1, 1}};
  const auto channel = [&](int f, int x, int y, int c) {
    return int{static_cast<unsigned char>(frames[f][(std::size_t(y) * 640 + x) * 4 + c])};
  };
  for (const Region& r : regions) {
    std::array<double, 3> movie{}, gif{}, apart{};  // sums
    double n = 0;
    for (int y = r.y0; y < r.y1; ++y)
      for (int x = r.x0; x < r.x1; ++x, ++n)
        for (int c = 0; c < 3; ++c) {
          movie[c] += channel(0, x, y, c), gif[c] += channel(1, x, y, c);
          apart[c] += std::abs(channel(0, x, y, c) - channel(1, x, y, c));
        }
    for (int c = 0; c < 3; ++c) {
      SCOPED_TRACE(fmt::format("{}, channel {}", r.name, "RGB"[c]));
      EXPECT_NEAR(gif[c] / n, movie[c] / n, r.mean) << "the mean colour";
      EXPECT_LT(apart[c] / n, r.pixel) << "each pixel";
    }
  }
}

// ProRes 4444 is chosen for its alpha: a transparent background stays
// transparent, whether the engine writes the movie itself or a finishing
// pass (here for burned captions) writes it from the intermediate.
TEST(GpuExport, ProResKeepsATransparentBackground) {
  for (const bool finishing : {false, true}) {
    SCOPED_TRACE(finishing ? "through the finishing pass" : "written by the engine");
    Project p;
    p.request.format = ExportFormat::mov_pro_res;
    p.request.edit.bg.fill = pivra::project::BackgroundFill::transparent;
    p.request.edit.bg.padding = 0.15f;
    JobManager jobs;
    auto job = jobs.start(pivra::command::JobKind{"export"});
    auto out = run_gpu_export(p.request, {}, finishing, job->cancel_flag(), *job);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->extension(), ".mov");
    const auto format = pivra::media::testing::run_capture({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                                            "-show_entries", "stream=codec_name,pix_fmt", "-of",
                                                            "csv=p=0", out->string()});
    ASSERT_TRUE(format);
    // Written as 10-bit 4444 with alpha; the decoder may hand it out as 12-bit.
    EXPECT_TRUE(format->starts_with("prores,yuva444p1")) << *format;
    const std::string rgba = first_frame_rgba(*out);
    ASSERT_EQ(rgba.size(), 160u * 90 * 4);
    auto alpha = [&](int x, int y) { return static_cast<unsigned char>(rgba[(std::size_t(y) * 160 + x) * 4 + 3]); };
    EXPECT_EQ(alpha(0, 0), 0) << "corner";
    EXPECT_EQ(alpha(80, 45), 255) << "card";
    EXPECT_TRUE(p.hidden_files().empty());
  }
}

TEST(GpuExport, CancelLeavesNoFile) {
  for (auto format : {ExportFormat::mp4, ExportFormat::mov_hevc}) {
    Project p;
    p.request.format = format;
    JobManager jobs;
    auto job = jobs.start(pivra::command::JobKind{"export"});
    jobs.request_cancel(*job);
    run_export_job(p.request, *job);
    EXPECT_EQ(rows_of(jobs).back().state.kind, JobState::Kind::cancelled);
    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(p.request.output_folder, ec) || !fs::exists(p.request.output_folder));
  }
}

TEST(ConverterExport, CancelKillsTheRunningConverter) {
  Project p;
  p.request.edit.clips.clear();
  p.request.edit.transitions.clear();
  JobManager jobs;
  auto job = jobs.start(pivra::command::JobKind{"export"});
  std::atomic<bool> cancel{false};
  std::thread stop([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    cancel = true;
  });
  // A long input keeps the converter busy until the cancel.
  const auto slow = p.dir / "slow.mp4";
  ASSERT_TRUE(pivra::media::testing::run_capture({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                  "testsrc=size=640x360:rate=30:duration=60", "-c:v", "libx264",
                                                  "-preset", "ultrafast", slow.string()}));
  p.request.screen_movie = slow;
  p.request.resolution = pivra::settings::ExportResolution::original;
  auto out = run_converter_export(p.request, cancel, {}, *job);
  stop.join();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "cancelled");
  EXPECT_TRUE(fs::is_empty(p.request.output_folder));
}


// How many RGBA pixels of two frames differ by more than a dither step; -1
// when the frames differ in size or are missing.
long changed_pixels(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return -1;
  long changed = 0;
  for (std::size_t i = 0; i + 4 <= a.size(); i += 4) {
    int most = 0;
    for (std::size_t k = i; k < i + 3; ++k) {
      most = std::max(most, std::abs(int{static_cast<unsigned char>(a[k])} - int{static_cast<unsigned char>(b[k])}));
    }
    if (most > 80) ++changed;
  }
  return changed;
}

// The project's captions in recording time, over clips 0-1500 and 2000-3500:
// the file beside an export holds them in output time, a cue in the cut
// left out and one running into it ended with its clip; a GIF shows them
// burned in as a movie does, on the compositor route and on the fallback.
TEST(CaptionExport, SidecarInOutputTimeAndCaptionsBurnedIntoGifs) {
  const std::vector<CaptionCue> recorded{
      {100, 1000, "Kept"}, {1300, 1700, "Trimmed"}, {1600, 1900, "Cut"}, {2600, 3000, "Later"}};
  const std::vector<CaptionCue> produced{{100, 1000, "Kept"}, {1300, 1500, "Trimmed"}, {2100, 2500, "Later"}};
  for (const bool fallback : {false, true}) {
    SCOPED_TRACE(fallback ? "the converter's rendition" : "the compositor route");
    std::vector<std::unique_ptr<Project>> projects;  // each output lives while its folder does
    auto run = [&](ExportFormat format, bool with_captions) {
      auto& p = *projects.emplace_back(std::make_unique<Project>());
      EXPECT_TRUE(pivra::captions::save_srt(p.dir.path(), recorded));
      p.request.project_folder = p.dir.path();
      p.request.captions = with_captions;
      p.request.format = format;
      JobManager jobs;
      auto job = jobs.start(pivra::command::JobKind{"export"});
      if (fallback) run_export_job(p.request, *job, broken_engine);
      else run_export_job(p.request, *job);
      const auto rows = rows_of(jobs);
      EXPECT_EQ(rows.back().state.kind, JobState::Kind::done) << rows.back().state.error;
      EXPECT_TRUE(p.hidden_files().empty());
      return rows.back().detail ? fs::path(*rows.back().detail->get("path")->as_string()) : fs::path();
    };
    const fs::path movie = run(ExportFormat::mp4, true);
    const auto srt = pivra::base::read_file(fs::path(movie).replace_extension("srt"));
    ASSERT_TRUE(srt);
    EXPECT_EQ(pivra::captions::parse_srt(*srt), produced);

    const fs::path plain = run(ExportFormat::gif, false), captioned = run(ExportFormat::gif, true);
    // Inside a cue the captioned GIF differs from the plain one; between cues
    // both show the same picture.
    const long inside = changed_pixels(frame_at(plain, 0.5), frame_at(captioned, 0.5));
    const long between = changed_pixels(frame_at(plain, 1.15), frame_at(captioned, 1.15));
    ASSERT_GE(between, 0);
    EXPECT_GE(inside, 20) << "the caption's letters";
    EXPECT_LE(between, 2);
  }
}

// The moments (s) where a movie's sound rises out of silence: its first
// track decoded to 8 kHz mono 16-bit, a rise counted where 5 ms above a
// quarter of full scale follow 50 ms of quiet.
std::vector<double> beeps_in(const fs::path& movie) {
  const std::string pcm = pivra::media::testing::run_capture({"ffmpeg", "-v", "error", "-i", movie.string(), "-map",
                                                              "0:a:0", "-ac", "1", "-ar", "8000", "-f", "s16le", "-"})
                              .value_or("");
  std::vector<double> out;
  const std::size_t n = pcm.size() / 2;
  std::size_t quiet = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::int16_t v = 0;
    std::memcpy(&v, pcm.data() + 2 * i, 2);
    if (std::abs(int(v)) < 8192 / 4) {
      ++quiet;
      continue;
    }
    if (quiet >= 400) out.push_back(double(i) / 8000.0);
    quiet = 0;
  }
  return out;
}

// Each sound file at its own moment on the export's timeline, on every
// route: a microphone file that began 0.5 s after the timeline's start and
// a system sound that began 0.3 s before it (its head left out), each with
// a beep 1 s and 2 s into the file, sound at 1.5 s and 1.7 s of the movie
// (the early one once sounded 0.3 s late, its head kept).
TEST(GpuExport, EachSoundFileSoundsAtItsOwnMoment) {
  Project p;
  const auto beep_file = [&](const char* name, double at_s) {
    const fs::path f = p.dir / name;
    EXPECT_TRUE(pivra::media::testing::run_capture(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
         fmt::format("sine=frequency=1000:sample_rate=48000:duration=3.5,volume='if(between(t,{0},{0}+0.1),1,0)':eval=frame",
                     at_s),
         "-c:a", "pcm_s16le", f.string()}));
    return f;
  };
  p.request.edit.clips = {{1, 0, 4000}};
  p.request.edit.transitions.clear();
  p.request.audio = {{beep_file("mic.wav", 1.0), 500'000'000, 1, false, AudioRole::voice},
                     {beep_file("sys.wav", 2.0), 0, 1, false, AudioRole::system, 300'000'000}};
  const struct {
    const char* name;
    bool converter;
    ExportFormat format;
  } routes[] = {{"the compositor's movie", false, ExportFormat::mp4},
                {"the compositor through the finishing pass", false, ExportFormat::mov_pro_res},
                {"the converter's rendition", true, ExportFormat::mp4}};
  for (const auto& route : routes) {
    SCOPED_TRACE(route.name);
    p.request.format = route.format;
    p.request.brolls.clear();
    if (route.format == ExportFormat::mov_pro_res) {
      // The finishing pass: a b-roll insert brings it in.
      p.request.brolls.push_back({p.request.screen_movie, 0, 500, 0, 0.5f, 0.5f, 0.2f});
    }
    auto out = export_on_route(p.request, route.converter);
    ASSERT_TRUE(out) << out.error();
    const auto beeps = beeps_in(*out);
    ASSERT_EQ(beeps.size(), 2u) << fmt::format("{}", fmt::join(beeps, ", "));
    EXPECT_NEAR(beeps[0], 1.5, 0.02) << "the microphone's beep";
    EXPECT_NEAR(beeps[1], 1.7, 0.02) << "the system sound's beep";
    fs::remove(*out);
  }
}

TEST(AudioExport, JobOutcomes) {
  Project p;
  struct Case {
    const char* name;
    std::vector<AudioSource> sources;
    JobState::Kind kind;
    std::string message;
  };
  const auto wav = p.dir / "mix.wav";
  const std::vector<Case> cases = {
      {"no usable audio", {{p.dir / "missing.wav"}}, JobState::Kind::failed, "no audio to export"},
      {"wav export", p.request.audio, JobState::Kind::done, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JobManager jobs;
    auto job = jobs.start(pivra::command::JobKind{"audio_export"});
    AudioComposition mix{p.request.edit.clips, c.sources, p.request.edit.transitions, 4000, 200, 200};
    run_audio_export_job(wav, mix, true, *job);
    const auto last = jobs.take_updates().back();
    EXPECT_EQ(last.state.kind, c.kind);
    EXPECT_EQ(last.state.error, c.message);
    if (c.kind == JobState::Kind::done) {
      EXPECT_EQ(*last.detail->get("path")->as_string(), wav.string());
      EXPECT_NEAR(duration_s(wav), 3.0, 0.1);
    }
  }
}

TEST(AudioExport, MuxKeepsThePictureWhenAudioEndsEarly) {
  Project p;
  const auto out = p.dir / "muxed.mp4";
  AudioComposition mix{{}, p.request.audio, {}, 4000, 0, 0};
  ASSERT_TRUE(mux_audio(p.request.screen_movie, out, mix));
  EXPECT_NEAR(duration_s(out), 4.0, 0.1);
}

// The value of `key="..."` in a line, or "".
std::string attribute(const std::string& line, const std::string& key) {
  const auto at = line.find(" " + key + "=\"");
  if (at == std::string::npos) return "";
  const auto from = at + key.size() + 3;
  return line.substr(from, line.find('"', from) - from);
}

// The timeline read back: well-formed, every time a whole number of the
// sequence's frames, the screen movie's clips filling the sequence, and the
// microphone under each clip.
TEST(FcpxmlExport, TimelineOfTheClipsOrOfTheWholeMovie) {
  struct Case {
    const char* name;
    std::vector<pivra::project::TimelineClip> clips;
    std::uint32_t fps;
    std::size_t asset_clips;
    std::uint64_t sequence_frames;
  };
  const std::vector<Case> cases = {
      // 1500 + 1500 ms at 30 fps; the microphone (3.6 s from 0) under both.
      {"two clips", {clip(0, 1500), clip(2000, 3500)}, 30, 2, 90},
      {"no clips: the probed length", {}, 30, 1, 120},
      // The export's rate names the format, whatever the movie's average.
      {"a 60-fps timeline of a 30-fps movie", {clip(0, 1500), clip(2000, 3500)}, 60, 2, 180},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Project p;
    p.request.format = ExportFormat::fcp_xml;
    p.request.edit.clips = c.clips;
    p.request.fps = c.fps;
    JobManager jobs;
    auto job = jobs.start(pivra::command::JobKind{"export"});
    run_export_job(p.request, *job);
    const auto rows = rows_of(jobs);
    ASSERT_EQ(rows.back().state.kind, JobState::Kind::done) << rows.back().state.error;
    const fs::path out = *rows.back().detail->get("path")->as_string();
    EXPECT_EQ(out, p.request.output_folder / "Demo.fcpxml");
    EXPECT_TRUE(pivra::media::testing::run_capture({"xmllint", "--noout", out.string()})) << "well-formed";
    const std::string text = *pivra::base::read_file(out);
    EXPECT_NE(text.find(fmt::format(R"(name="FFVideoFormat160x90p{}" frameDuration="1/{}s" width="160" height="90")",
                                    c.fps, c.fps)),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"(hasVideo="1" hasAudio="0")"), std::string::npos) << "the screen movie has no sound";
    EXPECT_NE(text.find(R"(<asset id="r3" name="Microphone")"), std::string::npos) << text;
    EXPECT_NE(text.find("audio_mic.wav"), std::string::npos);

    std::size_t clips = 0, under = 0;
    std::uint64_t sum = 0, sequence = 0, next = 0;
    std::istringstream lines(text);
    const std::regex whole(fmt::format(R"x((\d+)/{}s|0s)x", c.fps));
    for (std::string l; std::getline(lines, l);) {
      for (const char* key : {"offset", "start", "duration"}) {
        const std::string v = attribute(l, key);
        if (!v.empty()) {
          EXPECT_TRUE(std::regex_match(v, whole)) << l;
        }
      }
      const auto frames = [&](const char* key) {
        const std::string v = attribute(l, key);
        return v.empty() || v == "0s" ? 0 : std::stoull(v.substr(0, v.find('/')));
      };
      if (l.find("<sequence") != std::string::npos) sequence = frames("duration");
      if (l.find(R"(<asset-clip ref="r2")") != std::string::npos) {
        ++clips;
        EXPECT_EQ(frames("offset"), next) << l;
        next += frames("duration");
        sum += frames("duration");
      }
      if (l.find(R"(<asset-clip ref="r3" lane="-1")") != std::string::npos) ++under;
    }
    EXPECT_EQ(clips, c.asset_clips);
    EXPECT_EQ(under, c.asset_clips) << "the microphone under every clip";
    EXPECT_EQ(sum, sequence);
    EXPECT_EQ(sequence, c.sequence_frames);
    float before = 0;
    for (const auto& r : rows) {
      EXPECT_GE(r.state.progress, before);
      before = r.state.progress;
    }
  }
  Project missing;
  missing.request.format = ExportFormat::fcp_xml;
  missing.request.screen_movie = missing.dir / "gone.mp4";
  JobManager jobs;
  auto job = jobs.start(pivra::command::JobKind{"export"});
  run_export_job(missing.request, *job);
  const auto last = rows_of(jobs).back();
  EXPECT_EQ(last.state.kind, JobState::Kind::failed);
  EXPECT_EQ(last.state.error, "This recording has no screen track to export");
}

TEST(GpuExport, RemuxedCopyOfTheScreenTrack) {
  Project p;
  auto copy = remux_screen_faststart(p.request.screen_movie, p.dir.path());
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(copy->parent_path(), p.dir.path());
  EXPECT_TRUE(copy->filename().string().starts_with(".pivra-gpu-remux-"));
  EXPECT_NEAR(duration_s(*copy), 4.0, 0.1);
  // Not a movie: the converter's complaint, and nothing left behind.
  const auto text = p.dir / "notes.mov";
  ASSERT_TRUE(pivra::base::replace_file(text, "not a movie"));
  const auto folder = p.dir / "remux";
  fs::create_directories(folder);
  auto bad = remux_screen_faststart(text, folder);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("could not remux screen track")) << bad.error();
  EXPECT_TRUE(fs::is_empty(folder));

  // An engine that cannot open the screen movie gets one retry on a remuxed
  // copy; here the remux fails too, and its reason ends the GPU route.
  p.request.screen_movie = p.dir / "broken.mp4";
  ASSERT_TRUE(pivra::base::replace_file(p.request.screen_movie, "not a movie"));
  JobManager jobs;
  auto job = jobs.start(pivra::command::JobKind{"export"});
  auto out = run_gpu_export(p.request, {}, false, job->cancel_flag(), *job);
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().starts_with("could not remux screen track")) << out.error();
  EXPECT_TRUE(p.hidden_files().empty());
}

// The first frame's pixel at (x, y) of the exported movie, as RGB.
std::array<int, 3> frame_pixel(const fs::path& movie, int x, int y) {
  auto raw = pivra::media::testing::run_capture({"ffmpeg", "-v", "error", "-i", movie.string(), "-frames:v", "1",
                                                 "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  if (!raw) return {-1, -1, -1};
  const auto size = pivra::media::testing::probe_video(movie);
  const std::size_t at = (static_cast<std::size_t>(y) * size->width + x) * 3;
  if (at + 2 >= raw->size()) return {-1, -1, -1};
  return {static_cast<unsigned char>((*raw)[at]), static_cast<unsigned char>((*raw)[at + 1]),
          static_cast<unsigned char>((*raw)[at + 2])};
}

// A wallpaper is a picture the compositor cannot draw from two colours: it is
// baked and shown around the card (the corner is the radial's outer colour).
TEST(GpuExport, BakedBackgroundAroundTheCard) {
  Project p;
  p.request.edit.bg.fill = pivra::project::BackgroundFill::wallpaper;
  p.request.edit.bg.color = "#FF0000";
  p.request.edit.bg.color2 = "#0000FF";
  p.request.edit.bg.padding = 0.2f;
  JobManager jobs;
  auto job = jobs.start(pivra::command::JobKind{"export"});
  auto out = run_gpu_export(p.request, {}, false, job->cancel_flag(), *job);
  ASSERT_TRUE(out) << out.error();
  const auto corner = frame_pixel(*out, 1, 1);
  EXPECT_LT(corner[0], 60);
  EXPECT_GT(corner[2], 180);
}


// This process's memory in MB: its resident set, or its peak since the last reset_peak.
double status_mb(std::string_view key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(key)) return std::stod(line.substr(key.size())) / 1024.0;
  return -1;
}
double resident_mb() { return status_mb("VmRSS:"); }
double peak_mb() { return status_mb("VmHWM:"); }
// The peak is counted afresh from the resident set of now.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A small and a 1080p two-second take, exported in a format one at a time,
// each on a thread of its own as the editor starts them.
struct TwoTakes {
  TempDir dir;
  const fs::path small = dir / "small.mp4", large = dir / "large.mp4";
  TwoTakes() {
    for (const auto& [movie, size] : {std::pair{small, "160x90"}, std::pair{large, "1920x1080"}}) {
      EXPECT_TRUE(pivra::media::testing::run_capture(
          {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", fmt::format("testsrc2=size={}:rate=30:duration=2", size),
           "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", movie.string()}));
    }
  }
  void run(ExportFormat format, bool large_take) {
    const std::uint32_t width = large_take ? 1920 : 160, height = large_take ? 1080 : 90;
    ExportRequest request;
    request.source_duration_ms = 2000;
    request.fps = 30;
    request.format = format;
    request.output_folder = dir / "out";
    request.file_stem = "Again";
    request.edit.bg.fill = pivra::project::BackgroundFill::wallpaper;
    request.edit.bg.padding = 0.08f;
    request.screen_movie = large_take ? large : small;
    request.recorded_width = width;
    request.recorded_height = height;
    request.capture_rect = {0, 0, double(width), double(height)};
    JobManager jobs;
    auto job = jobs.start(pivra::command::JobKind{"export"});
    std::thread([&] { run_export_job(request, *job); }).join();
    EXPECT_EQ(rows_of(jobs).back().state.kind, JobState::Kind::done);
  }
};

constexpr ExportFormat kMovieFormats[] = {ExportFormat::mp4, ExportFormat::mov_hevc, ExportFormat::mov_pro_res};

// What an export allocates is returned when it ends: after a first small
// export of the format (which loads its codecs and the compositor once),
// exports of a 1080p take one after the other in one process leave the
// process about as large as the small one did, for every format the engine
// writes.
TEST(GpuExport, ExportsOneAfterTheOtherGiveTheirMemoryBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer holds freed memory back (its quarantine): the resident size shows none given back";
#endif
  TwoTakes takes;
  for (const ExportFormat format : kMovieFormats) {
    SCOPED_TRACE(std::string(format_extension(format)));
    takes.run(format, false);
    const double loaded = resident_mb();
    std::vector<double> after;
    for (int i = 0; i < 4; ++i) {
      takes.run(format, true);
      after.push_back(resident_mb());
    }
    EXPECT_LT(*std::max_element(after.begin(), after.end()) - loaded, 40)
        << fmt::format("after the small export {:.0f} MB, after each large one {:.0f} MB", loaded, fmt::join(after, ", "));
  }
}

// While it runs, a 1080p export of any format, its encoder's look-ahead and
// frames in flight included, grows the process by at most 360 MB over what
// it held before, so that the application and its export stay within about
// 400 MB.
TEST(GpuExport, EveryFormatsExportPeaksWithinItsBound) {
  TwoTakes takes;
  for (const ExportFormat format : kMovieFormats) {
    SCOPED_TRACE(std::string(format_extension(format)));
    takes.run(format, false);
    const double before = resident_mb();
    reset_peak();
    takes.run(format, true);
    const double peak = peak_mb();
    EXPECT_LT(peak - before, 360) << fmt::format("{:.0f} MB before the export, {:.0f} MB at its peak", before, peak);
  }
}

}  // namespace
