// The candle data set's cached series on 75,000 fifteen-minute candles: each series cold
// (first request on a fresh data set), a cache hit, the trade loop's lists, and the memory
// the cache holds after a population sweep.
#include <benchmark/benchmark.h>

#include <functional>

#include "common/numbers.hpp"
#include "common/rng.hpp"
#include "evolution/marnix.hpp"
#include "marnix_fixture.hpp"

namespace {

const marnix::Data& base() {
  static const marnix::Data d(marnix_bench::walk_candles(75000, 900), "india-index", 900);
  return d;
}

// Times `ask` on a fresh copy of the data set, whose cache is empty.
void cold(benchmark::State& state, const std::function<void(const marnix::Data&)>& ask) {
  for (auto _ : state) {
    state.PauseTiming();
    const marnix::Data d = base();
    state.ResumeTiming();
    ask(d);
  }
}

#define COLD_SERIES(name, expr)                                                 \
  void BM_Cold_##name(benchmark::State& state) {                                \
    cold(state, [](const marnix::Data& d) { benchmark::DoNotOptimize(expr); }); \
  }                                                                             \
  BENCHMARK(BM_Cold_##name)->Unit(benchmark::kMillisecond)

COLD_SERIES(Lists, d.lists());
COLD_SERIES(Ema, d.ema(50));
COLD_SERIES(SmaV, d.sma_v(20));
COLD_SERIES(Atr, d.atr(14));
COLD_SERIES(Rsi, d.rsi(14));
COLD_SERIES(Hh, d.hh(55));
COLD_SERIES(Lowest, d.lowest(20));
COLD_SERIES(Macd, d.macd(12, 26, 9));
COLD_SERIES(BbwidthRank, d.bbwidth_rank(20));
COLD_SERIES(Supertrend, d.supertrend(10, 3.0));
COLD_SERIES(Renko, d.renko(2.5));
COLD_SERIES(Vwap, d.vwap());
COLD_SERIES(OpeningRange, d.opening_range(3));

void BM_CacheHit(benchmark::State& state) {
  const marnix::Data d = base();
  d.ema(20);
  for (auto _ : state) benchmark::DoNotOptimize(d.ema(20));
}
BENCHMARK(BM_CacheHit);

void BM_CacheHitSupertrend(benchmark::State& state) {
  const marnix::Data d = base();
  d.supertrend(10, 2.5);
  for (auto _ : state) benchmark::DoNotOptimize(d.supertrend(10, 2.5));
}
BENCHMARK(BM_CacheHitSupertrend);

// 200 genomes' worth of random in-range parameters: two EMA periods each from 5 to 400,
// 300 supertrend pairs and 100 renko boxes; the counters give the cache's size.
void BM_PopulationSweep(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const marnix::Data d = base();
    common::Mt19937 g(5);
    state.ResumeTiming();
    for (int k = 0; k < 400; ++k) d.ema(g.randint(5, 400));
    for (int k = 0; k < 300; ++k) d.supertrend(g.randint(7, 20), common::round_to(g.uniform(1.5, 4.0), 2));
    for (int k = 0; k < 100; ++k) d.renko(2.0 * common::round_to(g.uniform(0.5, 2.5), 2));
    state.counters["entries"] = static_cast<double>(d.cache_size());
    state.counters["MiB"] = static_cast<double>(d.cache_bytes()) / (1024.0 * 1024.0);
  }
}
BENCHMARK(BM_PopulationSweep)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
