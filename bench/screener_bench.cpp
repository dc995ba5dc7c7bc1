// The screener's series primitives, table work and scan engine, at the sizes of one scan
// and of one poll.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/json_text.hpp"
#include "common/candle_table.hpp"
#include "common/registry.hpp"
#include "common/rng.hpp"
#include "platform/sectors/sectors.hpp"
#include "screener/members.hpp"
#include "screener/screener.hpp"
#include "screener_walk_fixture.hpp"


namespace {

screener::Series closes(std::size_t n) {
  screener::Series xs;
  xs.reserve(n);
  for (std::size_t i = 0; i < n; ++i) xs.emplace_back(100.0 + 10.0 * std::sin(static_cast<double>(i) * 0.1));
  return xs;
}

template <screener::Series (*Fn)(const screener::Series&, std::int64_t)>
void BM_Average(benchmark::State& state) {
  const screener::Series xs = closes(420);
  for (auto _ : state) benchmark::DoNotOptimize(Fn(xs, 14));
}
BENCHMARK(BM_Average<screener::sma>)->Name("sma_420");
BENCHMARK(BM_Average<screener::ema>)->Name("ema_420");
BENCHMARK(BM_Average<screener::rma>)->Name("rma_420");

}  // namespace

namespace {

void BM_UniverseIndiaSectors(benchmark::State& state) {
  // The built-in lists: the member load finds no module and asks no exchange.
  sectors::ScopedModule offline(std::nullopt);
  for (auto _ : state) benchmark::DoNotOptimize(screener::universe("INDIA SECTORS"));
  screener::detail::members_cache().wait();
}
BENCHMARK(BM_UniverseIndiaSectors)->Name("universe_india_sectors");

void BM_ParseWatchlist(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 100; ++i) {
    const char* prefix[] = {"NSE:", "bse:", "BINANCE:", "MT5:", ""};
    text += std::string(prefix[i % 5]) + "symbol" + std::to_string(i) + (i % 3 == 0 ? "usdt" : "") + ",\n";
  }
  for (auto _ : state) benchmark::DoNotOptimize(screener::parse_watchlist(text));
}
BENCHMARK(BM_ParseWatchlist)->Name("parse_watchlist_100");

}  // namespace

namespace {

void BM_Weekly(benchmark::State& state) {
  screener::Json daily = screener::Json::array();
  const std::int64_t start = 1735516800 - 19800;
  for (int d = 0; d < 420; ++d) {
    const double c = 100.0 + static_cast<double>(d % 17);
    daily.push_back({{"time", start + d * 86400}, {"open", c}, {"high", c + 2}, {"low", c - 2}, {"close", c + 1},
                     {"volume", 1000 + d}});
  }
  for (auto _ : state) benchmark::DoNotOptimize(screener::weekly(daily));
}
BENCHMARK(BM_Weekly)->Name("weekly_420");

}  // namespace

namespace {

using bench_fixture::daily_walk;

screener::Json settings(const char* logic) { return screener::params(screener::Json{{"logic", logic}}); }

// One engine call on records in memory, the row written out as the reply text.
void BM_Engine(benchmark::State& state, int bars, const char* logic, screener::NewestBar newest) {
  const screener::Json candles = daily_walk(bars, 5);
  const screener::Json p = settings(logic);
  for (auto _ : state) {
    benchmark::DoNotOptimize(common::dump(screener::engine(candles, p, newest), common::compact_text()));
  }
}
BENCHMARK_CAPTURE(BM_Engine, 300_pro_closed, 300, "pro", screener::NewestBar::closed)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Engine, 300_pro_forming, 300, "pro", screener::NewestBar::forming)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Engine, 300_classic_closed, 300, "classic", screener::NewestBar::closed)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Engine, 300_classic_forming, 300, "classic", screener::NewestBar::forming)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Engine, 420_pro_closed, 420, "pro", screener::NewestBar::closed)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Engine, 420_pro_forming, 420, "pro", screener::NewestBar::forming)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Engine, 420_classic_closed, 420, "classic", screener::NewestBar::closed)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Engine, 420_classic_forming, 420, "classic", screener::NewestBar::forming)
    ->Unit(benchmark::kMicrosecond);

// The host's text path: the request text read into a candle table, the engine run, the
// reply written.
void BM_EngineText(benchmark::State& state, int bars) {
  const std::string body =
      common::dump(screener::Json::array({daily_walk(bars, 5), settings("pro"), false}), common::compact_text());
  for (auto _ : state) {
    auto call = common::read_candle_call(body, screener::ENGINE_FIELDS);
    benchmark::DoNotOptimize(
        common::dump(screener::engine(call->candles, common::arg(call->args, 1)), common::compact_text()));
  }
}
BENCHMARK_CAPTURE(BM_EngineText, 300, 300)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EngineText, 420, 420)->Unit(benchmark::kMicrosecond);

// One INDIA SECTORS poll: 700 symbols of 300 bars, each row graded and scored.
void BM_IndiaSectorsPoll(benchmark::State& state) {
  std::vector<screener::Json> symbols;
  for (int k = 0; k < 700; ++k) symbols.push_back(daily_walk(300, 100 + k));
  const screener::Json p = settings("pro");
  for (auto _ : state) {
    for (const auto& candles : symbols) {
      screener::Json row = screener::engine(candles, p, screener::NewestBar::forming);
      row["grade"] = screener::grade(row);
      row["movePower"] = screener::move_power(row);
      benchmark::DoNotOptimize(common::dump(row, common::compact_text()));
    }
  }
}
BENCHMARK(BM_IndiaSectorsPoll)->Unit(benchmark::kMillisecond);

}  // namespace
