/*
 * Answers "which bar first touches this level" from block extremes computed once. The constructor
 * takes the extreme of each block, then doubles the span level by level. Both public searches
 * share one routine and differ only in the values, the table and the comparison they pass.
 */
#include "chart_engines/norrick/range_table.hpp"

#include <algorithm>

namespace norrick::detail {

// The block count rounds up: 130 bars make 3 blocks, the last holding 2 bars.
RangeTable::RangeTable(const std::vector<double>& h, const std::vector<double>& lo)
    : h_(h), lo_(lo), n_(h.size()), blocks_((h.size() + BLOCK - 1) / BLOCK) {
  if (blocks_ == 0) return;
  std::vector<double> bmax(blocks_), bmin(blocks_);
  for (std::size_t b = 0; b < blocks_; ++b) {
    const std::size_t end = std::min(n_, (b + 1) * BLOCK);
    bmax[b] = *std::max_element(h.begin() + b * BLOCK, h.begin() + end);
    bmin[b] = *std::min_element(lo.begin() + b * BLOCK, lo.begin() + end);
  }
  max_.push_back(std::move(bmax));
  min_.push_back(std::move(bmin));
  for (std::size_t len = 2; len <= blocks_; len *= 2) {
    // These references point into the tables' last levels, so they must not be used after the
    // push_back calls below, which may reallocate.
    const auto& pmax = max_.back();
    const auto& pmin = min_.back();
    const std::size_t half = len / 2, count = blocks_ - len + 1;
    std::vector<double> nmax(count), nmin(count);
    for (std::size_t i = 0; i < count; ++i) {
      nmax[i] = std::max(pmax[i], pmax[i + half]);
      nmin[i] = std::min(pmin[i], pmin[i + half]);
    }
    max_.push_back(std::move(nmax));
    min_.push_back(std::move(nmin));
  }
}

// Scan the rest of the starting block, jump over whole blocks that never reach the level
// (longest jumps first), then scan inside the block that does.
template <class Reaches>
std::size_t RangeTable::first(std::size_t from, const std::vector<double>& values,
                              const std::vector<std::vector<double>>& table,
                              Reaches reaches) const {
  if (from >= n_) return n_;
  std::size_t b = from / BLOCK + 1;
  for (std::size_t k = from, end = std::min(n_, b * BLOCK); k < end; ++k) {
    if (reaches(values[k])) return k;
  }
  // Trying each length once is enough, because the blocks to skip add up from distinct powers of
  // two: 5 blocks go as 4, then 1. Afterwards b is the first block that reaches the level, or
  // blocks_.
  for (std::size_t L = table.size(); L-- > 0;) {
    const std::size_t len = std::size_t{1} << L;
    if (b + len <= blocks_ && !reaches(table[L][b])) b += len;
  }
  if (b >= blocks_) return n_;
  const std::size_t end = std::min(n_, (b + 1) * BLOCK);
  for (std::size_t k = b * BLOCK; k < end; ++k) {
    if (reaches(values[k])) return k;
  }
  return n_;
}

// A block's minimum is at or below the level exactly when one of its lows is, so the same test
// serves bars and blocks.
std::size_t RangeTable::first_low_at_or_below(std::size_t from, double level) const {
  return first(from, lo_, min_, [level](double x) { return x <= level; });
}

std::size_t RangeTable::first_high_at_or_above(std::size_t from, double level) const {
  return first(from, h_, max_, [level](double x) { return x >= level; });
}

}  // namespace norrick::detail
