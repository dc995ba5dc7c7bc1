// The judge of one genome: signals, the learn-part simulation, statistics and fitness, for
// one genome of each trigger type with 0 to 3 filters, on 20,000 and 75,000 synthetic
// fifteen-minute candles, with the series cache warm (filled by an earlier pass) and cold.
#include <benchmark/benchmark.h>

#include <vector>

#include "evolution/marnix.hpp"
#include "marnix_fixture.hpp"

namespace {

using common::Json;

// Builds one genome per trigger, its other parts chosen by the trigger's index k so that the ten
// differ. For k = 7 (renko) there are 7 % 4 = 3 filters, pool entries 1, 2 and 3, with side
// "both", a swing stop and no trail.
std::vector<Json> genomes() {
  const std::vector<Json> triggers = {
      {{"type", "ema_cross"}, {"fast", 12}, {"slow", 50}},
      {{"type", "pullback"}, {"ema", 50}, {"rsi", 7}, {"level", 35}},
      {{"type", "rsi_cross"}, {"n", 14}, {"level", 30}},
      {{"type", "macd"}, {"fast", 12}, {"slow", 26}, {"sig", 9}},
      {{"type", "donchian"}, {"n", 20}},
      {{"type", "squeeze"}, {"n", 20}, {"pct", 20}},
      {{"type", "supertrend"}, {"p", 10}, {"m", 3.0}},
      {{"type", "renko"}, {"mult", 1.5}},
      {{"type", "vwap"}},
      {{"type", "orb"}, {"bars", 2}},
  };
  const std::vector<Json> pool = {
      {{"type", "trend"}, {"n", 100}},
      {{"type", "vol_up"}, {"n", 50}},
      {{"type", "rsi_zone"}, {"n", 14}, {"cap", 70}},
      {{"type", "st_dir"}, {"p", 10}, {"m", 2.5}},
      {{"type", "renko_dir"}, {"mult", 1.0}},
      {{"type", "window"}, {"start", 240}, {"len", 300}},
  };
  std::vector<Json> out;
  for (std::size_t k = 0; k < triggers.size(); ++k) {
    Json filters = Json::array();
    // The index wraps round the pool of six and starts at k, so a genome gets up to three
    // neighbouring entries and never the same one twice. For k = 9 the single filter is pool[3].
    for (std::size_t f = 0; f < k % 4; ++f) filters.push_back(pool[(k + f) % pool.size()]);
    // Side is "long" for k = 0, 3, 6 and 9. An even k pairs the ATR stop with a trail of 1.0, an
    // odd k the swing stop with a trail of 0.
    out.push_back({{"trigger", triggers[k]},
                   {"filters", filters},
                   {"side", k % 3 == 0 ? "long" : "both"},
                   {"stop", k % 2 == 0 ? Json{{"type", "atr"}, {"k", 1.5}} : Json{{"type", "swing"}, {"n", 10}}},
                   {"target", 2.0},
                   {"trail", k % 2 == 0 ? 1.0 : 0.0},
                   {"maxBars", 40}});
  }
  return out;
}

// Both data sets are built at the first call, whichever size is asked for, and any n other than
// 20000 gives the large one. Callers copy the result, so these shared sets are not the ones that
// get judged.
const marnix::Data& data_of(std::size_t n) {
  static const marnix::Data small(marnix_bench::walk_candles(20000, 900), "india-index", 900);
  static const marnix::Data large(marnix_bench::walk_candles(75000, 900), "india-index", 900);
  return n == 20000 ? small : large;
}

double judge_all(const marnix::Data& d, const std::vector<Json>& gs) {
  // One box size for all genomes, the 14-bar ATR at the middle bar. This request belongs to the
  // judged work, so a cold pass pays for that series here.
  const double box = (*d.atr(14))[d.n() / 2];
  // The simulation ends 60 percent of the way through the bars after the warm-up. The bar count is
  // made signed before the subtraction, so the difference is not taken in an unsigned type.
  const auto hi = marnix::WARMUP + static_cast<std::int64_t>(
                                       0.6 * static_cast<double>(static_cast<std::int64_t>(d.n()) - marnix::WARMUP));
  // The fitness values are summed and returned so that the callers can hand the benchmark library
  // a result that depends on every genome.
  double sum = 0.0;
  for (const Json& g : gs) {
    const marnix::EntrySignals s = marnix::signals(d, g, box);
    const marnix::SimResult sim = marnix::simulate(d, g, s.L, s.S, s.dist, marnix::WARMUP, hi, 0.02);
    sum += marnix::fitness(marnix::stats(sim.trades), g, marnix::PASS_DEFAULTS(), 60);
  }
  return sum;
}

void BM_JudgeWarm(benchmark::State& state) {
  const std::vector<Json> gs = genomes();
  const marnix::Data d = data_of(static_cast<std::size_t>(state.range(0)));
  // An untimed pass on this copy fills its series cache; without it the first timed iteration
  // would compute the series.
  judge_all(d, gs);
  for (auto _ : state) benchmark::DoNotOptimize(judge_all(d, gs));
  // Each iteration judges ten genomes, so the reported item rate is genomes per second, not passes
  // per second.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(gs.size()));  // genomes
}
BENCHMARK(BM_JudgeWarm)->Arg(20000)->Arg(75000)->Unit(benchmark::kMillisecond);

void BM_JudgeCold(benchmark::State& state) {
  const std::vector<Json> gs = genomes();
  for (auto _ : state) {
    state.PauseTiming();
    // A new copy per iteration starts with an empty cache, and copying is left out of the time.
    // The first call to data_of also builds both sets while the clock is paused.
    const marnix::Data d = data_of(static_cast<std::size_t>(state.range(0)));
    state.ResumeTiming();
    benchmark::DoNotOptimize(judge_all(d, gs));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(gs.size()));  // genomes
}
BENCHMARK(BM_JudgeCold)->Arg(20000)->Arg(75000)->Unit(benchmark::kMillisecond);

}  // namespace
