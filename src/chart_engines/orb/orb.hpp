// Opening range breakout engine: every session's opening range on the chart, its first
// breakout followed to the end of the day, the market's own record and the live status.
#pragma once

#include "common/candles/candle_table.hpp"
#include "common/value/json.hpp"

namespace orb {

// The opening range reply for a CandleSeries and a settings record. Pure: keeps nothing
// between calls. Throws common::ValueError with a sentence for charts it cannot analyse.
common::Json analyse(const common::Json& candles, const common::Json& cfg);
// The same on candles already read into a table (the host's text form).
common::Json analyse(const common::CandleTable& candles, const common::Json& cfg);

}  // namespace orb
