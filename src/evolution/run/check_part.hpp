// After the generations: the best distinct strategies of the hall of fame tested again on
// the check part, a varied choice of finalists, their unseen-part reports sorted into
// champions and failures, and the search for more strategies to put on trial.
#pragma once

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/value/json.hpp"
#include "evolution/run/job.hpp"
#include "evolution/run/run_state.hpp"
#include "evolution/judge/stats.hpp"

namespace marnix {

// Hall entries tested again on the check part.
inline constexpr std::size_t CHECK_LOOKS = 300;

struct CheckCandidate {
  bool ok = false;     // the check part kept the pass rules
  double score = 0.0;  // min(learn t, check t x sqrt 3)
  common::Json genome;
  TradeStats learn;
  TradeStats check;
};

// At least max(15, 0.85 x the trades rule) check trades, the win and pf rules met, and a
// positive expectancy.
bool keeps_rules(const TradeStats& check, const common::Json& rules);

// Tests the best 300 positive hall entries again and logs how many kept the rules.
std::vector<CheckCandidate> check_part(Job& job, const RunState& run);

// At most FINALISTS rows, best score first (stable), no two of one shape (trigger type,
// sorted filter types, side) and at most two of one trigger type. `rows` is left as it is.
std::vector<CheckCandidate> diverse(const std::vector<CheckCandidate>& rows);

// The unseen-part report of one row.
using ReportFn = std::function<common::Json(const CheckCandidate& row)>;

struct Reports {
  std::vector<common::Json> champions;
  std::vector<common::Json> failed;
  std::vector<common::Json> trials;
};

// Reports the finalists (or, when none kept the rules, the closest pool, which never gives a
// champion), keeps the 3 best champions by unseen t, and, unless the job is stopped or three
// reports are already on trial, reports a varied choice of the remaining promising
// candidates.
Reports unseen_part(Job& job, const std::vector<CheckCandidate>& candidates, const ReportFn& report);

// The candidates not yet reported that are positive on both parts with at least half the
// trial trades and a pf of 1.1 on the check part.
std::vector<CheckCandidate> trial_pool(const std::vector<CheckCandidate>& candidates,
                                       const std::unordered_set<std::string>& seen);

// The `t` of a report's "unseen" statistics.
double unseen_t(const common::Json& report);

}  // namespace marnix
