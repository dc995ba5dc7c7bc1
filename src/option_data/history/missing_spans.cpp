/*
 * Finds the unrecorded stretches of a session day by sorting the recorded minute starts and
 * measuring the distance from each to the one before. Two made-up marks, one just before the open
 * and one just after the last examined minute, let the same loop catch holes at either end.
 */
#include "option_data/history/missing_spans.hpp"

#include <algorithm>

#include "common/time/dates.hpp"
#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "option_data/store/calendar.hpp"

namespace quendal {

namespace {

std::int64_t minute_floor(double t) {
  auto whole = common::to_int64(t);
  if (!whole) throw common::ValueError("The time must be a finite number of seconds.");
  if (!common::within_calendar(*whole)) throw common::ValueError("The time lies outside the years 1 to 9999.");
  return common::floor_div(*whole, std::int64_t{60}) * 60;
}

}  // namespace

std::vector<Span> missing_spans(const std::vector<double>& stamps, const std::string& day, double now,
                                std::int64_t gap) {
  const std::int64_t start = session_start(day);
  const std::int64_t last = std::min(start + (SESSION_MINUTES - 1) * 60, minute_floor(now) - 60);
  if (last < start) return {};
  std::vector<std::int64_t> marks;
  for (double s : stamps) {
    // NaN fails both comparisons and is dropped here, before minute_floor could throw on it.
    if (s >= static_cast<double>(start) && s <= static_cast<double>(last + 59)) marks.push_back(minute_floor(s));
  }
  std::sort(marks.begin(), marks.end());
  marks.push_back(last + 60);
  std::vector<Span> spans;
  std::int64_t prev = start - 60;
  for (std::int64_t t : marks) {
    // Neighbouring minutes are 60 apart, so a gap of 300 first trips at 360, which is five missing
    // minutes.
    if (t - prev > gap) spans.emplace_back(prev + 60, t - 60);
    prev = std::max(prev, t);
  }
  return spans;
}

}  // namespace quendal
