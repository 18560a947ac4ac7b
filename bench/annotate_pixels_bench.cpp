// Blur and mosaic of the annotation renderer over a 3840x2160 screenshot
// region (target: under 30 ms each), on the process's oneTBB pool and, as
// the baseline beside it, the same passes confined to one thread.
#include <tbb/global_control.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "render/annotate/pixels.h"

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

}  // namespace

BENCHMARK(BM_BlurRegion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_MosaicRegion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_SecureRegion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_MAIN();
