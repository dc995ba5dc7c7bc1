// Blevantor, the order-block engine: order blocks followed bar by bar with a quality score
// and grade, breakers, and a scan of the screener's universe for them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/candles/candle_table.hpp"
#include "common/value/json.hpp"

namespace blevantor {

// Most symbols one scan reads, and the candles it asks for per symbol.
inline constexpr std::size_t SCAN_LIMIT = 160;
inline constexpr int SCAN_BARS = 300;

// The reply record for `candles` (Candle records, oldest first) under the settings record
// `cfg`. Throws common::ValueError when too few usable candles remain, and a
// CandleTimeError (a ValueError) when a kept candle's time is not a whole number.
common::Json analyse(const common::Json& candles, const common::Json& cfg);
// The same on candles already read into a table (the host's text form).
common::Json analyse(const common::CandleTable& candles, const common::Json& cfg);

// Candles as the screener's cache holds them: shared and never changed once stored, so a
// scan reads them without a copy. Null when nothing is cached.
using CachedCandles = std::shared_ptr<const common::Json>;
// The screener's candle getter: (candles or null, error text) for a SymbolSpec, an
// interval, a bar count and the provider's connection record; answers from its cache.
using NeedFn = std::function<std::pair<CachedCandles, std::string>(
    const common::Json& spec, const std::string& interval, int bars, const common::Json& conn)>;
// The screener's segment resolver: (list of SymbolSpec, benchmark SymbolSpec); throws
// common::ValueError for a segment it cannot resolve.
using UniverseFn =
    std::function<std::pair<common::Json, common::Json>(const std::string& segment,
                                                         const std::string& watchlist)>;
// The screener's interval normaliser.
using IntervalFn = std::function<std::string(const common::Json& value)>;

// Runs the engine over the symbols of the chosen segments whose candles the screener's
// cache already holds; one row per analysed symbol.
common::Json scan(const common::Json& body, const NeedFn& need, const UniverseFn& universe,
                  const std::vector<std::string>& markets, const IntervalFn& scan_interval);

}  // namespace blevantor
