// Small fixtures for the engine's tests: bars from (open, high, low, close) rows.
#pragma once

#include <array>
#include <vector>

#include "chart_engines/norrick/bars.hpp"
#include "common/value/json.hpp"
#include "testing/candles.hpp"

namespace norrick::fixtures {

using Row = testing_support::CandleRow;  // open, high, low, close

inline constexpr std::int64_t T0 = testing_support::kCandleT0;
inline std::int64_t time_of(std::size_t k) { return testing_support::bar_time(k); }

inline common::Json candles_of(const std::vector<Row>& rows) { return testing_support::candle_list(rows); }

inline Bars bars_of(const std::vector<Row>& rows) {
  Bars b;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    b.o.push_back(rows[k][0]);
    b.h.push_back(rows[k][1]);
    b.lo.push_back(rows[k][2]);
    b.c.push_back(rows[k][3]);
    b.times.push_back(time_of(k));
  }
  b.atr = _atr(b.h, b.lo, b.c);
  return b;
}

// Quiet bars around `price` that make no swing of their own beyond the given rows.
inline std::vector<Row> flat(std::size_t count, double price) { return testing_support::flat_rows(count, price); }

// The worked series: a swing high broken upward (BOS), then a swing low broken downward
// against the new up trend (CHoCH).
inline std::vector<Row> worked_series() {
  return {
      {100, 101, 99, 100.5},       {100.5, 102, 100, 101.5},    {101.5, 105, 101, 104},
      {104, 104.5, 102, 102.5},    {102.5, 103, 101.5, 102},    {102, 104, 101.8, 103.5},
      {103.5, 106, 103, 105.5},    {105.5, 108, 105, 107.5},    {107.5, 107.8, 104, 104.5},
      {104.5, 105, 102.5, 103},    {103, 104, 102.8, 103.8},    {103.8, 104.2, 103, 103.2},
      {103.2, 103.4, 101, 101.5},
  };
}

}  // namespace norrick::fixtures
