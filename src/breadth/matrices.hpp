// Inside the summary builder: the sessions as S x D column-major matrices of closes,
// previous closes and traded values, the groups' member rows, and the windows over prior
// sessions taken from prefix counts, compensated prefix sums and sliding extremes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "breadth/fendrel.hpp"

namespace fendrel::detail {

struct Matrices {
  std::vector<std::string> symbols;  // ascending by code point; a symbol's row is its index
  std::vector<std::string> days;     // oldest first
  std::size_t S = 0;
  std::size_t D = 0;
  // [j * S + row]; a missing close is NaN, a missing value 0.
  std::vector<double> close, prev, value;
  std::vector<double> adv, dec;  // the whole market's counts per session

  double c(std::size_t row, std::size_t j) const { return close[j * S + row]; }
};

// One session as the builder reads it, pointing into the caller's sessions, so the host's
// list of [date, BhavDay] pairs is read where it lies, as typed sessions are.
struct SessionView {
  const std::string* day;
  const Json* bhav;
};

// ValueError naming the session for a bhavcopy of the wrong shape.
Matrices read_sessions(const std::vector<SessionView>& days);

struct Group {
  std::string name;
  std::vector<std::uint32_t> rows;  // a member listed twice stays twice
};

// The host's groups in their order, symbols never read dropped, then "all" (every row),
// which keeps the place of a host group of that name.
std::vector<Group> members_of(const Json& groups, const Matrices& m);

// Per stock, over the n sessions before session j (columns max(j - n, 0) to j - 1): the
// count of present closes and their sum (exact to about an ulp of the sum).
class PrefixWindows {
 public:
  explicit PrefixWindows(const Matrices& m);
  std::int32_t count(std::size_t row, std::size_t j, std::size_t n) const;
  double sum(std::size_t row, std::size_t j, std::size_t n) const;

 private:
  std::size_t S_;
  std::vector<std::int32_t> count_;  // [j * S + row]: present closes in columns 0 .. j - 1
  std::vector<double> hi_, lo_;      // the same closes' sum as a pair hi + lo
};

// The highest and lowest present close over the n sessions before each session j of
// [first, D] (NaN when none is present), by monotone deques over the columns.
struct Extremes {
  std::size_t first = 0;
  std::vector<double> high, low;  // [(j - first) * S + row]
};
Extremes sliding_extremes(const Matrices& m, std::size_t first, std::size_t n);

}  // namespace fendrel::detail
