// wyndle: the trade-tape indicators. From one market's aggregate trades it rebuilds the
// taker orders and marks large orders, whale campaigns and deep aggressive trades.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/big_storage.hpp"
#include "common/value/json.hpp"

namespace wyndle {

// Milliseconds in a minute: the unit of the per-minute windows.
inline constexpr std::int64_t MINUTE = 60000;
// The rolling quantile's window and the orders its window needs for a value of its own.
inline constexpr std::int64_t DEFAULT_WINDOW_MS = 60 * MINUTE;
inline constexpr std::int64_t DEFAULT_MIN_PERIODS = 300;
// Rows returned at most by default.
inline constexpr std::int64_t WHALES_LIMIT = 1500;
inline constexpr std::int64_t DEEP_LIMIT = 2000;

// One market's trade tape as five aligned arrays in tape order (ascending id), as the
// trade store hands them out: id, time (Unix ms), price, quantity, side (+1 the buyer took
// the offer, -1 the seller hit the bid). Views only: the caller keeps the arrays alive.
struct Tape {
  std::span<const std::int64_t> a;
  std::span<const std::int64_t> t;
  std::span<const double> p;
  std::span<const double> q;
  std::span<const std::int8_t> s;
};

// The taker orders of one tape, one element per order in the order of their first fills.
// A day holds hundreds of thousands, so the arrays live in huge-page storage.
struct ParentOrders {
  common::BigVector<std::int64_t> ms;    // the time all its fills share
  common::BigVector<std::int8_t> side;   // the side all its fills share
  common::BigVector<double> qty;         // summed quantity
  common::BigVector<double> usd;         // summed price x quantity, in the quote currency
  common::BigVector<double> price;       // usd / qty, or usd when qty is not above 0
  common::BigVector<double> lo;          // lowest fill price
  common::BigVector<double> hi;          // highest fill price
  common::BigVector<std::int64_t> fills; // trades joined into it, at least 1

  std::size_t size() const noexcept { return ms.size(); }
};

// The settings reader of this module: a number, a bool (1 or 0) or a numeric text (blanks
// around it, "inf" and "nan" in any case allowed) clamped to [low, high], where +-infinity
// clamp to the bounds; `fallback`, unclamped, for NaN and anything unreadable. Nothing is
// cut to a whole number.
double _num(const common::Json& value, double fallback, double low, double high);

// Joins consecutive fills that share the millisecond and the side and whose ids follow
// one another by exactly 1. ValueError when the five arrays differ in length.
ParentOrders parent_orders(const Tape& tape);
// {"ms", "side", "qty", "usd", "price", "lo", "hi", "fills"}, each a list.
common::Json to_json(const ParentOrders& orders);

// For every order, the `quantile` of `values` over the window (end - window_ms, end) that
// ends with its minute (end is the first ms after it), read once per minute; a minute
// whose window holds fewer than `min_periods` orders, none at all, or a NaN takes the
// next minute's value (the last one's at the end; the quantile of all values when no
// minute has one). `ms` is expected in non-decreasing order. ValueError for a quantile
// outside [0, 1] or lists of different lengths.
std::vector<double> rolling_quantile(std::span<const std::int64_t> ms, std::span<const double> values,
                                     double quantile, std::int64_t window_ms = DEFAULT_WINDOW_MS,
                                     std::int64_t min_periods = DEFAULT_MIN_PERIODS);

// Large orders joined into campaigns (bubbles) with a whale flag: {bubbles: [[ms, price,
// usd, qty, side, n, whale, lo, hi, last]...], orders, fills, large, whales, largeThr,
// whaleThr, from, to}; {bubbles: [], orders: 0, fills: 0} for an empty tape. `settings` is
// a record or null; campaigns ending before `from_ms` are cut, then all but the newest
// `limit` (0 or below keeps every one).
common::Json whales(const Tape& tape, const common::Json& settings = nullptr, std::int64_t from_ms = 0,
                    std::int64_t limit = WHALES_LIMIT);

// The tape's price step from its last 20000 prices: the 5 % quantile of the gaps between
// neighbouring distinct prices; 0.0 when there is no gap.
double tick_of(std::span<const double> p);

// Deep-trade marks: big aggressive orders ("filled") and bursts of small ones of one side
// that add up to the big size ("hollow"): {marks: [[ms, price, qty, side, kind, orders]...],
// big, tick, events, fills, from, to, kinds: {filled, hollow}}; the short reply {marks: [],
// big: 0, events: 0, kinds: {filled: 0, hollow: 0}} for an empty tape.
common::Json deep_lite(const Tape& tape, const common::Json& settings = nullptr, std::int64_t from_ms = 0,
                       std::int64_t limit = DEEP_LIMIT);

namespace detail {
// The value of `key` in a settings record; null when absent or when settings is no record.
const common::Json& setting(const common::Json& settings, const char* key);
// _num of that value.
double setting_num(const common::Json& settings, const char* key, double fallback, double low, double high);
// The quantile rule of the module over a scratch copy (reordered): linear interpolation
// between the order statistics at floor((n - 1) q) and the next; NaN for no values or when
// any value is NaN. q must lie in [0, 1].
double quantile_of(std::span<double> values, double q);
// 64-bit ms difference a - b without overflow, as a double.
double ms_gap(std::int64_t a, std::int64_t b);
// rolling_quantile at several fractions over one ranking of the values: one result per
// fraction, each what rolling_quantile gives for it.
std::vector<std::vector<double>> rolling_quantiles(std::span<const std::int64_t> ms, std::span<const double> values,
                                                   std::span<const double> fractions, std::int64_t window_ms,
                                                   std::int64_t min_periods);
}  // namespace detail

}  // namespace wyndle
