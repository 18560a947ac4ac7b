// The message lookup sits on every window's render path: a plain text, a
// text with arguments, and the first call of a thread (parsing both bundles).

#include <benchmark/benchmark.h>

#include "i18n/manager.h"

namespace {

const std::vector<std::string> kNoSystemLanguage;

void BM_TranslatePlain(benchmark::State& state) {
  pivra::i18n::init(state.range(0) ? "zh-CN" : "en-US", kNoSystemLanguage);
  for (auto _ : state) benchmark::DoNotOptimize(pivra::i18n::t("common-close"));
}
BENCHMARK(BM_TranslatePlain)->Arg(0)->Arg(1)->ArgName("zh");

void BM_TranslatePlural(benchmark::State& state) {
  pivra::i18n::init("en-US", kNoSystemLanguage);
  std::uint64_t n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(pivra::i18n::t_with_u64("time-minutes-ago", "count", ++n % 7));
}
BENCHMARK(BM_TranslatePlural);

void BM_BuildBundles(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(pivra::i18n::build_bundle(pivra::i18n::zh_cn()));
    benchmark::DoNotOptimize(pivra::i18n::build_bundle(pivra::i18n::en_us()));
  }
}
BENCHMARK(BM_BuildBundles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
