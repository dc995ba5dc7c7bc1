// The index feed: NIFTY, BANKNIFTY and SENSEX candles and quotes from the public chart
// service, through one cached client that every chart reader of the system shares.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/net/http.hpp"
#include "common/value/json.hpp"

namespace yarvell {

using common::Json;

template <typename V>
using Table = std::pair<std::string_view, V>;

// Market key -> chart service ticker; its keys are the markets this feed serves.
inline constexpr std::array<Table<std::string_view>, 3> SYMBOLS{{
    {"NIFTY", "^NSEI"}, {"BANKNIFTY", "^NSEBANK"}, {"SENSEX", "^BSESN"}}};
// Market key -> display name.
inline constexpr std::array<Table<std::string_view>, 3> NAMES{{
    {"NIFTY", "NIFTY 50"}, {"BANKNIFTY", "BANK NIFTY"}, {"SENSEX", "SENSEX"}}};
// Market key -> seconds the source lags; a market without a row is real time.
inline constexpr std::array<Table<std::int64_t>, 1> DELAY{{{"SENSEX", 900}}};

struct NativePair {
  std::string_view interval;  // the service's interval
  std::string_view range;     // the service's range
};
// Chart interval -> (service interval, service range); its keys are the accepted intervals.
inline constexpr std::array<Table<NativePair>, 7> NATIVE{{
    {"1m", {"1m", "7d"}},
    {"2m", {"2m", "60d"}},
    {"5m", {"5m", "60d"}},
    {"15m", {"15m", "60d"}},
    {"30m", {"30m", "60d"}},
    {"1h", {"60m", "730d"}},
    {"1d", {"1d", "10y"}},
}};
// Chart interval -> bar length in seconds; no "1d" row (daily bars use 0).
inline constexpr std::array<Table<std::int64_t>, 6> SECONDS{{
    {"1m", 60}, {"2m", 120}, {"5m", 300}, {"15m", 900}, {"30m", 1800}, {"1h", 3600}}};

inline constexpr std::array<Table<std::string_view>, 2> HEADERS{{
    {"User-Agent",
     "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
     "Chrome/128.0 Safari/537.36"},
    {"Accept", "application/json"},
}};

inline constexpr std::int64_t IST = 19800;   // +05:30 in seconds
inline constexpr std::int64_t OPEN = 13500;  // 09:15 IST as seconds after UTC midnight

// The row of `key` in a table, or nullptr.
template <typename V, std::size_t N>
const V* lookup(const std::array<Table<V>, N>& table, std::string_view key) {
  for (const auto& row : table) {
    if (row.first == key) return &row.second;
  }
  return nullptr;
}

// HEADERS as request headers.
common::http::Headers request_headers();

// The chart service's base address, in front of "/v8/finance/chart/"; a setting so tests
// can point it at a loopback server.
inline constexpr std::string_view DEFAULT_CHART_BASE = "https://query1.finance.yahoo.com";
void set_chart_base(std::string base);
std::string chart_base();
// The chart endpoint: the base followed by "/v8/finance/chart/".
std::string URL();

// The market key the body names ("market", else "symbol"), or ValueError.
std::string market_of(const Json& body);

// One ChartResult: the first element of the reply's chart.result, shared by the cache
// and every caller, never changed.
using ChartResult = std::shared_ptr<const Json>;

// The cached chart: a copy younger than `ttl` seconds is served without a request; a
// failed request is covered by a copy younger than 600 s.
ChartResult chart(const std::string& symbol, const std::string& interval,
                  const std::string& span, double ttl);

struct Candle {
  std::int64_t time;
  double open;
  double high;
  double low;
  double close;
  double volume;
};
using CandleSeries = std::vector<Candle>;

// Candles on the grid that starts at the 09:15 IST open; seconds 0 stamps daily bars at
// IST midnight.
CandleSeries candles_of(const Json& result, std::int64_t seconds = 60);
Json candles_json(const CandleSeries& candles);
Json candle_json(const Candle& c);

Json history(const Json& body);
Json quote(const Json& body);

namespace detail {

// Where a candle builder puts its bars: intraday bars start at `opening` (a second of the
// UTC day) plus whole bar lengths; daily bars at the midnight of a zone `gmtoffset` east.
struct Grid {
  std::int64_t opening;
  std::int64_t gmtoffset;
  double (*round)(double);
};
// How a candle builder meets a reply part of another shape, or a value it cannot read.
enum class Shapes {
  lenient,  // as missing: the part reads as empty, the row is skipped, the volume is 0
  strict,   // a ValueError whose sentence names the key and the value
};
CandleSeries build_candles(const Json& result, std::int64_t seconds, const Grid& grid, Shapes shapes);

// The body's "count": 5000 unless given, clamped to 50 ... 50000, the fraction dropped;
// text that is no number reads as the default.
std::int64_t count_of(const Json& body);
// The body's "interval" as text, `fallback` when it is missing or false-like.
std::string interval_of(const Json& body, std::string_view fallback);
// Whole epoch seconds of a reply value, or nullopt when it is missing, 0 or unreadable.
std::optional<std::int64_t> seconds_of(const Json& v);
// The last `count` candles as JSON, oldest first.
Json tail_json(const CandleSeries& candles, std::int64_t count);

// Empties the chart cache between tests.
void clear_chart_cache();

}  // namespace detail

}  // namespace yarvell
