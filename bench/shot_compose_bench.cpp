// A 3840x2160 screenshot composed on a gradient background with a shadow and
// a 3D tilt (reflection and depth of field off, as the default look of a
// preset has them), on the GL compositor (Mesa's software rasteriser on a
// machine without a GPU), which the app takes, and on the CPU compositor,
// which stands in where GL does not open. Wall time and CPU of all threads per
// composition, median and range of three runs after a warm-up (the warm-up
// compiles the shader and bakes the gradient once, as the app's first shot
// does), the routes taking turns.
//   build/bench/shot_compose_bench [gl|cpu|both [runs]]   (one route alone, for a profiler)
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
  const int runs = argc > 2 ? std::max(std::atoi(argv[2]), 1) : kRuns;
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
    std::vector<double> wall, cpu;
    std::uint32_t width = 0, height = 0;
  };
  std::vector<Route> routes;
  for (Route r : {Route{"GL compositor", "gl", media::CompositorKind::gpu, {}, {}},
                  Route{"CPU compositor", "cpu", media::CompositorKind::cpu, {}, {}}}) {
    if (only && std::strcmp(only, r.key) != 0 && std::strcmp(only, "both") != 0) continue;
    auto warm = shot_background::compose_shot(shot, kWidth, kHeight, style, std::nullopt, tilt, {r.kind});
    if (!warm) {
      std::printf("%s: %s\n", r.name, warm.error().c_str());
      continue;
    }
    r.width = warm->width, r.height = warm->height;
    routes.push_back(std::move(r));
  }
  // The routes take turns, so that both see the same load.
  for (int i = 0; i < runs; ++i)
    for (Route& r : routes) {
      const double c0 = bench::process_cpu_ms();
      const auto t0 = std::chrono::steady_clock::now();
      auto out = shot_background::compose_shot(shot, kWidth, kHeight, style, std::nullopt, tilt, {r.kind});
      r.wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      r.cpu.push_back(bench::process_cpu_ms() - c0);
      if (!out) std::printf("%s: %s\n", r.name, out.error().c_str());
    }
  for (const Route& r : routes)
    std::printf("%-15s %ux%u canvas: wall %s, CPU %s\n", r.name, r.width, r.height,
                bench::median_range(r.wall, "ms").c_str(), bench::median_range(r.cpu, "ms").c_str());
  std::printf("load average %s\n", bench::load_average().c_str());
}
