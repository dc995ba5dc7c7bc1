/*
 * Implements the parts of a run's state that need more than storage: the hall of best genomes, the
 * unique ids, and two figures derived from the rules and the split.
 */
#include "evolution/run/run_state.hpp"

#include <algorithm>

#include "common/numbers/numbers.hpp"
#include "evolution/data/constants.hpp"
#include "evolution/run/job.hpp"

namespace marnix {

void Hall::offer(std::string key, double fit, const common::Json& g) {
  const auto it = index_.find(key);
  if (it == index_.end()) {
    // size() is read before the push, so it is the position the new entry gets. Entries are never
    // removed or reordered, which keeps the stored positions valid.
    index_.emplace(std::move(key), entries_.size());
    entries_.push_back({fit, g});
  } else if (entries_[it->second].fit < fit) {
    // Overwrites in place, so a better copy keeps the strategy's original position; equal fitness
    // leaves the earlier genome.
    entries_[it->second] = {fit, g};
  }
}

std::string GenomeIds::next() {
  // 32 random bits collide within a long run often enough to lose a lineage entry.
  for (;;) {
    // insert reports false for an id already issued, and the loop then draws another.
    std::string id = random_hex(8);
    if (used_.insert(id).second) return id;
  }
}

std::int64_t min_learn_of(const common::Json& rules) {
  // 13 trades give 41.6, cut to 41; 12 give 38.4, raised to 40. A product that to_int64 cannot
  // convert also ends at 40.
  const double x = rules.at("trades").get<double>() * 3.2;
  return std::max<std::int64_t>(40, common::to_int64(x).value_or(0));
}

std::array<std::int64_t, 4> thirds_of(std::int64_t a) {
  std::array<std::int64_t, 4> out{};
  // Each bound is rounded down on its own, so a remainder is spread: 11 bars give the offsets 0,
  // 3, 7 and 11, parts of 3, 4 and 4 bars. The last bound is exactly a.
  for (std::int64_t k = 0; k < 4; ++k) out[static_cast<std::size_t>(k)] = WARMUP + common::floor_div((a - WARMUP) * k, 3);
  return out;
}

}  // namespace marnix
