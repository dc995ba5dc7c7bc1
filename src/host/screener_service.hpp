// The host's screener: one Screener for the process, its candle fetch over the three
// providers, and the entries served on it (the poll, the freshness rule and the
// order-block scan, which reads only the Screener's cached candles).
#pragma once

#include <string>
#include <string_view>

#include "common/value/json.hpp"
#include "common/entries/registry.hpp"
#include "screener/service/service.hpp"

namespace host {

// The exchange's public candle endpoint: this address then "/fapi/v1/klines".
inline constexpr std::string_view DEFAULT_BINANCE_CANDLES_URL = "https://fapi.binance.com";
// Read from OSTREVANE_BINANCE_CANDLES_URL when first used, else the default.
void set_binance_candles_base(std::string base);
std::string binance_candles_base();

// Seconds one bridge candle request may take before the MT5 worker moves on.
inline constexpr double MT5_TIMEOUT = 20.0;

// The screener's interval as an MT5 timeframe: "15m" is "M15", "1h" "H1", "1d" "D1", "1w" "W1".
// ValueError for a text that is no count and unit.
std::string mt5_timeframe(std::string_view interval);

// Candles, oldest first, for one symbol from its provider: "indian" through the index feed
// (NIFTY, BANKNIFTY, SENSEX) or the stock feed (NSE and BSE stocks), "binance" through the
// exchange's candle endpoint, "mt5" through the bridge with the symbol's alternative names
// tried in order after the bridge refuses a name. Each road has its time-outs.
common::Json fetch_candles(const screener::SymbolSpec& spec, const std::string& interval, int bars,
                           const common::Json& conn);

// screener.snapshot, screener.ttl and blevantor.scan, and the pools' stop at exit.
void register_screener_service(common::Registry& r);

namespace detail {
// Stops and drops the process's Screener, so the next call builds one with an empty candle
// cache under the clock and bridge of the test at hand (tests; no call may be running).
void reset_screener_for_tests();
}  // namespace detail

}  // namespace host
