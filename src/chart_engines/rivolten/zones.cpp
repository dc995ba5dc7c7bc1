/*
 * Gives each bar a trend of 1, 0 or -1 and, where it has an RSI, an upper and a lower line. In
 * percentile mode all RSI values are ranked once up front, and the sliding window is then a set of
 * bits over those ranks. Each bar with an RSI pushes its value and then reads two order
 * statistics, so pushes must follow the order in which the values were collected. Later bars
 * influence the ranks but not the lines, as a value counts only once pushed.
 */
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "chart_engines/rivolten/stages.hpp"

namespace rivolten::detail {

const char* mode_name(ZoneMode mode) {
  switch (mode) {
    case ZoneMode::classic:
      return "classic";
    case ZoneMode::percentile:
      return "percentile";
    default:
      return "adaptive";
  }
}

namespace {

// A key whose unsigned order is the window's order: numbers ascending with -0.0 equal to
// 0.0, and every NaN after every number.
std::uint64_t order_key(double v) {
  if (std::isnan(v)) return ~std::uint64_t{0};
  const auto bits = std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v);
  // Negative numbers grow in bits as they fall in value, so they are inverted; the others get the
  // top bit and land above them. Thus -2.0, -1.0 and 1.0 give keys starting 3FFF, 400F and BFF0.
  return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

// Positions 0..n-1 in key order, equal keys by position: a stable radix sort on 11-bit digits,
// all digit counts taken in one read of the keys.
std::vector<std::uint32_t> key_order(const std::vector<std::uint64_t>& keys) {
  constexpr int kDigit = 11;
  constexpr std::size_t kSpan = std::size_t{1} << kDigit;
  // 74 / 11 gives 6 passes; the last one sees only the 9 bits left.
  constexpr int kPasses = (64 + kDigit - 1) / kDigit;
  std::vector<std::size_t> start(kPasses * kSpan, 0);
  for (auto key : keys) {
    for (int d = 0; d < kPasses; ++d) ++start[d * kSpan + ((key >> (d * kDigit)) & (kSpan - 1))];
  }
  std::vector<std::uint32_t> order(keys.size()), spare(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  for (int d = 0; d < kPasses; ++d) {
    std::size_t* count = start.data() + d * kSpan;
    // Such a pass would move nothing. An empty input also ends up here, as every count equals 0.
    if (std::find(count, count + kSpan, keys.size()) != count + kSpan) continue;  // one digit
    std::size_t sum = 0;
    // Turns counts into start positions: 2, 0, 3 becomes 0, 2, 2.
    for (std::size_t v = 0; v < kSpan; ++v) sum += std::exchange(count[v], sum);
    const int shift = d * kDigit;
    for (auto i : order) spare[count[(keys[i] >> shift) & (kSpan - 1)]++] = i;
    order.swap(spare);
  }
  return order;
}

}  // namespace

// Equal values get ranks of their own, by position, so each has its own bit and leaves the window
// alone.
RankedWindow::RankedWindow(std::vector<double> values, std::size_t lookback)
    : lookback_(std::max<std::size_t>(lookback, 1)) {
  std::vector<std::uint64_t> keys(values.size());
  std::transform(values.begin(), values.end(), keys.begin(), order_key);
  const auto order = key_order(keys);
  rank_.resize(values.size());
  sorted_.resize(values.size());
  for (std::size_t r = 0; r < order.size(); ++r) {
    rank_[order[r]] = static_cast<std::uint32_t>(r);
    sorted_[r] = values[order[r]];
  }
  bits_.assign((values.size() + 63) / 64, 0);
}

// The new value enters before the oldest leaves, as the window is defined.
void RankedWindow::push() {
  if (next_ >= rank_.size()) return;
  flip(rank_[next_], true);
  ++next_;
  if (count_ < lookback_) {
    ++count_;
    return;
  }
  // With a lookback of 3, the fourth push has next_ at 4 and drops value 0.
  flip(rank_[next_ - 1 - lookback_], false);
}

void RankedWindow::flip(std::size_t rank, bool on) {
  const std::uint64_t bit = std::uint64_t{1} << (rank % 64);
  bits_[rank / 64] = on ? bits_[rank / 64] | bit : bits_[rank / 64] & ~bit;
  // Keeps below equal to the number of members ranked under the cursor, which at() relies on to
  // count its steps.
  for (Cursor& c : cursors_) {
    if (rank < c.rank) c.below = on ? c.below + 1 : c.below - 1;
  }
}

// The lowest member at or above rank. The scan has no end test, so the caller must know that one
// exists.
std::size_t RankedWindow::next_member(std::size_t rank) const {
  std::size_t word = rank / 64;
  std::uint64_t w = bits_[word] & (~std::uint64_t{0} << (rank % 64));
  while (w == 0) w = bits_[++word];
  return word * 64 + static_cast<std::size_t>(std::countr_zero(w));
}

std::size_t RankedWindow::prev_member(std::size_t rank) const {
  std::size_t word = rank / 64;
  const std::size_t low = rank % 64;
  // Only bits strictly below rank count; low == 0 is split off because a shift by 64 is undefined.
  std::uint64_t w = low == 0 ? 0 : bits_[word] & (~std::uint64_t{0} >> (64 - low));
  while (w == 0) w = bits_[--word];
  return word * 64 + 63 - static_cast<std::size_t>(std::countl_zero(w));
}

// Walks member by member from the nearer cursor, which then rests on the value read.
double RankedWindow::at(std::size_t k) {
  if (k >= count_) return std::nan("");
  auto gap = [k](const Cursor& c) { return c.below > k ? c.below - k : k - c.below; };
  // Two cursors let the alternating upper and lower reads of percentile_lines each continue from
  // near their last place.
  Cursor& c = gap(cursors_[0]) <= gap(cursors_[1]) ? cursors_[0] : cursors_[1];
  std::size_t m = 0;
  // The first member found has index c.below: from below 4 to k 6 takes two more steps. Going down
  // it has index c.below - 1.
  if (c.below <= k) {
    m = next_member(c.rank);
    for (std::size_t step = c.below; step < k; ++step) m = next_member(m + 1);
  } else {
    m = prev_member(c.rank);
    for (std::size_t step = c.below - 1; step > k; --step) m = prev_member(m);
  }
  c = Cursor{m, k};
  return sorted_[m];
}

namespace {

// 1 when the close is above a rising EMA, -1 below a falling one, 0 otherwise.
int trend_at(const Series& s, std::size_t i) {
  const auto& e = s.trend_ema[i];
  // The test of i comes first, since i - 5 would wrap on the first five bars.
  if (i < 5 || !e || !s.trend_ema[i - 5]) return 0;
  double prev = *s.trend_ema[i - 5];
  if (s.c[i] > *e && *e > prev) return 1;
  if (s.c[i] < *e && *e < prev) return -1;
  return 0;
}

struct Lines {
  double ob, os;
};

Lines adaptive_lines(int trend) {
  if (trend == 1) return {80.0, 40.0};
  if (trend == -1) return {60.0, 20.0};
  return {70.0, 30.0};
}

// The window's top and bottom tenth, with a floor under the top and a cap over the bottom.
Lines percentile_lines(RankedWindow& w) {
  const std::size_t k = w.size();
  // The window holds at most lookback values, so a lookback under 20 keeps these fixed lines
  // throughout.
  if (k < 20) return {70.0, 30.0};
  const double kd = static_cast<double>(k);
  // 20 values give indexes 18 and 2, counted from the lowest.
  const auto upper = std::min(k - 1, static_cast<std::size_t>(kd * 0.9));
  const auto lower = static_cast<std::size_t>(kd * 0.1);
  const double top = w.at(upper);
  const double bottom = w.at(lower);
  // A NaN fails both comparisons and so yields 55 and 45.
  return {top > 55.0 ? top : 55.0, bottom < 45.0 ? bottom : 45.0};
}

}  // namespace

Zones zone_lines(const Series& s, ZoneMode mode, int lookback) {
  const std::size_t n = s.size();
  Zones z;
  z.trend.reserve(n);
  z.ob_line.reserve(n);
  z.os_line.reserve(n);
  std::vector<double> ranked;
  if (mode == ZoneMode::percentile) {
    for (const auto& r : s.rsi) {
      if (r) ranked.push_back(*r);
    }
  }
  // Clamped before the cast, which would turn a negative lookback into a huge one.
  RankedWindow window(std::move(ranked), static_cast<std::size_t>(std::max(lookback, 1)));
  for (std::size_t i = 0; i < n; ++i) {
    const int trend = trend_at(s, i);
    z.trend.push_back(trend);
    const auto& r = s.rsi[i];
    if (!r) {
      z.ob_line.emplace_back();
      z.os_line.emplace_back();
      continue;
    }
    // One push for each value collected above, so the window includes the current bar and nulls
    // take no place in it.
    if (mode == ZoneMode::percentile) window.push();
    Lines lines{70.0, 30.0};
    if (mode == ZoneMode::percentile) lines = percentile_lines(window);
    if (mode == ZoneMode::adaptive) lines = adaptive_lines(trend);
    z.ob_line.emplace_back(lines.ob);
    z.os_line.emplace_back(lines.os);
  }
  return z;
}

}  // namespace rivolten::detail
