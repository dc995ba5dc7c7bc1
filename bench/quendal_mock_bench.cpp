// The synthetic market: a whole cold day and a warm minute.
#include <benchmark/benchmark.h>

#include "option_data/store/calendar.hpp"
#include "option_data/mock/mock_market.hpp"

namespace {

void BM_MockDayCold(benchmark::State& state) {
  for (auto _ : state) {
    quendal::MockMarket mm;  // empty caches every time
    benchmark::DoNotOptimize(mm.day("NIFTY", "2025-01-14", "2025-01-06"));
  }
}
BENCHMARK(BM_MockDayCold)->Unit(benchmark::kMillisecond);

void BM_MockChainWarm(benchmark::State& state) {
  quendal::MockMarket mm;
  // The day is built before the loop, so its cost stays out of the figure; the loop then asks for
  // one minute, an hour after the session start.
  mm.day("NIFTY", "2025-01-14", "2025-01-06");
  double ts = static_cast<double>(quendal::session_start("2025-01-06")) + 3600;
  for (auto _ : state) benchmark::DoNotOptimize(mm.chain("NIFTY", "2025-01-14", ts));
}
BENCHMARK(BM_MockChainWarm);

void BM_MockChainSetupCached(benchmark::State& state) {
  quendal::MockMarket mm;
  double ts = static_cast<double>(quendal::session_start("2025-01-06")) + 3600;
  // Unlike the benchmark above, `day` is never called here. One untimed `chain` call pays the
  // first-use cost, and the loop repeats it with the same arguments.
  mm.chain("NIFTY", "2025-01-14", ts);
  for (auto _ : state) benchmark::DoNotOptimize(mm.chain("NIFTY", "2025-01-14", ts));
}
BENCHMARK(BM_MockChainSetupCached)->Unit(benchmark::kMicrosecond);

}  // namespace
