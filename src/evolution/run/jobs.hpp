// The host's calls for a background evolution run: start one (one at a time in the process),
// follow it, ask it to stop; and the worker thread that runs it.
#pragma once

#include <cstddef>
#include <string>

#include "common/value/json.hpp"
#include "evolution/run/job.hpp"

namespace marnix {

inline constexpr std::string_view ALREADY_RUNNING = "A run is already going. Stop it first or wait for it to finish.";
inline constexpr std::string_view UNKNOWN_RUN = "This run is not known (the app may have restarted).";

// {"id"} of the new job, or {"error"} while another run is going. Every finished job but the
// three newest is dropped. ValueError, before anything is dropped, for a "generations" or
// "population" that is no whole number.
common::Json start(const common::Json& body);
// The job's status reply, or {"error"} for an id this process does not know.
common::Json status(const std::string& job_id, double since = 0);
// {"ok": true}; a known job's run stops at its next stop point.
common::Json stop(const std::string& job_id);

// The worker's body: runs the job and records its end state, its result or its failure.
void _run_safe(Job& job);

// What joining the workers does to runs still going.
enum class AtJoin { kLetFinish, kStop };
// Waits for every worker thread (the host's exit, tests).
void join_workers(AtJoin how);
// The worker threads not yet joined: the running one and any that ended since the last start.
std::size_t workers_held();

}  // namespace marnix
