// One whole evolution run on the worker thread: loading and the split, the market's
// character, the first population, the generations, the check part, the unseen reports, the
// trial search, ranking, family trees, the closest miss, the tip and the closing line.
#pragma once

#include <cstdint>
#include <string>

#include "common/value/json.hpp"
#include "evolution/run/job.hpp"

namespace marnix {

// The fewest candles a run takes: the warm-up and 1,500 bars.
inline constexpr std::int64_t MIN_RUN_BARS = 220 + 1500;

// The 21-key run result, or {"stopped": true} when the job was stopped during the
// generations. ValueError for too little history or a request preparation refuses.
common::Json run(Job& job);

}  // namespace marnix

#include <optional>
#include <vector>

#include "evolution/run/check_part.hpp"
#include "evolution/run/run_state.hpp"

namespace marnix {

// Makes the unseen-part report function of a run.
using Reporter = std::function<ReportFn(const RunState& run, Job& job)>;

// `run` with the unseen reports made by `reporter`.
common::Json run_with(Job& job, const Reporter& reporter);

// Trials by unseen t (stable), the first 3 kept only while there are fewer than 3 champions.
std::vector<common::Json> ranked_trials(std::vector<common::Json> trials, std::size_t champions);

// The failed report with the highest unseen t, the first of equal ones; none when there
// are champions or no failures. When that report is also one of the ranked `trials` (same
// "id"), it is that trial, with its "rank" and "tree".
std::optional<common::Json> closest_of(const std::vector<common::Json>& champions, const std::vector<common::Json>& failed,
                                       const std::vector<common::Json>& trials = {});

// The advice for the next run, "" for none.
std::string tip_of(const Reports& reports, const common::Json& cfg, std::int64_t candles);

// The run's last log line.
std::string closing_line(const Reports& reports, const std::optional<common::Json>& closest);

}  // namespace marnix
