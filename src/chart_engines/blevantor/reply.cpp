// The reply of an analysis: the blocks to show, the status at the last bar, the hold
// statistics and the settings echo.
#include <algorithm>
#include <cmath>
#include <limits>

#include "chart_engines/blevantor/pass.hpp"
#include "chart_engines/blevantor/record.hpp"
#include "common/numbers/numbers.hpp"

namespace blevantor {

namespace {

// Both caps feed newest(), which drops entries from the front: 320 events leave the last 300,
// starting at the 21st.
constexpr std::size_t REPLY_EVENTS = 300;
constexpr std::size_t REPLY_BREAKS = 60;

const char* side_name(int dir) { return dir > 0 ? "bull" : "bear"; }

// Halves go to the even number, so 72.5 gives 72. A score for which round_to_int has no value
// becomes 0.
std::int64_t whole(double score) { return common::round_to_int(score).value_or(0); }

// Everything a row needs to know about the end of the pass.
struct Finish {
  // Held by reference, so the pass result must outlive this object; build_reply creates and uses
  // it within one call.
  const PassResult& r;
  double price;
  // Filled from the live list in build_reply, so a row can tell live from dead without searching
  // that list.
  std::vector<bool> alive;  // per index of `blocks`
};

// Distance of the last close from the block in percent of that close, 3 decimals; null
// for a close of 0 outside the block, where a percentage has no value.
common::Json distance_pct(const Block& b, double price) {
  // Both edges count as inside. This check comes before the one for zero, so a close of 0 within
  // the block gives 0.0 and not null.
  if (b.bottom <= price && price <= b.top) return 0.0;
  if (price == 0) return nullptr;
  // The nearer edge counts: for a block from 98 to 99 and a close of 100 the gaps are 2 and 1,
  // which gives 1 / 100 * 100 = 1.0.
  const double gap = std::min(std::fabs(price - b.bottom), std::fabs(price - b.top)) / price * 100;
  return common::round_to(gap, 3);
}

// The order of the checks decides: a dead block is "broken" even if it was a breaker, and a
// breaker that was tested twice still reads "breaker".
const char* state_of(const Block& b, bool on) {
  if (!on) return "broken";
  if (b.breaker) return "breaker";
  return b.tests > 0 ? "tested" : "fresh";
}

common::Json out(const Finish& f, std::size_t idx) {
  const Block& b = f.r.blocks[idx];
  const bool on = f.alive[idx];
  // Kept unrounded because the grade is taken from it while the row shows the whole number: 79.6
  // is shown as 80 but graded as 79.6.
  const double score = score_of(b);
  // The 23 is the number of add calls below, reserved up front; adding a key means raising it. The
  // order of the calls is the key order in the reply.
  return detail::Record(23)
      .add("id", b.id)
      .add("side", side_name(b.dir))
      .add("origin", side_name(b.origin))
      .add("kind", b.breaker ? "breaker" : "ob")
      .add("state", state_of(b, on))
      .add("top", common::round_to(b.top, 8))
      .add("bottom", common::round_to(b.bottom, 8))
      .add("mid", common::round_to((b.top + b.bottom) / 2, 8))
      .add("time", b.time)
      .add("formedTime", b.formedTime)
      .add("brokenTime", common::or_null(b.endTime))
      .add("breakerEnd", common::or_null(b.breakerEnd))
      .add("replaced", b.replaced)
      .add("structure", b.structure)
      .add("tests", b.tests)
      .add("lastTouch", common::or_null(b.lastTouch))
      .add("inside", on && b.inside)
      .add("score", whole(score))
      .add("grade", _grade(score))
      .add("disp", b.disp)
      .add("fvg", b.fvg)
      .add("volRatio", common::or_null(b.volRatio))
      .add("distancePct", distance_pct(b, f.price))
      .done();
}

common::Json event_json(const BlockEvent& e) {
  return detail::Record(9)
      .add("type", e.type)
      .add("side", side_name(e.dir))
      .add("block", e.block)
      .add("breaker", e.breaker)
      .add("time", e.time)
      .add("top", common::round_to(e.top, 8))
      .add("bottom", common::round_to(e.bottom, 8))
      .add("price", common::round_to(e.price, 8))
      .add("score", whole(e.score))
      .done();
}

common::Json break_json(const StructureBreak& x) {
  return detail::Record(5)
      .add("type", x.type)
      .add("side", x.side)
      .add("level", x.level)
      .add("fromTime", x.fromTime)
      .add("time", x.time)
      .done();
}

// The nearest live blocks of each side to the last close, then the newest dead ones.
common::Json shown_rows(const Finish& f, const OrderBlockConfig& s) {
  common::Json shown = common::Json::array();
  // Bull rows come before bear rows, whatever their distances.
  for (int side : {1, -1}) {
    std::vector<std::size_t> mine;
    for (std::size_t idx : f.r.live) {
      const Block& b = f.r.blocks[idx];
      // The raw score is compared, so with a minimum of 50 a block scoring 49.6 is hidden although
      // its row would show 50.
      if (b.dir == side && score_of(b) >= s.minScore) mine.push_back(idx);
    }
    // Nearest first, then the newer: the time compared the other way round, not negated
    // (negating INT64_MIN overflows).
    auto distance = [&](std::size_t idx) {
      // Measured to the middle of the block, unlike distancePct, which uses the nearer edge. With
      // a close of 100, a block from 99 to 104 sorts at 1.5 while its distancePct is 0.
      const Block& b = f.r.blocks[idx];
      return std::fabs((b.top + b.bottom) / 2 - f.price);
    };
    // Blocks equal in both distance and forming time keep their order in the live list, because
    // the sort is stable.
    std::stable_sort(mine.begin(), mine.end(), [&](std::size_t a, std::size_t b) {
      const double da = distance(a), db = distance(b);
      if (da < db) return true;
      if (db < da) return false;
      return f.r.blocks[a].formedTime > f.r.blocks[b].formedTime;
    });
    // The limit applies to each side separately. Blocks cut here still count in the status, which
    // walks the live list itself.
    const auto count = std::min<std::size_t>(mine.size(), static_cast<std::size_t>(s.perSide));
    for (std::size_t k = 0; k < count; ++k) shown.push_back(out(f, mine[k]));
  }
  // Dead blocks are taken by position in `blocks`, with no score filter. The tail is kept in its
  // order, so with five dead blocks and a limit of 2 the fourth and then the fifth are shown.
  if (s.keepBroken > 0) {
    std::vector<std::size_t> dead;
    for (std::size_t idx = 0; idx < f.r.blocks.size(); ++idx) {
      if (!f.alive[idx]) dead.push_back(idx);
    }
    const auto keep = std::min<std::size_t>(dead.size(), static_cast<std::size_t>(s.keepBroken));
    for (std::size_t k = dead.size() - keep; k < dead.size(); ++k) shown.push_back(out(f, dead[k]));
  }
  return shown;
}

// The live block nearest the close among those acting on `side` that price is in or
// beyond; ties go to the earlier one in live order.
common::Json nearest(const Finish& f, int side) {
  // Emptiness, not best_pct, marks that nothing was found yet; the first candidate is therefore
  // accepted even when its distance is infinite.
  std::optional<std::size_t> best;
  double best_pct = 0.0;
  for (std::size_t idx : f.r.live) {
    const Block& b = f.r.blocks[idx];
    if (b.dir != side) continue;
    // A bull block must lie at or below the close and a bear block at or above it. The edge is
    // rounded to 8 decimals as in the rows, so the comparison agrees with the shown price.
    const bool beyond = side > 0 ? common::round_to(b.top, 8) <= f.price
                                 : common::round_to(b.bottom, 8) >= f.price;
    if (!b.inside && !beyond) continue;
    const common::Json pct = distance_pct(b, f.price);
    // A null distance sorts behind any real one, so such a block is chosen only if no measurable
    // one qualifies.
    const double x = pct.is_null() ? std::numeric_limits<double>::infinity() : pct.get<double>();
    if (!best || x < best_pct) {
      best = idx;
      best_pct = x;
    }
  }
  // No minimum score applies here, so the status can name a block that is absent from the shown
  // rows.
  return best ? out(f, *best) : common::Json(nullptr);
}

common::Json status_json(const Finish& f, const Bars& b) {
  common::Json inside = nullptr;
  std::int64_t bull = 0, bear = 0;
  for (std::size_t idx : f.r.live) {
    const Block& blk = f.r.blocks[idx];
    // The first block in live order that has price inside wins, on either side; later ones are not
    // reported here.
    if (inside.is_null() && blk.inside) inside = out(f, idx);
    if (blk.dir > 0) ++bull;
    if (blk.dir < 0) ++bear;
  }
  // The last event is taken from the back of the list, which relies on the events being stored
  // oldest first.
  return detail::Record(8)
      .add("trend", f.r.trend)
      .add("price", f.price)
      .add("atr", b.atr.back())
      .add("inside", std::move(inside))
      .add("nearestBull", nearest(f, 1))
      .add("nearestBear", nearest(f, -1))
      .add("live", detail::Record(2).add("bull", bull).add("bear", bear).done())
      .add("last", f.r.events.empty() ? common::Json(nullptr) : event_json(f.r.events.back()))
      .done();
}

common::Json stats_json(const PassResult& r, bool has_volume) {
  std::int64_t held = 0, failed = 0;
  // Live and dead blocks both count. A visit in any state other than held or failed, such as an
  // open one, is left out of the rate.
  for (const Block& b : r.blocks) {
    held += b.visit == Visit::held ? 1 : 0;
    failed += b.visit == Visit::failed ? 1 : 0;
  }
  common::Json rate = nullptr;
  // Without a finished visit the rate stays null instead of dividing by zero. One held and seven
  // failed give 12.5, which rounds to 12.
  if (held + failed > 0) {
    rate = whole(static_cast<double>(held) / static_cast<double>(held + failed) * 100);
  }
  return detail::Record(5)
      .add("blocks", static_cast<std::int64_t>(r.blocks.size()))
      .add("held", held)
      .add("failed", failed)
      .add("holdRate", std::move(rate))
      .add("hasVolume", has_volume)
      .done();
}

template <typename T, typename F>
common::Json newest(const std::vector<T>& items, std::size_t count, F to_json) {
  common::Json list = common::Json::array();
  // The size is compared before subtracting because the difference is unsigned and would wrap for
  // a list shorter than the cap.
  const std::size_t from = items.size() > count ? items.size() - count : 0;
  for (std::size_t k = from; k < items.size(); ++k) list.push_back(to_json(items[k]));
  return list;
}

}  // namespace

common::Json build_reply(const Bars& b, const OrderBlockConfig& s, const PassResult& r) {
  // At least one bar is required, since the last close here and the last ATR in the status are
  // read with back().
  Finish f{r, b.c.back(), std::vector<bool>(r.blocks.size(), false)};
  // Must run before any row is built: out() and shown_rows() take a block not marked here for
  // dead. The live indexes must be valid for `blocks`.
  for (std::size_t idx : r.live) f.alive[idx] = true;
  return detail::Record(7)
      .add("blocks", shown_rows(f, s))
      .add("events", newest(r.events, REPLY_EVENTS, event_json))
      .add("breaks", newest(r.breaks, REPLY_BREAKS, break_json))
      .add("status", status_json(f, b))
      .add("stats", stats_json(r, b.has_volume))
      .add("bars", static_cast<std::int64_t>(b.size()))
      .add("settings", detail::Record(5)
                           .add("swing", s.swing)
                           .add("minDisp", s.minDispEcho)
                           .add("perSide", s.perSide)
                           .add("invalidation", s.invalidation)
                           .add("breakers", s.breakers)
                           .done())
      .done();
}

}  // namespace blevantor
