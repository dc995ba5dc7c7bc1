/*
 * Puts trade times on a bar grid and cuts them into runs that share a bar. Each time is floored to
 * its bar start, the bars older than the newest `limit` are dropped, and the starts that remain
 * are split wherever two neighbours differ. The input order is kept throughout.
 */
#include <algorithm>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "order_flow/footprint/cells.hpp"

namespace footprint {

namespace {

// The grid is shifted by the offset, floored and shifted back: with interval 3600 and offset 1800,
// time 0 gives 1800, floors to 0 and ends at -1800. Flooring, unlike plain division, sends -1 on a
// 60 grid to -60 and not to 0.
std::int64_t bar_start(std::int64_t t, std::int64_t interval, std::int64_t offset) {
  std::int64_t shifted = 0, start = 0, out = 0;
  if (__builtin_add_overflow(t, offset, &shifted) ||
      __builtin_mul_overflow(common::floor_div(shifted, interval), interval, &start) ||
      __builtin_sub_overflow(start, offset, &out)) {
    throw common::ValueError("A footprint time lies outside the range of bar times.");
  }
  return out;
}

// The smallest bar start among the newest `limit` distinct ones; nullopt when every bar is
// kept (limit 0, or no more distinct starts than limit).
std::optional<std::int64_t> newest_threshold(std::span<const std::int64_t> bar_t, std::int64_t limit) {
  if (limit == 0 || bar_t.empty()) return std::nullopt;
  std::vector<std::int64_t> unique;
  if (std::is_sorted(bar_t.begin(), bar_t.end())) {
    // Walk back from the newest start; limit + 1 distinct ones tell whether any is cut.
    for (std::size_t i = bar_t.size(); i-- > 0;) {
      if (unique.empty() || unique.back() != bar_t[i]) unique.push_back(bar_t[i]);
      if (static_cast<std::int64_t>(unique.size()) > limit) break;
    }
    if (static_cast<std::int64_t>(unique.size()) <= limit) return std::nullopt;
    // The list runs from newest to oldest here: starts 0, 0, 0, 60, 120 with limit 2 give 120, 60,
    // 0, and index 1 is the threshold 60.
    return unique[static_cast<std::size_t>(limit - 1)];
  }
  // Sorted in a copy, because the caller still needs the starts in input order.
  unique.assign(bar_t.begin(), bar_t.end());
  std::sort(unique.begin(), unique.end());
  unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
  if (static_cast<std::int64_t>(unique.size()) <= limit) return std::nullopt;
  return unique[unique.size() - static_cast<std::size_t>(limit)];
}

}  // namespace

Slices _bar_slices(std::span<const std::int64_t> times, std::int64_t interval, std::int64_t limit,
                   std::int64_t offset) {
  // Checked before any time is floored, since the interval is the divisor.
  if (interval <= 0) throw common::ValueError("The footprint bar interval must be above 0.");
  if (limit < 0) throw common::ValueError("The footprint bar limit must be 0 (every bar) or more.");
  Slices s;
  s.bar_t.resize(times.size());
  for (std::size_t i = 0; i < times.size(); ++i) s.bar_t[i] = bar_start(times[i], interval, offset);
  s.keep.assign(times.size(), 1);
  if (const auto threshold = newest_threshold(s.bar_t, limit)) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
      s.keep[i] = s.bar_t[i] >= *threshold;
      // Compacts in place; `kept` never passes i, so no start is overwritten before it is read.
      // The flags keep the full input length while bar_t shrinks.
      if (s.keep[i]) s.bar_t[kept++] = s.bar_t[i];
    }
    s.bar_t.resize(kept);
  }
  // With nothing kept this leaves one slice from 0 to 0, not an empty list.
  s.starts.push_back(0);
  for (std::size_t p = 1; p < s.bar_t.size(); ++p) {
    if (s.bar_t[p] != s.bar_t[p - 1]) {
      s.ends.push_back(static_cast<std::int64_t>(p));
      s.starts.push_back(static_cast<std::int64_t>(p));
    }
  }
  s.ends.push_back(static_cast<std::int64_t>(s.bar_t.size()));
  return s;
}

}  // namespace footprint
