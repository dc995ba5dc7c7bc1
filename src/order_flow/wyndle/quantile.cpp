#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "common/numbers.hpp"
#include "common/text.hpp"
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

Ranks rank_values(std::span<const double> values) {
  std::vector<std::pair<double, std::uint32_t>> keyed;
  keyed.reserve(values.size());
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (!std::isnan(values[k])) keyed.emplace_back(values[k], static_cast<std::uint32_t>(k));
  }
  // No NaN is left, so the comparison is a strict weak order.
  std::sort(keyed.begin(), keyed.end());
  Ranks r;
  r.sorted.resize(keyed.size());
  r.of.assign(values.size(), kNoRank);
  for (std::size_t k = 0; k < keyed.size(); ++k) {
    r.sorted[k] = keyed[k].first;
    r.of[keyed[k].second] = static_cast<std::uint32_t>(k);
  }
  return r;
}

// A Fenwick tree of counts over ranks: the orders of the current window, with the k-th
// smallest found in logarithmic time.
class RankCounts {
 public:
  explicit RankCounts(std::size_t n) : tree_(n + 1, 0) {
    while (top_ * 2 <= n) top_ *= 2;
  }
  void add(std::uint32_t rank, int delta) {
    for (std::size_t i = std::size_t{rank} + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
  }
  // The rank of the k-th smallest held value, k from 1 to the number held.
  std::size_t kth(std::size_t k) const {
    std::size_t pos = 0;
    for (std::size_t step = top_; step > 0; step /= 2) {
      if (pos + step < tree_.size() && static_cast<std::size_t>(tree_[pos + step]) < k) {
        pos += step;
        k -= static_cast<std::size_t>(tree_[pos]);
      }
    }
    return pos;
  }

 private:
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

// The distinct minute indices of the times, ascending.
std::vector<std::int64_t> minute_table(std::span<const std::int64_t> ms) {
  std::vector<std::int64_t> minutes(ms.size());
  for (std::size_t k = 0; k < ms.size(); ++k) minutes[k] = common::floor_div(ms[k], MINUTE);
  if (!std::is_sorted(minutes.begin(), minutes.end())) std::sort(minutes.begin(), minutes.end());
  minutes.erase(std::unique(minutes.begin(), minutes.end()), minutes.end());
  return minutes;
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
  const std::vector<std::int64_t> minutes = minute_table(ms);
  std::vector<std::vector<double>> by_minute = minute_values(ms, values, minutes, fractions, window_ms, min_periods);
  std::vector<std::size_t> minute_of(ms.size());
  for (std::size_t k = 0; k < ms.size(); ++k) {
    const std::int64_t u = common::floor_div(ms[k], MINUTE);
    minute_of[k] = static_cast<std::size_t>(std::lower_bound(minutes.begin(), minutes.end(), u) - minutes.begin());
  }
  for (std::size_t f = 0; f < fractions.size(); ++f) {
    std::vector<double> scratch;
    if (std::all_of(by_minute[f].begin(), by_minute[f].end(), [](double v) { return std::isnan(v); })) {
      scratch.assign(values.begin(), values.end());
    }
    back_fill(by_minute[f], quantile_of(scratch, fractions[f]));
    out[f].resize(ms.size());
    for (std::size_t k = 0; k < ms.size(); ++k) out[f][k] = by_minute[f][minute_of[k]];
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
