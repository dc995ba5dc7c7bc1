#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "order_flow/wyndle/wyndle.hpp"

namespace wyndle {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint32_t kNoRank = std::numeric_limits<std::uint32_t>::max();

// The position in h = (n - 1) q of the quantile rule: the lower order statistic and the
// weight of the next one.
struct Position {
  std::size_t i;
  double f;
};

Position position_of(std::size_t n, double q) {
  if (!(q >= 0.0 && q <= 1.0)) throw std::invalid_argument("quantile fraction outside [0, 1]");
  const double h = static_cast<double>(n - 1) * q;
  const std::size_t i = std::min(static_cast<std::size_t>(std::floor(h)), n - 1);
  return {i, h - static_cast<double>(i)};
}

// Every value's rank among the values that are not NaN (kNoRank for NaN), and those values
// in ascending order: a window's order statistics are then counts over ranks.
struct Ranks {
  std::vector<double> sorted;
  std::vector<std::uint32_t> of;
};

// A key whose unsigned order is the order of the doubles (no NaN); -0.0 keys as 0.0, so
// equal values keep their input order.
std::uint64_t sort_key(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x == 0.0 ? 0.0 : x);
  return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

struct Keyed {
  std::uint64_t key;
  std::uint32_t index;
};

// A stable least-significant-digit radix sort by key, a byte a pass: the counts of all
// eight bytes are taken in one read, and a pass in which every key has the same byte is
// skipped.
void radix_sort(std::vector<Keyed>& items) {
  constexpr std::size_t kPasses = 8;
  std::vector<std::array<std::size_t, 256>> count(kPasses);
  for (auto& c : count) c.fill(0);
  for (const Keyed& x : items) {
    for (std::size_t d = 0; d < kPasses; ++d) ++count[d][(x.key >> (8 * d)) & 0xFF];
  }
  std::vector<Keyed> other(items.size());
  for (std::size_t d = 0; d < kPasses; ++d) {
    const unsigned shift = static_cast<unsigned>(8 * d);
    if (count[d][(items.front().key >> shift) & 0xFF] == items.size()) continue;
    std::size_t at = 0;
    for (std::size_t& c : count[d]) at += std::exchange(c, at);
    for (const Keyed& x : items) other[count[d][(x.key >> shift) & 0xFF]++] = x;
    items.swap(other);
  }
}

Ranks rank_values(std::span<const double> values) {
  std::vector<Keyed> keyed;
  keyed.reserve(values.size());
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (!std::isnan(values[k])) keyed.push_back({sort_key(values[k]), static_cast<std::uint32_t>(k)});
  }
  Ranks r;
  r.of.assign(values.size(), kNoRank);
  if (keyed.empty()) return r;
  radix_sort(keyed);
  r.sorted.resize(keyed.size());
  for (std::size_t k = 0; k < keyed.size(); ++k) {
    r.sorted[k] = values[keyed[k].index];
    r.of[keyed[k].index] = static_cast<std::uint32_t>(k);
  }
  return r;
}

