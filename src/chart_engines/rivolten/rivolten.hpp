// Adaptive RSI engine: Wilder's RSI with its signal line, zone lines that follow the trend
// (or stay fixed, or come from the RSI's own recent distribution), turns out of the zones,
// checked divergences with score and grade, and a read-out of the last bar.
#pragma once

#include <string>

#include "common/candles/candle_table.hpp"
#include "common/value/json.hpp"
#include "common/json/json_text.hpp"

namespace rivolten {

// Analyses a candle series (oldest first) with the indicator's settings record and
// returns the chart reply. Throws common::ValueError when the chart cannot be analysed.
common::Json analyse(const common::Json& candles, const common::Json& cfg);
// The same on candles already read into a table (the host's text form).
common::Json analyse(const common::CandleTable& candles, const common::Json& cfg);
// The reply's text, written from the typed results with the same bytes as
// dump(analyse(candles, cfg), out); one-line options only.
std::string analyse_text(const common::CandleTable& candles, const common::Json& cfg,
                         const common::WriteOptions& out);

}  // namespace rivolten
