// Order-flow samples and volume bubbles: the flow a source has (real ticks, one-minute
// taker-buy volume or an up / down-tick estimate) as samples and bars, and the series helpers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/candle_table.hpp"
#include "common/json.hpp"

namespace quorrelin {

// The DOM ladder works on at most this many of the newest chart bars.
inline constexpr std::int64_t BAR_LIMIT = 400;
// The chart bubbles look at most at this many of the newest loaded bars.
inline constexpr std::int64_t CHART_BUBBLE_LIMIT = 40000;

// The source labels of samples_from_minutes.
inline constexpr const char* TAKER_LABEL = "Binance taker buy / sell \u00b7 1m";
inline constexpr const char* ESTIMATE_LABEL = "1m up/down-tick estimate";

// ---- settings -----------------------------------------------------------------------------

// The settings reader: numbers, booleans and numeric texts are read; anything else, or a
// non-finite number, gives `def`. The bounds and the default come back as the caller gave
// them (an integer bound stays an integer); only a number strictly inside is the read real.
common::Json _clamp(const common::Json& value, const common::Json& def, const common::Json& low,
                    const common::Json& high);
// The same on plain numbers, for the module's own settings.
double _clamp(const common::Json& value, double def, double low, double high);

// The value rounded to 8 decimals (ties to even), nullopt when it is not finite. A value
// that is no number is refused with a ValueError.
std::optional<double> _f(const common::Json& value);

// ---- samples ------------------------------------------------------------------------------

// Aggressive buy and sell prints, in ascending time (equal times in the order made). The
// five arrays have one length.
struct Samples {
  std::vector<std::int64_t> t;  // time, in the unit of the chart bars' time
  std::vector<double> p;        // price
  std::vector<double> v;        // volume
  std::vector<std::int8_t> s;   // +1 aggressive buy, -1 aggressive sell
  std::vector<double> n;        // trades the sample stands for

  std::size_t size() const { return t.size(); }
  // ValueError naming the arrays when they differ in length.
  void check_lengths() const;
};

// Which keys a Samples record must carry: bars need only times, prices and volumes.
enum class SampleKeys { kPriceVolume, kAll };

// The edge form {"t": [...], "p": [...], "v": [...], "s": [...], "n": [...]}.
common::Json to_json(const Samples& samples);
// Reads a Samples record; a key that `need` names and the record lacks, arrays of unequal
// length, a time that is no whole 64-bit number or a side outside -128..127 give a ValueError
// naming it. Prices, volumes and counts that are null read as NaN. A key `need` leaves out
// and the record lacks reads as an array of zeros (sides) or ones (counts).
Samples samples_from_json(const common::Json& record, SampleKeys need);

// Real ticks, ordered by time (stable). ValueError when the four arrays differ in length.
Samples samples_from_ticks(std::vector<std::int64_t> times, std::vector<double> prices,
                           std::vector<double> volumes, std::vector<std::int8_t> sides);
// The same from the edge's lists: a time is cut toward zero to a whole number and refused
// when it is not finite or leaves the 64-bit range; null prices and volumes read as NaN.
Samples samples_from_ticks(const common::Json& times, const common::Json& prices, const common::Json& volumes,
                           const common::Json& sides);

struct MinuteSamples {
  Samples samples;
  std::string label;  // TAKER_LABEL or ESTIMATE_LABEL
};

// One-minute candles as real taker buy / sell samples, or the up / down-tick estimate.
// `interval` must be positive; `offset` moves the chart bars' start.
MinuteSamples samples_from_minutes(const common::CandleTable& candles, std::int64_t interval,
                                   std::int64_t offset = 0);
MinuteSamples samples_from_minutes(const common::Json& candles, std::int64_t interval, std::int64_t offset = 0);

// ---- bars ---------------------------------------------------------------------------------

struct Bar {
  std::int64_t time;
  double open, high, low, close, volume;
  bool operator==(const Bar&) const = default;
};

// One bar per run of samples in one bucket of `interval` (positive), in sample order.
std::vector<Bar> bars_from_samples(const Samples& samples, std::int64_t interval, std::int64_t offset = 0);
// The CandleSeries form: records {"time", "open", "high", "low", "close", "volume"}.
common::Json to_json(const std::vector<Bar>& bars);

// ---- whole-series helpers -----------------------------------------------------------------
// Per-bar series: NaN where a position has no value (the first n - 1, or all when shorter
// than n). Lengths n are at least 1 (ValueError otherwise).

using Series = std::vector<double>;
using Flags = std::vector<bool>;

// Wilder's running average, seeded with the mean of the first n values (summed in order).
Series _rma(std::span<const double> x, std::int64_t n);
// Simple moving average by running totals summed in series order.
Series _sma(std::span<const double> x, std::int64_t n);
// Exponential moving average, alpha 2 / (n + 1), seeded like _rma.
Series _ema(std::span<const double> x, std::int64_t n);
// The pct-th percentile (linear interpolation, rank pct / 100 x (n - 1)) of the last n values,
// NaN where the window holds a NaN.
Series _percentile(std::span<const double> x, std::int64_t n, double pct);
// The same for several percents from one pass of the sliding window: one series per percent.
std::vector<Series> _percentiles(std::span<const double> x, std::int64_t n, std::span<const double> pcts);
// True where at least two of the three are; ValueError when the lengths differ.
Flags _majority(const Flags& a, const Flags& b, const Flags& c);

}  // namespace quorrelin
