/*
 * Walks the bars once, oldest first, carrying the trend and one pending high and low in a
 * Structure. Each bar may first confirm a swing that lies a fixed number of bars back, then may
 * break a pending swing by its close. A break records an event, looks back along its leg for an
 * order block and turns the trend. Comparisons use raw prices; the recorded prices are rounded.
 */
#include "chart_engines/norrick/structure.hpp"

#include <algorithm>

#include "common/numbers/numbers.hpp"

namespace norrick::detail {

// Keeps references to the bars and settings, so both must outlive the pass. The swing length must
// be at least 1 for the neighbour reads in the pivot tests to stay in range.
StructurePass::StructurePass(const Bars& bars, const Settings& s)
    : b_(bars), s_(s), swing_(static_cast<std::size_t>(s.swing)) {}

// Strictly above the bars before it, never exceeded by the bars after it: the first bar
// of a run of equal highs is the swing. The two neighbours go first since most bars fail
// there; the rule is a plain conjunction, so the order does not change the answer.
bool StructurePass::is_pivot_high(std::size_t p) const {
  if (p < swing_ || p + swing_ >= b_.size()) return false;
  const double x = b_.h[p];
  if (!(x > b_.h[p - 1] && x >= b_.h[p + 1])) return false;
  for (std::size_t k = p - swing_; k < p; ++k) {
    if (!(x > b_.h[k])) return false;
  }
  for (std::size_t k = p + 1; k <= p + swing_; ++k) {
    if (!(x >= b_.h[k])) return false;
  }
  return true;
}

// Mirror of the high: strictly below the bars before it, and equal lows allowed after it, so the
// first of a run of equal lows is the swing.
bool StructurePass::is_pivot_low(std::size_t p) const {
  if (p < swing_ || p + swing_ >= b_.size()) return false;
  const double x = b_.lo[p];
  if (!(x < b_.lo[p - 1] && x <= b_.lo[p + 1])) return false;
  for (std::size_t k = p - swing_; k < p; ++k) {
    if (!(x < b_.lo[k])) return false;
  }
  for (std::size_t k = p + 1; k <= p + swing_; ++k) {
    if (!(x <= b_.lo[k])) return false;
  }
  return true;
}

std::optional<OrderBlock> StructurePass::order_block(std::size_t break_index, int side,
                                                     std::size_t leg_from) const {
  // The breaking bar itself is excluded and `leg_from` included: a break at 6 with a leg from 3
  // tries 5, 4, 3. When both are the same bar there is no block.
  for (std::size_t j = break_index; j-- > leg_from;) {
    const bool opposite = side > 0 ? b_.c[j] < b_.o[j] : b_.c[j] > b_.o[j];
    if (!opposite) continue;
    const double upper = s_.body_ob ? std::max(b_.o[j], b_.c[j]) : b_.h[j];
    const double lower = s_.body_ob ? std::min(b_.o[j], b_.c[j]) : b_.lo[j];
    // A candle without height cannot form a zone, so the search goes on further back.
    if (upper <= lower) continue;
    OrderBlock block{side > 0, common::round_to(upper, 8), common::round_to(lower, 8),
                     b_.times[j], j, b_.times[break_index], std::nullopt, false, std::nullopt};
    // A zero ATR leaves the size empty instead of dividing by it.
    if (b_.atr[j] != 0.0) block.size_atr = common::round_to((upper - lower) / b_.atr[j], 2);
    return block;
  }
  return std::nullopt;
}

void StructurePass::confirm_swings(std::size_t i, Structure& st) const {
  if (i < swing_) return;
  // A swing is known only once its later bars exist: with a length of 2, bar 7 confirms bar 5. A
  // new swing replaces a pending one on its side that was never broken.
  const std::size_t p = i - swing_;
  if (is_pivot_high(p)) {
    st.ph = Pending{b_.h[p], p};
    st.swings.push_back({true, common::round_to(b_.h[p], 8), b_.times[p]});
  }
  if (is_pivot_low(p)) {
    st.pl = Pending{b_.lo[p], p};
    st.swings.push_back({false, common::round_to(b_.lo[p], 8), b_.times[p]});
  }
}

void StructurePass::record_break(std::size_t i, int side, const Pending& swing,
                                 std::size_t leg_from, Structure& st) const {
  // Must be read before the trend is updated below. The trend starts at 0, which matches neither
  // side, so the first break is a BOS.
  const bool choch = st.trend == -side;
  st.events.push_back({choch, side, common::round_to(swing.price, 8), b_.times[i],
                       b_.times[swing.index], static_cast<std::int64_t>(i - swing.index)});
  // The event stands even when the leg has no fitting candle; only the block is left out.
  if (auto block = order_block(i, side, leg_from)) {
    block->choch = choch;
    st.blocks.push_back(*block);
  }
  st.trend = side;
}

// The leg of a bullish break starts at its lowest low, the earliest among equals.
bool StructurePass::bullish_break(std::size_t i, Structure& st) const {
  if (!st.ph || !(b_.c[i] > st.ph->price)) return false;
  const Pending swing = *st.ph;
  std::size_t leg_from = swing.index;
  for (std::size_t k = swing.index + 1; k <= i; ++k) {
    if (b_.lo[k] < b_.lo[leg_from]) leg_from = k;
  }
  record_break(i, 1, swing, leg_from, st);
  // Clearing the swing makes it break once: further closes above it add no event until another
  // high is confirmed.
  st.ph.reset();
  return true;
}

// The leg of a bearish break starts at its highest high, the earliest among equals.
bool StructurePass::bearish_break(std::size_t i, Structure& st) const {
  if (!st.pl || !(b_.c[i] < st.pl->price)) return false;
  const Pending swing = *st.pl;
  std::size_t leg_from = swing.index;
  for (std::size_t k = swing.index + 1; k <= i; ++k) {
    if (b_.h[k] > b_.h[leg_from]) leg_from = k;
  }
  record_break(i, -1, swing, leg_from, st);
  st.pl.reset();
  return true;
}

Structure StructurePass::run() const {
  Structure st;
  for (std::size_t i = 0; i < b_.size(); ++i) {
    // Confirming first lets the break test see the swing this bar has just confirmed, not the one
    // it replaced. A bar records at most one break, the bullish one being tried first; a low left
    // untested stays pending for the next bar.
    confirm_swings(i, st);
    if (!bullish_break(i, st)) bearish_break(i, st);
  }
  return st;
}

}  // namespace norrick::detail
