// The text form of a chart engine's entry `(candles, settings)`: the candles read straight
// from the request text into a CandleTable, the settings through the general reader.
#pragma once

#include <functional>
#include <string>

#include "common/candles/candle_table.hpp"
#include "common/value/json.hpp"
#include "common/json/json_text.hpp"
#include "common/entries/registry.hpp"

namespace common {

// An engine whose reply is a Json record, written with the host's options.
using CandleAnalyse = std::function<Json(const CandleTable& candles, const Json& cfg)>;
// An engine that writes its reply text itself, with the same bytes as its Json record.
using CandleAnalyseText =
    std::function<std::string(const CandleTable& candles, const Json& cfg, const WriteOptions& out)>;

TextEntry candle_reply_entry(CandleAnalyse analyse);
TextEntry candle_text_entry(CandleAnalyseText analyse);

}  // namespace common
