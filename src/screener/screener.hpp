// The stock screener's building blocks: series primitives, scan settings, market tables,
// symbol specs, universes, watchlists, India sector members, scan intervals, bar timing
// and weekly candles.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/candles/candle_table.hpp"
#include "common/value/json.hpp"

namespace screener {

using common::Json;

// One optional value per candle, oldest first; nullopt where the bar has no value.
using Series = std::vector<std::optional<double>>;

// Mean of the last n positions where all of them hold values; one pass with a running
// total. ValueError when n < 1.
Series sma(const Series& xs, std::int64_t n);
// Wilder smoothing (alpha 1/n) and exponential smoothing (alpha 2/(n+1)), both seeded
// with the mean of the first n values. ValueError when n < 1.
Series rma(const Series& xs, std::int64_t n);
Series ema(const Series& xs, std::int64_t n);

// A series from a JSON list of numbers and nulls, and back (null where empty).
// ValueError naming `what` when an item is neither.
Series series_of(const Json& list, const char* what);
Json series_json(const Series& xs);

// The scan engine's settings from a poll's settings record: each knob defaulted when
// missing, unreadable or not finite, clamped to its bounds, whole-number knobs rounded
// half to even; weights clamped to [0, 5]; logic "classic" or "pro". Never fails.
Json params(const Json& cfg);

// Whether the newest candle's period has ended.
enum class NewestBar { closed, forming };

// One symbol's scan row (27 keys) from its candles and a ScanParams record, or null when
// fewer than 30 candles have finite open, high, low and close. Under the pro rule a forming
// newest bar cannot change the reported trend; it only shows in the signal's "pending".
// ValueError for candles that are no list, an item that is no record, an unreadable volume
// or time, or settings that lack a key the engine reads. Pure and thread-safe.
Json engine(const Json& candles, const Json& p, NewestBar newest = NewestBar::closed);
// The candle fields the engine reads; a table read for it may leave the others out.
inline constexpr common::CandleFields ENGINE_FIELDS = {common::CandleKey::open,  common::CandleKey::high,
                                                       common::CandleKey::low,   common::CandleKey::close,
                                                       common::CandleKey::volume, common::CandleKey::time};
Json engine(const common::CandleTable& candles, const Json& p, NewestBar newest = NewestBar::closed);

// The row's call graded "A", "B" or "C" by strength, daily and weekly alignment and the
// signal bar's relative volume; "" for a row without a trend. Never fails on a record.
std::string grade(const Json& row);
// How strongly the symbol moves, 0 to 100, from the vote's agreement, the last change and
// the ADX; "High" and "Low" scale it. ValueError when "net", "chg" or "adx" is missing or
// no number ("adx" may be null).
double move_power(const Json& row, std::string_view sensitivity = "High");

// India time: a fixed UTC+05:30, no daylight saving.
inline constexpr std::int64_t IST = 19800;
inline constexpr int BARS = 300;
inline constexpr int DAILY_BARS = 420;
inline constexpr int SPARK = 30;
inline constexpr std::array<std::pair<char, std::int64_t>, 4> UNIT_SECONDS = {
    {{'m', 60}, {'h', 3600}, {'d', 86400}, {'w', 604800}}};
// Seconds after the last load attempt before the India sector lists are loaded again.
inline constexpr double MEMBERS_TTL = 21600;

// The ten markets, "INDIA SECTORS" first and "WATCHLIST" last.
extern const std::vector<std::string> MARKETS;
// Each market's sectors in display order, one blank-separated text; "INDIA SECTORS" last
// with the empty text.
extern const std::vector<std::pair<std::string, std::string>> SECTOR_ORDER;
// The twelve NSE sector indices in display order.
extern const std::vector<std::string> INDIA_SECTORS;

// One symbol to scan; `sectors` only in the symbols of "INDIA SECTORS".
struct SymbolSpec {
  std::string key;
  std::string provider;
  std::string symbol;
  std::string exchange;
  std::string sector;
  std::string label;
  std::vector<std::string> alts;
  std::optional<std::vector<std::string>> sectors;
};
Json spec_json(const SymbolSpec& spec);

// The symbols of a market in scan order and the benchmark of their relative strength.
struct Universe {
  std::vector<SymbolSpec> specs;
  SymbolSpec benchmark;
};

// Exact market names; any other name reads `watchlist`, and an empty one is refused
// with a ValueError.
Universe universe(std::string_view market, std::string_view watchlist = "");

// The symbols of a typed watchlist ("NSE:RELIANCE, BINANCE:BTCUSDT, MT5:EURUSD"): first
// occurrence wins, at most 80.
std::vector<SymbolSpec> parse_watchlist(std::string_view text);
// The text a watchlist argument stands for: null and empty values are "", texts are
// themselves, anything else its text form.
std::string watchlist_text(const Json& v);

// Member lists by index name, in INDIA_SECTORS order.
using Members = std::vector<std::pair<std::string, std::vector<std::string>>>;
struct SectorMembers {
  std::shared_ptr<const Members> members;
  bool live = false;  // every index came from the exchange's current lists
};
// The India sector member lists: the loaded ones once a load brought any, else the
// built-in ones. May start the background load.
SectorMembers sector_members();
Json members_json(const Members& members);

// The chart interval as a scan interval: a count and a unit "m", "h", "d" or "w" from one
// minute to 28 days; "1d" for anything else.
std::string scan_interval(const Json& value);

// Whether the newest candle is still forming at `now` (the clock when absent): Indian daily
// and weekly bars end at 15:30 IST of their day (weekly: of that week's Friday), other bars
// after their interval. False for an unreadable interval or time text; ValueError for a
// newest candle that is no record or a time outside the calendar.
bool bar_open(const Json& candles, std::string_view interval, std::string_view provider,
              std::optional<double> now = std::nullopt);

// Daily candles folded into one candle per run of days of the same ISO week in IST.
// ValueError for a candle that is no record, lacks a field it needs or has an unreadable time.
Json weekly(const Json& daily);

namespace detail {

// The "INDIA SECTORS" universe of these member lists: each symbol once, in order of first
// sight, with every index that lists it.
Universe india_universe(const Members& members);

SymbolSpec _spec(const std::string& provider, const std::string& symbol, const std::string& sector,
                 const std::string& exchange = "");

Series _smoothed(const Series& xs, std::int64_t n, double alpha);
// sma and _smoothed written into `out` (not xs), which keeps its capacity; n is at least 1.
void _sma_into(const Series& xs, std::int64_t n, Series& out);
void _smoothed_into(const Series& xs, std::int64_t n, double alpha, Series& out);
// +1, -1 or 0; 0 when either is empty or they do not compare (NaN). Inline: the vote
// calls it nine times a bar.
inline int _sig(std::optional<double> a, std::optional<double> b) {
  if (!a || !b) return 0;
  if (*a > *b) return 1;
  if (*a < *b) return -1;
  return 0;
}
// The item at i (negative counts from the end), or nullopt out of range.
std::optional<double> _at(const Series& xs, std::int64_t i);

}  // namespace detail

}  // namespace screener
