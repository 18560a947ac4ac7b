// A 3840x2160 screenshot composed on a gradient background with a shadow and
// a 3D tilt (reflection and depth of field off, as the default look of a
// preset has them), on the GL compositor (Mesa's software rasteriser on a
// machine without a GPU) and on the CPU compositor, which the app takes where
// GL shades on the processor. Wall time and CPU of all threads per
// composition, median and range of three runs after a warm-up (the warm-up
// compiles the shader and bakes the gradient once, as the app's first shot
// does).
//   build/bench/shot_compose_bench [gl|cpu]   (one route alone, for a profiler)
#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "median_range.h"
#include "render/shot/background.h"

namespace {

using namespace pivra;

constexpr std::uint32_t kWidth = 3840, kHeight = 2160;
constexpr int kRuns = 3;


// Screen-like content: panels and rows of marks on a light page.
std::vector<std::uint8_t> screen() {
  std::vector<std::uint8_t> px(std::size_t(kWidth) * kHeight * 4);
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * kWidth + x) * 4];
      const bool panel = x < 480 || y < 96;
      const bool mark = !panel && (y / 24) % 2 == 0 && (x / 9) % 5 != 0 && (x * 7 + y * 3) % 11 < 6;
      const std::uint8_t v = panel ? 40 : mark ? 60 : 246;
      p[0] = v, p[1] = v, p[2] = std::uint8_t(panel ? 52 : v), p[3] = 255;
    }
  return px;
}

}  // namespace

int main(int argc, char** argv) {
  const char* only = argc > 1 ? argv[1] : nullptr;
  const auto shot = screen();
  shot_background::BackgroundStyle style;
  style.fill = project::BackgroundFill::gradient;
  style.color = "#5B3FD9";
  style.color2 = "#1FB6E0";
  style.padding = 0.08f;
  style.radius = 14;
  style.shadow = 0.6f;
  style.canvas_radius = 16;
  shot_background::Shot3d tilt;
  tilt.yaw_deg = 18;
  tilt.pitch_deg = 8;
  tilt.focal_mm = 50;
  tilt.shadow = 0.6f;
  std::printf("load average %s\n", bench::load_average().c_str());
  struct Route {
    const char* name;
    const char* key;
    media::CompositorKind kind;
  } routes[] = {{"GL compositor", "gl", media::CompositorKind::gpu},
                {"CPU compositor", "cpu", media::CompositorKind::cpu}};
  for (const Route& r : routes) {
    if (only && std::strcmp(only, r.key) != 0) continue;
    const shot_background::ComposeOptions options{r.kind};
    auto warm = shot_background::compose_shot(shot, kWidth, kHeight, style, std::nullopt, tilt, options);
    if (!warm) {
      std::printf("%s: %s\n", r.name, warm.error().c_str());
      continue;
    }
    std::vector<double> wall, cpu;
    for (int i = 0; i < kRuns; ++i) {
      const double c0 = bench::process_cpu_ms();
      const auto t0 = std::chrono::steady_clock::now();
      auto out = shot_background::compose_shot(shot, kWidth, kHeight, style, std::nullopt, tilt, options);
      wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      cpu.push_back(bench::process_cpu_ms() - c0);
      if (!out) std::printf("%s: %s\n", r.name, out.error().c_str());
    }
    std::printf("%-15s %ux%u canvas: wall %s, CPU %s\n", r.name, warm->width, warm->height,
                bench::median_range(wall, "ms").c_str(), bench::median_range(cpu, "ms").c_str());
  }
}
