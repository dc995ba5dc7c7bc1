/*
 * Builds order blocks and rates them. make_block takes the span from a swing to the bar that
 * breaks it, finds the turn and the block candle, sets the price range, and measures the push in
 * ATR before it scores and numbers the block. score_of later lowers that base by the tests the
 * pass has counted, and overlap compares two ranges.
 */
#include "chart_engines/blevantor/blocks.hpp"

#include <algorithm>
#include <cstring>

#include "common/numbers/numbers.hpp"

namespace blevantor {

namespace {

// The bar of the span's extreme (lowest low for a bullish block, highest high for a
// bearish one); the earliest bar wins a tie.
std::size_t turning_bar(const Bars& b, int side, std::size_t from, std::size_t to) {
  std::size_t turn = from;
  for (std::size_t j = from + 1; j < to; ++j) {
    if (side > 0 ? b.lo[j] < b.lo[turn] : b.h[j] > b.h[turn]) turn = j;
  }
  return turn;
}

// The last opposite-colour candle among the turn and the three bars before it, none before
// the swing; the turn itself when none qualifies.
std::size_t block_candle(const Bars& b, int side, std::size_t from, std::size_t turn) {
  // The indices are unsigned, so comparing turn with from + back first keeps turn - back from
  // wrapping below zero.
  for (std::size_t back = 0; back < 4 && turn >= from + back; ++back) {
    std::size_t k = turn - back;
    if (side > 0 ? b.c[k] < b.o[k] : b.c[k] > b.o[k]) return k;
  }
  return turn;
}

// Farthest price the push reached after the block candle, up to the breaking bar.
double far_point(const Bars& b, int side, std::size_t k, std::size_t brk) {
  // Bar k + 1 exists because k is at most the turn, which lies before the breaking bar.
  double far = side > 0 ? b.h[k + 1] : b.lo[k + 1];
  for (std::size_t j = k + 2; j <= brk; ++j) far = side > 0 ? std::max(far, b.h[j]) : std::min(far, b.lo[j]);
  return far;
}

// Looks for a three-bar gap that starts at the block candle or later: in a bullish push, a low of
// 103 two bars after a high of 102.5 counts.
bool left_gap(const Bars& b, int side, std::size_t k, std::size_t brk) {
  for (std::size_t j = k + 2; j <= brk; ++j) {
    if (side > 0 ? b.lo[j] > b.h[j - 2] : b.h[j] < b.lo[j - 2]) return true;
  }
  return false;
}

// The parts add up to 100 at most: 35 for displacement (full at 3 ATR), 20 for a gap, 20 for
// volume (ratio 0.8 gives 0, 2.5 gives 20), 10 for structure and a fixed 15. An unknown ratio
// earns 8.
double quality(double disp, bool fvg, std::optional<double> vol_ratio, const char* kind) {
  double score = std::min(disp / 3 * 35, 35.0);
  score += fvg ? 20 : 0;
  score += vol_ratio ? std::clamp((*vol_ratio - 0.8) / 1.7 * 20, 0.0, 20.0) : 8;
  score += std::strcmp(kind, "CHoCH") == 0 ? 10 : 6;
  score += 15;
  return score;
}

}  // namespace

// Strict on one side only, so of two level highs within reach of each other the later one cannot
// qualify.
bool pivot(const Bars& b, std::int64_t swing, std::int64_t i, bool high) {
  const auto n = static_cast<std::int64_t>(b.size());
  if (i - swing < 0 || i + swing >= n) return false;
  const std::vector<double>& x = high ? b.h : b.lo;
  const double here = x[i];
  for (std::int64_t j = i - swing; j < i; ++j) {
    if (high ? !(here > x[j]) : !(here < x[j])) return false;
  }
  for (std::int64_t j = i + 1; j <= i + swing; ++j) {
    if (high ? !(here >= x[j]) : !(here <= x[j])) return false;
  }
  return true;
}

std::optional<Block> make_block(const Bars& b, const OrderBlockConfig& s, std::int64_t& seq,
                                int side, std::size_t from_index, std::size_t break_index,
                                const char* kind) {
  if (break_index <= from_index || break_index >= b.size()) return std::nullopt;
  const std::size_t turn = turning_bar(b, side, from_index, break_index);
  const std::size_t k = block_candle(b, side, from_index, turn);
  double top = s.body ? std::max(b.o[k], b.c[k]) : b.h[k];
  double bottom = s.body ? std::min(b.o[k], b.c[k]) : b.lo[k];
  if (side > 0) bottom = std::min(bottom, b.lo[turn]);
  else top = std::max(top, b.h[turn]);
  if (!(top > bottom)) return std::nullopt;
  // A zero ATR cannot be a divisor, so the block's own height, positive by now, stands in.
  const double a = b.atr[k] > 0 ? b.atr[k] : top - bottom;
  const double far = far_point(b, side, k, break_index);
  const double disp = side > 0 ? (far - top) / a : (bottom - far) / a;
  // A push that stops short of the block's edge gives a negative value and fails even a minimum of
  // 0.
  if (!(disp >= s.minDisp)) return std::nullopt;
  const bool fvg = left_gap(b, side, k, break_index);
  std::optional<double> vol_ratio;
  if (b.has_volume && b.vol_avg[k] > 0) vol_ratio = b.v[k] / b.vol_avg[k];

  Block blk;
  // Numbered after the last rejection, so a refused candidate uses up no number.
  blk.id = ++seq;
  blk.origin = side > 0 ? 1 : -1;
  blk.dir = side;
  blk.top = top;
  blk.bottom = bottom;
  blk.time = b.t[k];
  blk.index = k;
  blk.formedTime = b.t[break_index];
  blk.formedIndex = break_index;
  blk.structure = std::strcmp(kind, "CHoCH") == 0 ? "CHoCH" : "BOS";
  blk.disp = common::round_to(disp, 2);
  blk.fvg = fvg;
  if (vol_ratio) blk.volRatio = common::round_to(*vol_ratio, 2);
  blk.base = quality(disp, fvg, vol_ratio, kind);
  return blk;
}

double overlap(const Block& a, const Block& b) {
  const double inter = std::min(a.top, b.top) - std::max(a.bottom, b.bottom);
  if (!(inter > 0)) return 0.0;
  return inter / std::min(a.top - a.bottom, b.top - b.bottom);
}

double score_of(const Block& b) {
  const double penalty = static_cast<double>(std::min<std::int64_t>(15, 6 * b.tests));
  const double score = b.base - penalty;
  if (score >= 100.0) return 100.0;
  if (score <= 0.0) return 0.0;
  return score;
}

}  // namespace blevantor
