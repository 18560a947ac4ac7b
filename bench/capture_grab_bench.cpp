// CPU per frame of grabbing the whole X screen as BGRA frames, beside
// `ffmpeg -f x11grab` grabbing the same screen to rawvideo. Needs DISPLAY.
//   build/bench/capture_grab_bench
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "capture/x11/screen_capturer.h"
#include "capture/x11/sources.h"

extern char** environ;

namespace {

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
  for (auto _ : state) {
    std::mutex m;
    std::condition_variable done;
    int frames = 0;
    screen::X11ScreenCapturer capturer(SessionClock::starting_now());
    capturer.set_frame_rate(kRate);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    auto started = capturer.start(
        DisplaySource{0},
        [&](CapturedFrame frame) {
          benchmark::DoNotOptimize(frame.pixels().data());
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
    state.counters["frames"] = frames;
  }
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
  for (auto _ : state) {
    std::vector<std::string> argv = {"ffmpeg",      "-nostdin",
                                     "-loglevel",   "error",
                                     "-f",          "x11grab",
                                     "-framerate",  std::to_string(kRate),
                                     "-video_size", size,
                                     "-i",          display,
                                     "-frames:v",   std::to_string(kFrames),
                                     "-c:v",        "rawvideo",
                                     "-f",          "rawvideo",
                                     "-y",          "/dev/null"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, args.data(), environ) != 0) {
      state.SkipWithError("ffmpeg not found");
      return;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    state.counters["cpu_ms_per_frame"] = cpu_seconds(usage) * 1000.0 / kFrames;
    state.counters["frames"] = kFrames;
  }
}

BENCHMARK(BM_PivraGrab)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegX11Grab)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
