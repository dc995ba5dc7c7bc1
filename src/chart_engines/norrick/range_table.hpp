// The first bar at or after a given one whose low falls to a level (or whose high rises to
// it), without rescanning the bars: long-open blocks and gaps would otherwise cost a scan
// to the last bar each. Bars are grouped in blocks of 64 whose extremes sit in sparse
// tables, so a search scans at most two partial blocks and jumps over whole ones.
#pragma once

#include <cstddef>
#include <vector>

namespace norrick::detail {

class RangeTable {
 public:
  // Keeps references to `h` and `lo`, which must outlive the table.
  RangeTable(const std::vector<double>& h, const std::vector<double>& lo);

  // The first bar k >= from with lo[k] <= level (or h[k] >= level); size() when none.
  // The same bar a forward scan stopping at the first touch finds.
  std::size_t first_low_at_or_below(std::size_t from, double level) const;
  std::size_t first_high_at_or_above(std::size_t from, double level) const;

  std::size_t size() const { return n_; }

 private:
  static constexpr std::size_t BLOCK = 64;

  template <class Reaches>
  std::size_t first(std::size_t from, const std::vector<double>& values,
                    const std::vector<std::vector<double>>& table, Reaches reaches) const;

  const std::vector<double>& h_;
  const std::vector<double>& lo_;
  std::size_t n_;
  std::size_t blocks_;
  // Level L holds the extreme over the blocks [b, b + 2^L) for every b with b + 2^L <= blocks.
  std::vector<std::vector<double>> max_;
  std::vector<std::vector<double>> min_;
};

}  // namespace norrick::detail