// The ranks held by the current window: one bit per rank (each order has its own rank),
// and a Fenwick tree of counts per block of 512 ranks, so a change costs a bit and a short
// walk and the k-th smallest is found in a few steps.
class RankCounts {
 public:
  explicit RankCounts(std::size_t n) : words_((n + 63) / 64, 0), tree_((n + kBlock - 1) / kBlock + 1, 0) {
    while (top_ * 2 < tree_.size()) top_ *= 2;
  }
  void add(std::uint32_t rank, int delta) {
    const std::uint64_t bit = std::uint64_t{1} << (rank & 63);
    if (delta > 0) {
      words_[rank >> 6] |= bit;
    } else {
      words_[rank >> 6] &= ~bit;
    }
    for (std::size_t i = rank / kBlock + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
  }
  // The rank of the k-th smallest held value, k from 1 to the number held.
  std::size_t kth(std::size_t k) const {
    std::size_t block = 0;
    for (std::size_t step = top_; step > 0; step /= 2) {
      if (block + step < tree_.size() && static_cast<std::size_t>(tree_[block + step]) < k) {
        block += step;
        k -= static_cast<std::size_t>(tree_[block]);
      }
    }
    std::size_t w = block * (kBlock / 64);
    for (;; ++w) {
      const auto here = static_cast<std::size_t>(std::popcount(words_[w]));
      if (here >= k) break;
      k -= here;
    }
    std::uint64_t word = words_[w];
    for (; k > 1; --k) word &= word - 1;
    return w * 64 + static_cast<std::size_t>(std::countr_zero(word));
  }

 private:
  static constexpr std::size_t kBlock = 512;
  std::vector<std::uint64_t> words_;
  std::vector<std::int32_t> tree_;
  std::size_t top_ = 1;
};

// The orders [lo, hi) held in the rank counts, moved to any new bounds.
class Window {
 public:
  Window(const Ranks& ranks) : ranks_(ranks), counts_(ranks.sorted.size()) {}
  void move_to(std::size_t lo, std::size_t hi) {
    while (lo_ > lo) put(--lo_, 1);
    while (hi_ < hi) put(hi_++, 1);
    while (lo_ < lo) put(lo_++, -1);
    while (hi_ > hi) put(--hi_, -1);
  }
  std::size_t size() const { return hi_ - lo_; }
  bool has_nan() const { return nans_ > 0; }
  // The quantile rule over the window's values; the window is not empty and holds no NaN.
  double quantile(double q) const {
    const Position at = position_of(size(), q);
    const double lower = ranks_.sorted[counts_.kth(at.i + 1)];
    const double upper = at.i + 1 < size() ? ranks_.sorted[counts_.kth(at.i + 2)] : lower;
    return lower + (upper - lower) * at.f;
  }

 private:
  void put(std::size_t k, int delta) {
    if (ranks_.of[k] == kNoRank) {
      nans_ += delta;
    } else {
      counts_.add(ranks_.of[k], delta);
    }
  }
  const Ranks& ranks_;
  RankCounts counts_;
  std::size_t lo_ = 0, hi_ = 0;
  std::int64_t nans_ = 0;
};

// The number of leading times that pass `below` (a binary search that stays in bounds
// even when the times are out of order).
template <class Below>
std::size_t count_below(std::span<const std::int64_t> ms, Below below) {
  std::size_t lo = 0, hi = ms.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (below(static_cast<__int128>(ms[mid]))) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// The distinct minute indices of the times, ascending, and each order's place among them.
struct MinuteTable {
  std::vector<std::int64_t> minutes;
  std::vector<std::size_t> of;
};

MinuteTable minute_table(std::span<const std::int64_t> ms) {
  MinuteTable table;
  std::vector<std::int64_t> each(ms.size());
  for (std::size_t k = 0; k < ms.size(); ++k) each[k] = common::floor_div(ms[k], MINUTE);
  table.of.resize(ms.size());
  if (std::is_sorted(each.begin(), each.end())) {
    for (std::size_t k = 0; k < each.size(); ++k) {
      if (table.minutes.empty() || table.minutes.back() != each[k]) table.minutes.push_back(each[k]);
      table.of[k] = table.minutes.size() - 1;
    }
    return table;
  }
  table.minutes = each;
  std::sort(table.minutes.begin(), table.minutes.end());
  table.minutes.erase(std::unique(table.minutes.begin(), table.minutes.end()), table.minutes.end());
  for (std::size_t k = 0; k < each.size(); ++k) {
    table.of[k] = static_cast<std::size_t>(std::lower_bound(table.minutes.begin(), table.minutes.end(), each[k]) -
                                           table.minutes.begin());
  }
  return table;
}

}  // namespace

namespace {

// Per minute of the table, per fraction: the window's quantile, NaN where the minute has
// no value of its own (too few orders, an empty window or a NaN in it).
std::vector<std::vector<double>> minute_values(std::span<const std::int64_t> ms, std::span<const double> values,
                                               const std::vector<std::int64_t>& minutes,
                                               std::span<const double> fractions, std::int64_t window_ms,
                                               std::int64_t min_periods) {
  const Ranks ranks = rank_values(values);
  Window window(ranks);
  std::vector<std::vector<double>> out(fractions.size(), std::vector<double>(minutes.size(), kNaN));
  for (std::size_t m = 0; m < minutes.size(); ++m) {
    const __int128 end = (static_cast<__int128>(minutes[m]) + 1) * MINUTE;
    const __int128 start = end - window_ms;
    const std::size_t lo = count_below(ms, [&](__int128 t) { return t <= start; });
    const std::size_t hi = std::max(lo, count_below(ms, [&](__int128 t) { return t < end; }));
    window.move_to(lo, hi);
    const auto n = static_cast<std::int64_t>(window.size());
    if (n == 0 || n < min_periods || window.has_nan()) continue;
    for (std::size_t f = 0; f < fractions.size(); ++f) out[f][m] = window.quantile(fractions[f]);
  }
  return out;
}

// A minute without a value takes the next one's, the minutes after the last value that
// one; with no value anywhere every minute takes `all`.
void back_fill(std::vector<double>& by_minute, double all) {
  const auto last = std::find_if(by_minute.rbegin(), by_minute.rend(), [](double v) { return !std::isnan(v); });
  if (last == by_minute.rend()) {
    std::fill(by_minute.begin(), by_minute.end(), all);
    return;
  }
  double next = *last;
  for (auto it = by_minute.rbegin(); it != by_minute.rend(); ++it) {
    if (std::isnan(*it)) {
      *it = next;
    } else {
      next = *it;
    }
  }
}

}  // namespace

namespace detail {

double quantile_of(std::span<double> values, double q) {
  const std::size_t n = values.size();
  if (n == 0) return kNaN;
  const Position at = position_of(n, q);
  if (std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); })) return kNaN;
  const auto lower_it = values.begin() + static_cast<std::ptrdiff_t>(at.i);
  std::nth_element(values.begin(), lower_it, values.end());
  const double lower = *lower_it;
  const double upper = at.i + 1 < n ? *std::min_element(lower_it + 1, values.end()) : lower;
  return lower + (upper - lower) * at.f;
}

