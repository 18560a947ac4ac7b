// How an area recording keeps its frames, on real desktop content: a
// terminal running `top` and a second terminal window typing text, both
// xterm windows on the X server (needs DISPLAY and xterm). Each run grabs an
// 800x600 area at 30 fps for the given seconds (10 by default) through the
// still capture, keeps every frame as the take does (lossless tiles, the
// unchanged ones shared) and, beside it, as quality-80 and quality-95
// JPEG without chroma subsampling (the store the take used before). For each
// store: PSNR against the grabbed pixels (target: at least 45 dB), the
// memory the take holds, and the CPU milliseconds of keeping and decoding
// one frame; medians and ranges of three runs.
//
//   DISPLAY=:99 build/bench/region_frame_store_bench [seconds]

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "capture/x11/still_capture.h"
#include "median_range.h"
#include "record/region/region_frame.h"

extern char** environ;

namespace {

using namespace pivra;
using region_record::RegionTake;
using bench::median_range;

constexpr std::uint32_t kWidth = 800, kHeight = 600;
constexpr int kFps = 30;

// CPU of all this process's threads.
double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Child {
  pid_t pid = -1;
  explicit Child(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid = -1;
  }
  ~Child() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
};

// Squared error summed over blue, green and red, and the samples counted.
struct Error {
  double squared = 0, samples = 0;
  void add(const std::vector<std::uint8_t>& screen, const std::vector<std::uint8_t>& kept) {
    for (std::size_t k = 0; k < screen.size(); ++k) {
      if (k % 4 == 3) continue;
      const double d = double(screen[k]) - double(kept[k]);
      squared += d * d;
      samples += 1;
    }
  }
  // Infinite when no pixel differs.
  double psnr() const { return 10 * std::log10(255.0 * 255.0 / (squared / samples)); }
};

struct Figures {
  double psnr = 0, mb = 0, keep_ms = 0, decode_ms = 0;
};

struct TjDeleter {
  void operator()(void* h) const { tjDestroy(h); }
};

Figures jpeg_store(const std::vector<std::vector<std::uint8_t>>& screens, int quality) {
  std::unique_ptr<void, TjDeleter> enc(tjInitCompress()), dec(tjInitDecompress());
  Figures f;
  Error error;
  std::vector<std::vector<std::uint8_t>> kept;
  double t0 = cpu_ms();
  for (const auto& px : screens) {
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(enc.get(), px.data(), int(kWidth), 0, int(kHeight), TJPF_BGRX, &out, &size, TJSAMP_444, quality,
                0);
    kept.emplace_back(out, out + size);
    tjFree(out);
    f.mb += double(size) / 1e6;
  }
  f.keep_ms = (cpu_ms() - t0) / double(screens.size());
  t0 = cpu_ms();
  std::vector<std::uint8_t> back(std::size_t(kWidth) * kHeight * 4);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    tjDecompress2(dec.get(), kept[i].data(), kept[i].size(), back.data(), int(kWidth), 0, int(kHeight), TJPF_BGRA,
                  0);
    error.add(screens[i], back);
  }
  f.decode_ms = (cpu_ms() - t0) / double(kept.size());
  f.psnr = error.psnr();
  return f;
}

Figures take_store(const std::vector<std::vector<std::uint8_t>>& screens) {
  Figures f;
  RegionTake take;
  double t0 = cpu_ms();
  for (std::size_t i = 0; i < screens.size(); ++i)
    if (!take.add(i * 1000 / kFps, screens[i], kWidth, kHeight)) return f;
  f.keep_ms = (cpu_ms() - t0) / double(screens.size());
  f.mb = double(take.stored_bytes()) / 1e6;
  Error error;
  t0 = cpu_ms();
  for (std::size_t i = 0; i < screens.size(); ++i) {
    auto back = take.frames()[i].decode_bgra();
    if (!back) return f;
    error.add(screens[i], *back);
  }
  f.decode_ms = (cpu_ms() - t0) / double(screens.size());
  f.psnr = error.psnr();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  // A `top` terminal and, over part of it, a window where text is typed a
  // character at a time, as a user types.
  Child top({"xterm", "-geometry", "90x26+0+0", "-fa", "DejaVu Sans Mono", "-fs", "10", "-e", "top", "-d", "1"});
  Child typing({"xterm", "-geometry", "56x16+330+300", "-fa", "DejaVu Sans Mono", "-fs", "11", "-bg", "#fdf6e3",
                "-fg", "#333333", "-e", "sh", "-c",
                "while :; do for w in The area recorder keeps every frame of the take in memory and exports "
                "it; do printf '%s ' \"$w\"; sleep 0.15; done; echo; done"});
  if (top.pid <= 0 || typing.pid <= 0) {
    fmt::print(stderr, "could not start xterm\n");
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));

  const char* names[] = {"lossless take", "JPEG q80", "JPEG q95"};
  std::vector<double> psnr[3], mb[3], keep[3], decode[3];
  for (int run = 0; run < 3; ++run) {
    std::vector<std::vector<std::uint8_t>> screens;
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < seconds * kFps; ++i) {
      auto still = capture::roduzeda::capture_still(capture::AreaSource{0, 0, kWidth, kHeight}, 0);
      if (!still || still->width != kWidth || still->height != kHeight) {
        fmt::print(stderr, "could not grab the area\n");
        return 1;
      }
      screens.push_back(std::move(still->pixels));
      next += std::chrono::milliseconds(1000 / kFps);
      std::this_thread::sleep_until(next);
    }
    const Figures f[3] = {take_store(screens), jpeg_store(screens, 80), jpeg_store(screens, 95)};
    for (int k = 0; k < 3; ++k) {
      psnr[k].push_back(f[k].psnr);
      mb[k].push_back(f[k].mb);
      keep[k].push_back(f[k].keep_ms);
      decode[k].push_back(f[k].decode_ms);
    }
  }
  fmt::print("{} s of {}x{} at {} fps ({} frames), medians (ranges) of three takes:\n", seconds, kWidth, kHeight,
             kFps, seconds * kFps);
  for (int k = 0; k < 3; ++k)
    fmt::print("{:14} PSNR {}, take {}, keep {} a frame, decode {} a frame\n", names[k],
               median_range(psnr[k], "dB"), median_range(mb[k], "MB", 2), median_range(keep[k], "ms CPU", 2),
               median_range(decode[k], "ms CPU", 2));
  return 0;
}
