// Sparse tables of the bars' highs and lows: range extremes in constant time and the first
// bar that reaches a level in logarithmic time, so long open blocks and gaps cost no rescans.
#pragma once

#include <cstddef>
#include <vector>

namespace norrick::detail {

class RangeTable {
 public:
  RangeTable(const std::vector<double>& h, const std::vector<double>& lo);

  // Extremes over the bars a to b, both included (a <= b < size).
  double max_high(std::size_t a, std::size_t b) const;
  double min_low(std::size_t a, std::size_t b) const;

  // The first bar at or after `from` whose low is <= level (or high >= level); size() when
  // none does. The same bar a forward scan stopping at the first touch would find.
  std::size_t first_low_at_or_below(std::size_t from, double level) const;
  std::size_t first_high_at_or_above(std::size_t from, double level) const;

  std::size_t size() const { return n_; }

 private:
  std::size_t n_;
  // Level L holds the extreme over [i, i + 2^L) for every i with i + 2^L <= n.
  std::vector<std::vector<double>> max_;
  std::vector<std::vector<double>> min_;
};

}  // namespace norrick::detail
