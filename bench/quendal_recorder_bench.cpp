// The recorder's store step end to end: maybe_record of a 250-strike live chain (settings
// read, minute claim, band cut, packed body, the minute row and the daily row in SQLite).
// The recorder reads one chain every 3.5 s, so this must stay a small fraction of that.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "option_data/quendal.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace {

using common::Json;
using quendal::ChainSnapshot;

constexpr double OPEN = 1736135100.0;  // 2025-01-06 09:15 IST, a Monday

Json chain(int n, double spot = 24210.0) {
  const double first = spot - 50.0 * (n / 2);
  const double T = dunmere::year_fraction("2025-01-30", OPEN + 3600);
  Json rows = Json::array();
  for (int i = 0; i < n; ++i) {
    const double k = first + 50.0 * i;
    const double vol = 0.13 + 0.00004 * (k - spot) * (k - spot) / spot;
    auto leg = [&](int cp) {
      const double p = dunmere::b76_price(spot, k, T, 0.065, vol, cp);
      return Json{{"ltp", p}, {"oi", 1000 + 37 * i}, {"prevOi", 900 + 31 * i}, {"volume", 5000 + 11 * i},
                  {"iv", vol * 100}, {"bid", p * 0.99}, {"ask", p * 1.01}, {"prevClose", p * 1.02},
                  {"delta", cp * 0.5}, {"vega", 12.25}, {"securityId", 40000 + i}};
    };
    rows.push_back({{"strike", k}, {"ce", leg(+1)}, {"pe", leg(-1)}});
  }
  return {{"symbol", "NIFTY"}, {"exchange", "NSE"}, {"expiry", "2025-01-30"}, {"spot", spot}, {"lot", 75},
          {"lotSource", "MASTER"}, {"source", "Dhan"}, {"strikes", rows}};
}

// Session minutes of consecutive weekdays, so every reading is a new minute.
std::vector<double> session_stamps(int count) {
  std::vector<double> out;
  double day = OPEN;
  while (static_cast<int>(out.size()) < count) {
    if (dunmere::market_open(day)) {
      for (int m = 0; m < 375 && static_cast<int>(out.size()) < count; ++m) out.push_back(day + 60 * m + 50.4);
    }
    day += 86400;
  }
  return out;
}

void BM_MaybeRecord250(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / ("quendal-recorder-bench-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  ::setenv("OSTREVANE_DATA_DIR", dir.c_str(), 1);
  quendal::Store store(dir / "varnholt.sqlite");
  quendal::OutsideCalls calls = quendal::outside();
  calls.store = &store;
  const quendal::OutsideCalls previous = quendal::set_outside(calls);
  ChainSnapshot base = quendal::from_broker(chain(250), OPEN);
  quendal::enrich(base, 0.065);
  quendal::aggregate(base);
  const std::vector<double> stamps = session_stamps(20000);
  std::vector<quendal::SnapshotPtr> snaps;
  for (double ts : stamps) {
    ChainSnapshot s = base;
    s.ts = ts;
    snaps.push_back(std::make_shared<const ChainSnapshot>(std::move(s)));
  }
  std::size_t i = 0;
  for (auto _ : state) {
    if (i == snaps.size()) {
      state.PauseTiming();
      quendal::forget_recorded();
      i = 0;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(quendal::maybe_record(snaps[i++], true));
  }
  quendal::set_outside(previous);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_MaybeRecord250)->Unit(benchmark::kMicrosecond);

}  // namespace
