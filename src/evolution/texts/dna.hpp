// The market's own character, read from the learn part before a run breeds: whether strong
// moves run on, the usual bar range, clean and choppy hours, gap days and loud breakouts,
// and from them the family weights, the stop range and the plan that start the search.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/value/json.hpp"
#include "evolution/data/data.hpp"
#include "evolution/genome/genome.hpp"
#include "evolution/genome/space.hpp"

namespace marnix {

struct Finding {
  std::string text;
  std::string value;
};

struct CleanHours {
  std::vector<std::int64_t> best;  // the two cleanest, cleanest first
  std::int64_t worst = 0;
};

struct MarketDna {
  std::vector<Finding> findings;
  // Shared, so the run can hand this very map to its gene space.
  std::shared_ptr<FamilyWeights> weights;
  StopK stop_k{};
  double continuation = 0.5;  // rounded to 3 places
  double range = 0.0;         // the median bar range, not rounded
  std::optional<CleanHours> hours;
  std::string plan;

  // {"findings", "weights", "stopK", "continuation", "range", "hours", "plan"}.
  common::Json to_json() const;
};

// Reads bars lo..hi-1 (the measurements that look back start at WARMUP at the earliest);
// lo and hi are clamped into [0, n], and no bar at or after hi is read.
MarketDna market_dna(const Data& d, std::int64_t lo, std::int64_t hi);

}  // namespace marnix
