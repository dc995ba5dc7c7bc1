// The footprint estimated from minute candles (at the cell-entry limit, and over 300 hourly
// bars with the automatic row) and from 1,000,000 and 5,000,000 trades of a day with the
// automatic row. Peak heap is the most the call holds above what it was given.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/numbers/rng.hpp"
#include "order_flow/footprint/footprint.hpp"

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void* counted(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (!p) throw std::bad_alloc();
  const std::size_t live = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return p;
}

void uncounted(void* p) {
  if (!p) return;
  g_live.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

namespace {

using common::Json;

Json minute(std::int64_t t, double o, double h, double l, double c, double v) {
  return Json{{"time", t}, {"open", o}, {"high", h}, {"low", l}, {"close", c}, {"volume", v}};
}

// 300 hours of minutes on a walk in whole rows of 0.01; 12000 minutes span 167 rows and 6000
// span 166: exactly 3,000,000 cell entries.
Json at_max_cells() {
  common::Mt19937 g(44);
  Json candles = Json::array();
  std::int64_t low_row = 2000000;
  for (std::int64_t i = 0; i < 18000; ++i) {
    const std::int64_t rows = i % 3 == 2 ? 166 : 167;
    low_row += static_cast<std::int64_t>(g.randbelow(41)) - 20;
    const double low = static_cast<double>(low_row) * 0.01 + 0.001, high = low + static_cast<double>(rows - 1) * 0.01;
    candles.push_back(minute(1700000000 + 60 * i, low + 0.3, high, low, low + g.uniform(0.0, high - low),
                             g.uniform(10.0, 500.0)));
  }
  return candles;
}

// 300 hours of index-future minutes: price near 22000, ranges of a few points.
Json hourly_minutes() {
  common::Mt19937 g(45);
  Json candles = Json::array();
  double price = 22000.0;
  for (std::int64_t i = 0; i < 18000; ++i) {
    const double open = price;
    price += std::round(g.uniform(-6.0, 6.0) * 20.0) / 20.0;
    const double high = std::max(open, price) + std::round(g.uniform(0.0, 4.0) * 20.0) / 20.0;
    const double low = std::min(open, price) - std::round(g.uniform(0.0, 4.0) * 20.0) / 20.0;
    candles.push_back(minute(1700000000 + 60 * i, open, high, low, price, std::round(g.uniform(50.0, 5000.0))));
  }
  return candles;
}

void run(benchmark::State& state, const Json& candles, const footprint::Grid& grid) {
  std::size_t peak = 0;
  for (auto _ : state) {
    const std::size_t base = g_live.load();
    g_peak.store(base);
    benchmark::DoNotOptimize(footprint::footprint_from_bars(candles, grid));
    peak = std::max(peak, g_peak.load() - base);
  }
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
}

// Cell entries of a candle list at a row height, counted by the row rule.
double entries_of(const Json& candles, double row) {
  double n = 0;
  for (const Json& c : candles) {
    n += std::floor(c["high"].get<double>() / row + 1e-09) - std::floor(c["low"].get<double>() / row + 1e-09) + 1;
  }
  return n;
}

void BM_FromBarsAtMaxCells(benchmark::State& state) {
  const Json candles = at_max_cells();
  run(state, candles, footprint::Grid{.interval = 3600, .row = 0.01, .tick = 0.01, .limit = 300});
  state.counters["entries"] = entries_of(candles, 0.01);
}
BENCHMARK(BM_FromBarsAtMaxCells)->Unit(benchmark::kMillisecond);

void BM_FromBars300HoursAutoRow(benchmark::State& state) {
  run(state, hourly_minutes(), footprint::Grid{.interval = 3600, .row = nullptr, .tick = 0.05, .limit = 300});
}
BENCHMARK(BM_FromBars300HoursAutoRow)->Unit(benchmark::kMillisecond);

// Trades near 60000 on a tick of 0.1 over `minutes` (a day unless told), times in
// milliseconds, oldest first.
struct Day {
  explicit Day(std::size_t n, double minutes = 1440) : t(n), p(n), v(n), s(n) {
    common::Mt19937 g(46);
    double price = 60000.0;
    for (std::size_t i = 0; i < n; ++i) {
      t[i] = 1700000000000 + static_cast<std::int64_t>(minutes * 60000.0 * static_cast<double>(i) / static_cast<double>(n));
      price += std::round(g.uniform(-1.0, 1.0)) * 0.1;
      p[i] = price;
      const double u = g.random();
      v[i] = std::round(u * u * u * 2000.0) / 1000.0 + 0.001;
      s[i] = g.random() < 0.5 ? 1 : -1;
    }
  }
  footprint::Ticks ticks() const { return {t, p, v, s}; }
  std::vector<std::int64_t> t;
  std::vector<double> p, v;
  std::vector<std::int8_t> s;
};

void run_ticks(benchmark::State& state, const Day& day) {
  const footprint::Grid grid{.interval = 60000, .row = nullptr, .tick = 0.1, .limit = 300};
  std::size_t peak = 0;
  for (auto _ : state) {
    const std::size_t base = g_live.load();
    g_peak.store(base);
    benchmark::DoNotOptimize(footprint::footprint_from_ticks(day.ticks(), grid));
    peak = std::max(peak, g_peak.load() - base);
  }
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
}

void BM_FromTicks(benchmark::State& state) { run_ticks(state, Day(static_cast<std::size_t>(state.range(0)))); }
BENCHMARK(BM_FromTicks)->Arg(1000000)->Arg(5000000)->Unit(benchmark::kMillisecond);

// Every trade inside the newest 300 bars: nothing is cut before the assembly.
void BM_FromTicksAllIn300Bars(benchmark::State& state) {
  run_ticks(state, Day(static_cast<std::size_t>(state.range(0)), 300));
}
BENCHMARK(BM_FromTicksAllIn300Bars)->Arg(1000000)->Arg(5000000)->Unit(benchmark::kMillisecond);

}  // namespace
