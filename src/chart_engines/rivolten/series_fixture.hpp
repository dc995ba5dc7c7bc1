// Hand-made series for the stage tests: flat prices, a chosen RSI path and classic lines.
#pragma once

#include <optional>
#include <vector>

#include "chart_engines/rivolten/stages.hpp"
#include "testing/candles.hpp"

namespace rivolten::detail::fixture {

// n bars at RSI `base`, highs 300, lows 200, closes 250, ATR 1, times 1000 + 60 i.
inline Series flat_series(std::size_t n, double base = 50.0) {
  Series s;
  s.h.assign(n, 300.0);
  s.lo.assign(n, 200.0);
  s.c.assign(n, 250.0);
  for (std::size_t i = 0; i < n; ++i) s.t.push_back(testing_support::bar_time(i, {.start = 1000, .step = 60}));
  s.rsi.assign(n, base);
  s.sig.assign(n, std::nullopt);
  s.atr.assign(n, 1.0);
  s.trend_ema.assign(n, std::nullopt);
  return s;
}

inline Zones classic_zones(std::size_t n, int trend = 0) {
  Zones z;
  z.trend.assign(n, trend);
  z.ob_line.assign(n, 70.0);
  z.os_line.assign(n, 30.0);
  return z;
}

inline OptSeries opt(std::initializer_list<std::optional<double>> xs) { return OptSeries(xs); }

}  // namespace rivolten::detail::fixture
