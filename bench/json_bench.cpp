// Typed reading and writing of a 5 MB document of nested records, beside the
// same bytes parsed into and dumped from nlohmann::json's DOM.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "json/tests/test_records.h"
#include "three_runs.h"

namespace {

using namespace pivra::json;
using pivra::json::testing::Document;
using pivra::json::testing::Mode;
using pivra::json::testing::Segment;

const Document& document() {
  static const Document doc = [] {
    Document d;
    d.canvas = {2560, 1440};
    d.duration = 7234.125;
    std::string text;
    for (std::uint64_t i = 0; text.size() < 5'000'000; ++i) {
      Segment s;
      s.start_ms = i * 1000;
      s.end_ms = s.start_ms + 750 + i % 250;
      s.scale = 1.0f + static_cast<float>(i % 7) * 0.25f;
      if (i % 3 == 0) s.step = static_cast<std::uint32_t>(i);
      s.offset = std::pair{0.125f * static_cast<float>(i % 5), -0.5f};
      s.mode = i % 2 ? Mode::camera : Mode::screen;
      s.label = "Segment number " + std::to_string(i) + " with a \"quoted\" word";
      for (int k = 0; k < 4; ++k)
        s.path.push_back({static_cast<double>(i) * 1.5 + k, 1080.0 - static_cast<double>(k) * 3.3});
      s.layer = static_cast<std::int32_t>(i % 9) - 4;
      d.segments.push_back(std::move(s));
      if (i % 1000 == 999) text = *to_string_pretty(d);
    }
    d.tags = {"demo", "benchmark"};
    d.metadata = {{"app", "cobrune"}};
    return d;
  }();
  return doc;
}

const std::string& text() {
  static const std::string t = *to_string_pretty(document());
  return t;
}

void BM_TypedRead(benchmark::State& state) {
  const std::string& t = text();
  for (auto _ : state) {
    auto d = from_str<Document>(t);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_TypedRead)->Unit(benchmark::kMillisecond)->Apply(pivra::bench::three_runs);

void BM_TypedReadBytes(benchmark::State& state) {
  const std::string& t = text();
  for (auto _ : state) {
    auto d = from_slice<Document>(t);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_TypedReadBytes)->Unit(benchmark::kMillisecond)->Apply(pivra::bench::three_runs);

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& t = text();
  for (auto _ : state) {
    auto j = nlohmann::json::parse(t);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond)->Apply(pivra::bench::three_runs);

void BM_WritePretty(benchmark::State& state) {
  const Document& d = document();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto s = to_string_pretty(d);
    bytes = s->size();
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WritePretty)->Unit(benchmark::kMillisecond)->Apply(pivra::bench::three_runs);

void BM_NlohmannDump(benchmark::State& state) {
  const auto j = nlohmann::json::parse(text());
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto s = j.dump(2);
    bytes = s.size();
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond)->Apply(pivra::bench::three_runs);

// An object of many keys, as a settings.json or a plugin_metadata member
// blown up to 1.1 MB would hold: parsing must stay linear in the keys
// (target: 100,000 keys in under 50 ms).
std::string many_keys(std::int64_t n) {
  std::string t = "{";
  for (std::int64_t i = 0; i < n; ++i)
    t += "\"key" + std::to_string(i) + "\": " + std::to_string(i) + ",";
  t.back() = '}';
  return t;
}

// 100,000 and 200,000 keys, CPU of the process, three runs.
void key_counts(benchmark::internal::Benchmark* b) {
  pivra::bench::three_runs(
      b->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime());
}

void BM_ParseObjectKeys(benchmark::State& state) {
  const std::string t = many_keys(state.range(0));
  for (auto _ : state) {
    auto v = parse_str(t);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_ParseObjectKeys)->Apply(key_counts);

void BM_NlohmannParseObjectKeys(benchmark::State& state) {
  const std::string t = many_keys(state.range(0));
  for (auto _ : state) {
    auto v = nlohmann::json::parse(t);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_NlohmannParseObjectKeys)->Apply(key_counts);

}  // namespace

BENCHMARK_MAIN();
