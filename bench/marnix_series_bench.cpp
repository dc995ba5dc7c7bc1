// The candle data set's cached series on 75,000 fifteen-minute candles: each series cold
// (first request on a fresh data set), a cache hit, the trade loop's lists, and the memory
// the cache holds after a population sweep. On 525,000 bars, ATR, RSI and Wilder's average
// beside plain single loops of the same arithmetic in the same order into one result array,
// the floor they are held to.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "common/numbers/numbers.hpp"
#include "common/numbers/rng.hpp"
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

// 525,000 bars: the data set is built once, its candle records freed after.
const marnix::Data& long_base() {
  static const marnix::Data d(marnix_bench::walk_candles(525000, 900), "india-index", 900);
  return d;
}

// Times `ask` on a fresh copy of the long data set; the copy is made and freed untimed.
void cold_long(benchmark::State& state, const std::function<void(const marnix::Data&)>& ask) {
  std::optional<marnix::Data> d;
  for (auto _ : state) {
    state.PauseTiming();
    d.emplace(long_base());
    state.ResumeTiming();
    ask(*d);
    state.PauseTiming();
    d.reset();
    state.ResumeTiming();
  }
}

// Times a plain loop; its result is freed untimed, as the cached series' are.
void plain_long(benchmark::State& state, const std::function<std::vector<double>()>& loop) {
  long_base();
  std::optional<std::vector<double>> out;
  for (auto _ : state) {
    out = loop();
    benchmark::DoNotOptimize(out->data());
    state.PauseTiming();
    out.reset();
    state.ResumeTiming();
  }
}

void BM_Cold_Rsi_525k(benchmark::State& state) {
  cold_long(state, [](const marnix::Data& d) { benchmark::DoNotOptimize(d.rsi(14)); });
}
BENCHMARK(BM_Cold_Rsi_525k)->Unit(benchmark::kMillisecond);

void BM_Cold_Atr_525k(benchmark::State& state) {
  cold_long(state, [](const marnix::Data& d) { benchmark::DoNotOptimize(d.atr(14)); });
}
BENCHMARK(BM_Cold_Atr_525k)->Unit(benchmark::kMillisecond);

void BM_Wilder_525k(benchmark::State& state) {
  const std::vector<double>& x = long_base().c();
  plain_long(state, [&x] { return marnix::_wilder(x, 14); });
}
BENCHMARK(BM_Wilder_525k)->Unit(benchmark::kMillisecond);

// The plain loops: d, gain and loss, the two averages (a running mean while i < n, then
// p + (x - p) / n) and the ratio, bar by bar into one array.
std::vector<double> plain_rsi(const std::vector<double>& c, double n) {
  std::vector<double> out(c.size());
  double su = 0.0, sd = 0.0, up = 0.0, dn = 0.0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    const double d = i == 0 ? 0.0 : c[i] - c[i - 1];
    const double g = std::max(d, 0.0);
    const double l = std::max(-d, 0.0);
    if (static_cast<double>(i) < n) {
      su = su + g;
      up = su / static_cast<double>(i + 1);
      sd = sd + l;
      dn = sd / static_cast<double>(i + 1);
    } else {
      up = up + (g - up) / n;
      dn = dn + (l - dn) / n;
    }
    const double rs = dn > 0.0 ? up / dn : std::numeric_limits<double>::infinity();
    out[i] = 100.0 - 100.0 / (1.0 + rs);
  }
  return out;
}

std::vector<double> plain_atr(const std::vector<double>& h, const std::vector<double>& l,
                              const std::vector<double>& c, double n) {
  std::vector<double> out(c.size());
  double s = 0.0, p = 0.0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    const double pc = i == 0 ? c[0] : c[i - 1];
    const double tr = std::max(std::max(h[i] - l[i], std::fabs(h[i] - pc)), std::fabs(l[i] - pc));
    if (static_cast<double>(i) < n) {
      s = s + tr;
      p = s / static_cast<double>(i + 1);
    } else {
      p = p + (tr - p) / n;
    }
    out[i] = p;
  }
  return out;
}

std::vector<double> plain_wilder(const std::vector<double>& x, double n) {
  std::vector<double> out(x.size());
  double s = 0.0, p = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (static_cast<double>(i) < n) {
      s = s + x[i];
      p = s / static_cast<double>(i + 1);
    } else {
      p = p + (x[i] - p) / n;
    }
    out[i] = p;
  }
  return out;
}

void BM_PlainRsi_525k(benchmark::State& state) {
  plain_long(state, [] { return plain_rsi(long_base().c(), 14); });
}
BENCHMARK(BM_PlainRsi_525k)->Unit(benchmark::kMillisecond);

void BM_PlainAtr_525k(benchmark::State& state) {
  plain_long(state, [] {
    const marnix::Data& d = long_base();
    return plain_atr(d.h(), d.l(), d.c(), 14);
  });
}
BENCHMARK(BM_PlainAtr_525k)->Unit(benchmark::kMillisecond);

void BM_PlainWilder_525k(benchmark::State& state) {
  plain_long(state, [] { return plain_wilder(long_base().c(), 14); });
}
BENCHMARK(BM_PlainWilder_525k)->Unit(benchmark::kMillisecond);

}  // namespace
