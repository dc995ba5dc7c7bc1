// Multi-timeframe read-out: eight info rows, a score, a trend and a strength per
// timeframe, and one weighted bias over the timeframes from one minute to one day.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "common/value/json.hpp"

namespace loskin {

using common::Json;

// The timeframes of the read-out, shortest first, and their display labels.
inline constexpr std::array<std::string_view, 7> TIMEFRAMES = {"1m", "5m", "15m", "30m", "1h", "4h", "1d"};
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 7> LABELS = {
    {{"1m", "M1"}, {"5m", "M5"}, {"15m", "M15"}, {"30m", "M30"}, {"1h", "H1"}, {"4h", "H4"}, {"1d", "D1"}}};
// Candles per timeframe that the caller hands to analyse.
inline constexpr int BARS = 160;
// The info rows in display order.
inline constexpr std::array<std::string_view, 8> ROWS = {"MA20", "MA50",  "MA100", "CCI14",
                                                         "MACD", "ADX14", "BULLS", "BEARS"};

// One timeframe's read-out (ten keys) from a list of candle records, oldest first.
// Candles lacking a finite open, high, low or close are left out; ValueError
// "Not enough history" under 30 kept candles. Pure.
Json analyse(const Json& candles);

// The weighted bias (six keys) of a list of read-outs, each tagged with its `tf`.
// Frames without `trend` are left out; ValueError for a usable frame without `tf`. Pure.
Json summary(const Json& frames);

namespace detail {
// "UP", "DOWN", or "—" for no value.
std::string_view _up(std::optional<bool> value);
}  // namespace detail

}  // namespace loskin
