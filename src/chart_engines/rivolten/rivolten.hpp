// Adaptive RSI engine: Wilder's RSI with its signal line, zone lines that follow the trend
// (or stay fixed, or come from the RSI's own recent distribution), turns out of the zones,
// checked divergences with score and grade, and a read-out of the last bar.
#pragma once

#include "common/json.hpp"

namespace rivolten {

// Analyses a candle series (oldest first) with the indicator's settings record and
// returns the chart reply. Throws common::ValueError when the chart cannot be analysed.
common::Json analyse(const common::Json& candles, const common::Json& cfg);

}  // namespace rivolten
