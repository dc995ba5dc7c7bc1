// One session day: its opening range, the first breakout bar, and that breakout followed
// to the end of the day (targets, excursions, false break, retest, last close).
#include <algorithm>
#include <cmath>

#include "chart_engines/orb/stages.hpp"
#include "common/numbers/numbers.hpp"

namespace orb::detail {

namespace {

// Both lists hold positions in the whole bars vector, not offsets within the day.
struct Range {
  std::vector<std::size_t> window;  // the range bars
  std::vector<std::size_t> after;   // the bars after the range
  bool formed = false;
};

struct BreakBar {
  std::size_t k = 0;  // position in `after`
  bool up = false, down = false;
};

// Sorts one day's bars into range and after by local start minute. Yields nothing when no bar
// starts at or after the session start.
std::optional<Range> range_of(const std::vector<Bar>& bars, const SessionDay& day, const Settings& s) {
  std::vector<std::int64_t> local;
  local.reserve(day.last - day.first);
  for (std::size_t i = day.first; i < day.last; ++i) local.push_back(local_minute(bars[i].time, s.tz));
  auto minute = [&](std::size_t i) { return local[i - day.first]; };

  Range r;
  for (std::size_t i = day.first; i < day.last; ++i) {
    // The end is exclusive: with 09:15 and 15 minutes, the 09:30 bar is the first breakout
    // candidate, not a range bar.
    if (s.start <= minute(i) && minute(i) < s.end) r.window.push_back(i);
  }
  if (r.window.empty()) {
    // No bar starts inside the range period (bars longer than the range): the first bar
    // at or after the start stands for the range.
    for (std::size_t i = day.first; i < day.last; ++i) {
      if (minute(i) >= s.start) {
        r.window.push_back(i);
        break;
      }
    }
  }
  if (r.window.empty()) return std::nullopt;
  // Starting past the last range bar keeps a fallback bar, which itself lies at or after the end,
  // from being its own breakout candidate.
  for (std::size_t i = r.window.back() + 1; i < day.last; ++i) {
    if (minute(i) >= s.end) r.after.push_back(i);
  }
  // The second test covers a fallback bar that is the last of the day: nothing follows it, yet the
  // range period is over.
  r.formed = !r.after.empty() || minute(day.last - 1) >= s.end;
  return r;
}

// Touching an edge is no break, since the comparisons are strict. Both flags can be set only in
// wick mode, by a bar that passes both edges.
std::optional<BreakBar> first_break(const std::vector<Bar>& bars, const std::vector<std::size_t>& after,
                                    double high, double low, bool on_wick) {
  for (std::size_t k = 0; k < after.size(); ++k) {
    const Bar& b = bars[after[k]];
    bool up = on_wick ? b.h > high : b.c > high;
    bool down = on_wick ? b.l < low : b.c < low;
    if (up || down) return BreakBar{k, up, down};
  }
  return std::nullopt;
}

// Needs a width above 0, which build_session ensures. Distances are measured from the broken edge
// and count as positive in the direction of the break.
Breakout follow(const std::vector<Bar>& bars, const std::vector<std::size_t>& after, const BreakBar& hit,
                Num high, Num low, double width, const Settings& s, const Bar& last) {
  const Bar& b = bars[after[hit.k]];
  int side = 1;
  if (hit.up && hit.down) {
    // An outside bar is decided by its close, and a close exactly on the midpoint counts as long.
    side = b.c >= (high.value() + low.value()) / 2 ? 1 : -1;
  } else if (hit.down) {
    side = -1;
  }
  Num level = side == 1 ? high : low;
  double lv = level.value();

  double best = -INFINITY, worst = INFINITY;
  std::optional<std::int64_t> back, touch;
  for (std::size_t k = hit.k; k < after.size(); ++k) {
    const Bar& x = bars[after[k]];
    best = std::max(best, side == 1 ? x.h - lv : lv - x.l);
    worst = std::min(worst, side == 1 ? x.l - lv : lv - x.h);
    // The breakout bar adds to the excursions, but its own low or high must not count as a retest.
    if (k == hit.k) continue;
    if (!back && (side == 1 ? x.c < high.value() : x.c > low.value())) back = x.time;
    if (!touch && (side == 1 ? x.l <= lv : x.h >= lv)) touch = x.time;
  }

  Breakout out;
  out.time = b.time;
  out.dir = side;
  out.price = common::round_to(b.c, 8);
  out.level = round_num(level, 8);
  out.bars = static_cast<std::int64_t>(after.size() - hit.k);
  out.mfeR = common::round_to(best / width, 2);
  // The sign is turned so that adverse movement is positive: 1.5 below a long level with width 5
  // gives 0.3. It is negative when price never came back to the level.
  out.maeR = common::round_to(-worst / width, 2);
  // Uses the unrounded distance, so rounding mfeR up cannot mark a target as hit.
  for (std::size_t j = 0; j < out.hit.size(); ++j) out.hit[j] = best >= s.multiples[j].value() * width;
  out.failedTime = back;
  out.retestTime = touch;
  out.closeR = common::round_to((last.c - lv) * side / width, 2);
  return out;
}

// The greatest high and least low of the range bars; the first of equal values is kept.
std::pair<Num, Num> range_edges(const std::vector<Bar>& bars, const std::vector<std::size_t>& window) {
  Num high = bars[window.front()].high, low = bars[window.front()].low;
  for (std::size_t i : window) {
    // With equal values the earlier bar's number type survives, so 105 is not replaced by a later
    // 105.0.
    if (bars[i].h > high.value()) high = bars[i].high;
    if (bars[i].l < low.value()) low = bars[i].low;
  }
  return {high, low};
}

}  // namespace

std::optional<Session> build_session(const std::vector<Bar>& bars, const SessionDay& day,
                                     const Settings& s, std::int64_t step) {
  auto range = range_of(bars, day, s);
  if (!range) return std::nullopt;
  auto [high, low] = range_edges(bars, range->window);
  Num width = sub(high, low);
  // Leaves out flat ranges, which would divide by zero later. An infinite width passes.
  if (!(width.value() > 0)) return std::nullopt;

  Session out;
  out.day = day.day;
  out.label = _day_name(day.day);
  out.high = round_num(high, 8);
  out.low = round_num(low, 8);
  out.mid = common::round_to(add(high, low).value() / 2, 8);
  out.width = round_num(width, 8);
  double last_close = bars[range->window.back()].c;
  out.widthPct = last_close == 0 ? NAN : common::round_to(width.value() / last_close * 100, 3);
  out.fromTime = bars[range->window.front()].time;
  // The range ends where its last bar ends, which can be later than the nominal end.
  out.toTime = bars[range->window.back()].time + step;
  out.endTime = bars[day.last - 1].time + step;
  out.formed = range->formed;
  out.bars = static_cast<std::int64_t>(range->window.size());
  for (std::size_t j = 0; j < s.multiples.size(); ++j) {
    // Targets build on the unrounded edges and width, so each is rounded once.
    Num move = mul(s.multiples[j], width);
    out.up[j] = round_num(add(high, move), 8);
    out.down[j] = round_num(sub(low, move), 8);
  }
  // An unformed range has no bars after it, so its breakout stays empty.
  if (auto hit = first_break(bars, range->after, high.value(), low.value(), s.on_wick)) {
    out.breakout = follow(bars, range->after, *hit, high, low, width.value(), s, bars[day.last - 1]);
  }
  return out;
}

}  // namespace orb::detail
