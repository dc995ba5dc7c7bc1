// Candle series and hand-set scans for the scan engine's tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/candles/candle_table.hpp"
#include "common/value/json.hpp"
#include "common/numbers/rng.hpp"
#include "screener/scan/scan.hpp"
#include "testing/candles.hpp"

namespace screener::test_scans {

using common::Json;

inline constexpr std::int64_t T0 = 1735689600;  // 1 Jan 2025 00:00 UTC
inline constexpr std::int64_t STEP = 86400;

inline Json candle(std::int64_t time, double high, double low, double close, Json volume = 1000) {
  return Json{{"time", time}, {"open", close}, {"high", high}, {"low", low}, {"close", close}, {"volume", volume}};
}

// A random walk of `n` daily candles with volume, the same for a seed on every build.
inline Json walk(int n, std::int64_t seed = 7, double start = 100.0) {
  common::Mt19937 g(seed);
  Json out = Json::array();
  double close = start;
  for (int k = 0; k < n; ++k) {
    const double open = close;
    close = open * (1 + g.uniform(-0.02, 0.02));
    const double high = std::max(open, close) * (1 + g.uniform(0.0, 0.01));
    const double low = std::min(open, close) * (1 - g.uniform(0.0, 0.01));
    out.push_back(Json{{"time", T0 + STEP * k}, {"open", open}, {"high", high}, {"low", low}, {"close", close},
                       {"volume", 1000 + g.randint(0, 5000)}});
  }
  return out;
}

// `n` candles with the same high, low and close.
inline Json flat(int n, double price, Json volume = 1000) {
  return testing_support::candle_list(testing_support::flat_rows(static_cast<std::size_t>(std::max(n, 0)), price, 0.0),
                                      {.volumes = {}, .otherwise = volume}, {.start = T0, .step = STEP});
}

// All stages of the engine over a candle list.
inline detail::Scan scan_of(const Json& candles, const Json& p, bool forming = false) {
  const common::CandleTable table = common::candle_table(candles);
  detail::Bars bars = detail::usable_bars(table);
  std::vector<double> v = detail::volumes(table, bars);
  return detail::scan(bars.h, bars.lo, bars.c, v, detail::scan_settings(p), forming);
}

// A scan of `n` bars whose every series is empty, for setting values by hand.
inline detail::Scan blank(std::size_t n) {
  detail::Scan s;
  s.n = n;
  s.h.assign(n, 0.0);
  s.lo.assign(n, 0.0);
  s.c.assign(n, 0.0);
  s.v.assign(n, 0.0);
  for (Series* x : {&s.tr, &s.di_p, &s.di_m, &s.adx, &s.ema_t, &s.rsi, &s.mom, &s.macd, &s.macd_sig, &s.hist,
                    &s.stoch, &s.cci, &s.obv, &s.obv_avg, &s.vw_macd, &s.cmf, &s.vol_avg, &s.atr, &s.stops}) {
    x->assign(n, std::nullopt);
  }
  s.w.fill(1.0);
  s.total_w = 9.0;
  s.thr = 20.0;
  s.classic.assign(n, 0);
  s.trends.assign(n, 0);
  return s;
}

}  // namespace screener::test_scans
