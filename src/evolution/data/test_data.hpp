// Candle data sets for the evolution tests: bars from rows, and bitwise series checks.
#pragma once

#include <bit>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/value/json.hpp"
#include "evolution/data/data.hpp"

namespace marnix::test_data {

// 2024-01-01 00:00 UTC.
inline constexpr std::int64_t kDay0 = 1704067200;

struct Bar {
  std::int64_t time;
  double o, h, l, c;
  double v = 0.0;
};

inline common::Json records(const std::vector<Bar>& bars) {
  common::Json out = common::Json::array();
  for (const Bar& b : bars) {
    out.push_back({{"time", b.time}, {"open", b.o}, {"high", b.h}, {"low", b.l}, {"close", b.c}, {"volume", b.v}});
  }
  return out;
}

inline Data data_of(const std::vector<Bar>& bars, const std::string& segment = "crypto", std::int64_t tf = 60) {
  return Data(records(bars), segment, tf);
}

// One-minute bars on the closes, one per cent above and below.
inline Data closes_data(const std::vector<double>& closes) {
  std::vector<Bar> bars;
  for (std::size_t k = 0; k < closes.size(); ++k) {
    const double c = closes[k];
    bars.push_back({kDay0 + 60 * static_cast<std::int64_t>(k), c, c * 1.01, c * 0.99, c, 10.0});
  }
  return data_of(bars);
}

// A seeded random walk of `n` bars every `tf` seconds from `start`.
inline std::vector<Bar> walk(std::size_t n, std::int64_t tf = 900, std::int64_t start = kDay0) {
  std::vector<Bar> out;
  std::uint64_t s = 42;
  double price = 100.0;
  for (std::size_t k = 0; k < n; ++k) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    const double step = static_cast<double>(s >> 11) / 9007199254740992.0 - 0.5;
    const double open = price;
    price = price * (1.0 + 0.01 * step);
    const double wick = 0.002 * static_cast<double>(s >> 60);
    out.push_back({start + tf * static_cast<std::int64_t>(k), open, std::max(open, price) + wick,
                   std::min(open, price) - wick, price, k % 5 == 0 ? 0.0 : static_cast<double>(s >> 50)});
  }
  return out;
}

// A small EMA-cross strategy that trades often on a walk.
inline common::Json quick_genome() {
  return {{"trigger", {{"type", "ema_cross"}, {"fast", 5}, {"slow", 20}}},
          {"filters", common::Json::array()},
          {"side", "both"},
          {"stop", {{"type", "atr"}, {"k", 1.0}}},
          {"target", 2.0},
          {"trail", 0.0},
          {"maxBars", 3}};
}

// The keys of an object, in their order.
inline std::vector<std::string> keys(const common::Json& j) {
  std::vector<std::string> out;
  for (const auto& [k, v] : j.items()) out.push_back(k);
  return out;
}

// Bitwise equality, NaN equal to NaN.
template <class T>
void expect_same(const std::vector<T>& got, const std::vector<T>& want, const std::string& row) {
  ASSERT_EQ(got.size(), want.size()) << row;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if constexpr (std::is_floating_point_v<T>) {
      if (std::isnan(want[i])) {
        EXPECT_TRUE(std::isnan(got[i])) << row << " at " << i;
        continue;
      }
    }
    EXPECT_EQ(got[i], want[i]) << row << " at " << i;
  }
}

// Equal to the last bit: signed zeros and NaN payloads included.
inline void expect_bits(const std::vector<double>& got, const std::vector<double>& want, const std::string& row) {
  ASSERT_EQ(got.size(), want.size()) << row;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got[i]), std::bit_cast<std::uint64_t>(want[i]))
        << row << " at " << i << ": " << got[i] << " vs " << want[i];
  }
}

// Wilder's average as written out: a running mean while i < n, then p + (x[i] - p) / n.
inline std::vector<double> wilder_by_hand(const std::vector<double>& x, double n) {
  std::vector<double> out;
  double s = 0.0;
  double p = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (static_cast<double>(i) < n) {
      s = s + x[i];
      p = s / static_cast<double>(i + 1);
    } else {
      p = p + (x[i] - p) / n;
    }
    out.push_back(p);
  }
  return out;
}

}  // namespace marnix::test_data
