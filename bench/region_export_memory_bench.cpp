// Memory of an area recording's export: a take of 800x600 frames at 30 fps
// (60 s unless the first argument gives other seconds), kept the way the
// recording keeps them (`RegionTake`), exported at 10 fps to GIF, WebP and MP4. Each
// export runs three times, each in a child process of its own so memory an
// earlier run freed but kept cannot hide a peak; the figures are the peak
// resident memory above what the stored take already holds, the CPU seconds
// of all the child's threads and the wall time, as medians with their
// ranges. Target: the peak stays the same
// whatever the take's length (under 300 MB for ten minutes).
//
//   build/bench/region_export_memory_bench [seconds]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "median_range.h"
#include "own_memory.h"
#include "record/region/recording_export.h"
#include "scratch.h"

namespace {

using namespace pivra::region_record;
using pivra::bench::median_range;
using pivra::bench::peak_mb;
using pivra::bench::reset_peak;
using pivra::bench::resident_mb;

constexpr std::uint32_t kWidth = 800;
constexpr std::uint32_t kHeight = 600;
constexpr int kCaptureFps = 30;

// A desktop-like frame: a gradient, a terminal whose lines fill up, a window
// moving across and a pointer.
std::vector<std::uint8_t> screen_frame(int i) {
  std::vector<std::uint8_t> px(std::size_t(kWidth) * kHeight * 4);
  const int typed = (i * 3) % 700;
  const int wx = 200 + int(150 * std::sin(i / 40.0)), wy = 250 + int(80 * std::cos(i / 55.0));
  const int cx = 400 + int(300 * std::sin(i / 23.0)), cy = 300 + int(200 * std::cos(i / 31.0));
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * kWidth + x) * 4];
      std::uint8_t b = std::uint8_t(120 + y / 8), g = std::uint8_t(70 + x / 20), r = std::uint8_t(38 + x / 10);
      if (x >= 30 && x < 430 && y >= 30 && y < 330) {  // terminal with text rows
        const int row = int(y - 30) / 14, col = int(x - 30) / 7;
        const bool glyph = (y - 30) % 14 < 10 && ((row * 31 + col * 7) % 5 != 0) && row * 57 + col < typed;
        b = g = r = glyph ? 220 : 24;
      }
      if (int(x) >= wx && int(x) < wx + 300 && int(y) >= wy && int(y) < wy + 200) {  // moving window
        b = 250, g = 248, r = 245;
        if (int(y) < wy + 24) b = 235, g = 230, r = 228;
      }
      if (std::abs(int(x) - cx) < 6 && std::abs(int(y) - cy) < 9) b = g = r = 0;
      p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
    }
  }
  return px;
}


double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto s = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
  return s(usage.ru_utime) + s(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  RegionTake stored_take;
  for (int i = 0; i < seconds * kCaptureFps; ++i) {
    // About 33 ms apart with a millisecond of jitter, as a real capture.
    const std::uint64_t t = std::uint64_t(i) * 1000 / kCaptureFps + std::uint64_t(i % 3);
    auto added = stored_take.add(t, screen_frame(i), kWidth, kHeight);
    if (!added) {
      fmt::print(stderr, "could not store frame {}: {}\n", i, added.error());
      return 1;
    }
  }
  const auto& take = stored_take.frames();
  const double stored = resident_mb();
  fmt::print("{} s take of {}x{} at {} fps: {} frames holding {:.0f} MB, {:.0f} MB resident once stored\n",
             seconds, kWidth, kHeight, kCaptureFps, take.size(), double(stored_take.stored_bytes()) / 1e6, stored);
  // How close the kept frames stay to the screen (target: 45 dB).
  double squared = 0, samples = 0;
  for (std::size_t i = 0; i < take.size(); i += take.size() / 10 + 1) {
    const auto screen = screen_frame(int(i));
    const auto kept = take[i].decode_bgra();
    if (!kept) return 1;
    for (std::size_t k = 0; k < screen.size(); ++k) {
      if (k % 4 == 3) continue;
      const double d = double(screen[k]) - double((*kept)[k]);
      squared += d * d;
      samples += 1;
    }
  }
  // Infinite when no pixel differs.
  fmt::print("kept frames against the screen: {:.1f} dB PSNR\n", 10 * std::log10(255.0 * 255.0 / (squared / samples)));
  RegionExport job;
  job.frames = take;
  job.options.trim_end_ms = UINT64_MAX;
  job.options.show_progress = true;
  job.fps = 10;
  const auto out_dir = pivra::bench::scratch_folder();
  const std::pair<RegionRecordFormat, const char*> formats[] = {
      {RegionRecordFormat::gif, "gif"}, {RegionRecordFormat::webp, "webp"}, {RegionRecordFormat::mp4, "mp4"}};
  for (const auto& [format, ext] : formats) {
    std::vector<double> peak, cpu, wall, size;
    for (int run = 0; run < 3; ++run) {
      // Each run in a fresh child, so memory an earlier export freed but
      // kept does not hide this one's peak.
      const auto out = out_dir / fmt::format("pivra-region-memory-bench.{}", ext);
      int fds[2];
      if (pipe(fds) != 0) return 1;
      const double cpu0 = cpu_seconds(RUSAGE_CHILDREN);
      const auto t0 = std::chrono::steady_clock::now();
      const pid_t pid = fork();
      if (pid == 0) {
        reset_peak();
        const double base = resident_mb();
        auto r = encode_region(format, out, job, {});
        if (!r) {
          fmt::print(stderr, "{} export failed: {}\n", ext, r.error().message());
          _exit(1);
        }
        const double peak = peak_mb() - base;
        if (write(fds[1], &peak, sizeof peak) != sizeof peak) _exit(1);
        _exit(0);
      }
      close(fds[1]);
      double child_peak = 0;
      const bool got = read(fds[0], &child_peak, sizeof child_peak) == sizeof child_peak;
      close(fds[0]);
      int status = 0;
      waitpid(pid, &status, 0);
      if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
      wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      cpu.push_back(cpu_seconds(RUSAGE_CHILDREN) - cpu0);
      peak.push_back(child_peak);
      size.push_back(double(std::filesystem::file_size(out)) / 1e6);
      std::filesystem::remove(out);
    }
    fmt::print("{:5} peak above the take {}, CPU {}, wall {}, file {}\n", ext, median_range(peak, "MB"),
               median_range(cpu, "s"), median_range(wall, "s"), median_range(size, "MB"));
  }
  return 0;
}
