/*
 * Finds fair value gaps and dates the first return of price to blocks and gaps. Both dating passes
 * ask the range table for the first later bar that reaches a level and turn its index into a time.
 * fill_gaps works on the list from find_gaps and must get the same bars, since each gap stores a
 * bar index.
 */
#include "chart_engines/norrick/gaps.hpp"

#include "common/numbers/numbers.hpp"

namespace norrick::detail {

namespace {

std::optional<std::int64_t> time_at(const Bars& b, std::size_t k) {
  // An index past the last bar means the level was never reached.
  if (k >= b.size()) return std::nullopt;
  return b.times[k];
}

}  // namespace

// The scan starts right after the block candle, so the breaking leg itself can touch it.
void mitigate(std::vector<OrderBlock>& blocks, const Bars& b, const RangeTable& table) {
  for (auto& block : blocks) {
    const std::size_t from = block.index + 1;
    const std::size_t k = block.bull ? table.first_low_at_or_below(from, block.top)
                                     : table.first_high_at_or_above(from, block.bottom);
    block.mitigated_time = time_at(b, k);
  }
}

std::vector<FairValueGap> find_gaps(const Bars& b, double min_gap) {
  std::vector<FairValueGap> gaps;
  for (std::size_t i = 2; i < b.size(); ++i) {
    const double unit = b.atr[i];
    // The strict comparison keeps touching edges from being a gap even when min_gap or the ATR is
    // 0. A low of 10.5 over a high of 10 with an ATR of 1 measures 0.5 and passes a min_gap of
    // 0.25.
    if (b.lo[i] > b.h[i - 2] && b.lo[i] - b.h[i - 2] >= min_gap * unit) {
      gaps.push_back({true, common::round_to(b.lo[i], 8), common::round_to(b.h[i - 2], 8),
                      b.times[i - 1], i, std::nullopt, std::nullopt});
    } else if (b.h[i] < b.lo[i - 2] && b.lo[i - 2] - b.h[i] >= min_gap * unit) {
      gaps.push_back({false, common::round_to(b.lo[i - 2], 8), common::round_to(b.h[i], 8),
                      b.times[i - 1], i, std::nullopt, std::nullopt});
    }
  }
  return gaps;
}

// A gap is filled only when price crosses all of it, not when it merely enters.
void fill_gaps(std::vector<FairValueGap>& gaps, const Bars& b, const RangeTable& table) {
  for (auto& gap : gaps) {
    const std::size_t from = gap.index + 1;
    const std::size_t k = gap.bull ? table.first_low_at_or_below(from, gap.bottom)
                                   : table.first_high_at_or_above(from, gap.top);
    gap.filled_time = time_at(b, k);
    const double unit = b.atr[gap.index];
    // Without an ATR to divide by, the size stays empty.
    if (unit != 0.0) gap.size_atr = common::round_to((gap.top - gap.bottom) / unit, 2);
  }
}

}  // namespace norrick::detail
