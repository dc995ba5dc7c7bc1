#include "option_data/history/morning.hpp"

#include <map>
#include <mutex>

#include "common/clock.hpp"
#include "option_data/store/calendar.hpp"
#include "option_data/history/history_snaps.hpp"
#include "option_data/recorder/outside_calls.hpp"

namespace quendal {

namespace {

struct Mornings {
  std::mutex lock;  // _MORNING_LOCK
  std::map<std::string, JobPtr> records;
};

Mornings& MORNING() {
  static Mornings m;
  return m;
}

constexpr double RETRY_AFTER = 600.0;

void work(const JobPtr& job, const std::string& symbol, const std::string& expiry, const std::string& day,
          std::int64_t each_side, std::stop_token stop) {
  try {
    auto snaps = std::make_shared<const MinuteSeries>(history_snaps(symbol, expiry, day, each_side, {}, std::nullopt, stop));
    job->finish_with(std::move(snaps), {{"state", "done"}});
  } catch (...) {
    job->update({{"state", "error"}, {"message", failure_text()}});
  }
}

// Under the lock: the record to hand back (or none), and whether it is a new job.
std::pair<JobPtr, bool> decide(const std::string& key) {
  Mornings& mornings = MORNING();
  std::lock_guard guard(mornings.lock);
  auto it = mornings.records.find(key);
  if (it != mornings.records.end()) {
    const std::string state = it->second->state();
    if (state == "running" || state == "done" || common::now() - it->second->started() < RETRY_AFTER) {
      return {it->second, false};
    }
  }
  if (!outside().dhan_connected()) return {nullptr, false};
  auto job = std::make_shared<JobRecord>(
      common::Json{{"state", "running"}, {"snaps", common::Json::array()}, {"message", ""}, {"started", common::now()}});
  mornings.records[key] = job;
  return {job, true};
}

}  // namespace

JobPtr morning(const std::string& symbol, const std::string& expiry, const std::string& day, double first_ts,
               std::int64_t each_side) {
  if (!(first_ts - static_cast<double>(session_start(day)) >= 300)) return nullptr;
  const std::string key = symbol + ":" + expiry + ":" + day + ":" + std::to_string(each_side);
  auto [job, fresh] = decide(key);
  if (!fresh) return job;
  try {
    JOB_THREADS().launch("varnholt-morning", [job = job, symbol, expiry, day, each_side](std::stop_token stop) {
      work(job, symbol, expiry, day, each_side, stop);
    });
  } catch (...) {
    // Without this the record would read "running" for the rest of the process.
    job->update({{"state", "error"}, {"message", "The rebuild could not start: " + failure_text()}});
  }
  return job;
}

void forget_mornings() {
  Mornings& mornings = MORNING();
  std::lock_guard guard(mornings.lock);
  mornings.records.clear();
}

}  // namespace quendal
