// Thinning and cutting a day's series: per clock minute, per interval bucket from 09:15 IST,
// and up to a replay time with 30 s of slack. Snapshots are shared, never copied.
#include <cmath>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "option_tools/tolvex.hpp"

namespace tolvex {

namespace {

// Half a minute of slack: a reading taken up to 30 s after t still counts as t's minute.
constexpr double kSlack = 30.0;

// The clock minute of a snapshot: ts truncated to whole seconds, floored to 60.
std::int64_t minute_key(const ChainSnapshot& s) {
  const std::optional<std::int64_t> whole = common::to_int64(s.ts);
  if (!whole) throw common::ValueError("A minute's time must be a finite number of epoch seconds.");
  return common::floor_div(*whole, std::int64_t{60});
}

// 09:15 IST on the IST day of the series' first snapshot.
double origin_of(const ChainSnapshot& first) {
  return static_cast<double>(quendal::session_start(quendal::ist_day(first.ts)));
}

double bucket(const ChainSnapshot& s, double origin, double interval) {
  return common::floor_div(s.ts - origin, interval * 60.0);
}

}  // namespace

Series per_minute(const Series& snaps) {
  Series out;
  out.reserve(snaps.size());
  std::int64_t last = 0;
  for (const SnapshotPtr& s : snaps) {
    const std::int64_t key = minute_key(*s);
    if (!out.empty() && key == last) {
      out.back() = s;
    } else {
      out.push_back(s);
    }
    last = key;
  }
  return out;
}

Series resample(const Series& snaps, double interval) {
  if (interval <= 1 || snaps.empty()) return per_minute(snaps);
  const double origin = origin_of(*snaps.front());
  Series out;
  std::optional<double> last;
  for (const SnapshotPtr& s : snaps) {
    const double b = bucket(*s, origin, interval);
    if (last && b == *last) {
      out.back() = s;
    } else {
      out.push_back(s);
      last = b;
    }
  }
  return out;
}

Series resample_marks(const Series& snaps, double interval) {
  if (interval <= 1 || snaps.empty()) return per_minute(snaps);
  const Series m = per_minute(snaps);
  const double origin = origin_of(*m.front());
  Series out;
  std::optional<double> last;
  for (const SnapshotPtr& s : m) {
    const double b = bucket(*s, origin, interval);
    if (last && b == *last) continue;
    out.push_back(s);
    last = b;
  }
  if (out.back() != m.back()) out.push_back(m.back());
  return out;
}

Series up_to(const Series& snaps, std::optional<double> ts) {
  if (!ts || *ts == 0.0) return snaps;
  Series out;
  out.reserve(snaps.size());
  for (const SnapshotPtr& s : snaps) {
    if (s->ts <= *ts + kSlack) out.push_back(s);
  }
  return out;
}

SnapshotPtr at_or_before(const Series& snaps, double ts) {
  SnapshotPtr best;
  for (const SnapshotPtr& s : snaps) {
    if (!(s->ts <= ts + kSlack)) break;
    best = s;
  }
  return best;
}

}  // namespace tolvex
