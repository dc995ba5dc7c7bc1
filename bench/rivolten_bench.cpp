// 40,000 bars through the adaptive RSI engine, with the percentile zones at their widest
// window, which is the slowest setting.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "chart_engines/rivolten/rivolten.hpp"
#include "common/numbers.hpp"

namespace {

using common::Json;

constexpr std::size_t BARS = 40000;

// The real EURUSD 15-minute candles when the shared data is there.
Json read_eurusd() {
  Json out = Json::array();
  std::ifstream in(OSTREVANE_SOURCE_DIR "/../shared/testdata/eurusd-15m.csv");
  std::string line;
  std::getline(in, line);  // header
  std::int64_t t = 1700000000;
  while (std::getline(in, line)) {
    std::stringstream row(line);
    std::string cell[5];
    for (auto& c : cell) std::getline(row, c, ',');
    auto o = common::parse_decimal(cell[1]), h = common::parse_decimal(cell[2]);
    auto l = common::parse_decimal(cell[3]), c = common::parse_decimal(cell[4]);
    if (!o || !h || !l || !c) continue;
    out.push_back(Json{{"time", t}, {"open", *o}, {"high", *h}, {"low", *l}, {"close", *c}});
    t += 900;
  }
  return out;
}

// A seeded walk, extended from the real series so the chart has 40,000 bars.
Json candles() {
  Json out = read_eurusd();
  double close = out.empty() ? 1.1 : out.back()["close"].get<double>();
  std::int64_t t = out.empty() ? 1700000000 : out.back()["time"].get<std::int64_t>() + 900;
  std::uint32_t x = 2024;
  while (out.size() < BARS) {
    x = x * 1664525u + 1013904223u;
    const double open = close;
    close = open + (static_cast<double>(x >> 8) / 16777216.0 - 0.5) * 0.002;
    out.push_back(Json{{"time", t},
                       {"open", open},
                       {"high", std::max(open, close) + 0.0003},
                       {"low", std::min(open, close) - 0.0003},
                       {"close", close}});
    t += 900;
  }
  return out;
}

// The call alone: the reply is released after the clock stops, since that is the caller's.
void run(benchmark::State& state, const Json& cfg) {
  const Json bars = candles();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Json reply = rivolten::analyse(bars, cfg);
    const auto stop = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(reply);
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
  }
  state.counters["bars"] = static_cast<double>(bars.size());
}

void BM_AnalysePercentileWidest(benchmark::State& state) {
  run(state, Json{{"zones", "percentile"}, {"lookback", 2000}});
}
BENCHMARK(BM_AnalysePercentileWidest)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_AnalyseDefaults(benchmark::State& state) { run(state, Json::object()); }
BENCHMARK(BM_AnalyseDefaults)->Unit(benchmark::kMillisecond)->UseManualTime();

// Analysis and the release of its reply together, as a host call pays them.
void BM_AnalyseAndRelease(benchmark::State& state) {
  const Json bars = candles();
  const Json cfg = {{"zones", "percentile"}, {"lookback", 2000}};
  for (auto _ : state) benchmark::DoNotOptimize(rivolten::analyse(bars, cfg));
}
BENCHMARK(BM_AnalyseAndRelease)->Unit(benchmark::kMillisecond);

}  // namespace
