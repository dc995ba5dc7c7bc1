// Synthetic candle records for the evolution benchmarks: a seeded random walk around the
// clock with volume, as the host sends them.
#pragma once

#include <algorithm>
#include <cstdint>

#include "common/value/json.hpp"
#include "common/numbers/rng.hpp"

namespace marnix_bench {

inline common::Json walk_candles(std::size_t n, std::int64_t tf, std::int64_t seed = 17) {
  common::Mt19937 g(seed);
  common::Json candles = common::Json::array();
  double price = 1000.0;
  std::int64_t t = 1704067200;
  for (std::size_t i = 0; i < n; ++i, t += tf) {
    const double open = price;
    price *= 1.0 + g.uniform(-0.004, 0.004);
    const double high = std::max(open, price) * (1.0 + g.uniform(0.0, 0.002));
    const double low = std::min(open, price) * (1.0 - g.uniform(0.0, 0.002));
    candles.push_back({{"time", t},
                       {"open", open},
                       {"high", high},
                       {"low", low},
                       {"close", price},
                       {"volume", 1000.0 + g.uniform(0.0, 500.0)}});
  }
  return candles;
}

}  // namespace marnix_bench
