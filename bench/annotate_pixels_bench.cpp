// Blur and mosaic of the annotation renderer over a 3840x2160 screenshot
// region (target: under 30 ms each), on the process's oneTBB pool and, as
// the baseline beside it, the same passes confined to one thread. Then a
// whole render of a 4K shot with a spotlight, two blurs and three arrows:
// fresh (a new spotlight cache) and again after one arrow moved (the cache
// kept, as the editor keeps it).
#include <algorithm>
#include <tbb/global_control.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "render/annotate/annotate.h"
#include "render/annotate/pixels.h"
#include "render/annotate/tests/fixture.h"
#include "three_runs.h"

namespace {

constexpr std::uint32_t kW = 3840, kH = 2160;

// Screen-like content: flat panels, text-like speckle and gradients.
std::vector<std::uint8_t> screenshot() {
  std::vector<std::uint8_t> px(std::size_t{kW} * kH * 4);
  std::uint32_t seed = 12345;
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * kW + x) * 4];
      seed = seed * 1664525u + 1013904223u;
      const bool ink = (x / 7 + y / 11) % 5 == 0 && (seed >> 28) < 9;
      p[0] = ink ? 30 : std::uint8_t(200 + (x >> 6) % 40);
      p[1] = ink ? 30 : std::uint8_t(210 + (y >> 6) % 30);
      p[2] = ink ? 30 : std::uint8_t(x ^ y);
      p[3] = 255;
    }
  return px;
}

// How much a render keeps from the last one: nothing, the spotlight's blur,
// or the whole last drawing (the editing window's case).
const char* fmt_label(bool one_thread, int kept) {
  static constexpr const char* kLabels[2][3] = {
      {"pool, fresh", "pool, after one arrow moved, blur kept", "pool, after one arrow moved, drawing kept"},
      {"one thread, fresh", "one thread, after one arrow moved, blur kept",
       "one thread, after one arrow moved, drawing kept"}};
  return kLabels[one_thread ? 1 : 0][std::clamp(kept, 0, 2)];
}

template <class Op>
void run(benchmark::State& state, Op op) {
  std::unique_ptr<tbb::global_control> one_thread;
  if (state.range(0) == 1)
    one_thread = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, 1);
  const std::vector<std::uint8_t> source = screenshot();
  std::vector<std::uint8_t> px = source;
  const pivra::annotate::Frame frame{px.data(), kW, kH};
  for (auto _ : state) {
    state.PauseTiming();
    px = source;
    state.ResumeTiming();
    op(frame);
    benchmark::DoNotOptimize(px.data());
  }
  state.SetLabel(state.range(0) == 1 ? "one thread" : "pool");
}

void BM_BlurRegion(benchmark::State& state) {
  // The blur box of a whole 4K screenshot, radius 24 (a blur_radius of 12 at K = 2).
  run(state, [](const pivra::annotate::Frame& f) { pivra::annotate::box_blur_rect(f, {0, 0, kW, kH}, 24); });
}

void BM_MosaicRegion(benchmark::State& state) {
  // Automatic cells for a region this big: 24 px.
  run(state, [](const pivra::annotate::Frame& f) { pivra::annotate::mosaic_classic(f, {0, 0, kW, kH}, 24); });
}

void BM_SecureRegion(benchmark::State& state) {
  run(state, [](const pivra::annotate::Frame& f) {
    pivra::annotate::shuffle_blocks(f, {0, 0, kW, kH}, 24);
    pivra::annotate::box_blur_rect(f, {0, 0, kW, kH}, 64);
  });
}

using annotate_test::boxed;
using pivra::overlay::OverlayLayer;
using pivra::overlay::OverlayMode;
using pivra::shot_annotate::ShotLayer;

ShotLayer arrow(float x0, float y0, float x1, float y1) {
  ShotLayer a{OverlayMode::arrow, OverlayLayer::for_mode(OverlayMode::arrow), std::nullopt};
  a.layer.color = pivra::overlay::OverlayColor::rgb(0xFF0000);
  a.layer.content_mut().from = {x0, y0};
  a.layer.content->to = {x1, y1};
  a.layer.stroke_px = 8;
  return a;
}

std::vector<ShotLayer> scene(float arrow_shift) {
  ShotLayer spot = boxed(OverlayMode::highlight, 900, 500, 2300, 1400, kW, kH);
  spot.layer.enabled = true;
  return {spot,
          boxed(OverlayMode::blur, 200, 200, 700, 400, kW, kH),
          boxed(OverlayMode::blur, 2800, 1600, 3500, 1900, kW, kH),
          arrow(0.1f + arrow_shift, 0.1f, 0.3f, 0.3f),
          arrow(0.8f, 0.2f, 0.6f, 0.4f),
          arrow(0.5f, 0.9f, 0.5f, 0.7f)};
}

void BM_SpotlightRender(benchmark::State& state) {
  std::unique_ptr<tbb::global_control> one_thread;
  if (state.range(0) == 1)
    one_thread = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, 1);
  const int kept = int(state.range(1));
  const bool keep_cache = kept > 0;
  const std::vector<std::uint8_t> source = screenshot();
  pivra::annotate::SpotlightCache cache;
  cache.keep_last = kept == 2;
  // The window has drawn the shot once before the user moves anything.
  if (keep_cache) benchmark::DoNotOptimize(pivra::annotate::burn_in_scaled(source, kW, kH, scene(0), cache, kW, kH, kW));
  int moves = 0;
  for (auto _ : state) {
    if (!keep_cache) cache = {};
    const auto layers = scene(0.001f * float(++moves % 50));
    auto out = pivra::annotate::burn_in_scaled(source, kW, kH, layers, cache, kW, kH, kW);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(fmt_label(state.range(0) == 1, kept));
}

}  // namespace

BENCHMARK(BM_BlurRegion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_MosaicRegion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_SecureRegion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_SpotlightRender)->Args({0, 0})->Args({0, 1})->Args({0, 2})->Args({1, 0})->Args({1, 1})->Args({1, 2})->Apply(pivra::bench::three_runs)
    ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_MAIN();
