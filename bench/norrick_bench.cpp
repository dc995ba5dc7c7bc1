// The market structure engine on the largest series it accepts: a random walk with the
// default settings, and a steady trend that leaves a gap at nearly every bar open.
#include <benchmark/benchmark.h>

#include "chart_engines/norrick/norrick.hpp"
#include "common/value/json.hpp"
#include "common/numbers/rng.hpp"

namespace {

using common::Json;

constexpr int BARS = 40000;

Json candle(int k, double o, double h, double l, double c) {
  return {{"time", 1'700'000'000 + 900 * k}, {"open", o}, {"high", h}, {"low", l},
          {"close", c}, {"volume", 100}};
}

Json random_walk() {
  common::Mt19937 g(42);
  Json out = Json::array();
  double close = 1.1;
  for (int k = 0; k < BARS; ++k) {
    const double open = close;
    close = open + g.uniform(-0.0015, 0.0015);
    const double high = std::max(open, close) + g.uniform(0.0, 0.0008);
    const double low = std::min(open, close) - g.uniform(0.0, 0.0008);
    out.push_back(candle(k, open, high, low, close));
  }
  return out;
}

// Each bar's low clears the high two bars back: a bullish gap per bar that nothing fills.
Json trend() {
  common::Mt19937 g(7);
  Json out = Json::array();
  for (int k = 0; k < BARS; ++k) {
    const double base = 100.0 + 1.0 * k;
    const double jitter = g.uniform(0.0, 0.2);
    out.push_back(candle(k, base, base + 1.0 + jitter, base - 0.4, base + 0.8));
  }
  return out;
}

void BM_RandomWalkDefaults(benchmark::State& state) {
  const Json candles = random_walk();
  const Json cfg = Json::object();
  for (auto _ : state) benchmark::DoNotOptimize(norrick::analyse(candles, cfg));
}
BENCHMARK(BM_RandomWalkDefaults)->Unit(benchmark::kMillisecond);

void BM_TrendGapHeavy(benchmark::State& state) {
  const Json candles = trend();
  const Json cfg = {{"swing", 50}, {"minGapAtr", 0}};
  const Json probe = norrick::analyse(candles, cfg);
  state.counters["gaps"] = probe["stats"]["gaps"].get<double>();
  state.counters["openGaps"] = probe["status"]["openGaps"].get<double>();
  for (auto _ : state) benchmark::DoNotOptimize(norrick::analyse(candles, cfg));
}
BENCHMARK(BM_TrendGapHeavy)->Unit(benchmark::kMillisecond);

}  // namespace
