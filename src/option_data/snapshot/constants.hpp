// The data layer's fixed tables: column names, stored-body layout, the default settings
// and the tables the live sources, the synthetic market and the recorder read.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "common/value/json.hpp"

namespace quendal {

// The rate the synthetic market and the option tools use when they need a fixed one.
inline constexpr double RATE = 0.065;

// The eight per-side columns every snapshot holds, in their order.
inline constexpr std::array<std::string_view, 8> SIDE_FIELDS = {
    "ltp", "oi", "prevOi", "volume", "iv", "bid", "ask", "prevClose"};

// The broker's own Greek columns, present only on broker snapshots.
inline constexpr std::array<std::string_view, 2> BROKER_GREEKS = {"bdelta", "bvega"};

// Strikes kept either side of the ATM strike in a stored minute.
inline constexpr std::int64_t STORE_BAND = 40;

// Minutes from 09:15 to 15:30 IST.
inline constexpr std::int64_t SESSION_MINUTES = 375;

inline constexpr std::array<std::string_view, 6> INDEX_SYMBOLS = {
    "NIFTY", "BANKNIFTY", "FINNIFTY", "MIDCPNIFTY", "SENSEX", "BANKEX"};

// The snapshot keys a stored body keeps, in body order.
inline constexpr std::array<std::string_view, 16> STORED_KEYS = {
    "symbol", "exchange", "expiry", "ts",     "spot",   "spotPrev", "fwd", "T",
    "lot",    "lotSource", "source", "band",  "strikes", "ce",      "pe",  "agg"};

// Decimal places a stored minute keeps per column; 0 stores a whole number.
inline constexpr std::array<std::pair<std::string_view, int>, 10> ROUNDING = {{
    {"ltp", 2}, {"oi", 0}, {"prevOi", 0}, {"volume", 0}, {"iv", 5},
    {"bid", 2}, {"ask", 2}, {"prevClose", 2}, {"bdelta", 4}, {"bvega", 3},
}};

// The workbench settings defaults, in settings order. Never changed at run time.
const common::Json& DEFAULT_CONFIG();

// Underlyings whose chains only the broker supplies.
inline constexpr std::array<std::string_view, 2> BSE_ONLY = {"SENSEX", "BANKEX"};

// Underlying -> the public chart service's daily ticker.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 7> PUBLIC_DAILY = {{
    {"NIFTY", "^NSEI"},
    {"BANKNIFTY", "^NSEBANK"},
    {"FINNIFTY", "NIFTY_FIN_SERVICE.NS"},
    {"MIDCPNIFTY", "NIFTY_MID_SELECT.NS"},
    {"SENSEX", "^BSESN"},
    {"BANKEX", "BSE-BANK.BO"},
    {"INDIAVIX", "^INDIAVIX"},
}};

// The recorder's reading window inside a minute.
inline constexpr std::int64_t RECORD_FROM = 45;
inline constexpr std::int64_t RECORD_LATE = 12;

struct RecordSecond {
  std::string_view symbol;
  int slot;  // 0 the nearest expiry, 1 the one after
  double second;
};

// The second of the minute at which the recorder reads each chain; 3.5 s apart.
inline constexpr std::array<RecordSecond, 9> RECORD_SECONDS = {{
    {"NIFTY", 0, 56.0},
    {"SENSEX", 0, 52.5},
    {"BANKNIFTY", 0, 49.0},
    {"NIFTY", 1, 45.5},
    {"FINNIFTY", 0, 42.0},
    {"MIDCPNIFTY", 0, 38.5},
    {"BANKEX", 0, 35.0},
    {"BANKNIFTY", 1, 31.5},
    {"SENSEX", 1, 28.0},
}};

// The default gap, in seconds, after which a run of unrecorded minutes counts as missing.
inline constexpr std::int64_t FILL_GAP = 300;

}  // namespace quendal
