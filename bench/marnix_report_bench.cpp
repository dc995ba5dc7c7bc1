// The strategy report on 35,000 synthetic fifteen-minute candles for a genome of some 300
// trades: the whole report, and its costly parts one by one (the chance tests with the
// random entries, the 29 to 45 nearby variants, the look-ahead audit, the Monte Carlo).
#include <benchmark/benchmark.h>

#include "evolution/marnix.hpp"
#include "evolution/report/report_steps.hpp"
#include "marnix_fixture.hpp"

namespace {

using common::Json;

// The genome that every benchmark in this file works on, so the times of the parts can be set
// beside the whole. The filter list is spelled out with Json::array because bare braces around key
// and value pairs make an object, as they do for the trigger.
Json genome() {
  return {{"trigger", {{"type", "ema_cross"}, {"fast", 20}, {"slow", 90}}},
          {"filters", Json::array({Json{{"type", "rsi_zone"}, {"n", 14}, {"cap", 70}}})},
          {"side", "both"},
          {"stop", {{"type", "atr"}, {"k", 1.5}}},
          {"target", 2.0},
          {"trail", 1.0},
          {"maxBars", 40}};
}

// The market is prepared once, at the first call, and shared by all the benchmarks here; nothing
// resets it between iterations.
const marnix::Prepared& market() {
  static const marnix::Prepared p = marnix::prepare(
      Json{{"candles", marnix_bench::walk_candles(35000, 900)}, {"segment", "crypto"}, {"tf", 900}, {"cost", 0.01}});
  return p;
}

// A fixed box handed to every report step and to the audit, so that all of them work with the same
// value.
constexpr double kBox = 2.0;

void BM_FullReport(benchmark::State& state) {
  const marnix::Prepared& p = market();
  const marnix::Splits parts = marnix::splits(static_cast<std::int64_t>(p.data.n()));
  std::int64_t trades = 0;
  for (auto _ : state) {
    // The genome is built again in each iteration here, so that small cost is part of the time;
    // the benchmarks below build it before their loops.
    const Json report = marnix::full_report(p.data, genome(), p.cfg, kBox, parts, {}, {});
    // Every iteration reports on the same input, so the count kept from the last one stands for
    // the run. It shows how many trades the timed report had to handle.
    trades = report["all"]["trades"].get<std::int64_t>();
  }
  state.counters["trades"] = static_cast<double>(trades);
}
BENCHMARK(BM_FullReport)->Unit(benchmark::kMillisecond);

void BM_ReportChanceTests(benchmark::State& state) {
  const marnix::Prepared& p = market();
  const Json g = genome();
  const marnix::Splits parts = marnix::splits(static_cast<std::int64_t>(p.data.n()));
  for (auto _ : state) {
    // The setup is made inside the loop, so this time covers report_setup and the chance tests
    // together. The two benchmarks that follow make it once, outside the time.
    marnix::detail::ReportSetup s = marnix::detail::report_setup(p.data, g, p.cfg, kBox, parts);
    benchmark::DoNotOptimize(marnix::detail::chance_tests(s).beats_random);
  }
}
BENCHMARK(BM_ReportChanceTests)->Unit(benchmark::kMillisecond);

void BM_ReportNearbyVariants(benchmark::State& state) {
  const marnix::Prepared& p = market();
  const Json g = genome();
  const marnix::Splits parts = marnix::splits(static_cast<std::int64_t>(p.data.n()));
  marnix::detail::ReportSetup s = marnix::detail::report_setup(p.data, g, p.cfg, kBox, parts);
  for (auto _ : state) {
    benchmark::DoNotOptimize(marnix::detail::neighbour_totals(s).size());
  }
}
BENCHMARK(BM_ReportNearbyVariants)->Unit(benchmark::kMillisecond);

void BM_ReportRobustness(benchmark::State& state) {
  const marnix::Prepared& p = market();
  const Json g = genome();
  const marnix::Splits parts = marnix::splits(static_cast<std::int64_t>(p.data.n()));
  marnix::detail::ReportSetup s = marnix::detail::report_setup(p.data, g, p.cfg, kBox, parts);
  // robustness takes the results of the chance tests, so they must run first; doing so before the
  // loop keeps their cost out of this time.
  const marnix::detail::ChanceTests c = marnix::detail::chance_tests(s);
  for (auto _ : state) benchmark::DoNotOptimize(marnix::detail::robustness(s, c).dd95);
}
BENCHMARK(BM_ReportRobustness)->Unit(benchmark::kMillisecond);

void BM_LookaheadAudit(benchmark::State& state) {
  const marnix::Prepared& p = market();
  const Json g = genome();
  for (auto _ : state) {
    // A new generator with the same seed for each iteration gives every audit the same random
    // draws; one kept outside the loop would hand each audit different ones.
    common::Mt19937 rng(7);
    benchmark::DoNotOptimize(marnix::lookahead_audit(p.data, g, kBox, rng).checked);
  }
}
BENCHMARK(BM_LookaheadAudit)->Unit(benchmark::kMillisecond);

}  // namespace
