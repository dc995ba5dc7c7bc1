// The screener's series primitives and table work, at the sizes of one scan.
#include <cmath>
#include <string>

#include <benchmark/benchmark.h>

#include "screener/screener.hpp"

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
  for (auto _ : state) benchmark::DoNotOptimize(screener::universe("INDIA SECTORS"));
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
