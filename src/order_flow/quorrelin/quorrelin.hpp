// Order-flow samples and volume bubbles: the flow a source has (real ticks, one-minute
// taker-buy volume or an up / down-tick estimate) as samples and bars, the series helpers,
// and the volume bubble engine with its chart layer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/candles/candle_table.hpp"
#include "common/value/json.hpp"
#include "common/json/json_text.hpp"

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

// The candle fields samples_from_minutes reads.
inline constexpr common::CandleFields MINUTE_FIELDS{common::CandleKey::time,   common::CandleKey::open,
                                                    common::CandleKey::close,  common::CandleKey::volume,
                                                    common::CandleKey::buy,    common::CandleKey::trades};

// One-minute candles as real taker buy / sell samples, or the up / down-tick estimate.
// `interval` must be positive; `offset` moves the chart bars' start.
MinuteSamples samples_from_minutes(const common::CandleTable& candles, std::int64_t interval,
                                   std::int64_t offset = 0);
MinuteSamples samples_from_minutes(const common::Json& candles, std::int64_t interval, std::int64_t offset = 0);
// The edge form [samples, label], and its text written straight from the arrays.
common::Json to_json(const MinuteSamples& got);
std::string to_text(const MinuteSamples& got, const common::WriteOptions& options);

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

// ---- volume bubbles -----------------------------------------------------------------------

// How the volume and delta tiers merge into a bar's tier (the bubDetect setting).
enum class Detect { kVolumeOnly, kDeltaOnly, kBoth, kEither };

// How a bar's side is decided (the bubClass setting): by the delta where it is trusted, by
// the candle's colour, or by both agreeing.
enum class SideRule { kDeltaPreferred, kCandleDirection, kAgree };

// The bubble settings of one call, read from the bub* keys of a settings record.
struct BubbleSettings {
  std::int64_t short_len, mid_len, long_len;
  double small_pct, med_pct, big_pct;
  Detect detect;
  SideRule klass;
  double neutral_pct, strong_pct;
  std::int64_t atr_len;
  double offset_atr;
  std::int64_t cooldown;
  bool trend_on;
  std::int64_t trend_len;
  bool absorb_on;
  double scale_f;
  bool on_candle;
  bool shown[3];  // tiers 1, 2, 3
  bool smart;
};

// Counts and numbers through _clamp, texts compared exactly, flags by their truth (only a
// missing key takes the default). ValueError when `cfg` is not a record.
BubbleSettings read_bubble_settings(const common::Json& cfg);

// The percentile tiers of one series: at most one true per bar, none where `ok` is false.
struct Tiers {
  Flags small, medium, large;
};

// Tier 1, 2 and 3 of `x` over the three horizons, each a two-of-three vote of x >= level.
Tiers tiers(std::span<const double> x, const Flags& ok, const BubbleSettings& set);
// Whether the bar passes the percent `pct` on at least two of the three horizons.
Flags over(std::span<const double> x, double pct, const BubbleSettings& set);
// The volume flags and the delta flags merged by the detection mode.
Flags detect_fn(const Flags& vh, const Flags& dh, Detect detect);

enum class Side { kAbsorb, kBuy, kSell, kNeutral };

struct Bubble {
  int tier;  // 1, 2 or 3
  Side side;
  bool extreme;
  double rel_vol;    // rounded to 2 decimals
  double delta_pct;  // rounded to 2 decimals
  double y;          // the price the bubble is drawn at
  bool above;
};

// {"tier", "side", "extreme", "relVol", "deltaPct", "y", "above"}.
common::Json to_json(const Bubble& bubble);

// The newest bar may still be forming; the bubbles do not depend on it.
enum class Forming { kClosed, kForming };

// The bars' arrays as the bubble engine reads them; every array has the closes' length.
struct BubbleBars {
  std::span<const double> o, h, lo, c, vol, delta;
  const Flags& delta_ok;
  // The price of an "On candle" bubble; empty means each bar's mid-range.
  std::optional<std::span<const double>> anchor;
};

// One bubble or nullopt per bar. ValueError without bars or with arrays of another length.
std::vector<std::optional<Bubble>> bubble_series(const BubbleBars& bars, const common::Json& cfg,
                                                 Forming forming = Forming::kClosed);

// One bubble of a chart: the engine's record, the bar's position in the caller's list, its
// activity and its delta.
struct ChartBubble {
  Bubble bubble;
  std::int64_t i;
  double volume, delta;
};

// The chart bubbles' reply; `real` is empty when there was not enough data.
struct ChartBubbles {
  std::vector<ChartBubble> bubbles;
  std::int64_t count = 0;
  bool proxy = false;  // the true range stands in for volume
  std::string source;
  std::optional<std::int64_t> real;
};

// Bubbles on a chart's loaded bars (records or positional rows, at most the newest
// CHART_BUBBLE_LIMIT). `interval` 0 means the bar length is unknown; `now` empty or 0 means
// the wall clock.
ChartBubbles chart_bubbles(const common::Json& bars, const common::Json& cfg, double interval = 0,
                           std::optional<double> now = std::nullopt);
// The same on bars already read into a table (the host's text form).
ChartBubbles chart_bubbles(const common::CandleTable& bars, const common::Json& cfg, double interval = 0,
                           std::optional<double> now = std::nullopt);

// {"bubbles", "count", "proxy", "source", "real"}; each bubble the engine's keys, then "i",
// "volume", "delta".
common::Json to_json(const ChartBubbles& reply);
// The same record's text, written straight from the reply.
std::string to_text(const ChartBubbles& reply, const common::WriteOptions& options);

// ---- DOM ladder ---------------------------------------------------------------------------

// The ladder page's own settings, each read through _clamp (the counts cut toward zero).
struct LadderSettings {
  std::int64_t lookback;   // bars the ladder spans, 10..300
  std::int64_t rows;       // price rows, 8..45
  double imb_ratio;        // one side over the other for an imbalance, 1.5..20
  std::int64_t imb_stack;  // adjacent imbalanced rows of a stacked run, 2..8
  std::int64_t trail_len;  // newest samples of the live tape trail, 2..20
};

// ValueError when `cfg` is not a record.
LadderSettings read_ladder_settings(const common::Json& cfg);

// The one refusal of a request with too few bars or no samples.
inline constexpr const char* NOT_ENOUGH_FLOW =
    "Not enough data for order flow. Try again shortly or pick a smaller timeframe.";

// The DOM ladder of a chart: the samples placed in the newest BAR_LIMIT bars of `ohlc`
// (records with time, open, high, low, close and an optional volume, in any order), the
// price ladder over the lookback, the bars with their bubbles, the cumulative delta, the
// tape speed and the alerts of the newest closed bar, as the 21-key reply. `interval` must
// be above 0; `now` empty or 0 means the wall clock. `label` comes back as `source`.
common::Json analyse(const common::Json& samples, const common::Json& ohlc, std::int64_t interval,
                     const common::Json& cfg, const common::Json& label, std::int64_t offset = 0,
                     std::optional<double> now = std::nullopt);
// The same on samples and rows already read (the host's text form).
common::Json analyse(const Samples& samples, const common::CandleTable& ohlc, std::int64_t interval,
                     const common::Json& cfg, const common::Json& label, std::int64_t offset = 0,
                     std::optional<double> now = std::nullopt);

}  // namespace quorrelin
