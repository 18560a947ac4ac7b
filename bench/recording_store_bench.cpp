// Opening the events of a two-hour recording: 2 h of cursor moves at 60 Hz
// and a 60 fps screen track, written once through the real writer. The
// editor's first look at a recording is the timeline index plus the cursor
// path and the interactions; target under 200 ms. Each open runs warm (files
// in the page cache) and cold (the recording's pages dropped first with
// posix_fadvise); times are wall clock, CPU is of all threads of the process.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

#include "store/events_db.h"
#include "store/session_writer.h"
#include "store/timeline.h"
#include "three_runs.h"

namespace {

namespace fs = std::filesystem;
namespace store = pivra::store;

constexpr std::uint64_t kSeconds = 2 * 60 * 60;
constexpr std::uint64_t kRate = 60;

class Recording {
 public:
  Recording() {
    // PIVRA_BENCH_RECORDING names a folder to keep the recording in, so that
    // repeated runs skip writing it.
    if (const char* keep = std::getenv("PIVRA_BENCH_RECORDING")) {
      dir_ = keep;
      keep_ = true;
      if (fs::exists(dir_ / "session.json")) return;
      fs::remove_all(dir_);
    }
    std::string tmpl = (fs::temp_directory_path() / "pivra-bench-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    if (!keep_) dir_ = root_ / "Cobrune-bench.cobrune";
    auto start = std::chrono::steady_clock::now();
    auto w = store::SessionWriter::create(dir_, 0);
    if (!w) std::abort();
    store::EventWriter& ev = w->events();
    (void)ev.set_track_meta("screen", 60, std::nullopt, std::nullopt);
    (void)ev.set_track_meta("sys", std::nullopt, 48000, 2);
    for (std::uint64_t i = 0; i < kSeconds * kRate; ++i) {
      std::uint64_t t_ms = i * 1000 / kRate;
      (void)ev.append(store::CaptureEvent::cursor_move(t_ms, static_cast<double>(i % 1920),
                                                       static_cast<double>(i % 1080)));
      (void)ev.append_video_sample(store::TrackKind::screen, i, i * 1'000'000'000 / kRate);
      if (i % 600 == 0)
        (void)ev.append(store::CaptureEvent::click(t_ms, 100, 200, store::MouseButton::left));
      if (i % 6 == 0)
        (void)ev.append_audio_sample(store::TrackKind::system_audio, i * 1'000'000'000 / kRate,
                                     4800, 48000, 2);
    }
    store::SessionManifest m;
    m.canvas = {1920, 1080};
    m.capture_rect = {0, 0, 1920, 1080};
    if (!store::SessionWriter::finish(std::move(*w), m)) std::abort();
    write_seconds_ =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  ~Recording() { fs::remove_all(root_); }
  const fs::path& dir() const { return dir_; }
  double write_seconds() const { return write_seconds_; }

 private:
  fs::path root_, dir_;
  bool keep_ = false;
  double write_seconds_ = 0;
};

const Recording& recording() {
  static Recording r;
  return r;
}

// Drops the recording's files from the page cache, so the next open reads the disk.
void drop_from_page_cache(const fs::path& dir) {
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::fdatasync(fd);  // dirty pages would stay cached
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

// Arg 1: cold, the page cache dropped before each iteration (outside the timing).
void prepare_iteration(benchmark::State& state, const fs::path& dir) {
  if (state.range(0) == 0) return;
  state.PauseTiming();
  drop_from_page_cache(dir);
  state.ResumeTiming();
}

// Wall time and CPU of all threads, three runs.
void all_threads(benchmark::internal::Benchmark* b) {
  pivra::bench::three_runs(
      b->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime());
}

// The same, warm and cold.
void warm_and_cold(benchmark::internal::Benchmark* b) {
  all_threads(b->ArgName("cold")->Arg(0)->Arg(1)->MinTime(2));
}

void BM_OpenRecordingAndFirstTimelineQuery(benchmark::State& state) {
  const fs::path& dir = recording().dir();
  for (auto _ : state) {
    prepare_iteration(state, dir);
    auto index = store::TimelineIndex::load(dir);
    auto path = pivra::events_db::load_cursor_path(dir);
    auto interactions = pivra::events_db::load_interactions(dir);
    benchmark::DoNotOptimize(index.duration_ns());
    if (path.size() != kSeconds * kRate) state.SkipWithError("cursor path incomplete");
    benchmark::DoNotOptimize(interactions.data());
  }
  state.counters["cursor_points"] = static_cast<double>(kSeconds * kRate);
  state.counters["write_s"] = recording().write_seconds();
}
BENCHMARK(BM_OpenRecordingAndFirstTimelineQuery)->Apply(warm_and_cold);

// The same three loads started together, as independent background tasks of
// the editor would run them.
void BM_OpenRecordingConcurrently(benchmark::State& state) {
  const fs::path& dir = recording().dir();
  for (auto _ : state) {
    prepare_iteration(state, dir);
    auto index = std::async(std::launch::async, [&] { return store::TimelineIndex::load(dir); });
    auto path =
        std::async(std::launch::async, [&] { return pivra::events_db::load_cursor_path(dir); });
    auto interactions = pivra::events_db::load_interactions(dir);
    benchmark::DoNotOptimize(index.get().duration_ns());
    if (path.get().size() != kSeconds * kRate) state.SkipWithError("cursor path incomplete");
    benchmark::DoNotOptimize(interactions.data());
  }
}
BENCHMARK(BM_OpenRecordingConcurrently)->Apply(warm_and_cold);

void BM_TimelineIndexLoad(benchmark::State& state) {
  const fs::path& dir = recording().dir();
  for (auto _ : state) benchmark::DoNotOptimize(store::TimelineIndex::load(dir).duration_ns());
}
BENCHMARK(BM_TimelineIndexLoad)->Apply(all_threads);

void BM_CursorPath(benchmark::State& state) {
  const fs::path& dir = recording().dir();
  for (auto _ : state) benchmark::DoNotOptimize(pivra::events_db::load_cursor_path(dir).size());
}
BENCHMARK(BM_CursorPath)->Apply(all_threads);

void BM_PeekDuration(benchmark::State& state) {
  const fs::path& dir = recording().dir();
  for (auto _ : state) benchmark::DoNotOptimize(store::timeline::peek_duration_ms(dir));
}
BENCHMARK(BM_PeekDuration)->Apply(all_threads);

}  // namespace

BENCHMARK_MAIN();
