/*
 * Applies the plan's rules to one shared ReplayState. end_of_day has to run before
 * day_start_floors on the same day record, since the trailing floor reads eod_best; breach_check
 * then measures each equity against the floors last set.
 */
#include "challenge/rules.hpp"

#include <algorithm>
#include <limits>

#include "common/errors.hpp"

namespace kestrov {

using common::Json;

void end_of_day(ReplayState& state) { state.eod_best = std::max(state.eod_best, state.balance); }

void day_start_floors(ReplayState& state, double day_ref) {
  const ChallengePlan& plan = *state.plan;
  state.floors.daily = day_ref - state.size * plan.daily;
  if (plan.trailing) {
    // The trailing floor never falls and stops at the size: with 10000 and a max_loss of 0.1, a
    // best of 10500 gives 9500 and 11500 gives 10000, not 10500.
    state.floors.max = std::min(state.size, std::max(state.floors.max, state.eod_best - state.size * plan.max_loss));
  }
}

void breach_check(ReplayState& state, double equity, double t) {
  constexpr double kSlack = 0.000000001;
  // Daily is tested first, so it names the breach when both floors are broken at once.
  if (state.floors.daily && equity < *state.floors.daily - kSlack && state.breach.is_null()) {
    state.breach = Json{{"rule", "daily"}, {"t", t}, {"equity", equity}, {"floor", *state.floors.daily}};
  }
  if (equity < state.floors.max - kSlack && state.breach.is_null()) {
    state.breach = Json{{"rule", "max"}, {"t", t}, {"equity", equity}, {"floor", state.floors.max}};
  }
}

void pass_record(ReplayState& state, const Json& rec, double t) {
  state.passed.push_back(Json{{"phase", common::get(rec, "phase")}, {"t", t}});
}

void phase_record(ReplayState& state, const Json& rec, std::size_t record) {
  if (const auto it = rec.find("phase"); it != rec.end()) {
    state.phase = read_integer(*it, {record, "phase"});
  } else if (state.phase == std::numeric_limits<std::int64_t>::max()) {
    // Adding 1 to the largest value would overflow.
    throw common::ValueError("Ledger record " + std::to_string(record) + ": there is no phase after this one.");
  } else {
    state.phase += 1;
  }
  state.balance = state.size;
  state.eod_best = state.size;
  state.day_pnl.clear();
  state.days.clear();
  state.floors.max = state.size * (1 - state.plan->max_loss);
}

}  // namespace kestrov
