#include "evolution/run.hpp"

namespace marnix {

common::Json run(Job& job) {
  // The unseen-part strategy report is not built yet: the run reports no strategy.
  return run_with(job, [](const RunState&, Job&) { return ReportFn(); });
}

}  // namespace marnix
