// The series primitives every stage of the engine rests on: the settings reader, Wilder's
// RSI, the seeded EMA and the engine's ATR. A null entry is an empty optional.
#pragma once

#include <optional>
#include <vector>

#include "common/value/json.hpp"

namespace rivolten::detail {

using OptSeries = std::vector<std::optional<double>>;

// A usable number clamped to [low, high]; the default (never clamped) otherwise.
double _num(const common::Json& value, double def, double low, double high);

// Wilder's RSI, seeded with the simple averages of the first `length` changes.
OptSeries _rsi(const std::vector<double>& c, int length);

// EMA seeded with the mean of the first `length` non-null values; nulls are skipped.
OptSeries _ema(const OptSeries& xs, int length);
OptSeries _ema(const std::vector<double>& xs, int length);

// Wilder ATR seeded with the first bar's range; a value at every bar.
std::vector<double> _atr(const std::vector<double>& h, const std::vector<double>& lo,
                         const std::vector<double>& c, int length = 14);

}  // namespace rivolten::detail
