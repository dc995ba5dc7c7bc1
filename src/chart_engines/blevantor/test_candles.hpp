// Small fixtures for the engine's tests: candles from (open, high, low, close) rows.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "common/value/json.hpp"
#include "testing/candles.hpp"

namespace blevantor::fixtures {

using Row = testing_support::CandleRow;  // open, high, low, close
using testing_support::random_walk;

inline constexpr std::int64_t T0 = testing_support::kCandleT0;
inline std::int64_t time_of(std::size_t k) { return testing_support::bar_time(k); }

// Every bar has volume 1 unless `volumes` gives its own.
inline common::Json candles_of(const std::vector<Row>& rows,
                               const std::vector<double>& volumes = {}) {
  return testing_support::candle_list(rows, {.volumes = volumes, .otherwise = common::Json(1.0)});
}

// A swing high at bar 2 (103) broken upward by bar 6's close: with swing 2 the first block
// (bar 4, 97 to 100) is made on bar 6. Bar 4's low is a swing low confirmed on bar 6.
inline std::vector<Row> first_break() {
  return {{100, 101, 99, 100},      {100, 101, 99, 100},        {100, 103, 100, 102},
          {102, 102.5, 99, 99.5},   {99.5, 100, 97, 97.5},      {97.5, 99, 97.5, 98.8},
          {98.8, 104, 98.5, 103.8}};
}

// Rows followed by quiet bars at `price` until there are `total`.
inline std::vector<Row> padded(std::vector<Row> rows, double price, std::size_t total = 24) {
  if (rows.size() < total) {
    const auto quiet = testing_support::flat_rows(total - rows.size(), price);
    rows.insert(rows.end(), quiet.begin(), quiet.end());
  }
  return rows;
}

}  // namespace blevantor::fixtures
