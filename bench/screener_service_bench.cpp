// The screener service on a warm cache: one INDIA SECTORS poll with the daily and weekly
// read-outs and four extra timeframes, the engine runs of that poll alone, and one cache
// look-up of a fresh key.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/numbers/rng.hpp"
#include "platform/sectors/sectors.hpp"
#include "screener/members.hpp"
#include "screener/service/service.hpp"
#include "testing/fake_clock.hpp"
#include "screener_walk_fixture.hpp"

namespace {

using screener::Json;

// A random walk of daily candles, one per symbol and interval.
Json walk(int n, std::size_t seed) { return bench_fixture::daily_walk(n, static_cast<std::int64_t>(seed % 1000000)); }

const Json& poll_settings() {
  static const Json cfg{{"market", "INDIA SECTORS"}, {"interval", "1d"}, {"tfs", {"5m", "15m", "1h", "4h"}}};
  return cfg;
}

// A screener whose every key of the poll is cached. The fake clock stands still, so the
// entries stay fresh, and the Indian spacing sleeps on it without waiting.
struct WarmScreener {
  sectors::ScopedModule offline{std::nullopt};
  testing_support::ScopedFakeClock clock{1'800'000'000.0};
  screener::Screener screener{[](const screener::SymbolSpec& spec, const std::string& interval, int bars, const Json&) {
    return walk(bars, std::hash<std::string>{}(spec.key + interval));
  }};

  WarmScreener() {
    for (int i = 0; i < 3; ++i) {
      screener.snapshot(poll_settings(), Json::object());
      while (screener.pending_count() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~WarmScreener() { screener::detail::members_cache().wait(); }
};

void BM_SnapshotIndiaSectors(benchmark::State& state) {
  WarmScreener warm;
  std::size_t rows = 0;
  for (auto _ : state) {
    const Json reply = warm.screener.snapshot(poll_settings(), Json::object());
    rows = reply["rows"].size();
    benchmark::DoNotOptimize(reply);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_SnapshotIndiaSectors)->Name("snapshot_india_sectors_warm")->Unit(benchmark::kMillisecond);

// The same poll's engine runs on the same cached candles, nothing else.
void BM_SnapshotEngineRuns(benchmark::State& state) {
  WarmScreener warm;
  const Json p = screener::params(poll_settings());
  std::vector<screener::CachedCandles> sets;
  std::vector<Json> weeks;
  for (const auto& spec : screener::universe("INDIA SECTORS").specs) {
    for (const char* tf : {"1d", "5m", "15m", "1h", "4h"}) {
      sets.push_back(warm.screener._need(spec, tf, screener::BARS, Json::object()).candles);
    }
    weeks.push_back(screener::weekly(*sets[sets.size() - 5]));
  }
  for (auto _ : state) {
    for (const auto& c : sets) benchmark::DoNotOptimize(screener::engine(*c, p));
    for (const auto& w : weeks) benchmark::DoNotOptimize(screener::engine(w, p));
  }
  state.counters["runs"] = static_cast<double>(sets.size() + weeks.size());
}
BENCHMARK(BM_SnapshotEngineRuns)->Name("snapshot_engine_runs_alone")->Unit(benchmark::kMillisecond);

void BM_NeedWarmKey(benchmark::State& state) {
  WarmScreener warm;
  const screener::SymbolSpec spec = screener::universe("INDIA SECTORS").specs.front();
  const Json conn = Json::object();
  for (auto _ : state) benchmark::DoNotOptimize(warm.screener._need(spec, "1d", screener::BARS, conn));
}
BENCHMARK(BM_NeedWarmKey)->Name("need_warm_key")->Unit(benchmark::kNanosecond);

}  // namespace
