// Liquidity zones on a chart: equal highs and lows clustered into thin zones, followed bar
// by bar for touches, sweeps and breaks, with the chart's own reversal record per kind.
#pragma once

#include "common/candles/candle_table.hpp"
#include "common/value/json.hpp"

namespace liquidity {

// The liquidity-zones indicator over `candles` (oldest first) with the settings `cfg`.
// Returns {zones, sweeps, history, price, atr, hasVolume, stats}. Throws common::ValueError
// when fewer than 30 usable candles remain or an input cannot be read.
common::Json analyse(const common::Json& candles, const common::Json& cfg);
// The same on candles already read into a table (the host's text form).
common::Json analyse(const common::CandleTable& candles, const common::Json& cfg);

}  // namespace liquidity
