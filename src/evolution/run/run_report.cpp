/*
 * Runs a job with the full report maker, which judges each candidate over the run's data and split
 * and sends its log lines to the job.
 */
#include "evolution/report/report.hpp"
#include "evolution/run/run.hpp"

namespace marnix {

common::Json run(Job& job) {
  return run_with(job, [](const RunState& state, Job& j) -> ReportFn {
    const Splits parts{state.a, state.b, state.n};
    // state and j are held by reference, so this function may be called only while the RunState
    // inside run_with is alive.
    return [&state, &j, parts](const CheckCandidate& row) {
      return full_report(state.d, row.genome, state.cfg, state.box, parts, row.learn, row.check,
                         [&j](const std::string& line) { j.say(line); });
    };
  });
}

}  // namespace marnix
