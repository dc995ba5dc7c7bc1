// 40,000 random-walk 15-minute candles, as the records a chart sends and as their text:
// the large request every edge benchmark reads.
#pragma once

#include <algorithm>
#include <string>

#include "common/value/json.hpp"
#include "common/json/json_text.hpp"
#include "common/numbers/rng.hpp"

namespace bench_fixture {

inline constexpr int CANDLES = 40000;

inline common::Json walk_candles(int count = CANDLES) {
  common::Mt19937 g(42);
  common::Json out = common::Json::array();
  double close = 1.1;
  for (int k = 0; k < count; ++k) {
    const double open = close;
    close = open + g.uniform(-0.0015, 0.0015);
    const double high = std::max(open, close) + g.uniform(0.0, 0.0008);
    const double low = std::min(open, close) - g.uniform(0.0, 0.0008);
    out.push_back({{"time", 1'700'000'000 + 900 * k}, {"open", open}, {"high", high}, {"low", low},
                   {"close", close}, {"volume", 100 + k % 50}});
  }
  return out;
}

// The argument list of an analyse call, [candles, settings], as the host receives it.
inline std::string analyse_body(const common::Json& candles, const common::Json& cfg) {
  return common::dump(common::Json::array({candles, cfg}), common::compact_text());
}

}  // namespace bench_fixture