double ms_gap(std::int64_t a, std::int64_t b) {
  return static_cast<double>(static_cast<__int128>(a) - static_cast<__int128>(b));
}

std::vector<std::vector<double>> rolling_quantiles(std::span<const std::int64_t> ms, std::span<const double> values,
                                                   std::span<const double> fractions, std::int64_t window_ms,
                                                   std::int64_t min_periods) {
  if (ms.size() != values.size()) {
    throw common::ValueError(fmt::format("The rolling quantile's lists differ in length: ms {}, values {}.",
                                         ms.size(), values.size()));
  }
  for (double q : fractions) {
    if (!(q >= 0.0 && q <= 1.0)) {
      throw common::ValueError(fmt::format("The quantile must lie between 0 and 1, not {}.", common::py_str(q)));
    }
  }
  if (ms.size() >= kNoRank) throw common::ValueError("The rolling quantile takes at most 4294967294 orders.");
  std::vector<std::vector<double>> out(fractions.size());
  if (ms.empty()) return out;
  const MinuteTable table = minute_table(ms);
  std::vector<std::vector<double>> by_minute =
      minute_values(ms, values, table.minutes, fractions, window_ms, min_periods);
  for (std::size_t f = 0; f < fractions.size(); ++f) {
    std::vector<double> scratch;
    if (std::all_of(by_minute[f].begin(), by_minute[f].end(), [](double v) { return std::isnan(v); })) {
      scratch.assign(values.begin(), values.end());
    }
    back_fill(by_minute[f], quantile_of(scratch, fractions[f]));
    out[f].resize(ms.size());
    for (std::size_t k = 0; k < ms.size(); ++k) out[f][k] = by_minute[f][table.of[k]];
  }
  return out;
}

}  // namespace detail

std::vector<double> rolling_quantile(std::span<const std::int64_t> ms, std::span<const double> values,
                                     double quantile, std::int64_t window_ms, std::int64_t min_periods) {
  const double fractions[] = {quantile};
  return std::move(detail::rolling_quantiles(ms, values, fractions, window_ms, min_periods)[0]);
}

}  // namespace wyndle
