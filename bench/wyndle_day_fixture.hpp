// A synthetic day of 1,200,000 aggregate trades for the trade-tape indicators' benchmarks.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "common/numbers/rng.hpp"
#include "order_flow/wyndle/wyndle.hpp"

namespace wyndle_bench {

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
inline const Day& day() {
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

}  // namespace wyndle_bench
