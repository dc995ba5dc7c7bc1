// The trade-tape indicators on a synthetic day of 1,200,000 aggregate trades: joining the
// fills into orders, the whale bubbles, the deep-trade marks of the last hour, and the
// rolling quantile step alone (one and two fractions over the day's orders).
#include <cmath>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/rng.hpp"
#include "order_flow/wyndle/wyndle.hpp"

namespace {

constexpr std::size_t kTrades = 1200000;
constexpr std::int64_t kDayStart = 1700000000000;
constexpr std::int64_t kDayMs = 86400000;

struct Day {
  std::vector<std::int64_t> a, t;
  std::vector<double> p, q;
  std::vector<std::int8_t> s;
  wyndle::Tape tape() const { return wyndle::Tape{a, t, p, q, s}; }
};

// Orders of 1 to 4 fills at one ms, prices on a walk in steps of 0.1, sizes with a long
// tail, so that the hour's top 0.2 % stand well above the floor.
const Day& day() {
  static const Day d = [] {
    Day x;
    common::Mt19937 g(2026);
    double price = 30000.0;
    std::int64_t id = 1000000;
    const double mean_gap = static_cast<double>(kDayMs) / (static_cast<double>(kTrades) / 2.5);
    double clock = 0.0;
    while (x.a.size() < kTrades) {
      clock += mean_gap * 2.0 * g.random();
      const auto t = kDayStart + static_cast<std::int64_t>(clock);
      const std::int8_t side = g.random() < 0.5 ? 1 : -1;
      const auto fills = static_cast<int>(g.randint(1, 4));
      price += 0.1 * static_cast<double>(g.randint(-2, 2));
      const double size = 0.001 * std::exp(4.0 * g.random() * g.random() * 2.0);
      for (int k = 0; k < fills && x.a.size() < kTrades; ++k) {
        x.a.push_back(id++);
        x.t.push_back(t);
        x.p.push_back(price + 0.1 * side * k);
        x.q.push_back(size / fills);
        x.s.push_back(side);
      }
      if (g.random() < 0.05) ++id;  // a missing id now and then
    }
    return x;
  }();
  return d;
}

void BM_ParentOrders(benchmark::State& state) {
  const wyndle::Tape tape = day().tape();
  for (auto _ : state) benchmark::DoNotOptimize(wyndle::parent_orders(tape));
  state.counters["orders"] = static_cast<double>(wyndle::parent_orders(tape).size());
}
BENCHMARK(BM_ParentOrders)->Unit(benchmark::kMillisecond);

void BM_Whales(benchmark::State& state) {
  const wyndle::Tape tape = day().tape();
  common::Json reply;
  for (auto _ : state) reply = wyndle::whales(tape);
  state.counters["bubbles"] = static_cast<double>(reply["bubbles"].size());
  state.counters["large"] = reply["large"].get<double>();
}
BENCHMARK(BM_Whales)->Unit(benchmark::kMillisecond);

void BM_DeepLiteLastHour(benchmark::State& state) {
  const Day& d = day();
  const wyndle::Tape tape = d.tape();
  const std::int64_t from_ms = d.t.back() - 3600000;
  common::Json reply;
  for (auto _ : state) reply = wyndle::deep_lite(tape, nullptr, from_ms);
  state.counters["marks"] = static_cast<double>(reply["marks"].size());
  state.counters["events"] = reply["events"].get<double>();
}
BENCHMARK(BM_DeepLiteLastHour)->Unit(benchmark::kMillisecond);

void BM_RollingQuantileStep(benchmark::State& state) {
  const wyndle::ParentOrders orders = wyndle::parent_orders(day().tape());
  for (auto _ : state) benchmark::DoNotOptimize(wyndle::rolling_quantile(orders.ms, orders.usd, 0.998));
}
BENCHMARK(BM_RollingQuantileStep)->Unit(benchmark::kMillisecond);

void BM_RollingQuantileTwoFractions(benchmark::State& state) {
  const wyndle::ParentOrders orders = wyndle::parent_orders(day().tape());
  const double fractions[] = {0.998, 0.9997};
  for (auto _ : state) {
    benchmark::DoNotOptimize(wyndle::detail::rolling_quantiles(orders.ms, orders.usd, fractions,
                                                               wyndle::DEFAULT_WINDOW_MS, wyndle::DEFAULT_MIN_PERIODS));
  }
}
BENCHMARK(BM_RollingQuantileTwoFractions)->Unit(benchmark::kMillisecond);

}  // namespace
