// The footprint: volume bought and sold at each price row inside each bar, from a market's
// trades or ticks, or estimated from its one-minute candles where no trades exist.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/candles/candle_table.hpp"
#include "common/value/json.hpp"

namespace footprint {

// The most footprint bars; the host reads it, no function here does.
inline constexpr std::int64_t MAX_BARS = 300;
// The most cell entries (one per minute and row) of a footprint estimated from candles.
inline constexpr std::int64_t MAX_CELLS = 3000000;
// Bars in a big print's window, the print's own bar included.
inline constexpr std::int64_t PRINTS_LOOKBACK = 100;
// Standard deviations above the window's mean at which a print counts as big.
inline constexpr double PRINTS_FLOOR_SD = 1.5;
// The most big prints kept per bar.
inline constexpr std::int64_t PRINTS_PER_BAR = 40;

inline constexpr const char* kNoTicks = "No ticks for the footprint.";
inline constexpr const char* kNoMinuteData = "No 1-minute data for the footprint.";
inline constexpr const char* kNoVolume =
    "This market has no volume (an index such as NIFTY or SENSEX has none). Pick a future, crypto or an MT5 "
    "market for the footprint.";
inline constexpr const char* kRowTooSmall =
    "The footprint row size is too small. Raise it in Settings, or set 0 (auto).";

// How a footprint cuts its input into bars and rows.
struct Grid {
  std::int64_t interval = 0;   // bar length, in the unit of the times; must be set above 0
  common::Json row = nullptr;  // row height; null, 0 or below asks for the automatic one
  double tick = 0.0;           // the instrument's price step, 0 when unknown
  std::int64_t limit = 0;      // the newest bars kept; 0 keeps every bar
  std::int64_t offset = 0;     // bars start where time + offset is a whole multiple of interval
};

// The footprint estimated from one-minute Candle records, in any order:
// {bars: [FootprintBar...], meta: {rowSize, bars}}. ValueError with a sentence when no
// minute is usable, none of the newest bars has volume, or the rows are too fine.
common::Json footprint_from_bars(const common::Json& candles, const Grid& grid);
// The same on candles already read into a table (the host's text form).
common::Json footprint_from_bars(const common::CandleTable& candles, const Grid& grid);

// A market's ticks or trades as aligned arrays, one element per tick: time (in the unit of
// the grid's interval and offset), price, traded quantity, and the aggressor side (above 0
// a buy, below 0 a sell, 0 neither).
struct Ticks {
  std::span<const std::int64_t> times;
  std::span<const double> prices;
  std::span<const double> volumes;
  std::span<const std::int8_t> sides;
};

// The footprint from ticks, in any order: {bars: [FootprintBar with prints and pstat...],
// meta: {rowSize, bars, printsLookback}}. Ticks without a finite price above 0 are left out.
// ValueError when none is left, the arrays differ in length or the rows are too fine.
common::Json footprint_from_ticks(const Ticks& ticks, const Grid& grid);

// Sides from the price direction: an up-tick buys, a down-tick sells, an unchanged (or
// non-finite) move repeats the side before it, and the opening unchanged run buys.
std::vector<std::int8_t> tick_rule_sides(std::span<const double> prices);

// A nice row height: 1, 2, 2.5 or 5 times a power of ten at or above `raw`, at least one
// tick, a whole number of ticks when tick > 0. ValueError when no height exists (NaN or
// infinite input).
double nice_row(double raw, double tick = 0.0);

// The row height at which a bar of median range spans about `target_rows` rows.
double auto_row(std::span<const double> highs, std::span<const double> lows, double tick = 0.0,
                std::int64_t target_rows = 14);

}  // namespace footprint
