// The export resolves the keystroke HUD of every output frame. A two-hour
// recording of someone typing (every 10 s a chord, then 30 keys 150 ms
// apart; a click every 1.5 s) exported at 60 fps: the HUD of each frame from the
// recording's events sorted anew for it, against from the key presses sorted
// once for the whole export (what the export does). Figures are per frame;
// the export of such a take walks 432,000 frames.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "store/keystroke.h"

namespace {

using namespace pivra;

constexpr std::uint64_t kDurationMs = 2 * 60 * 60 * 1000;
constexpr std::uint64_t kFramesWalked = 6000;  // 100 s of the take, spread over all of it

std::vector<store::CaptureEvent> typing_take() {
  std::vector<store::CaptureEvent> events;
  const char* letters = "abcdefghijklmnopqrstuvwxyz";
  for (std::uint64_t burst = 0; burst < kDurationMs; burst += 10'000) {
    events.push_back(store::CaptureEvent::key_press(burst, "command"));
    events.push_back(store::CaptureEvent::key_press(burst, "s"));
    for (std::uint64_t n = 1; n <= 30; ++n)
      events.push_back(store::CaptureEvent::key_press(burst + 150 * n, std::string(1, letters[n % 26])));
  }
  for (std::uint64_t t = 700; t < kDurationMs; t += 1500)
    events.push_back(store::CaptureEvent::click(t, 0.5, 0.5, store::MouseButton::left));
  return events;
}

std::uint64_t frame_ms(std::uint64_t i) { return i * (kDurationMs / kFramesWalked) + (i % 60) * 1000 / 60; }

void per_frame_counter(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFramesWalked));
  state.counters["per_frame"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kFramesWalked),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

const store::KeystrokeStyle kStyle;
const store::KeystrokeEdit kEdit{&kStyle, {}, 0};

void BM_HudSortedEachFrame(benchmark::State& state) {
  static const auto events = typing_take();
  for (auto _ : state)
    for (std::uint64_t i = 0; i < kFramesWalked; ++i)
      benchmark::DoNotOptimize(keystroke::resolve_hud(frame_ms(i), events, &kEdit));
  per_frame_counter(state);
}
BENCHMARK(BM_HudSortedEachFrame)->Unit(benchmark::kMillisecond);

void BM_HudSortedOnce(benchmark::State& state) {
  static const auto events = typing_take();
  for (auto _ : state) {
    const keystroke::KeyPresses presses(events);
    for (std::uint64_t i = 0; i < kFramesWalked; ++i)
      benchmark::DoNotOptimize(keystroke::resolve_hud(frame_ms(i), presses, &kEdit));
  }
  per_frame_counter(state);
}
BENCHMARK(BM_HudSortedOnce)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
