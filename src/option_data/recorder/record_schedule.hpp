// The recorder's schedule: the minute a live reading counts for, the fixed second of each
// chain in the minute, and how long until the recorder next reads a symbol.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/value/json.hpp"

namespace quendal {

// One chain the recorder reads: slot 0 the nearest listed expiry, 1 the one after.
struct RecordJob {
  std::string symbol;
  std::int64_t slot = 0;
};

// One line of the plan: the second of the minute (below 60), the symbol and the slot.
struct PlanEntry {
  double second = 0.0;
  std::string symbol;
  std::int64_t slot = 0;
};
using Plan = std::vector<PlanEntry>;

// The start of the minute of `ts`: truncated to a whole second, floored to 60. None for a
// time that is not a finite number.
std::optional<std::int64_t> minute_of(double ts);

// The minute a live reading taken at `ts` is stored under, or none between seconds 12 and 44.
std::optional<std::int64_t> record_slot(double ts);

// The plan of `jobs` (in the caller's order), sorted by second, symbol and slot.
Plan record_plan(const std::vector<RecordJob>& jobs);

// Seconds in [0, 60) until the nearest entry of `symbol` in `plan`, or -1 when none.
double record_due(const Plan& plan, const std::string& symbol, double now);
// The same over the plan of RECORDER, at `now` or the current time.
double record_due(const std::string& symbol, std::optional<double> now = std::nullopt);

// [[second, symbol, slot], ...].
common::Json plan_json(const Plan& plan);
// Reads the record form; anything that is not a list of triples raises ValueError.
std::vector<RecordJob> jobs_from_json(const common::Json& jobs);

}  // namespace quendal
