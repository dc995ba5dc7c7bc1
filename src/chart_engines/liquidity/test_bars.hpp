// Small fixtures for the liquidity tests: candle records and hand-made series.
#pragma once

#include <cstdint>
#include <vector>

#include "chart_engines/liquidity/context.hpp"
#include "common/value/json.hpp"
#include "testing/candles.hpp"

namespace liquidity::fixtures {

inline common::Json candle(double o, double h, double l, double c, std::int64_t time = 0) {
  common::Json j = {{"open", o}, {"high", h}, {"low", l}, {"close", c}};
  if (time != 0) j["time"] = time;
  return j;
}

// `n` quiet bars around 100 with one-minute times.
inline common::Json flat_candles(std::size_t n) {
  return testing_support::candle_list(testing_support::flat_rows(n, 100.0), {.volumes = {}, .otherwise = std::nullopt});
}

// A series from highs and lows, opens and closes at the middle, a constant ATR and
// times equal to the bar index.
inline detail::Series series(const std::vector<double>& h, const std::vector<double>& lo,
                             double atr = 1.0) {
  detail::Series s;
  s.n = h.size();
  s.h = h;
  s.lo = lo;
  for (std::size_t i = 0; i < s.n; ++i) {
    s.t.push_back(static_cast<std::int64_t>(i));
    s.o.push_back((h[i] + lo[i]) / 2);
    s.c.push_back((h[i] + lo[i]) / 2);
  }
  s.v.assign(s.n, 0.0);
  s.vol_avg.assign(s.n, 0.0);
  s.atr.assign(s.n, atr);
  return s;
}

}  // namespace liquidity::fixtures
