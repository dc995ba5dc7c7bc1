// The unusual-activity reply on a whole expiry day: 376 minutes x 250 strikes x 2 sides, and
// on a stored day's width of 81 strikes, with bursts that flag and sweep.
#include <benchmark/benchmark.h>

#include "expiry_day_fixture.hpp"
#include "option_engines/vimmer/vimmer.hpp"

namespace {

void BM_VimmerAnalyze(benchmark::State& state) {
  const quendal::MinuteSeries day = bench_fixture::expiry_day(static_cast<int>(state.range(0)), 376);
  std::size_t rows = 0;
  for (auto _ : state) {
    const common::Json out = vimmer::analyze(day, 2500000.0);
    rows = out["rows"].size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["contract_minutes"] = static_cast<double>(state.range(0) * 2 * 376);
}
BENCHMARK(BM_VimmerAnalyze)->Arg(250)->Arg(81)->Unit(benchmark::kMillisecond);

}  // namespace
