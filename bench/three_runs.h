#pragma once
// Three repetitions of a benchmark reported as their median and range
// (`_median`, `_min`, `_max`), not one run or a mean a slow outlier moves.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace pivra::bench {

// For `BENCHMARK(...)->Apply(pivra::bench::three_runs)`.
inline void three_runs(benchmark::internal::Benchmark* b) {
  b->Repetitions(3)
      ->ComputeStatistics(
          "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
      ->ComputeStatistics(
          "max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
      ->ReportAggregatesOnly(true);
}

}  // namespace pivra::bench
