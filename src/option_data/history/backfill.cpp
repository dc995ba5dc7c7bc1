#include "option_data/history/backfill.hpp"

#include <mutex>
#include <utility>
#include <vector>

#include "common/clock.hpp"
#include "common/errors.hpp"
#include "option_data/store/calendar.hpp"
#include "option_data/snapshot/enrich.hpp"
#include "option_data/recorder/outside_calls.hpp"

namespace quendal {

namespace {

struct Jobs {
  std::mutex lock;  // _JOB_LOCK
  std::vector<std::pair<std::string, JobPtr>> records;
};

Jobs& JOBS() {
  static Jobs j;
  return j;
}

JobPtr* find(Jobs& jobs, const std::string& key) {
  for (auto& [k, job] : jobs.records) {
    if (k == key) return &job;
  }
  return nullptr;
}

// Under the lock: the running record of the key, or a new one entered under it.
std::pair<JobPtr, bool> enter(const std::string& key) {
  Jobs& jobs = JOBS();
  std::lock_guard guard(jobs.lock);
  JobPtr* slot = find(jobs, key);
  if (slot && (*slot)->state() == "running") return {*slot, false};
  for (const auto& [k, job] : jobs.records) {
    if (job->state() == "running") throw common::DataError("A backfill is already running. Wait for it to finish.");
  }
  auto job = std::make_shared<JobRecord>(common::Json{{"key", key}, {"state", "running"}, {"done", 0}, {"total", 0},
                                                      {"message", "Starting..."}, {"started", common::now()}});
  if (slot) {
    *slot = job;
  } else {
    jobs.records.emplace_back(key, job);
  }
  return {job, true};
}

bool has_daily_row(Store& store, const std::string& symbol, const std::string& day) {
  const common::Json rows = store.daily(symbol, 100000);
  for (const auto& row : rows) {
    if (common::get(row, "day") == day) return true;
  }
  return false;
}

}  // namespace

JobPtr start_backfill(const std::string& symbol, const std::string& expiry, const std::string& day,
                      std::int64_t each_side) {
  const std::string key = symbol + ":" + expiry + ":" + day;
  auto [job, fresh] = enter(key);
  if (!fresh) return job;
  try {
    JOB_THREADS().launch("varnholt-backfill", [job = job, symbol, expiry, day, each_side](std::stop_token stop) {
      _run_backfill(job, symbol, expiry, day, each_side, stop);
    });
  } catch (...) {
    // A record left "running" would refuse every later backfill.
    job->update({{"state", "error"}, {"message", "The backfill could not start: " + failure_text()}});
  }
  return job;
}

std::int64_t backfill(const std::string& symbol, const std::string& expiry, const std::string& day,
                      std::int64_t each_side, const Progress& progress, std::stop_token stop) {
  const MinuteSeries snaps = history_snaps(symbol, expiry, day, each_side, progress, std::nullopt, stop);
  Store& store = target_store();
  const std::int64_t written = store.put_many(std::span<const SnapshotPtr>(snaps), false);
  // A recorded daily row covers the whole chain; the band's figures would be poorer.
  if (!snaps.empty() && day != ist_day(common::now()) && !has_daily_row(store, symbol, day)) {
    const ChainSnapshot& last = *snaps.back();
    const Agg agg = last.agg.value_or(Agg{});
    store.put_daily(symbol, day, atm_iv(last), last.spot, agg.pcr, agg.maxPain);
  }
  return written;
}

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
  Jobs& jobs = JOBS();
  std::vector<JobPtr> records;
  {
    std::lock_guard guard(jobs.lock);
    for (const auto& [k, job] : jobs.records) records.push_back(job);
  }
  common::Json out = common::Json::array();
  for (const JobPtr& job : records) out.push_back(job->view());
  return out;
}

}  // namespace quendal
