// After the structure pass: when price first trades back into each order block, the fair
// value gaps of three-candle displacements, and when price crosses each gap.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "chart_engines/norrick/bars.hpp"
#include "chart_engines/norrick/range_table.hpp"
#include "chart_engines/norrick/structure.hpp"

namespace norrick::detail {

struct FairValueGap {
  bool bull;
  double top, bottom;  // rounded to 8 decimals
  std::int64_t time;
  std::size_t index;   // the third candle
  std::optional<std::int64_t> filled_time;
  std::optional<double> size_atr;
};

// Sets each block's mitigatedTime: the first bar after the block candle that reaches it.
void mitigate(std::vector<OrderBlock>& blocks, const Bars& b, const RangeTable& table);

// Every gap at least `min_gap` ATR wide, oldest first, at most one per bar.
std::vector<FairValueGap> find_gaps(const Bars& b, double min_gap);

// Sets each gap's filledTime (price crossed the whole gap) and its size in ATR.
void fill_gaps(std::vector<FairValueGap>& gaps, const Bars& b, const RangeTable& table);

}  // namespace norrick::detail
