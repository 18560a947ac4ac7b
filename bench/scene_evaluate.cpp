// The movie export evaluates the scene once per output frame: a 10-minute
// 60 fps project with 200 zooms, a 60 Hz cursor path and a click every
// 1.5 s, frame after frame as the export walks it. Figures are per frame.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "render/scene.h"

namespace {

using namespace pivra;

constexpr std::uint64_t kDurationMs = 10 * 60 * 1000;
constexpr std::uint64_t kFrames = kDurationMs * 60 / 1000;

struct Project {
  scene::EditDecision edit;
  std::vector<scene::NormalizedSample> cursor;
  std::vector<scene::NormalizedSample> clicks;
};

Project make_project(bool motion_blur, int overlays) {
  Project p;
  const std::uint64_t step = kDurationMs / 200;
  for (std::uint64_t i = 0; i < 200; ++i) {
    const double x = 0.2 + 0.6 * static_cast<double>(i % 7) / 6;
    const double y = 0.2 + 0.6 * static_cast<double>(i % 5) / 4;
    p.edit.zooms.push_back({i + 1, i * step + 200, i * step + 2600, 400, 300, {x, y}, 2.0, i % 9 == 0, true});
  }
  p.edit.clips = {{1, 0, kDurationMs / 2, 1, 1, std::nullopt, std::nullopt, false},
                  {2, kDurationMs / 2, kDurationMs, 1.5f, 1, project::PipCorner::top_left,
                   std::nullopt, false}};
  p.edit.bg.padding = 0.08f;
  p.edit.bg.shadow = 0.5f;
  p.edit.bg.radius = 12;
  p.edit.bg.fill = project::BackgroundFill::gradient;
  p.edit.auto_zoom_style.blur_cursor = motion_blur;
  p.edit.auto_zoom_style.blur_screen = motion_blur;
  p.edit.auto_zoom_style.blur_zoom = motion_blur;
  for (int i = 0; i < overlays; ++i) {
    const std::uint64_t start = static_cast<std::uint64_t>(i) * kDurationMs / overlays;
    p.edit.overlays.push_back(overlay::OverlaySegment::new_with_mode(
        static_cast<std::uint64_t>(i + 1), start, start + 4000, overlay::OverlayMode::box));
  }
  for (std::uint64_t t = 0; t < kDurationMs; t += 16) {
    const float f = static_cast<float>(t % 9000) / 9000;
    p.cursor.push_back({t, 0.1f + 0.8f * f, 0.5f + 0.3f * (f - 0.5f)});
  }
  for (std::uint64_t t = 700; t < kDurationMs; t += 1500) p.clicks.push_back({t, 0.4f, 0.6f});
  return p;
}

void run(benchmark::State& state, const Project& p, const overlay::OverlayIndex* index = nullptr) {
  scene::SceneFrame frame{.capture_rect = {0, 0, 1920, 1080},
                          .cursor_path = p.cursor,
                          .clicks = p.clicks,
                          .source_width = 1920,
                          .source_height = 1080,
                          .edit = p.edit,
                          .output_width = 1920,
                          .output_height = 1080,
                          .camera_available = true,
                          .camera_enabled = true,
                          .background_texture_available = true,
                          .overlay_index = index};
  const std::uint64_t out_ms = scene::output_duration_ms(p.edit.clips, kDurationMs);
  const std::uint64_t frames = out_ms * 60 / 1000;
  for (auto _ : state) {
    for (std::uint64_t i = 0; i < frames; ++i) {
      frame.t_ms = scene::output_to_source(p.edit.clips, i * 1000 / 60);
      benchmark::DoNotOptimize(scene::evaluate(frame));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames));
  state.counters["ns_per_frame"] = benchmark::Counter(
      static_cast<double>(state.iterations() * frames),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

void BM_EvaluateProject(benchmark::State& state) {
  static const Project p = make_project(false, 0);
  run(state, p);
}
BENCHMARK(BM_EvaluateProject)->Unit(benchmark::kMillisecond);

void BM_EvaluateProjectBlurAndOverlays(benchmark::State& state) {
  static const Project p = make_project(true, 150);
  run(state, p);
}
BENCHMARK(BM_EvaluateProjectBlurAndOverlays)->Unit(benchmark::kMillisecond);

// The same with the overlays of a time from the index the export builds once.
void BM_EvaluateProjectBlurAndIndexedOverlays(benchmark::State& state) {
  static const Project p = make_project(true, 150);
  static const overlay::OverlayIndex index(p.edit.overlays);
  run(state, p, &index);
}
BENCHMARK(BM_EvaluateProjectBlurAndIndexedOverlays)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
