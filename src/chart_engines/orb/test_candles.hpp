// Small candle charts for the engine's tests: UTC times on 14 Nov 2024 and after.
#pragma once

#include <cstdint>
#include <vector>

#include "common/value/json.hpp"

namespace orb::test_candles {

using common::Json;

inline constexpr std::int64_t DAY0 = 1731542400;  // 14 Nov 2024 00:00 UTC, day 20041

inline std::int64_t at(int day, int hour, int minute) {
  return DAY0 + day * std::int64_t{86400} + hour * std::int64_t{3600} + minute * std::int64_t{60};
}

inline Json candle(Json time, Json high, Json low, Json close) {
  return Json{{"time", time}, {"open", close}, {"high", high}, {"low", low}, {"close", close}};
}

struct Row {
  int hour, minute;
  double high, low, close;
};

// One day's bars from rows of (hour, minute, high, low, close).
inline void add_day(Json& candles, int day, const std::vector<Row>& rows) {
  for (const Row& r : rows) candles.push_back(candle(at(day, r.hour, r.minute), r.high, r.low, r.close));
}

// Five-minute bars around the clock for `days` days, with prices that never sit still.
inline Json around_the_clock(int days) {
  Json candles = Json::array();
  for (int i = 0; i < days * 288; ++i) {
    double c = 100.0 + i % 7;
    candles.push_back(candle(at(0, 0, 0) + i * 300, c + 1, c - 1, c));
  }
  return candles;
}

// Settings on the UTC clock with the default session start.
inline Json utc(Json extra = Json::object()) {
  Json cfg{{"tzMinutes", 0}};
  for (auto& [k, v] : extra.items()) cfg[k] = v;
  return cfg;
}

}  // namespace orb::test_candles
