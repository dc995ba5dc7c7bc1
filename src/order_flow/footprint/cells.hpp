// What both footprint builders share: the price-row grid, bar slicing, the assembly of cell
// entries into bars and the six-significant-digit volume rounding.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/value/json.hpp"

namespace footprint {

// Every volume of a reply: ".6g" printed and read back; non-finite values unchanged.
double _round_volume(double value);

// Row index of a price: floor(p / row + 1e-09). ValueError (the row-size sentence) when the
// index leaves the int64 range.
std::int64_t row_of(double price, double row);
// Decimals of a row's price: max(0, 3 - floor(log10(row))).
int row_decimals(double row);
// Price of row k: k * row rounded half to even at `decimals` places.
double row_price(std::int64_t k, double row, int decimals);
// The cell keys pack a row as its distance from the lowest row of the call in 32 bits:
// ValueError (the row-size sentence) when the rows lo..hi span 2^32 rows or more.
void check_row_span(std::int64_t lo, std::int64_t hi);

// A time-ordered series cut into bars: `keep` flags the times of the newest `limit` bars,
// `bar_t` is the bar start of every kept time, and bar j covers the kept times
// starts[j] <= p < ends[j].
struct Slices {
  std::vector<std::uint8_t> keep;
  std::vector<std::int64_t> bar_t;
  std::vector<std::int64_t> starts;
  std::vector<std::int64_t> ends;
};

// Bars start at floor((t + offset) / interval) * interval - offset. ValueError for an
// interval that is not above 0, a negative limit, or a time whose bar start leaves int64.
Slices _bar_slices(std::span<const std::int64_t> times, std::int64_t interval, std::int64_t limit,
                   std::int64_t offset = 0);

// One row of one bar.
struct Level {
  double price = 0.0;
  double sell = 0.0;
  double buy = 0.0;
};

// One finished bar; volumes already rounded, levels by ascending price.
struct Bar {
  std::int64_t time = 0;
  double open = 0.0, high = 0.0, low = 0.0, close = 0.0;
  double volume = 0.0, buy = 0.0, sell = 0.0, delta = 0.0;
  double poc = 0.0;
  std::vector<Level> levels;
};

// One value per output bar.
struct BarPrices {
  std::span<const std::int64_t> times;
  std::span<const double> opens, highs, lows, closes;
};

// One value per cell entry (a trade, or one row's share of a minute).
struct CellEntries {
  std::span<const std::int32_t> bar;
  std::span<const std::int64_t> level;
  std::span<const double> buy, sell;
};

// The owned arrays of a builder's cell entries.
struct EntryArrays {
  explicit EntryArrays(std::size_t n) : bar(n), level(n), buy(n), sell(n) {}
  std::vector<std::int32_t> bar;
  std::vector<std::int64_t> level;
  std::vector<double> buy, sell;
  CellEntries view() const { return {bar, level, buy, sell}; }
};

// Entries of equal bar and row merged into cells (volumes added in entry order), each bar's
// cells listed by ascending row. Entries of a bar outside 0..n-1 are left out.
std::vector<Bar> _assemble(const BarPrices& bars, const CellEntries& cells, double row);

// A FootprintBar record with its keys in their fixed order.
common::Json bar_json(const Bar& bar);

// Per bar the high and low over its slice of `prices`.
struct Extremes {
  std::vector<double> highs, lows;
};
Extremes slice_extremes(std::span<const double> highs, std::span<const double> lows, const Slices& slices);

// Per bar its start, the open of its first element and the close of its last.
struct BarEnds {
  std::vector<std::int64_t> times;
  std::vector<double> opens, closes;
};
BarEnds bar_ends(const Slices& slices, std::span<const double> opens, std::span<const double> closes);

// The row height of a reply: the caller's row when it is a number above 0, else auto_row
// over the bars' extremes. ValueError for a row that is neither a number nor null.
struct RowPick {
  double row;
  common::Json reported;  // the caller's value unchanged when it was used
};
RowPick pick_row(const common::Json& row, const Extremes& bars, double tick);

// One big print: its side, its own price, its size rounded to six significant digits.
struct Print {
  int side = 0;
  double price = 0.0;
  double size = 0.0;
};

// The big prints of every bar and the mean and deviation of each bar's window of
// PRINTS_LOOKBACK bars (unrounded). bar_index runs 0..bars-1 in time order.
struct BigPrints {
  std::vector<std::vector<Print>> prints;
  std::vector<double> mean, sd;
};
BigPrints _big_prints(std::span<const std::int32_t> bar_index, std::span<const double> prices,
                      std::span<const double> sizes, std::span<const std::int8_t> sides, std::size_t bars);

}  // namespace footprint
