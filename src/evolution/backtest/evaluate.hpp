// The back-test of one given strategy on every candle of a request, answered at once.
#pragma once

#include <vector>

#include "common/value/json.hpp"
#include "evolution/data/constants.hpp"
#include "evolution/judge/simulate.hpp"

namespace marnix {

// The fewest usable candles a back-test takes: the warm-up and 50 bars.
inline constexpr std::int64_t MIN_BACKTEST_BARS = WARMUP + 50;
// The most trade rows a back-test reply lists (the newest).
inline constexpr std::size_t MAX_TRADE_ROWS = 400;

// {"trades", "all", "since", "plan", "box"} for the request's "genome" on its candles, or a
// one-key {"error"} record for a request without a strategy or with too few candles. The
// rest of the request is read as `prepare` reads it, with "box" (a positive number; absent,
// null or 0 for the median ATR(14) after the warm-up) and "since" (epoch seconds; absent or
// 0 for every trade). ValueError for values that cannot be read.
common::Json evaluate(const common::Json& body);

// One trade as a reply row {"entryTime", "exitTime", "side", "entry", "stop", "target", "r",
// "why"}; `target` is the genome's target in R.
common::Json trade_row(const Data& d, const SimTrade& t, double target);

}  // namespace marnix
