/*
 * Decides which minute a reading belongs to and at which second each chain is read. record_plan
 * gives a job its second from RECORD_SECONDS if listed there, otherwise from the ladder of free
 * seconds, and sorts the result. record_due measures the wait from a given time to a symbol's next
 * entry, either in a plan passed in or in the one the shared recorder currently holds. The JSON
 * helpers convert plans and job lists at the edges.
 */
#include "option_data/recorder/record_schedule.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "common/time/clock.hpp"
#include "common/time/dates.hpp"
#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "option_data/snapshot/constants.hpp"
#include "option_data/recorder/recorder.hpp"

namespace quendal {

namespace {

std::optional<double> listed_second(const std::string& symbol, std::int64_t slot) {
  for (const RecordSecond& r : RECORD_SECONDS) {
    if (r.symbol == symbol && r.slot == slot) return r.second;
  }
  return std::nullopt;
}

// The ladder below the listed seconds that is not taken, highest first; 3.5 and below never.
std::vector<double> free_seconds(const std::vector<RecordJob>& jobs) {
  std::vector<double> used;
  for (const RecordJob& j : jobs) {
    if (auto s = listed_second(j.symbol, j.slot)) used.push_back(*s);
  }
  std::vector<double> out;
  for (int i = 0; i < 12; ++i) {
    // Steps of 3.5 give 24.5, 21, 17.5, 14, 10.5 and 7; the next, 3.5, fails the limit below. Six
    // unlisted jobs at most get a second of their own.
    const double s = 24.5 - 3.5 * i;
    if (s >= 4 && std::find(used.begin(), used.end(), s) == used.end()) out.push_back(s);
  }
  return out;
}

}  // namespace

std::optional<std::int64_t> minute_of(double ts) {
  auto t = common::to_int64(ts);
  if (!t || !common::within_calendar(*t)) return std::nullopt;
  // Floor division keeps times before 1970 in the right minute: -1 gives -60, not 0.
  return common::floor_div(*t, std::int64_t{60}) * 60;
}

std::optional<std::int64_t> record_slot(double ts) {
  auto t = common::to_int64(ts);
  if (!t) return std::nullopt;
  // Unlike minute_of, which returns none here, this raises; only a time with no integer value
  // gives none.
  if (!common::within_calendar(*t)) throw common::ValueError("The time lies outside the years 1 to 9999.");
  const std::int64_t minute = common::floor_div(*t, std::int64_t{60}) * 60;
  const std::int64_t second = *t - minute;
  if (second >= RECORD_FROM) return minute;
  // Early seconds close the minute before: a reading at 10:02:05 is stored under 10:01.
  if (second < RECORD_LATE) return minute - 60;
  return std::nullopt;
}

Plan record_plan(const std::vector<RecordJob>& jobs) {
  std::vector<double> free = free_seconds(jobs);
  std::size_t next_free = 0;
  Plan plan;
  plan.reserve(jobs.size());
  for (const RecordJob& j : jobs) {
    // Shared by all jobs left over once the ladder is used up.
    double second = 2.0;
    if (auto s = listed_second(j.symbol, j.slot)) {
      second = *s;
    } else if (next_free < free.size()) {
      second = free[next_free++];
    }
    plan.push_back({second, j.symbol, j.slot});
  }
  std::stable_sort(plan.begin(), plan.end(), [](const PlanEntry& a, const PlanEntry& b) {
    return std::tie(a.second, a.symbol, a.slot) < std::tie(b.second, b.symbol, b.slot);
  });
  return plan;
}

double record_due(const Plan& plan, const std::string& symbol, double now) {
  if (plan.empty() || !std::isfinite(now)) return -1;
  const double s = common::floor_mod(now, 60.0);
  std::optional<double> best;
  for (const PlanEntry& e : plan) {
    if (e.symbol != symbol) continue;
    // The modulus wraps into the next minute: an entry at 45.5 seen from second 58 gives -12.5, so
    // 47.5.
    double wait = common::floor_mod(e.second - s, 60.0);
    if (wait >= 60.0) wait = 0.0;  // a remainder that rounds up to the modulus
    if (!best || wait < *best) best = wait;
  }
  return best ? *best : -1;
}

double record_due(const std::string& symbol, std::optional<double> now) {
  // The shared pointer keeps this plan alive while it is read, even if the recorder moves on to
  // another.
  std::shared_ptr<const Plan> plan = RECORDER().current_plan();
  if (plan->empty()) return -1;
  return record_due(*plan, symbol, now ? *now : common::now());
}

common::Json plan_json(const Plan& plan) {
  common::Json out = common::Json::array();
  for (const PlanEntry& e : plan) out.push_back({e.second, e.symbol, e.slot});
  return out;
}

std::vector<RecordJob> jobs_from_json(const common::Json& jobs) {
  const char* bad = "The jobs must be a list of [symbol, slot] pairs.";
  if (!jobs.is_array()) throw common::ValueError(bad);
  std::vector<RecordJob> out;
  for (const common::Json& j : jobs) {
    // One malformed item rejects the whole list, and a slot written as 1.0 is not an integer.
    if (!j.is_array() || j.size() != 2 || !j[0].is_string() || !j[1].is_number_integer()) {
      throw common::ValueError(bad);
    }
    out.push_back({j[0].get<std::string>(), j[1].get<std::int64_t>()});
  }
  return out;
}

}  // namespace quendal
