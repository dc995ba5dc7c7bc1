#include "chart_engines/norrick/range_table.hpp"

#include <algorithm>
#include <bit>

namespace norrick::detail {

namespace {

std::size_t level_of(std::size_t length) { return std::bit_width(length) - 1; }

}  // namespace

RangeTable::RangeTable(const std::vector<double>& h, const std::vector<double>& lo)
    : n_(h.size()) {
  if (n_ == 0) return;
  max_.push_back(h);
  min_.push_back(lo);
  for (std::size_t len = 2; len <= n_; len *= 2) {
    const auto& pmax = max_.back();
    const auto& pmin = min_.back();
    const std::size_t half = len / 2, count = n_ - len + 1;
    std::vector<double> nmax(count), nmin(count);
    for (std::size_t i = 0; i < count; ++i) {
      nmax[i] = std::max(pmax[i], pmax[i + half]);
      nmin[i] = std::min(pmin[i], pmin[i + half]);
    }
    max_.push_back(std::move(nmax));
    min_.push_back(std::move(nmin));
  }
}

double RangeTable::max_high(std::size_t a, std::size_t b) const {
  const std::size_t L = level_of(b - a + 1);
  return std::max(max_[L][a], max_[L][b + 1 - (std::size_t{1} << L)]);
}

double RangeTable::min_low(std::size_t a, std::size_t b) const {
  const std::size_t L = level_of(b - a + 1);
  return std::min(min_[L][a], min_[L][b + 1 - (std::size_t{1} << L)]);
}

// Greedy jumps over whole blocks that stay clear of the level, longest first.
std::size_t RangeTable::first_low_at_or_below(std::size_t from, double level) const {
  std::size_t pos = from;
  for (std::size_t L = min_.size(); L-- > 0;) {
    const std::size_t len = std::size_t{1} << L;
    if (pos + len <= n_ && min_[L][pos] > level) pos += len;
  }
  return std::min(pos, n_);
}

std::size_t RangeTable::first_high_at_or_above(std::size_t from, double level) const {
  std::size_t pos = from;
  for (std::size_t L = max_.size(); L-- > 0;) {
    const std::size_t len = std::size_t{1} << L;
    if (pos + len <= n_ && max_[L][pos] < level) pos += len;
  }
  return std::min(pos, n_);
}

}  // namespace norrick::detail
