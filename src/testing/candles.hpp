// Candle series for the chart engines' tests: bar times, candle lists from rows, a seeded
// random walk and quiet bars. Header-only, so every test target can use it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/value/json.hpp"

namespace testing_support {

using CandleRow = std::array<double, 4>;  // open, high, low, close

inline constexpr std::int64_t kCandleT0 = 1'700'000'000;

// Where bar 0 stands and how far apart bars are, in seconds.
struct BarClock {
  std::int64_t start = kCandleT0;
  std::int64_t step = 60;
};

inline std::int64_t bar_time(std::size_t k, BarClock clock = {}) {
  return clock.start + clock.step * static_cast<std::int64_t>(k);
}

// How a candle list carries volume: `volumes[k]` where given, else `otherwise`; no volume
// field at all when `otherwise` is empty.
struct CandleVolumes {
  std::vector<double> volumes;
  std::optional<common::Json> otherwise = common::Json(1);
};

// Candle records (time, open, high, low, close, volume) from rows.
inline common::Json candle_list(const std::vector<CandleRow>& rows, const CandleVolumes& vol = {},
                                BarClock clock = {}) {
  common::Json out = common::Json::array();
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const auto& r = rows[k];
    common::Json c = {{"time", bar_time(k, clock)}, {"open", r[0]}, {"high", r[1]}, {"low", r[2]},
                      {"close", r[3]}};
    if (k < vol.volumes.size()) {
      c["volume"] = vol.volumes[k];
    } else if (vol.otherwise) {
      c["volume"] = *vol.otherwise;
    }
    out.push_back(std::move(c));
  }
  return out;
}

// `count` quiet bars at `price`, `half_range` above and below it.
inline std::vector<CandleRow> flat_rows(std::size_t count, double price, double half_range = 0.5) {
  return std::vector<CandleRow>(count, CandleRow{price, price + half_range, price - half_range, price});
}

// A seeded random walk of `n` bars from `start` (a small LCG keeps it identical on every build).
inline std::vector<CandleRow> random_walk(std::size_t n, std::uint64_t seed, double drift = 0.0,
                                          double start = 100.0) {
  std::vector<CandleRow> rows;
  double price = start;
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

}  // namespace testing_support
