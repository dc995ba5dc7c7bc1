// One read-out page (seven timeframes of BARS candles, then the summary) and a long
// series through analyse.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "chart_engines/loskin/loskin.hpp"

namespace {

using common::Json;

// A wavy series with a drift so every row has work to do.
Json candles(int n, double phase) {
  Json out = Json::array();
  for (int i = 0; i < n; ++i) {
    const double c = 100 + 0.01 * i + 3 * std::sin(0.15 * i + phase);
    out.push_back(Json{{"time", 60 * i}, {"open", c - 0.2}, {"high", c + 0.7}, {"low", c - 0.8}, {"close", c},
                       {"volume", 1000}});
  }
  return out;
}

void BM_ReadoutPage(benchmark::State& state) {
  Json series[loskin::TIMEFRAMES.size()];
  for (std::size_t i = 0; i < loskin::TIMEFRAMES.size(); ++i) series[i] = candles(loskin::BARS, 0.7 * i);
  for (auto _ : state) {
    Json frames = Json::array();
    for (std::size_t i = 0; i < loskin::TIMEFRAMES.size(); ++i) {
      Json r = loskin::analyse(series[i]);
      r["tf"] = std::string(loskin::TIMEFRAMES[i]);
      frames.push_back(std::move(r));
    }
    benchmark::DoNotOptimize(loskin::summary(frames));
  }
}
BENCHMARK(BM_ReadoutPage)->Unit(benchmark::kMicrosecond);

void BM_Analyse5000(benchmark::State& state) {
  const Json series = candles(5000, 0.3);
  for (auto _ : state) benchmark::DoNotOptimize(loskin::analyse(series));
}
BENCHMARK(BM_Analyse5000)->Unit(benchmark::kMicrosecond);

}  // namespace
