// Stitching a scrolling screenshot: 40 frames of 1920x1080 screen-like
// content (panels, rows of glyph-like marks, a gradient) scrolled 180 rows
// each, pushed through the frame stitcher. Wall time and CPU per frame,
// median and range of three runs; a full search for comparison (every row
// shift compared over all pixels), the brute force the sampled search avoids.
//   build/bench/scroll_stitch_bench
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "median_range.h"
#include "model/screenshot/scrolling.h"

namespace {

using namespace pivra;

constexpr std::uint32_t kWidth = 1920, kHeight = 1080, kFrames = 40, kScroll = 180;
constexpr int kRuns = 3;

struct Cost {
  double wall_ms = 0, cpu_ms = 0;
};


Cost measure(const std::function<void()>& work) {
  const double c0 = bench::process_cpu_ms();
  const auto t0 = std::chrono::steady_clock::now();
  work();
  const auto t1 = std::chrono::steady_clock::now();
  return {std::chrono::duration<double, std::milli>(t1 - t0).count(), bench::process_cpu_ms() - c0};
}

// A document page under fixed panels: the top panel and the side bar stay,
// the document scrolls.
std::vector<std::uint8_t> page_frame(std::uint32_t top) {
  std::vector<std::uint8_t> px(std::size_t(kWidth) * kHeight * 4);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    const std::uint32_t py = y + top;  // page row
    std::uint32_t seed = py * 2654435761u;
    auto rnd = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      std::uint32_t v;
      if (y < 32) v = 0x2d2d30;
      else if (x < 300) v = 0x1e1e1e;
      else if (x > 1500) v = 0x003060 + ((py % 1080) * 96 / kHeight << 8) + x % 64;
      else v = 0xfafafa;
      const bool text_row = y >= 32 && (py % 22) < 12 && x > 320 && x < 1480;
      if (text_row && (rnd() >> 24) < 70) v = 0x202020 + (rnd() >> 28);
      std::uint8_t* p = &px[(std::size_t(y) * kWidth + x) * 4];
      p[0] = std::uint8_t(v), p[1] = std::uint8_t(v >> 8), p[2] = std::uint8_t(v >> 16), p[3] = 255;
    }
  }
  return px;
}

// Every shift compared over every byte (the mean of the shared rows): what a
// search without sampling costs.
std::uint32_t full_search(const std::vector<std::uint8_t>& last, const std::vector<std::uint8_t>& next) {
  const std::size_t stride = std::size_t(kWidth) * 4;
  double best = 1e300;
  std::uint32_t best_shift = 0;
  for (std::uint32_t shift = kHeight / 10; shift < kHeight * 9 / 10; ++shift) {
    const std::uint64_t rows = kHeight - shift;
    const double limit = best * double(rows * stride);
    std::uint64_t sum = 0;
    for (std::uint32_t y = 0; y < rows && double(sum) <= limit; ++y)
      for (std::size_t i = 0; i < stride; ++i)
        sum += std::uint64_t(std::abs(int(next[y * stride + i]) - int(last[(y + shift) * stride + i])));
    const double mean = double(sum) / double(rows * stride);
    if (mean < best) best = mean, best_shift = shift;
  }
  return best_shift;  // the scrolled rows
}

void report(const char* name, std::vector<Cost> runs, double per) {
  auto line = [&](const char* what, auto get) {
    std::vector<double> v;
    for (const auto& r : runs) v.push_back(get(r) / per);
    std::sort(v.begin(), v.end());
    return fmt::format("{} {:.2f} ms ({:.2f}..{:.2f})", what, v[1], v.front(), v.back());
  };
  fmt::print("{:<40} {:<34} {}\n", name, line("wall", [](const Cost& c) { return c.wall_ms; }),
             line("cpu", [](const Cost& c) { return c.cpu_ms; }));
}

}  // namespace

int main() {
  std::vector<std::vector<std::uint8_t>> frames;
  for (std::uint32_t i = 0; i <= kFrames; ++i) frames.push_back(page_frame(i * kScroll));

  std::vector<Cost> stitch;
  std::uint32_t height = 0, appended = 0;
  for (int run = 0; run < kRuns; ++run) {
    stitch.push_back(measure([&] {
      screenshot::Stitcher stitcher(frames[0], kWidth, kHeight, 32768, false);
      appended = 0;
      for (std::uint32_t i = 1; i <= kFrames; ++i)
        if (stitcher.push(frames[i]).kind == screenshot::StitchOutcome::Kind::Appended) ++appended;
      height = stitcher.height_now();
    }));
  }
  fmt::print("{} frames of {}x{}, {} rows each: {} appended, {} rows stitched (expected {})\n",
             kFrames, kWidth, kHeight, kScroll, appended, height, kHeight + kFrames * kScroll);
  report("stitcher push, per frame", stitch, kFrames);
  std::fflush(stdout);

  std::vector<Cost> brute;
  for (int run = 0; run < kRuns; ++run)
    brute.push_back(measure([&] {
      for (std::uint32_t i = 1; i <= 3; ++i)
        if (const auto found = full_search(frames[i - 1], frames[i]); found != kScroll)
          fmt::print("full search found {} rows\n", found);
    }));
  report("full-frame search, per frame", brute, 3);
  return 0;
}
