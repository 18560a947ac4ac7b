// Saving a 10-s 1280x720 area recording taken at 30 fps: the area picker's
// export (the stored tiles decoded, composed and written by the region MP4
// and GIF writers) against ffmpeg from the same frames kept losslessly in
// FFV1 (`-c:v libx264 -preset veryfast`, and `palettegen`/`paletteuse` for
// the GIF). Wall time and CPU of all threads (ours: this process; ffmpeg: the
// child, from wait4); three runs each, median and range. The take is a red
// square crossing a white screen with a line of text growing under it.
//   build/bench/region_export_bench

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "record/region/recording_export.h"
#include "scratch.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using pivra::region_record::RegionTake;
constexpr std::uint32_t kWidth = 1280, kHeight = 720, kFps = 30, kFrames = 300;

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }
double cpu(const rusage& u) { return seconds(u.ru_utime) + seconds(u.ru_stime); }

std::vector<std::uint8_t> frame(std::uint32_t k) {
  std::vector<std::uint8_t> px(std::size_t(kWidth) * kHeight * 4, 255);
  const std::uint32_t x0 = (k * 8) % (kWidth - 200);
  for (std::uint32_t y = 260; y < 460; ++y)
    for (std::uint32_t x = x0; x < x0 + 200; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * kWidth + x) * 4];
      p[0] = 0, p[1] = 0, p[2] = 255;
    }
  for (std::uint32_t i = 0; i < k; ++i)  // "typing": a dark block per frame
    for (std::uint32_t y = 520; y < 536; ++y)
      for (std::uint32_t x = 40 + i * 4; x < 42 + i * 4 && x < kWidth; ++x) {
        std::uint8_t* p = &px[(std::size_t(y) * kWidth + x) * 4];
        p[0] = p[1] = p[2] = 40;
      }
  return px;
}

struct Run {
  double wall = 0, cpu = 0;
};

Run time_ours(const RegionTake& take, pivra::settings::RegionRecordFormat format, const fs::path& out) {
  pivra::region_record::RegionExport job;
  job.frames = take.frames();
  job.options.trim_end_ms = take.frames().back().time_ms + 1;
  job.options.show_cursor = job.options.show_keys = job.options.show_progress = false;
  job.fps = kFps;
  job.quality = 100;
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const auto t0 = std::chrono::steady_clock::now();
  auto done = pivra::region_record::encode_region(format, out, job, [](std::uint32_t) { return true; });
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  getrusage(RUSAGE_SELF, &after);
  if (!done) std::fprintf(stderr, "export failed: %s\n", done.error().text.c_str());
  return {wall, cpu(after) - cpu(before)};
}

Run time_ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-v", "error", "-y"});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const auto t0 = std::chrono::steady_clock::now();
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return {};
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), cpu(usage)};
}

void report(const char* name, std::vector<Run> r) {
  const auto by = [&](auto field) {
    std::vector<double> v;
    for (const Run& x : r) v.push_back(x.*field);
    std::sort(v.begin(), v.end());
    return v;
  };
  const auto w = by(&Run::wall), c = by(&Run::cpu);
  std::printf("%-12s wall %.2f s (%.2f..%.2f)  cpu %.2f s (%.2f..%.2f)\n", name, w[1], w[0], w[2], c[1], c[0], c[2]);
}

}  // namespace

int main() {
  const fs::path dir = pivra::bench::scratch_folder();
  fs::create_directories(dir);
  RegionTake take;
  {
    std::ofstream raw(dir / "take.bgra", std::ios::binary);
    for (std::uint32_t k = 0; k < kFrames; ++k) {
      const auto px = frame(k);
      (void)take.add(k * 1000 / kFps, px, kWidth, kHeight);
      raw.write(reinterpret_cast<const char*>(px.data()), std::streamsize(px.size()));
    }
  }
  const std::string size = fmt::format("{}x{}", kWidth, kHeight), rate = std::to_string(kFps);
  const std::string src = (dir / "take.mkv").string();
  time_ffmpeg({"-f", "rawvideo", "-pix_fmt", "bgra", "-video_size", size, "-framerate", rate, "-i",
               (dir / "take.bgra").string(), "-c:v", "ffv1", src});
  using F = pivra::settings::RegionRecordFormat;
  std::vector<Run> mp4, gif, ff_mp4, ff_gif;
  for (int i = 0; i < 3; ++i) {
    mp4.push_back(time_ours(take, F::mp4, dir / "ours.mp4"));
    ff_mp4.push_back(time_ffmpeg({"-i", src, "-c:v", "libx264", "-preset", "veryfast", (dir / "ff.mp4").string()}));
    gif.push_back(time_ours(take, F::gif, dir / "ours.gif"));
    ff_gif.push_back(time_ffmpeg({"-i", src, "-vf", "split[a][b];[a]palettegen[p];[b][p]paletteuse",
                                  (dir / "ff.gif").string()}));
  }
  report("pivra mp4", mp4);
  report("ffmpeg mp4", ff_mp4);
  report("pivra gif", gif);
  report("ffmpeg gif", ff_gif);
  fs::remove_all(dir);
  return 0;
}
