// Small fixtures for the engine's tests: candles from (open, high, low, close) rows.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "common/json.hpp"

namespace blevantor::fixtures {

using Row = std::array<double, 4>;  // open, high, low, close

inline constexpr std::int64_t T0 = 1'700'000'000;
inline std::int64_t time_of(std::size_t k) { return T0 + 60 * static_cast<std::int64_t>(k); }

// Every bar has volume 1 unless `volumes` gives its own.
inline common::Json candles_of(const std::vector<Row>& rows,
                               const std::vector<double>& volumes = {}) {
  common::Json out = common::Json::array();
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const auto& r = rows[k];
    const double v = k < volumes.size() ? volumes[k] : 1.0;
    out.push_back({{"time", time_of(k)}, {"open", r[0]}, {"high", r[1]}, {"low", r[2]},
                   {"close", r[3]}, {"volume", v}});
  }
  return out;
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
  while (rows.size() < total) rows.push_back({price, price + 0.5, price - 0.5, price});
  return rows;
}

// A seeded random walk of `n` bars around 100 (a small LCG keeps it identical everywhere).
inline std::vector<Row> random_walk(std::size_t n, std::uint64_t seed, double drift = 0.0) {
  std::vector<Row> rows;
  double price = 100.0;
  auto next = [&seed]() {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(seed >> 11) / 9007199254740992.0;
  };
  for (std::size_t k = 0; k < n; ++k) {
    const double open = price;
    const double close = open + (next() - 0.5 + drift) * 2.0;
    const double high = std::max(open, close) + next();
    const double low = std::min(open, close) - next();
    rows.push_back({open, high, low, close});
    price = close;
  }
  return rows;
}

}  // namespace blevantor::fixtures
