// The message lookup sits on every window's render path: a plain text, a
// text with arguments, and the first call of a thread (parsing both bundles).

#include <benchmark/benchmark.h>

#include "i18n/manager.h"

namespace {

const std::vector<std::string> kNoSystemLanguage;

void BM_TranslatePlain(benchmark::State& state) {
  pivra::manager::init(state.range(0) ? "zh-CN" : "en-US", kNoSystemLanguage);
  for (auto _ : state) benchmark::DoNotOptimize(pivra::manager::t("common-close"));
}
BENCHMARK(BM_TranslatePlain)->Arg(0)->Arg(1)->ArgName("zh");

void BM_TranslatePlural(benchmark::State& state) {
  pivra::manager::init("en-US", kNoSystemLanguage);
  std::uint64_t n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(pivra::manager::t_with_u64("time-minutes-ago", "count", ++n % 7));
}
BENCHMARK(BM_TranslatePlural);

void BM_BuildBundles(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(pivra::manager::build_bundle(pivra::locale::zh_cn()));
    benchmark::DoNotOptimize(pivra::manager::build_bundle(pivra::locale::en_us()));
  }
}
BENCHMARK(BM_BuildBundles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
