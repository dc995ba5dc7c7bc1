// The scan engine's stages: the settings it reads, the per-bar series of one call and the
// per-bar vote, strength and trend over them. Private to the screener.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/candles/candle_table.hpp"
#include "common/value/json.hpp"
#include "screener/screener.hpp"

namespace screener::detail {

// The nine vote keys in vote order; every weight and vote array follows it.
inline constexpr std::array<const char*, 9> VOTE_KEYS = {"m", "h", "r", "s", "c", "o", "v", "f", "conf"};
inline constexpr std::size_t VOTES = VOTE_KEYS.size();
using Weights = std::array<double, VOTES>;
using Votes = std::array<int, VOTES>;

// Fewer usable candles than this give no row.
inline constexpr std::size_t MIN_BARS = 30;

// A ScanParams record read once into typed knobs. ValueError naming the key for a missing
// key or one of the wrong kind; the lengths must be whole numbers of at least 1.
struct ScanSettings {
  std::int64_t dmi_len = 0;
  std::int64_t adx_smooth = 0;
  std::int64_t ema_len = 0;
  std::int64_t rsi_len = 0;
  std::int64_t mom_len = 0;
  std::int64_t div_lookback = 0;
  double adx_threshold = 0.0;
  double vol_spike_mult = 0.0;
  double atr_mult = 3.0;  // read only under the pro rule
  Weights weights{};
  bool pro = true;
  Json logic = "pro";  // as the settings hold it, for the row
};
ScanSettings scan_settings(const Json& p);

// The usable candles of a call: those whose open, high, low and close are finite numbers.
struct Bars {
  std::vector<std::size_t> rows;  // each usable candle's position in the list passed in
  std::vector<double> h, lo, c;
  // Each usable candle's volume and time as the candles hold them (null when absent): they
  // point into the candles, which outlive the bars.
  std::vector<const Json*> volume, time;
};
// ValueError for a list item that is no record, or candles that are no list. The Json form
// reads the records directly, with the same values and sentences as their table.
Bars usable_bars(const common::CandleTable& candles);
Bars usable_bars(const Json& candles);
// The same into `out`, which keeps its capacity.
void usable_bars(const common::CandleTable& candles, Bars& out);
void usable_bars(const Json& candles, Bars& out);
// Each usable candle's volume, never negative; ValueError naming the candle for a present
// volume that is neither a number nor numeric text.
std::vector<double> volumes(const Bars& bars);
void volumes(const Bars& bars, std::vector<double>& out);
// The same, for the table the bars were read from.
std::vector<double> volumes(const common::CandleTable& candles, const Bars& bars);
// The time of usable bar i as a whole number of seconds; ValueError naming the candle.
std::int64_t bar_time(const Bars& bars, std::size_t i);

// Every per-bar series of one engine call, n entries each, bar 0 the oldest.
struct Scan {
  std::size_t n = 0;
  std::vector<double> h, lo, c, v;
  // Directional indicators and the trend average.
  Series tr, di_p, di_m, adx, ema_t;
  // Oscillators and volume indicators.
  Series rsi, mom, macd, macd_sig, hist, stoch, cci, obv, obv_avg, vw_macd, cmf, vol_avg;
  // The call's own weights (after the volume rule), their total and the ADX threshold.
  Weights w{};
  double total_w = 0.0;
  double thr = 0.0;
  // Classic trend and ATR, then the trend the row reports.
  std::vector<int> classic;
  Series atr;
  std::vector<int> trends;
  Series stops;
  int pending = 0;
  // Working arrays of the stages, kept only for their capacity: each stage sets them afresh.
  std::vector<double> work;
  Series raw_k;
};

// The stages in their order; each reads what the ones before it set.
void directional(Scan& s, const ScanSettings& p);
// The oscillators' RSI of s.c over `len` (at least 1) into s.rsi, Wilder-smoothed from the
// compensated mean of the first len changes.
void rsi(Scan& s, std::int64_t len);
void oscillators(Scan& s, const ScanSettings& p);
void vote_stage(Scan& s, const ScanSettings& p);
void trend_rule(Scan& s, const ScanSettings& p, bool forming);

// All stages over the bars already in s.h, s.lo, s.c and s.v. Every series is written
// afresh, so a Scan may be reused for its capacity.
void run_scan(Scan& s, const ScanSettings& p, bool forming);
// All stages over typed bars.
Scan scan(std::vector<double> h, std::vector<double> lo, std::vector<double> c, std::vector<double> v,
          const ScanSettings& p, bool forming);

// The per-bar operations of the vote stage; i must be below s.n.
Votes signals(const Scan& s, std::size_t i);
double agreement(const Scan& s, const Votes& sig);
// The compensated sum of the weights of the keys whose vote is `side` (+1 or -1).
double side_weight(const Scan& s, const Votes& sig, int side);
int trend_at(const Scan& s, std::size_t i);
double strength_at(const Scan& s, std::size_t i, const Votes& sig);

// The row of a finished scan; times read from the candles through `bars.time`. The form with
// the table takes the one the bars were read from.
Json scan_row(const Scan& s, const ScanSettings& p, bool forming, const Bars& bars);
Json scan_row(const Scan& s, const ScanSettings& p, bool forming, const common::CandleTable& candles,
              const Bars& bars);

// Python's max(a, b) and min(a, b): the first argument unless the second compares beyond
// it, which keeps where a NaN lands.
inline double py_max(double a, double b) { return b > a ? b : a; }
inline double py_min(double a, double b) { return b < a ? b : a; }

}  // namespace screener::detail
