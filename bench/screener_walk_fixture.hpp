// A seeded random walk of daily candles with volume, as the screener caches them.
#pragma once

#include <algorithm>
#include <cstdint>

#include "common/numbers/rng.hpp"
#include "screener/screener.hpp"

namespace bench_fixture {

inline screener::Json daily_walk(int n, std::int64_t seed) {
  common::Mt19937 g(seed);
  screener::Json out = screener::Json::array();
  double close = 100.0;
  for (int k = 0; k < n; ++k) {
    const double open = close;
    close = open * (1 + g.uniform(-0.02, 0.02));
    const double high = std::max(open, close) * (1 + g.uniform(0.0, 0.01));
    const double low = std::min(open, close) * (1 - g.uniform(0.0, 0.01));
    out.push_back({{"time", 1735689600 + 86400 * k}, {"open", open}, {"high", high}, {"low", low}, {"close", close},
                   {"volume", 1000 + g.randint(0, 5000)}});
  }
  return out;
}

}  // namespace bench_fixture
