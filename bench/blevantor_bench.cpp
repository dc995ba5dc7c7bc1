// The order-block engine on long series and a full scan of cached symbols.
#include <benchmark/benchmark.h>

#include <string>

#include "chart_engines/blevantor/blevantor.hpp"
#include "common/numbers/rng.hpp"

namespace {

using common::Json;

// Feeds synthetic candles to the order-block engine and times it on one 300-bar series, on
// 40,000-bar series of two shapes, and on a scan over 160 cached symbols. The generators return a
// JSON array in which each bar opens at the previous close, and fixed seeds or plain arithmetic
// make every run measure the same input. Input is built before the timing loop, and the figures
// for the counters come from one further call after it, so reading them adds nothing to the
// measured time.
Json candle(std::int64_t t, double o, double h, double l, double c, double v) {
  return {{"time", t}, {"open", o}, {"high", h}, {"low", l}, {"close", c}, {"volume", v}};
}

Json random_walk(std::size_t n, std::int64_t seed) {
  common::Mt19937 g(seed);
  Json out = Json::array();
  double price = 100.0;
  for (std::size_t k = 0; k < n; ++k) {
    const double open = price;
    // The draws come in a fixed order: close, high, low, then volume inside the push_back call.
    // Reordering them gives another series for the same seed, and so timings that no longer
    // compare.
    const double close = open + g.uniform(-1.0, 1.0);
    const double high = std::max(open, close) + g.uniform(0.0, 0.5);
    const double low = std::min(open, close) - g.uniform(0.0, 0.5);
    out.push_back(candle(1'700'000'000 + 900 * static_cast<std::int64_t>(k), open, high, low,
                         close, g.uniform(100, 1000)));
    price = close;
  }
  return out;
}

// Six bars up, six down, each leg higher than the last: every cycle leaves a bullish block
// that price never comes back to, so the blocks pile up alive.
Json staircase(std::size_t n) {
  Json out = Json::array();
  double price = 100.0;
  for (std::size_t k = 0; k < n; ++k) {
    // A cycle gains 6 x 1.0 and gives back 6 x 0.5, a net 3: from 100 the price peaks at 106,
    // falls to 103, then peaks at 109 in the next cycle.
    const double step = (k % 12) < 6 ? 1.0 : -0.5;
    const double open = price;
    const double close = open + step;
    out.push_back(candle(static_cast<std::int64_t>(k) * 60 + 1, open,
                         std::max(open, close) + 0.1, std::min(open, close) - 0.1, close, 500));
    price = close;
  }
  return out;
}

void BM_AnalyseRandomWalk40k(benchmark::State& state) {
  const Json candles = random_walk(40'000, 7);
  for (auto _ : state) benchmark::DoNotOptimize(blevantor::analyse(candles, Json::object()));
  const Json r = blevantor::analyse(candles, Json::object());
  state.counters["blocks"] = r["stats"]["blocks"].get<double>();
}
BENCHMARK(BM_AnalyseRandomWalk40k)->Unit(benchmark::kMillisecond);

void BM_AnalyseStaircase40k(benchmark::State& state) {
  const Json candles = staircase(40'000);
  for (auto _ : state) benchmark::DoNotOptimize(blevantor::analyse(candles, Json::object()));
  const Json r = blevantor::analyse(candles, Json::object());
  state.counters["live"] = r["status"]["live"]["bull"].get<double>();
}
BENCHMARK(BM_AnalyseStaircase40k)->Unit(benchmark::kMillisecond);

void BM_Scan160x300(benchmark::State& state) {
  std::vector<blevantor::CachedCandles> cache;
  Json members = Json::array();
  for (int k = 0; k < 160; ++k) {
    // Seeds 1 to 160 give each symbol its own walk. The position in the cache is stored as the
    // member's index, which is how need finds the candles again, so both lists must grow together.
    cache.push_back(std::make_shared<const Json>(random_walk(300, k + 1)));
    const std::string sym = "S" + std::to_string(k);
    members.push_back({{"key", "NSE:" + sym}, {"provider", "indian"}, {"symbol", sym},
                       {"exchange", "NSE"}, {"label", sym}, {"index", k}});
  }
  // Member 0 is both a scanned symbol and the benchmark.
  const Json benchmark_spec = members[0];
  auto need = [&](const Json& spec, const std::string&, int, const Json&) {
    return std::pair<blevantor::CachedCandles, std::string>{cache[spec["index"].get<std::size_t>()], ""};
  };
  auto universe = [&](const std::string&, const std::string&) {
    return std::pair<Json, Json>{members, benchmark_spec};
  };
  auto interval = [](const Json&) { return std::string("1d"); };
  const std::vector<std::string> markets = {"NIFTY 50"};
  for (auto _ : state) {
    benchmark::DoNotOptimize(blevantor::scan(Json::object(), need, universe, markets, interval));
  }
  state.counters["rows"] =
      static_cast<double>(blevantor::scan(Json::object(), need, universe, markets, interval)["rows"].size());
}
BENCHMARK(BM_Scan160x300)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {
void BM_Analyse300(benchmark::State& state) {
  const Json candles = random_walk(300, 5);
  for (auto _ : state) benchmark::DoNotOptimize(blevantor::analyse(candles, Json::object()));
}
BENCHMARK(BM_Analyse300)->Unit(benchmark::kMicrosecond);
}  // namespace
