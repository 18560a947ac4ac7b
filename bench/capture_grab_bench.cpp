// CPU per frame of grabbing the whole X screen the way a recording does: the
// frame lent from the grabber's ring of XShm segments (alpha left as the
// server wrote it) and read once, by the conversion to 4:2:0 the recording
// encoder runs on it (`bgra_to_i420`), then handed back. Beside it `ffmpeg -f
// x11grab` doing its own full job to the same picture: grab, copy into its
// packet and convert to yuv420p rawvideo. ffmpeg's start-up is taken out by
// subtracting a short run from a long one. The X server's own CPU is reported
// for both. Needs DISPLAY.
//   build/bench/capture_grab_bench
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "capture/x11/screen_capturer.h"
#include "capture/x11/sources.h"
#include "media/recording/bgra_to_i420.h"
#include "three_runs.h"
#include "x_server.h"

extern char** environ;

namespace {

using pivra::bench::process_cpu_seconds;
using pivra::bench::x_server_pid;

constexpr int kFrames = 300;
constexpr int kRate = 60;

double cpu_seconds(const rusage& u) {
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_PivraGrab(benchmark::State& state) {
  using namespace pivra::capture;
  auto displays = sources::list_displays();
  if (!displays || displays->empty()) {
    state.SkipWithError("no X display");
    return;
  }
  const auto x_server = x_server_pid();
  // The encoder converts into its picture pool; one set of planes stands for it.
  std::vector<std::uint8_t> y_plane, u_plane, v_plane;
  for (auto _ : state) {
    std::mutex m;
    std::condition_variable done;
    int frames = 0;
    screen::X11ScreenCapturer capturer(SessionClock::starting_now());
    capturer.set_frame_rate(kRate);
    capturer.set_consumer_reads_alpha(false);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const double x_before = process_cpu_seconds(x_server);
    auto started = capturer.start(
        DisplaySource{0},
        [&](CapturedFrame frame) {
          const int w = int(frame.width) & ~1, h = int(frame.height) & ~1;
          y_plane.resize(std::size_t(w) * h);
          u_plane.resize(std::size_t(w / 2) * (h / 2));
          v_plane.resize(u_plane.size());
          pivra::media::recording::bgra_to_i420(
              frame.pixels().data(), int(frame.width) * 4, w, h,
              {y_plane.data(), u_plane.data(), v_plane.data(), w, w / 2});
          benchmark::DoNotOptimize(y_plane.data());
          frame.release_now();
          std::lock_guard lock(m);
          if (++frames == kFrames) done.notify_one();
        },
        nullptr);
    if (!started) {
      state.SkipWithError(started.error().message().c_str());
      return;
    }
    {
      std::unique_lock lock(m);
      done.wait(lock, [&] { return frames >= kFrames; });
    }
    (void)capturer.stop();
    getrusage(RUSAGE_SELF, &after);
    state.counters["cpu_ms_per_frame"] =
        (cpu_seconds(after) - cpu_seconds(before)) * 1000.0 / frames;
    state.counters["x_server_ms_per_frame"] =
        (process_cpu_seconds(x_server) - x_before) * 1000.0 / frames;
    state.counters["frames"] = frames;
  }
}

struct FfmpegRun {
  double cpu = 0;       // ffmpeg's own CPU seconds
  double x_server = 0;  // the X server's CPU seconds meanwhile
};

// One `ffmpeg -f x11grab` run of `frames` frames; nullopt when it failed.
std::optional<FfmpegRun> run_x11grab(const char* display, const std::string& size, int frames,
                                     std::optional<pid_t> x_server) {
  std::vector<std::string> argv = {"ffmpeg",      "-nostdin",
                                   "-loglevel",   "error",
                                   "-f",          "x11grab",
                                   "-framerate",  std::to_string(kRate),
                                   "-video_size", size,
                                   "-i",          display,
                                   "-frames:v",   std::to_string(frames),
                                   "-pix_fmt",    "yuv420p",
                                   "-c:v",        "rawvideo",
                                   "-f",          "rawvideo",
                                   "-y",          "/dev/null"};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const double x_before = process_cpu_seconds(x_server);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, args.data(), environ) != 0)
    return std::nullopt;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return FfmpegRun{cpu_seconds(usage), process_cpu_seconds(x_server) - x_before};
}

void BM_FfmpegX11Grab(benchmark::State& state) {
  const char* display = std::getenv("DISPLAY");
  if (!display) {
    state.SkipWithError("no X display");
    return;
  }
  auto d = pivra::capture::sources::list_displays();
  const auto size = d && !d->empty() ? fmt::format("{}x{}", (*d)[0].width, (*d)[0].height)
                                     : std::string("1920x1080");
  const auto x_server = x_server_pid();
  // The short run costs ffmpeg's start-up and a few frames; the difference is per-frame work.
  constexpr int kShort = 30;
  for (auto _ : state) {
    const auto full = run_x11grab(display, size, kFrames, x_server);
    const auto start_up = run_x11grab(display, size, kShort, x_server);
    if (!full || !start_up) {
      state.SkipWithError("ffmpeg not found or failed");
      return;
    }
    const int frames = kFrames - kShort;
    state.counters["cpu_ms_per_frame"] = (full->cpu - start_up->cpu) * 1000.0 / frames;
    state.counters["x_server_ms_per_frame"] =
        (full->x_server - start_up->x_server) * 1000.0 / frames;
    state.counters["start_up_ms"] =
        (start_up->cpu * kFrames - full->cpu * kShort) * 1000.0 / frames;
    state.counters["frames"] = frames;
  }
}

BENCHMARK(BM_PivraGrab)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Apply(pivra::bench::three_runs);
BENCHMARK(BM_FfmpegX11Grab)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Apply(pivra::bench::three_runs);

}  // namespace

BENCHMARK_MAIN();
