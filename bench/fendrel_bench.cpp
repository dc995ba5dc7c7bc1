// The breadth summary of a wide market (5,000 stocks over 312 sessions, 100 groups of up
// to 500 members) and a year of the synthetic wide market. Peak memory is the process's
// high-water mark (input included) and what the build added to it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "breadth/fendrel.hpp"
#include "common/json_build.hpp"
#include "common/rng.hpp"

#include <fmt/format.h>

namespace {

using common::Json;

double peak_rss_mb() {
  struct rusage u {};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

struct WideMarket {
  fendrel::Sessions days;
  Json groups = Json::object();
};

const WideMarket& wide_market() {
  static const WideMarket m = [] {
    constexpr int kStocks = 5000, kSessions = 312, kGroups = 100;
    WideMarket w;
    const auto dates = fendrel::_weekdays_back("2025-06-30", kSessions);
    common::Mt19937 g(7);
    std::vector<std::string> symbols;
    std::vector<double> level(kStocks);
    for (int s = 0; s < kStocks; ++s) {
      symbols.push_back(fmt::format("S{:06d}", 100000 + s * 7919 % 100000));
      level[s] = g.uniform(20.0, 3000.0);
    }
    for (int j = kSessions - 1; j >= 0; --j) {
      Json stocks = Json::object();
      std::int64_t adv = 0, dec = 0;
      for (int s = 0; s < kStocks; ++s) {
        if (g.random() < 0.01) continue;  // a stock that did not trade that day
        const double prev = level[s];
        level[s] = std::round(prev * (1.0 + g.uniform(-0.03, 0.031)) * 100.0) / 100.0;
        adv += level[s] > prev;
        dec += level[s] < prev;
        common::append_new(stocks, symbols[s], Json::array({level[s], prev, level[s] * 1000.0, 1000}));
      }
      w.days.push_back({dates[j], {{"stocks", std::move(stocks)}, {"adv", adv}, {"dec", dec}, {"unch", 0}}});
    }
    for (int k = 0; k < kGroups; ++k) {
      Json members = Json::array();
      const int size = 20 + (k * 37) % 481;
      for (int i = 0; i < size; ++i) members.push_back(symbols[(k * 131 + i * 17) % kStocks]);
      w.groups["group " + std::to_string(k)] = std::move(members);
    }
    return w;
  }();
  return m;
}

void BM_BuildWide(benchmark::State& state) {
  const WideMarket& m = wide_market();
  const double before = peak_rss_mb();
  for (auto _ : state) benchmark::DoNotOptimize(fendrel::build(m.days, m.groups));
  state.counters["peak_rss_mb"] = peak_rss_mb();
  state.counters["build_added_mb"] = peak_rss_mb() - before;
}
BENCHMARK(BM_BuildWide)->Unit(benchmark::kMillisecond);

void BM_LoadMock(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(fendrel::_load_mock("2025-06-30", [](int, int) {}));
}
BENCHMARK(BM_LoadMock)->Unit(benchmark::kMillisecond);

}  // namespace
