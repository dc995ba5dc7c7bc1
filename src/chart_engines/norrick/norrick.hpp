// Norrick, the market structure engine: swings, BOS / CHoCH breaks, order blocks, fair
// value gaps and the premium / discount zone, all measured on the candles the chart sends.
#pragma once

#include "common/candles/candle_table.hpp"
#include "common/value/json.hpp"

namespace norrick {

// The reply record for `candles` (a list of Candle records, oldest first) under the
// settings record `cfg`. Throws common::ValueError when too few usable candles remain.
common::Json analyse(const common::Json& candles, const common::Json& cfg);
// The same on candles already read into a table (the host's text form).
common::Json analyse(const common::CandleTable& candles, const common::Json& cfg);

}  // namespace norrick
