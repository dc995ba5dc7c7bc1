// The liquidity engine over a full chart of 12,000 bars: with the default settings, and with
// settings that keep thousands of zones followed (narrow swings, tight clusters, hard breaks)
// on a chart that lets them live.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "chart_engines/liquidity/liquidity.hpp"
#include "common/numbers/numbers.hpp"
#include "common/numbers/rng.hpp"

namespace {

using common::Json;

constexpr std::size_t kBars = 12000;

Json bar(double o, double h, double l, double c, double v, std::size_t i) {
  return Json{{"time", 1665360000 + 900 * static_cast<std::int64_t>(i)},
              {"open", o}, {"high", h}, {"low", l}, {"close", c}, {"volume", v}};
}

// The shared test data lies beside the checkout; a checkout elsewhere (a worktree) names
// its folder in OSTREVANE_TESTDATA.
std::string testdata_file(const char* name) {
  if (const char* dir = std::getenv("OSTREVANE_TESTDATA")) return std::string(dir) + "/" + name;
  return std::string(OSTREVANE_SOURCE_DIR "/../shared/testdata/") + name;
}

// The newest kBars candles of the real EURUSD file, or an empty list when it is absent.
Json real_candles() {
  std::ifstream in(testdata_file("eurusd-15m.csv"));
  std::vector<std::vector<double>> rows;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<double> row;
    std::string_view rest(line);
    rest = rest.substr(rest.find(',') + 1);
    for (int f = 0; f < 5; ++f) {
      auto cut = rest.find(',');
      row.push_back(common::parse_decimal(rest.substr(0, cut)).value_or(0.0));
      rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }
    rows.push_back(row);
  }
  Json out = Json::array();
  std::size_t from = rows.size() > kBars ? rows.size() - kBars : 0;
  for (std::size_t i = from; i < rows.size(); ++i) {
    const auto& r = rows[i];
    out.push_back(bar(r[0], r[1], r[2], r[3], r[4], i - from));
  }
  return out;
}

Json walk_candles() {
  common::Mt19937 g(11);
  Json out = Json::array();
  double price = 1.1;
  for (std::size_t i = 0; i < kBars; ++i) {
    double open = price;
    price += g.uniform(-0.0012, 0.0012);
    double high = std::max(open, price) + g.uniform(0.0, 0.0006);
    double low = std::min(open, price) - g.uniform(0.0, 0.0006);
    out.push_back(bar(open, high, low, price, g.uniform(50, 500), i));
  }
  return out;
}

bool& real_file_read() {
  static bool read = false;
  return read;
}

const Json& candles() {
  static const Json data = [] {
    Json real = real_candles();
    real_file_read() = real.size() == kBars;
    return real_file_read() ? real : walk_candles();
  }();
  return data;
}

void run(benchmark::State& state, const Json& data, const Json& cfg) {
  Json reply;
  for (auto _ : state) {
    reply = liquidity::analyse(data, cfg);
    benchmark::DoNotOptimize(reply);
  }
  state.counters["candidates"] = reply["stats"]["candidates"].get<double>();
  state.counters["active"] = reply["stats"]["active"].get<double>();
}

// The "real" counter tells the EURUSD file (1) from the random walk that stands in for it (0).
void BM_AnalyseDefaults(benchmark::State& state) {
  run(state, candles(), Json::object());
  state.counters["real"] = real_file_read() ? 1 : 0;
}
BENCHMARK(BM_AnalyseDefaults)->Unit(benchmark::kMillisecond);

// Noise around a slow fall: swing highs pile up above price, never broken nor far enough
// to be pruned, so thousands of zones stay followed to the last bar.
Json crowded_candles() {
  common::Mt19937 g(5);
  Json out = Json::array();
  double close = 100;
  for (std::size_t i = 0; i < kBars; ++i) {
    double open = close;
    close = 100 - 0.002 * static_cast<double>(i) + g.uniform(-1.0, 1.0);
    double high = std::max(open, close) + g.uniform(0.0, 0.3);
    double low = std::min(open, close) - g.uniform(0.0, 0.3);
    out.push_back(bar(open, high, low, close, g.uniform(50, 500), i));
  }
  return out;
}

void BM_AnalyseManyZones(benchmark::State& state) {
  static const Json data = crowded_candles();
  run(state, data, Json{{"pivotLeft", 2}, {"pivotRight", 1}, {"tolerance", 0.05},
                        {"breakAtr", 3}, {"maxDistanceAtr", 200}, {"showWeak", true},
                        {"perSide", 10}});
}
BENCHMARK(BM_AnalyseManyZones)->Unit(benchmark::kMillisecond);

}  // namespace
