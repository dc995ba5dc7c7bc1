/*
 * Fills the gaps in today's recorded minutes from history. fill_day() works out the missing spans
 * from the caller's stamps and lets decide() choose between a held record, a passing "queued" one
 * and a new job. A new job runs work() on its own thread: it takes the strikes from the live
 * chain, rebuilds the day, keeps just the minutes inside the spans and stores them. The registry
 * remembers finished jobs for a while, so charts that keep asking do not start the same work
 * again.
 */
#include "option_data/history/fill_day.hpp"

#include <map>
#include <mutex>
#include <set>

#include "common/time/clock.hpp"
#include "option_data/snapshot/aggregate.hpp"
#include "option_data/history/history_snaps.hpp"
#include "option_data/history/missing_spans.hpp"
#include "option_data/recorder/outside_calls.hpp"
#include "option_data/recorder/record_schedule.hpp"

namespace quendal {

namespace {

JobRegistry& FILL() {
  static JobRegistry f;
  return f;
}

// Seconds, counted from a job's start and not its end, during which a finished record answers for
// its key. Failed jobs have the shorter span, so they are tried again sooner.
constexpr double DONE_REUSE = 900.0;
constexpr double OTHER_REUSE = 600.0;

// Strikes with open interest on either side; a missing value counts as none.
std::vector<double> strikes_with_oi(const ChainSnapshot& live) {
  // A column may be shorter than the strikes list, so the index is checked before the value is
  // read.
  auto at = [](const Column& c, std::size_t i) { return i < c.size() && !is_null(c[i]) ? c[i] : 0.0; };
  std::vector<double> out;
  for (std::size_t i = 0; i < live.strikes.size(); ++i) {
    if (at(live.ce.oi, i) + at(live.pe.oi, i) > 0) out.push_back(live.strikes[i]);
  }
  return out;
}

void work(const JobPtr& job, const std::string& symbol, const std::string& expiry, const std::string& day,
          const std::vector<Span>& spans, std::stop_token stop) {
  try {
    SnapshotPtr live = outside().live_chain(symbol, expiry, 0, "NSE", Freshness::kCached);
    // Without a live chain the list is empty, and the rebuild still goes ahead.
    const std::vector<double> strikes = live ? strikes_with_oi(*live) : std::vector<double>{};
    const MinuteSeries snaps = history_snaps(
        symbol, expiry, day, 12,
        [&job](std::int64_t done, std::int64_t total, const std::string& text) {
          job->update({{"done", done}, {"total", total}, {"message", text}});
        },
        strikes, stop);
    std::set<std::int64_t> wanted;
    for (const auto& [first, last] : spans) {
      // Both ends belong to the span: 09:15 to 09:59 in steps of 60 seconds gives 45 minutes.
      for (std::int64_t m = first; m <= last; m += 60) wanted.insert(m);
    }
    MinuteSeries kept;
    for (const SnapshotPtr& s : snaps) {
      auto minute = minute_of(s->ts);
      // The rebuild covers the whole day, so minutes outside the spans are dropped here. The
      // others are cut to the store's band before they are written.
      if (minute && wanted.count(*minute)) kept.push_back(trim(s, STORE_BAND));
    }
    // A wanted minute the recorder stored meanwhile keeps its row and still counts.
    target_store().put_many(std::span<const SnapshotPtr>(kept), IfStored::kKeep);
    const auto stored = static_cast<std::int64_t>(kept.size());
    job->update({{"state", "done"}, {"stored", stored},
                 {"message", std::to_string(stored) + " minutes filled from Dhan history."}});
  } catch (...) {
    job->update({{"state", "error"}, {"message", failure_text()}});
  }
}

bool reusable(const JobRecord& job, double now) {
  const std::string state = job.state();
  if (state == "running") return true;
  // The limit itself is outside: a done job is reused at 899 seconds and replaced at 900.
  return now - job.started() < (state == "done" ? DONE_REUSE : OTHER_REUSE);
}

// The record to hand back, and whether it is a new job to start; one fill runs at a time.
JobRegistry::Decision decide(const JobRegistry::Records& records, const std::string& key,
                             const std::vector<Span>& spans, double now) {
  const JobPtr* held = JobRegistry::find(records, key);
  // Comes before any_running(), so the running key gets its own record and not a "queued" one.
  if (held && reusable(**held, now)) return {*held, false};
  if (JobRegistry::any_running(records)) {
    // Handed to this caller without being registered. The chart has to ask again, and a later call
    // decides afresh.
    return {std::make_shared<JobRecord>(common::Json{{"state", "queued"}, {"done", 0}, {"total", 0},
                                                     {"message", "Another chart is filling first..."},
                                                     {"started", now}}),
            false};
  }
  // front() and back() need at least one span; fill_day() returns before this when there is none.
  auto job = std::make_shared<JobRecord>(common::Json{{"state", "running"}, {"done", 0}, {"total", 0}, {"stored", 0},
                                                      {"message", "Starting..."}, {"started", now},
                                                      {"from", spans.front().first}, {"until", spans.back().second}});
  return {job, true};
}

}  // namespace

JobPtr fill_day(const std::string& symbol, const std::string& expiry, const std::string& day,
                const std::vector<double>& stamps) {
  if (!outside().dhan_connected()) return nullptr;
  // One reading of the clock serves the spans, the reuse test and the start time, so they agree
  // with each other.
  const double now = common::now();
  const std::vector<Span> spans = missing_spans(stamps, day, now);
  if (spans.empty()) return nullptr;
  const std::string key = symbol + ":" + expiry + ":" + day;
  auto [job, start] =
      FILL().decide(key, [&](const JobRegistry::Records& r) { return decide(r, key, spans, now); });
  if (!start) return job;
  // The spans are copied into the thread: the job fills the gaps known at its start, whatever
  // later callers pass.
  launch_job(job, "varnholt-fill", "The fill could not start: ",
             [job = job, symbol, expiry, day, spans](std::stop_token stop) {
               work(job, symbol, expiry, day, spans, stop);
             });
  return job;
}

void detail::forget_fills() { FILL().clear(); }

}  // namespace quendal
