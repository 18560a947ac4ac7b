// Seeking the editor's preview: 100 random times in a 10-minute 1920x1080
// screen movie (H.264 with a key frame every 2 s, as a long recording
// exports), each from the start of a one-frame preview to its frame in hand,
// scaled to a 960x540 preview (decoded in this process from the movie kept
// open). Beside it, per seek, `ffmpeg -ss T -i F -frames:v 1` writing the
// same raw frame to a pipe. Three runs each; time per seek (median and range
// of the runs' medians) and CPU seconds of all threads of this process and
// of all children. Target: under 60 ms per seek.
//
// Run from the build folder: bench/preview_seek_bench [work folder]. The
// movie is made once in the work folder (a minute or two).

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/child_process.h"
#include "ui/preview/preview.h"
#include "scratch.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kSeeks = 100, kRuns = 3;
constexpr std::uint32_t kWidth = 960, kHeight = 540;
constexpr std::uint64_t kMovieMs = 600'000;

double cpu_seconds(int who) {
  rusage r{};
  getrusage(who, &r);
  return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}
// Every thread of this process and every child reaped so far.
double all_cpu() { return cpu_seconds(RUSAGE_SELF) + cpu_seconds(RUSAGE_CHILDREN); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Run {
  double median_ms = 0;
  double cpu_s = 0;
};

template <class Seek>
Run run(const std::vector<std::uint64_t>& times, Seek seek) {
  std::vector<double> each;
  const double cpu0 = all_cpu();
  for (auto t : times) {
    const auto start = Clock::now();
    if (!seek(t)) std::fprintf(stderr, "seek to %llu ms failed\n", static_cast<unsigned long long>(t));
    each.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return {median(each), all_cpu() - cpu0};
}

void report(const char* name, const std::vector<Run>& runs) {
  std::vector<double> ms, cpu;
  for (const auto& r : runs) {
    ms.push_back(r.median_ms);
    cpu.push_back(r.cpu_s);
  }
  std::printf("%-28s per seek %7.1f ms (%.1f..%.1f)   CPU %6.2f s per %d seeks (%.2f..%.2f)\n", name, median(ms),
              *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()), median(cpu), kSeeks,
              *std::min_element(cpu.begin(), cpu.end()), *std::max_element(cpu.begin(), cpu.end()));
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = pivra::bench::work_folder(argc, argv, 1);
  fs::create_directories(dir);
  const fs::path movie = dir / "screen-10min-1080p.mp4";
  if (!fs::exists(movie)) {
    std::printf("making %s ...\n", movie.c_str());
    auto made = pivra::base::run_to_end(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=600",
         "-c:v", "libx264", "-preset", "ultrafast", "-g", "60", "-pix_fmt", "yuv420p", movie.string()},
        {});
    if (!made || !made->status.success()) {
      std::fprintf(stderr, "could not make the movie\n");
      return 1;
    }
  }
  std::mt19937_64 random(42);
  std::uniform_int_distribution<std::uint64_t> pick(0, kMovieMs - 1000);
  std::vector<std::uint64_t> times(kSeeks);
  for (auto& t : times) t = pick(random);

  std::vector<Run> ours, plain;
  for (int r = 0; r < kRuns; ++r) {
    ours.push_back(run(times, [&](std::uint64_t t) {
      pivra::preview::VideoRequest request{movie, t, kWidth, kHeight, true, 0, std::nullopt, 1.0f, std::nullopt, {}, {}};
      return pivra::preview::start_video(request).recv_for(10s).has_value();
    }));
    plain.push_back(run(times, [&](std::uint64_t t) {
      auto out = pivra::base::run_to_end(
          {"ffmpeg", "-v", "error", "-ss", pivra::preview::seconds_text(t), "-i", movie.string(), "-frames:v", "1",
           "-f", "rawvideo", "-pix_fmt", "bgra", "-s", "960x540", "pipe:1"},
          {pivra::base::Stdio::null, pivra::base::Stdio::pipe, pivra::base::Stdio::null});
      return out && out->status.success() && out->out.size() == std::size_t{kWidth} * kHeight * 4;
    }));
  }
  report("preview::start_video one frame", ours);
  report("ffmpeg -ss T -i F -frames 1", plain);
  return 0;
}
