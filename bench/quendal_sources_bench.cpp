// The exchange's public chain: one 250-strike reply turned into a snapshot, enriched
// (forward, time to expiry, solved IV) and totalled.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "option_data/snapshot/aggregate.hpp"
#include "option_data/snapshot/enrich.hpp"
#include "option_data/sources/nse_chain.hpp"

namespace {

common::Json reply(int n) {
  const double spot = 23500.0;
  common::Json rows = common::Json::array();
  for (int i = 0; i < n; ++i) {
    // Strikes are 50 apart with the spot at index n / 2. For 250 rows they run from 17250 to
    // 29700, with 125 below the spot and 124 above it.
    const double k = spot - 50.0 * (n / 2) + 50.0 * i;
    auto leg = [&](bool call) {
      const double intrinsic = std::max(call ? spot - k : k - spot, 0.0);
      // Intrinsic value plus a time value that peaks at the spot and fades with distance. The call
      // at 23500 gives 0 + 150 + 0.05 = 150.05. The put at 17250 gives about 0.19, which rounds to
      // 0.20 in steps of 0.05, so its bid of 0.15 is still positive.
      const double px = intrinsic + 150.0 * std::exp(-std::abs(k - spot) / 900.0) + 0.05;
      return common::Json{{"lastPrice", std::round(px * 20.0) / 20.0},
                          {"change", -1.5},
                          {"openInterest", 1000 + 13 * i},
                          {"changeinOpenInterest", 50 - i % 90},
                          {"totalTradedVolume", 20000 + 7 * i},
                          {"impliedVolatility", 13.2},
                          {"buyPrice1", std::round(px * 20.0) / 20.0 - 0.05},
                          {"sellPrice1", std::round(px * 20.0) / 20.0 + 0.05}};
    };
    rows.push_back({{"strikePrice", k}, {"CE", leg(true)}, {"PE", leg(false)}});
  }
  return {{"records", {{"timestamp", "08-Jan-2025 09:59:58"}, {"underlyingValue", spot}, {"data", rows}}}};
}

void BM_FromNseEnrichAggregate(benchmark::State& state) {
  const common::Json data = reply(250);
  const std::vector<std::string> expiries = {"2025-01-30", "2025-02-27"};
  for (auto _ : state) {
    // The snapshot is made anew on each pass because the next two calls write into it.
    quendal::ChainSnapshot s = quendal::from_nse(data, "NIFTY", "2025-01-30", expiries, 75, "TABLE", 1736310600.0);
    quendal::enrich(s, 0.065);
    quendal::aggregate(s);
    benchmark::DoNotOptimize(s.agg);
  }
}
BENCHMARK(BM_FromNseEnrichAggregate)->Unit(benchmark::kMicrosecond);

// The same reply without `enrich` and `aggregate`, to show how much of the figure above is
// conversion. The expiry list has one entry here, not two.
void BM_FromNseOnly(benchmark::State& state) {
  const common::Json data = reply(250);
  const std::vector<std::string> expiries = {"2025-01-30"};
  for (auto _ : state) {
    benchmark::DoNotOptimize(quendal::from_nse(data, "NIFTY", "2025-01-30", expiries, 75, "TABLE", 1736310600.0));
  }
}
BENCHMARK(BM_FromNseOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
