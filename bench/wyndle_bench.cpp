// The trade-tape indicators on a synthetic day of 1,200,000 aggregate trades: joining the
// fills into orders, the whale bubbles, the deep-trade marks of the last hour, and the
// rolling quantile step alone (one and two fractions over the day's orders).
#include <cmath>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "wyndle_day_fixture.hpp"
#include "order_flow/wyndle/wyndle.hpp"

namespace {

using wyndle_bench::Day;
using wyndle_bench::day;

// The tape is made before the loop, so only the joining of fills is timed. The count of orders
// comes from one more call after the loop, outside the measurement.
void BM_ParentOrders(benchmark::State& state) {
  const wyndle::Tape tape = day().tape();
  for (auto _ : state) benchmark::DoNotOptimize(wyndle::parent_orders(tape));
  state.counters["orders"] = static_cast<double>(wyndle::parent_orders(tape).size());
}
BENCHMARK(BM_ParentOrders)->Unit(benchmark::kMillisecond);

void BM_Whales(benchmark::State& state) {
  const wyndle::Tape tape = day().tape();
  // The reply is declared outside the loop so that the last one is still there for the counters,
  // which saves a further call.
  common::Json reply;
  for (auto _ : state) reply = wyndle::whales(tape);
  state.counters["bubbles"] = static_cast<double>(reply["bubbles"].size());
  state.counters["large"] = reply["large"].get<double>();
}
BENCHMARK(BM_Whales)->Unit(benchmark::kMillisecond);

void BM_DeepLiteLastHour(benchmark::State& state) {
  const Day& d = day();
  const wyndle::Tape tape = d.tape();
  // Trade times are in milliseconds and ascending, so the last element minus 3,600,000 is the
  // start of the day's final hour.
  const std::int64_t from_ms = d.t.back() - 3600000;
  common::Json reply;
  // The whole day's tape is passed even though marks are wanted from from_ms on only.
  for (auto _ : state) reply = wyndle::deep_lite(tape, nullptr, from_ms);
  state.counters["marks"] = static_cast<double>(reply["marks"].size());
  state.counters["events"] = reply["events"].get<double>();
}
BENCHMARK(BM_DeepLiteLastHour)->Unit(benchmark::kMillisecond);

void BM_RollingQuantileStep(benchmark::State& state) {
  // The orders are joined once, ahead of the loop, which leaves the quantile step as the only
  // timed work.
  const wyndle::ParentOrders orders = wyndle::parent_orders(day().tape());
  for (auto _ : state) benchmark::DoNotOptimize(wyndle::rolling_quantile(orders.ms, orders.usd, 0.998));
}
BENCHMARK(BM_RollingQuantileStep)->Unit(benchmark::kMillisecond);

void BM_RollingQuantileTwoFractions(benchmark::State& state) {
  const wyndle::ParentOrders orders = wyndle::parent_orders(day().tape());
  // The two fractions stand for the top 0.2 % and the top 0.03 % of the orders. Both are asked for
  // in one call, and the time can be compared with the single fraction above.
  const double fractions[] = {0.998, 0.9997};
  for (auto _ : state) {
    benchmark::DoNotOptimize(wyndle::detail::rolling_quantiles(orders.ms, orders.usd, fractions,
                                                               wyndle::DEFAULT_WINDOW_MS, wyndle::DEFAULT_MIN_PERIODS));
  }
}
BENCHMARK(BM_RollingQuantileTwoFractions)->Unit(benchmark::kMillisecond);

}  // namespace
