/*
 * Hands out one shared record per symbol, expiry, day and band width, and starts a background
 * rebuild when there is none to reuse. morning() filters by time, lets decide() choose under the
 * registry's lock, then launches work() once the lock is released; work() ends the record as
 * "done" or "error", which later calls to decide() read.
 */
#include "option_data/history/morning.hpp"

#include <map>
#include <mutex>

#include "common/time/clock.hpp"
#include "option_data/store/calendar.hpp"
#include "option_data/history/history_snaps.hpp"
#include "option_data/recorder/outside_calls.hpp"

namespace quendal {

namespace {

JobRegistry& MORNING() {
  static JobRegistry m;
  return m;
}

constexpr double RETRY_AFTER = 600.0;

// Catches everything, since decide() would keep handing back a record left "running" and never
// retry it.
void work(const JobPtr& job, const std::string& symbol, const std::string& expiry, const std::string& day,
          std::int64_t each_side, std::stop_token stop) {
  try {
    auto snaps = std::make_shared<const MinuteSeries>(history_snaps(symbol, expiry, day, each_side, {}, std::nullopt, stop));
    job->finish_with(std::move(snaps), {{"state", "done"}});
  } catch (...) {
    job->update({{"state", "error"}, {"message", failure_text()}});
  }
}

// The record to hand back (or none), and whether it is a new job: a running or finished
// rebuild is kept, a failed one is tried again after RETRY_AFTER.
JobRegistry::Decision decide(const JobRegistry::Records& records, const std::string& key) {
  if (const JobPtr* held = JobRegistry::find(records, key)) {
    const std::string state = (*held)->state();
    if (state == "running" || state == "done" || common::now() - (*held)->started() < RETRY_AFTER) {
      return {*held, false};
    }
  }
  // Asked only once a new job is needed, so a finished rebuild is served without a session.
  // Nothing is entered on this path, and the next call asks again.
  if (!outside().dhan_connected()) return {nullptr, false};
  auto job = std::make_shared<JobRecord>(
      common::Json{{"state", "running"}, {"snaps", common::Json::array()}, {"message", ""}, {"started", common::now()}});
  return {job, true};
}

}  // namespace

JobPtr morning(const std::string& symbol, const std::string& expiry, const std::string& day, double first_ts,
               std::int64_t each_side) {
  // Written as a negated >= so that a NaN first_ts also returns nullptr.
  if (!(first_ts - static_cast<double>(session_start(day)) >= 300)) return nullptr;
  const std::string key = symbol + ":" + expiry + ":" + day + ":" + std::to_string(each_side);
  auto [job, start] = MORNING().decide(key, [&](const JobRegistry::Records& r) { return decide(r, key); });
  if (!start) return job;
  launch_job(job, "varnholt-morning", "The rebuild could not start: ",
             [job = job, symbol, expiry, day, each_side](std::stop_token stop) {
               work(job, symbol, expiry, day, each_side, stop);
             });
  return job;
}

void detail::forget_mornings() { MORNING().clear(); }

}  // namespace quendal
