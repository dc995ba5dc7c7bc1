// Order blocks: the swing test, the block of a structure break with its quality score,
// and the overlap and score of blocks that the pass and the reply compare.
#pragma once

#include <cstdint>
#include <optional>

#include "chart_engines/blevantor/bars.hpp"
#include "chart_engines/blevantor/settings.hpp"

namespace blevantor {

// Outcome of a block's first visit.
enum class Visit { none, open, held, failed };

// One order block as the pass follows it. `origin` is the side it was born on, `dir` the
// side it acts on now (negated when it turns into a breaker).
struct Block {
  std::int64_t id = 0;
  int origin = 1;
  int dir = 1;
  bool breaker = false;  // kind "breaker" instead of "ob"
  double top = 0.0, bottom = 0.0;
  std::int64_t time = 0;
  std::size_t index = 0;
  std::int64_t formedTime = 0;
  std::size_t formedIndex = 0;
  const char* structure = "BOS";
  double disp = 0.0;  // rounded to 2 decimals
  bool fvg = false;
  std::optional<double> volRatio;  // rounded to 2 decimals
  double base = 0.0;
  std::int64_t tests = 0;
  bool inside = false;
  std::optional<std::int64_t> lastTouch, endTime, breakerTime, breakerEnd;
  Visit visit = Visit::none;
  bool replaced = false;
};

// True when bar `i` is a swing high (`high`) or swing low of width `swing`: strictly beyond
// the `swing` bars before it, at least level with the `swing` bars after it.
bool pivot(const Bars& b, std::int64_t swing, std::int64_t i, bool high);

// The block of a break by bar `break_index` of the swing at `from_index` (`side` 1 bullish,
// -1 bearish; `kind` "BOS" or "CHoCH"), or nullopt when it has no height or too little
// displacement. A returned block takes the next number of `seq`.
std::optional<Block> make_block(const Bars& b, const OrderBlockConfig& s, std::int64_t& seq,
                                int side, std::size_t from_index, std::size_t break_index,
                                const char* kind);

// Share of the smaller block's height that the two ranges have in common; 0.0 when apart.
double overlap(const Block& a, const Block& b);

// `base` less 6 points per test (15 at most), kept within 0 to 100.
double score_of(const Block& b);

}  // namespace blevantor
