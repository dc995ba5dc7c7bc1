// The stock screener's building blocks: series primitives, scan settings, market tables,
// symbol specs, universes, watchlists, India sector members, scan intervals, bar timing
// and weekly candles.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/json.hpp"

namespace screener {

using common::Json;

// One optional value per candle, oldest first; nullopt where the bar has no value.
using Series = std::vector<std::optional<double>>;

// Mean of the last n positions where all of them hold values; one pass with a running
// total. ValueError when n < 1.
Series sma(const Series& xs, std::int64_t n);
// Wilder smoothing (alpha 1/n) and exponential smoothing (alpha 2/(n+1)), both seeded
// with the mean of the first n values. ValueError when n < 1.
Series rma(const Series& xs, std::int64_t n);
Series ema(const Series& xs, std::int64_t n);

// A series from a JSON list of numbers and nulls, and back (null where empty).
// ValueError naming `what` when an item is neither.
Series series_of(const Json& list, const char* what);
Json series_json(const Series& xs);

// The scan engine's settings from a poll's settings record: each knob defaulted when
// missing, unreadable or not finite, clamped to its bounds, whole-number knobs rounded
// half to even; weights clamped to [0, 5]; logic "classic" or "pro". Never fails.
Json params(const Json& cfg);

namespace detail {

Series _smoothed(const Series& xs, std::int64_t n, double alpha);
// +1, -1 or 0; 0 when either is empty or they do not compare (NaN).
int _sig(std::optional<double> a, std::optional<double> b);
// The item at i (negative counts from the end), or nullopt out of range.
std::optional<double> _at(const Series& xs, std::int64_t i);

}  // namespace detail

}  // namespace screener
