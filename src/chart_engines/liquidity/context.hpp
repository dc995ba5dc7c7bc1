// The working values of one liquidity analysis: settings, bar series, zone records and the
// reversal counts, shared by the stages of analyse().
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/candles/candle_table.hpp"
#include "common/value/json.hpp"

namespace liquidity::detail {

inline constexpr std::size_t MAX_BARS = 12000;

// The tolerant settings reader: a readable finite number clamped to [low, high], else `def`.
double _f(const common::Json& value, double def, double low, double high);

// Wilder's average true range, seeded with the first bar's range.
std::vector<double> _atr(const std::vector<double>& h, const std::vector<double>& lo,
                         const std::vector<double>& c, int n = 14);

struct Settings {
  std::int64_t left = 5;
  std::int64_t right = 5;
  double tol = 0.35;
  std::int64_t react_bars = 12;
  double react_atr = 1.0;
  double break_atr = 0.25;
  double min_score = 50;
  double min_chance = 55;
  std::int64_t per_side = 3;
  bool show_swept = true;
  bool show_weak = false;
  double max_distance = 6;
  std::int64_t max_touches = 2;
  std::int64_t swept_recent_bars = 12;
};

struct Series {
  std::size_t n = 0;
  std::vector<std::int64_t> t;
  std::vector<double> o, h, lo, c, v, atr, vol_avg;
  bool has_volume = false;
};

// The candles that pass the screening, newest MAX_BARS of them, oldest first, with what the
// screening read of each: its row in the list, its prices, its time when read at once, and
// the values its time and volume are taken from.
struct Screened {
  std::vector<std::size_t> rows;
  std::vector<double> o, h, lo, c;
  std::vector<std::int64_t> t;
  std::vector<const common::Json*> time;  // null: the time is in t
  std::vector<const common::Json*> volume_from;  // null: the candle has no volume
  std::vector<double> volume;
  std::vector<std::uint8_t> volume_read;  // 0: the volume is not readable as a number
};

// Throws when the candles are no list or fewer than 30 of them pass.
Screened screen(const common::CandleTable& candles);
// The same on a list held as Json, read in place.
Screened screen(const common::Json& candles);
Settings read_settings(const common::Json& cfg);
// The series of the screened candles; throws for a time, then a volume, that cannot be read.
Series build_series(Screened&& kept);

// One liquidity zone. Its `inside` state lives with the followed set (Tracker), since only
// followed zones are ever checked against a bar.
struct Zone {
  bool high = true;  // "high": swing highs (BSL); else swing lows (SSL)
  double level = 0, top = 0, bottom = 0;
  std::vector<std::int64_t> pivots;
  double lowest = 0, highest = 0;  // the lowest and highest of its swings' prices
  std::int64_t born = 0;
  double volume = 0, wick = 0;
  std::int64_t touches = 0;
  double touch_volume = 0.0;
  std::optional<std::int64_t> swept_at, broken_at, last_touch;
};

// [reversals, failures]
struct Counts {
  std::int64_t reversals = 0;
  std::int64_t failures = 0;
};

// A zone kind (side, two or more pivots, first touch) as an index 0..7.
inline int kind_index(bool high, bool multi, bool first) {
  return (high ? 4 : 0) + (multi ? 2 : 0) + (first ? 1 : 0);
}

struct Tracking {
  std::vector<Zone> zones;            // every zone, in birth order
  std::vector<std::size_t> active;    // followed zones, in birth order
  std::vector<std::size_t> retired;   // broken zones, in break order
  std::array<Counts, 2> outcomes{};   // [low, high]
  std::array<Counts, 8> kinds{};      // by kind_index; a missing kind reads as [0, 0]
};

double wick_atr(const Series& s, std::size_t i, bool high);
double prominence(const Series& s, std::size_t i, bool high);

// The bar loop: zone birth, reaction watches, pruning and the per-zone checks.
Tracking track(const Series& s, const Settings& cfg);

struct SideRate {
  double rate = 0.55;
  std::int64_t samples = 0;
  std::int64_t reversals = 0;
};

// [low, high]
std::array<SideRate, 2> side_rates(const std::array<Counts, 2>& outcomes);

// The values of one zone evaluated against the last bar.
struct Evaluation {
  double distance = 0;
  bool swept_recent = false;
  double prom = 0;
  double rel_vol = 1.0;
  double score = 0;
  double chance = 0;
  std::int64_t samples = 0;
  const char* status = "fresh";
  bool premium = false;
  double liquidity = 0;
};

// nullopt when the zone lies on the wrong side of price or too far from it.
std::optional<Evaluation> evaluate(const Zone& z, const Series& s, const Settings& cfg,
                                   const Tracking& tr, const std::array<SideRate, 2>& rates);

// The parts of the score, summed in their order.
double zone_score(const Zone& z, const Evaluation& e, bool has_volume, double max_distance);

// What the per-side pick reads of a zone row: rounded score and |rounded distanceAtr|.
struct RowKey {
  bool high = true;
  bool weak = true;
  bool swept = false;
  std::int64_t score = 0;
  double near = 0;
};

// Indices into `rows` of the rows shown for one side, in their shown order.
std::vector<std::size_t> pick_side(const std::vector<RowKey>& rows, const Settings& cfg,
                                   bool high);

common::Json build_reply(const Series& s, const Settings& cfg, const Tracking& tr);

}  // namespace liquidity::detail
