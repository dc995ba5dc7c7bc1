/*
 * Rebuilds a past day of one option chain from minute history on a background thread and keeps a
 * record that callers can poll. start_backfill() asks the registry for a decision and launches a
 * thread just for a new record; the thread runs _run_backfill(), which wraps backfill() and turns
 * its result or exception into the record's final state. backfill() can also be called directly,
 * without a record. The job registry is the state that the calls share.
 */
#include "option_data/history/backfill.hpp"

#include <mutex>
#include <utility>
#include <vector>

#include "common/time/clock.hpp"
#include "common/errors.hpp"
#include "option_data/store/calendar.hpp"
#include "option_data/snapshot/enrich.hpp"
#include "option_data/recorder/outside_calls.hpp"

namespace quendal {

namespace {

// A function-local static is built on first use, and C++ makes that safe when several threads
// arrive together.
JobRegistry& JOBS() {
  static JobRegistry j;
  return j;
}

// The running record of the key, or a new one; one backfill runs at a time.
JobRegistry::Decision enter(const JobRegistry::Records& records, const std::string& key) {
  const JobPtr* slot = JobRegistry::find(records, key);
  // Tested before any_running(): otherwise a repeated request for the running key would throw
  // instead of getting its record. A finished record does not count, so its key starts anew.
  if (slot && (*slot)->state() == "running") return {*slot, false};
  if (JobRegistry::any_running(records)) {
    throw common::DataError("A backfill is already running. Wait for it to finish.");
  }
  auto job = std::make_shared<JobRecord>(common::Json{{"key", key}, {"state", "running"}, {"done", 0}, {"total", 0},
                                                      {"message", "Starting..."}, {"started", common::now()}});
  return {job, true};
}

}  // namespace

JobPtr start_backfill(const std::string& symbol, const std::string& expiry, const std::string& day,
                      std::int64_t each_side) {
  const std::string key = symbol + ":" + expiry + ":" + day;
  auto [job, start] = JOBS().decide(key, [&](const JobRegistry::Records& r) { return enter(r, key); });
  if (!start) return job;
  // The thread's function copies its arguments, since this call returns while the job may still be
  // running.
  launch_job(job, "varnholt-backfill", "The backfill could not start: ",
             [job = job, symbol, expiry, day, each_side](std::stop_token stop) {
               _run_backfill(job, symbol, expiry, day, each_side, stop);
             });
  return job;
}

std::int64_t backfill(const std::string& symbol, const std::string& expiry, const std::string& day,
                      std::int64_t each_side, const Progress& progress, std::stop_token stop) {
  // nullopt stands where a list of strikes could go, so each_side sets the band.
  const MinuteSeries snaps = history_snaps(symbol, expiry, day, each_side, progress, std::nullopt, stop);
  Store& store = target_store();
  // A minute the store already holds keeps its row; it still counts as rebuilt.
  store.put_many(std::span<const SnapshotPtr>(snaps), IfStored::kKeep);
  // The day's row takes the last rebuilt minute's figures, replacing a recorded one (whose
  // PCR and max pain covered the whole chain, not the band).
  if (!snaps.empty() && day != ist_day(common::now())) {
    const ChainSnapshot& last = *snaps.back();
    const Agg agg = last.agg.value_or(Agg{});
    store.put_daily(symbol, day, atm_iv(last), last.spot, total_value(agg.pcr), total_value(agg.maxPain));
  }
  return static_cast<std::int64_t>(snaps.size());
}

// An exception leaving a thread's function would end the process. A record left "running" would
// also make enter() refuse each later key.
void _run_backfill(const JobPtr& job, const std::string& symbol, const std::string& expiry, const std::string& day,
                   std::int64_t each_side, std::stop_token stop) {
  try {
    const std::int64_t n = backfill(
        symbol, expiry, day, each_side,
        [&job](std::int64_t done, std::int64_t total, const std::string& text) {
          job->update({{"done", done}, {"total", total}, {"message", text}});
        },
        stop);
    job->update({{"state", "done"}, {"message", std::to_string(n) + " minutes stored."}});
  } catch (...) {
    job->update({{"state", "error"}, {"message", failure_text()}});
  }
}

common::Json jobs_list() {
  // Made an array up front, so that no jobs gives [] and not null.
  common::Json out = common::Json::array();
  for (const JobPtr& job : JOBS().jobs()) out.push_back(job->view());
  return out;
}

}  // namespace quendal
