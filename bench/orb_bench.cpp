// The opening range engine over a full chart: 40,000 five-minute bars around the clock.
#include <algorithm>

#include <benchmark/benchmark.h>

#include "chart_engines/orb/orb.hpp"
#include "common/numbers/rng.hpp"

namespace {

// Each bar opens at the previous close, and the wicks are added outside the body, so high and low
// always enclose open and close. The fixed seed gives both benchmarks the same chart, provided the
// draws keep their order: close, high, low.
common::Json chart(std::size_t n) {
  common::Mt19937 g(13);
  common::Json candles = common::Json::array();
  double price = 1.08;
  std::int64_t t = 1731542400;
  for (std::size_t i = 0; i < n; ++i, t += 300) {
    double open = price;
    price += g.uniform(-0.0008, 0.0008);
    double high = std::max(open, price) + g.uniform(0.0, 0.0004);
    double low = std::min(open, price) - g.uniform(0.0, 0.0004);
    candles.push_back({{"time", t}, {"open", open}, {"high", high}, {"low", low}, {"close", price}, {"volume", 100}});
  }
  return candles;
}

void BM_Analyse40000(benchmark::State& state) {
  common::Json candles = chart(40000);
  // The chart covers 40,000 / 288 = 138.9 days, more than the 120 set here. A range of 30 minutes
  // is six bars.
  common::Json cfg{{"tzMinutes", 0}, {"sessionStart", "08:00"}, {"rangeMinutes", 30}, {"days", 120}};
  for (auto _ : state) benchmark::DoNotOptimize(orb::analyse(candles, cfg));
}
BENCHMARK(BM_Analyse40000)->Unit(benchmark::kMillisecond);

void BM_AnalyseWick40000(benchmark::State& state) {
  common::Json candles = chart(40000);
  // Only the breakout setting is given, so the range and session settings of the benchmark above
  // do not apply here.
  common::Json cfg{{"breakout", "wick"}};
  for (auto _ : state) benchmark::DoNotOptimize(orb::analyse(candles, cfg));
}
BENCHMARK(BM_AnalyseWick40000)->Unit(benchmark::kMillisecond);

}  // namespace
