// The plan's rules that act during the replay: the end-of-day fold, the day-start floors,
// breach detection at each mark, and the pass and phase records.
#pragma once

#include <cstddef>

#include "challenge/replay.hpp"
#include "common/value/json.hpp"

namespace kestrov {

// At a day record after an earlier one: the balance at the day's end may be the best yet.
void end_of_day(ReplayState& state);

// At every day record: the daily floor from the recorded reference, and the trailing max floor.
void day_start_floors(ReplayState& state, double day_ref);

// At every mark: the first equity below a floor is the account's breach.
void breach_check(ReplayState& state, double equity, double t);

// A pass record is listed, nothing more.
void pass_record(ReplayState& state, const common::Json& rec, double t);

// A phase record starts a phase: balance, best end-of-day balance, days and max floor reset.
void phase_record(ReplayState& state, const common::Json& rec, std::size_t record);

}  // namespace kestrov
