// A whole project exported through the export job's two routes side by side:
// the GPU route (scene evaluation of every frame, the compositor and the
// export engine, the audio mux) and the media-converter route (the ffmpeg
// command line of the fallback). The project: a 1920x1080 60 fps screen
// movie (60 s, or the seconds given), two zooms, a baked wallpaper
// background, the camera bubble and microphone audio. Each export runs in a
// child process of its own, three runs per route: wall seconds per second of
// output, CPU seconds of all threads and processes (the child and every
// ffmpeg it ran), peak resident memory; median and range; the load average
// before the runs.
//
// Run from the build folder: bench/export_job_bench [seconds] [work folder].
// The GPU is whatever EGL offers (Mesa's llvmpipe without a GPU driver).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "export/converter.h"
#include "export/export_job.h"
#include "media/testing/media_probe.h"
#include "model/jobs/job.h"

namespace {
namespace fs = std::filesystem;
using pivra::render_export::ExportRequest;

constexpr int kRuns = 3;

struct Cost {
  double wall = 0;
  double cpu = 0;
  double peak_mb = 0;
};

double cpu_seconds(const rusage& r) {
  return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

bool make(const std::vector<std::string>& argv) {
  if (pivra::media::testing::run_capture(argv)) return true;
  std::fprintf(stderr, "could not generate the project: %s\n", argv.back().c_str());
  return false;
}

ExportRequest project(const fs::path& dir, int seconds) {
  const std::string d = std::to_string(seconds);
  // Named by length: a folder kept from a run of another length is not reused by mistake.
  const auto screen = dir / ("screen-" + d + "s.mp4"), camera = dir / ("camera-" + d + "s.mp4"),
             mic = dir / ("audio_mic-" + d + "s.wav");
  if (!fs::exists(screen) &&
      !make({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=60:duration=" + d,
             "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", screen.string()})) {
    std::exit(1);
  }
  if (!fs::exists(camera) &&
      !make({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=640x360:rate=30:duration=" + d,
             "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", camera.string()})) {
    std::exit(1);
  }
  if (!fs::exists(mic) && !make({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=48000:duration=" + d, "-c:a", "pcm_s16le",
                                 mic.string()})) {
    std::exit(1);
  }
  ExportRequest r;
  r.screen_movie = screen;
  r.camera_movie = camera;
  r.camera_enabled = true;
  r.recorded_width = 1920;
  r.recorded_height = 1080;
  r.capture_rect = {0, 0, 1920, 1080};
  const std::uint64_t ms = static_cast<std::uint64_t>(seconds) * 1000;
  r.source_duration_ms = ms;
  r.fps = 60;
  r.file_stem = "Bench";
  r.resolution = pivra::settings::ExportResolution::p1080;
  pivra::project::TimelineClip whole;
  whole.id = 1;
  whole.end_ms = ms;
  r.edit.clips = {whole};
  r.edit.zooms = {{1, ms / 6, ms / 3, 600, 600, {0.3, 0.4}, 2.0, true, true},
                  {2, ms / 2, ms * 3 / 4, 600, 600, {0.7, 0.6}, 1.6, true, true}};
  r.edit.bg.fill = pivra::project::BackgroundFill::wallpaper;
  r.edit.bg.color = "#22466E";
  r.edit.bg.color2 = "#8A5A9A";
  r.edit.bg.padding = 0.08f;
  r.edit.bg.shadow = 0.4f;
  r.edit.bg.radius = 12;
  r.audio = {{mic, 0, 1, false, pivra::render_export::AudioRole::voice}};
  return r;
}

// One export in a child process: its wall time, and CPU and peak memory of
// the child with everything it waited for.
template <typename Export>
Cost measure(Export run) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) _exit(run() ? 0 : 1);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "export failed\n");
    std::exit(1);
  }
  return {std::chrono::duration<double>(end - start).count(), cpu_seconds(usage), usage.ru_maxrss / 1024.0};
}

void report(const char* name, const std::vector<Cost>& runs, int seconds) {
  auto line = [&](const char* what, const char* unit, auto get) {
    std::vector<double> v;
    for (const Cost& c : runs) v.push_back(get(c));
    std::sort(v.begin(), v.end());
    std::printf("  %-22s median %8.2f  range %8.2f .. %8.2f %s\n", what, v[v.size() / 2], v.front(), v.back(), unit);
  };
  std::printf("%s\n", name);
  line("wall per output second", "s", [&](const Cost& c) { return c.wall / seconds; });
  line("cpu per output second", "s", [&](const Cost& c) { return c.cpu / seconds; });
  line("wall", "s", [](const Cost& c) { return c.wall; });
  line("peak memory", "MB", [](const Cost& c) { return c.peak_mb; });
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(std::atoi(argv[1]), 1) : 60;
  const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "pivra-export-job-bench";
  fs::create_directories(dir);
  ExportRequest request = project(dir, seconds);
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("%d s of 1920x1080 at 60 fps; load average %.2f %.2f %.2f\n", seconds, load[0], load[1], load[2]);

  std::vector<Cost> gpu, converter;
  for (int i = 0; i < kRuns; ++i) {
    request.output_folder = dir / "gpu";
    fs::remove_all(request.output_folder);
    gpu.push_back(measure([&] {
      pivra::job::JobManager jobs;
      auto job = jobs.start(pivra::command::JobKind{"export"});
      auto out = pivra::render_export::run_gpu_export(request, {}, false, job->cancel_flag(), *job);
      if (!out) std::fprintf(stderr, "GPU route: %s\n", out.error().c_str());
      return out.has_value();
    }));
    request.output_folder = dir / "converter";
    fs::remove_all(request.output_folder);
    converter.push_back(measure([&] {
      pivra::job::JobManager jobs;
      auto job = jobs.start(pivra::command::JobKind{"export"});
      std::atomic<bool> cancel{false};
      auto out = pivra::render_export::run_converter_export(request, cancel, {}, *job);
      if (!out) std::fprintf(stderr, "converter route: %s\n", out.error().c_str());
      return out.has_value();
    }));
  }
  report("GPU route (compositor, export engine, audio mux)", gpu, seconds);
  report("media-converter route (ffmpeg command line)", converter, seconds);
  return 0;
}
