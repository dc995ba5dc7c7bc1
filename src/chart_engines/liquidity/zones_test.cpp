/*
 * Checks how the zone tracker founds, joins, touches, sweeps, breaks and prunes price zones. The
 * first tests pass short hand-made price series through track() and compare its zones, active and
 * retired lists and outcome counts with values worked out from the bars. The second half holds a
 * plain model of the same rules that visits the followed zones on every bar, and track() must
 * match it exactly on seeded walks and a flat chart. Within a bar the model handles swings, then
 * open watches, then pruning, then the zone check, and the expected counts rest on that order.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "chart_engines/liquidity/context.hpp"
#include "chart_engines/liquidity/test_bars.hpp"

namespace liquidity::detail {
namespace {

using fixtures::series;

// Sets only the swing widths, so a test that names no tolerance or break distance depends on the
// defaults in Settings.
Settings widths(std::int64_t left, std::int64_t right) {
  Settings cfg;
  cfg.left = left;
  cfg.right = right;
  return cfg;
}

std::vector<double> minus(const std::vector<double>& x, double d) {
  std::vector<double> out;
  for (double v : x) out.push_back(v - d);
  return out;
}

// A swing high must be strictly above the bars on its left but may equal those on its right. Bar 2
// has 10 and 11 before it and 12 and 11 after it, so it counts; bar 3 has an equal 12 on its left
// and doesn't. Born is bar 4, where the right side is complete.
TEST(Birth, LeftTieStopsSwingRightTieDoesNot) {
  std::vector<double> h = {10, 11, 12, 12, 11, 10, 9};
  Tracking tr = track(series(h, minus(h, 1)), widths(2, 2));
  ASSERT_EQ(tr.zones.size(), 1u);
  const Zone& z = tr.zones[0];
  EXPECT_TRUE(z.high);
  EXPECT_EQ(z.pivots, std::vector<std::int64_t>({2}));
  EXPECT_EQ(z.born, 4);
  EXPECT_EQ(z.level, 12.0);
  EXPECT_EQ(z.top, 12.0);
  EXPECT_EQ(z.bottom, 12.0 - 0.12);
  EXPECT_EQ(z.touches, 0);
  EXPECT_EQ(z.touch_volume, 0.0);
  EXPECT_FALSE(z.swept_at || z.broken_at || z.last_touch);
}

// Bar 2 has both the highest high and the lowest low of the five bars, so it founds two zones. The
// high side is handled first, which fixes the ids. A low zone has its level at the bottom and the
// pad above it.
TEST(Birth, WideBarFoundsHighThenLowZone) {
  Tracking tr = track(series({10, 10, 15, 10, 10}, {9, 9, 5, 9, 9}), widths(2, 2));
  ASSERT_EQ(tr.zones.size(), 2u);
  EXPECT_TRUE(tr.zones[0].high);
  EXPECT_FALSE(tr.zones[1].high);
  EXPECT_EQ(tr.zones[1].bottom, 5.0);
  EXPECT_EQ(tr.zones[1].top, 5.0 + 0.12);
  EXPECT_EQ(tr.active, std::vector<std::size_t>({0, 1}));
}

// Swing highs at bars 2, 6 and 10 with the given prices, quiet bars between.
Tracking three_swings(double a, double b, double c, double tol) {
  // The 90s between the swings make low swings at bars 4 and 8, so low zones are mixed in with the
  // high ones.
  std::vector<double> h = {90, 91, a, 91, 90, 91, b, 91, 90, 91, c, 91, 90};
  Settings cfg = widths(2, 2);
  cfg.tol = tol;
  return track(series(h, minus(h, 1)), cfg);
}

// In each row the first two swings are too far apart to join, so two high zones exist when the
// third arrives. In the first row 100 and 100.4 differ by more than 0.35 while 100.2 is in reach
// of both, so the older zone takes it. Its level moves to 100.2 and its height becomes the spread
// of 0.2, as that beats the pad of 0.12. In the third row the spread is only 0.05, so the pad sets
// the height.
TEST(Birth, JoiningPicksOldestZoneWithinTolerance) {
  struct {
    const char* name;
    double a, b, c, tol;
    std::size_t joined;  // index among the high zones that gains the third swing
    double top, bottom;
  } cases[] = {
      {"both in reach: oldest wins", 100, 100.4, 100.2, 0.35, 0, 100.2, 100.0},
      {"exactly at tolerance", 100, 100.28, 100.25, 0.25, 0, 100.25, 100.0},
      {"spread below pad gives pad", 100, 100.5, 100.05, 0.35, 0, 100.05, 100.05 - 0.12},
      {"only the second in reach", 100, 100.5, 100.7, 0.35, 1, 100.7, 100.5},
  };
  for (const auto& row : cases) {
    Tracking tr = three_swings(row.a, row.b, row.c, row.tol);
    std::vector<const Zone*> highs;
    for (const Zone& z : tr.zones) {
      if (z.high) highs.push_back(&z);
    }
    ASSERT_EQ(highs.size(), 2u) << row.name;
    const Zone& z = *highs[row.joined];
    EXPECT_EQ(z.pivots.size(), 2u) << row.name;
    EXPECT_EQ(z.pivots.back(), 10) << row.name;
    EXPECT_EQ(z.top, row.top) << row.name;
    EXPECT_DOUBLE_EQ(z.bottom, row.bottom) << row.name;
    EXPECT_EQ(highs[1 - row.joined]->pivots.size(), 1u) << row.name;
  }
}

// A high zone top 100, bottom 99.88 born at bar 4 (ATR 1), then bar 5 as given.
Zone after_bar(double high, double close, double low, double break_atr = 0.25) {
  std::vector<double> h = {99, 99, 100, 99, 99, high};
  std::vector<double> lo = {98, 98, 99, 98, 98, low};
  Series s = series(h, lo);
  s.c[5] = close;
  Settings cfg = widths(2, 2);
  cfg.break_atr = break_atr;
  Tracking tr = track(s, cfg);
  return tr.zones.at(0);
}

// A break needs a close strictly above 100 + 0.25, and a bar that breaks counts no touch. A sweep
// needs a high strictly above 100.05 and a close back below 100; here that bar counts as a touch
// as well. The bottom edge belongs to the zone, so 99.88 touches and 99.87 doesn't.
TEST(Tracking, BreakSweepAndTouchOfOneBar) {
  struct {
    const char* name;
    double high, close, low;
    bool broken, swept;
    std::int64_t touches;
  } cases[] = {
      {"close at the break distance holds", 100.3, 100.25, 99.9, false, false, 1},
      {"close past it breaks", 100.3, 100.26, 99.9, true, false, 0},
      {"wick past 0.05 ATR and close back sweeps", 100.06, 99.9, 99.5, false, true, 1},
      {"wick of exactly 0.05 ATR only touches", 100.05, 99.9, 99.5, false, false, 1},
      {"high at the bottom edge is inside", 99.88, 99.5, 99.0, false, false, 1},
      {"high below the bottom edge is out", 99.87, 99.5, 99.0, false, false, 0},
      {"close above top within the margin neither", 100.2, 100.1, 99.9, false, false, 1},
  };
  for (const auto& row : cases) {
    Zone z = after_bar(row.high, row.close, row.low);
    EXPECT_EQ(z.broken_at.has_value(), row.broken) << row.name;
    EXPECT_EQ(z.swept_at.has_value(), row.swept) << row.name;
    EXPECT_EQ(z.touches, row.touches) << row.name;
  }
  Zone zero_margin = after_bar(100.3, 100.01, 99.9, 0.0);
  EXPECT_TRUE(zero_margin.broken_at.has_value());
}

TEST(Tracking, ZoneIsFirstCheckedAfterItsBirthBar) {
  // Bar 4 (the birth bar) already reaches the zone; bar 5 is still its first touch.
  std::vector<double> h = {99, 99, 100, 99, 99.95, 99.95, 99.95, 99};
  Tracking tr = track(series(h, minus(h, 1)), widths(2, 2));
  const Zone& z = tr.zones.at(0);
  EXPECT_EQ(z.touches, 1);  // bars 5 and 6 make one visit
  // The last touch is the bar where the visit began, not bar 6, the last one spent inside.
  EXPECT_EQ(z.last_touch, 5);
}

// A high zone (top 100, bottom 99.88) touched at bar 5; the bars after it have these lows.
Tracking watched(const std::vector<double>& later_lows, std::int64_t react_bars = 3) {
  std::vector<double> h = {99, 99, 100, 99, 99, 99.9};
  std::vector<double> lo = {98.5, 98.5, 99, 98.5, 98.5, 99.5};
  // A low of 99.2 gives a high of 99.7, under the zone's bottom of 99.88, so price has left the
  // zone and no second touch starts.
  for (double l : later_lows) {
    h.push_back(l + 0.5);
    lo.push_back(l);
  }
  Settings cfg = widths(2, 2);
  cfg.react_bars = react_bars;
  return track(series(h, lo), cfg);
}

// The touch at bar 5 opens a watch over bars 6 to 8. A low of 98.8 is 1.08 below the reference and
// counts even on bar 8, because the move is tested before the time limit. A low of 98.9 gives only
// 0.98, so the watch fails on bar 8 and the fall to 90 on bar 9 comes too late. A watch still open
// at the end adds to neither count.
TEST(Tracking, ReactionWatchOutcomes) {
  const int first_touch = kind_index(true, false, true);
  struct {
    const char* name;
    std::vector<double> lows;
    std::int64_t reversals, failures;
  } cases[] = {
      // ref 99.88: a low one ATR below it reverses
      {"move on the last bar of the window", {99.2, 99.1, 98.8}, 1, 0},
      {"no move within the window", {99.2, 99.1, 98.9, 90}, 0, 1},
      {"window still open at the end", {99.2, 99.1}, 0, 0},
  };
  for (const auto& row : cases) {
    Tracking tr = watched(row.lows);
    EXPECT_EQ(tr.outcomes[1].reversals, row.reversals) << row.name;
    EXPECT_EQ(tr.outcomes[1].failures, row.failures) << row.name;
    EXPECT_EQ(tr.kinds[first_touch].reversals, row.reversals) << row.name;
    EXPECT_EQ(tr.kinds[first_touch].failures, row.failures) << row.name;
    EXPECT_EQ(tr.outcomes[0].reversals + tr.outcomes[0].failures, 0) << row.name;
  }
}

// Bar 5 touches the zone and bar 6 closes at 100.9, past the limit of 100.25. Watches are settled
// before zones are checked, so at bar 6 the zone still looks whole and the failure is counted at
// bar 7. The watch outlives the zone's place in the active list.
TEST(Tracking, BrokenZoneEndsItsWatchOnTheNextBar) {
  std::vector<double> h = {99, 99, 100, 99, 99, 99.9, 101, 100.8};
  std::vector<double> lo = {98.5, 98.5, 99, 98.5, 98.5, 99.5, 100.5, 100.2};
  Series s = series(h, lo);
  s.c[6] = 100.9;  // breaks at bar 6
  Settings cfg = widths(2, 2);
  Tracking tr = track(s, cfg);
  EXPECT_EQ(tr.zones.at(0).broken_at, 6);
  EXPECT_EQ(tr.retired, std::vector<std::size_t>({0}));
  EXPECT_TRUE(tr.active.empty());
  EXPECT_EQ(tr.outcomes[1].failures, 1);  // at bar 7, not at the window's end
}

// The second swing, 99.7, is below the first zone's bottom of 99.88, so it is no touch; joining
// then widens the zone to 99.7 to 100. Bars 9 and 12 reach 99.95 with bars at 95 between them,
// which makes two visits. Both fall under the kinds for more than one swing, one as a first touch
// and one as a later touch.
TEST(Tracking, KindsOfFirstAndLaterTouchOfEqualHighs) {
  // Highs at bars 2 and 6 join without the second reaching the first zone; then two visits.
  std::vector<double> h = {90, 91, 100, 91, 90, 91, 99.7, 91, 90, 99.95, 95, 95, 99.95, 95,
                           95, 95, 95, 95};
  Tracking tr = track(series(h, minus(h, 1)), widths(2, 2));
  const Zone& z = tr.zones.at(0);
  EXPECT_EQ(z.touches, 2);
  const Counts& first = tr.kinds[kind_index(true, true, true)];
  const Counts& later = tr.kinds[kind_index(true, true, false)];
  EXPECT_EQ(first.reversals + first.failures, 1);
  EXPECT_EQ(later.reversals + later.failures, 1);
}

// Pruning runs on bars divisible by 250 and only with more than 120 zones followed. The bump at
// bar 249 founds a zone at bar 250, which is 500 bars old at bar 750 and goes; the next, born at
// 254, is 496 bars old and stays.
TEST(Tracking, PruningDropsFarZonesUntouchedForFiveHundredBars) {
  // A falling market with a bump every four bars: a high zone is born at bars 2, 6, 10...
  // and left untouched far above price.
  std::vector<double> h, lo;
  for (int i = 0; i < 760; ++i) {
    double base = 1000 - i * 0.5;
    h.push_back(base + (i % 4 == 1 ? 2 : 0));
    lo.push_back(base - 1);
  }
  Tracking tr = track(series(h, lo), widths(2, 1));
  auto born_of = [&](std::int64_t born) -> std::size_t {
    for (std::size_t id = 0; id < tr.zones.size(); ++id) {
      if (tr.zones[id].born == born) return id;
    }
    return tr.zones.size();
  };
  std::size_t gone = born_of(250);  // 500 bars untouched at bar 750
  std::size_t kept = born_of(254);
  ASSERT_LT(gone, tr.zones.size());
  ASSERT_LT(kept, tr.zones.size());
  auto followed = [&](std::size_t id) {
    return std::find(tr.active.begin(), tr.active.end(), id) != tr.active.end();
  };
  EXPECT_FALSE(followed(gone));
  EXPECT_TRUE(followed(kept));
  // Pruning only ends the following of a zone: it is neither broken nor retired, and its record
  // stays in zones.
  EXPECT_FALSE(tr.zones[gone].broken_at.has_value());
  EXPECT_TRUE(tr.retired.empty());
  EXPECT_EQ(tr.active.size(), tr.zones.size() - (gone + 1));
}

// The last bar is 249, so the loop ends just before bar 250, the first pruning bar on which zones
// could exist.
TEST(Tracking, ShortChartIsNeverPruned) {
  std::vector<double> h, lo;
  for (int i = 0; i < 250; ++i) {
    double base = 1000 - i * 0.5;
    h.push_back(base + (i % 4 == 1 ? 2 : 0));
    lo.push_back(base - 1);
  }
  Tracking tr = track(series(h, lo), widths(2, 1));
  EXPECT_EQ(tr.active.size(), tr.zones.size());
}

// A hundred falling swing highs one apart, far above a quiet price for hundreds of bars, so whole
// runs of them go unchecked; then bars that reach, break and leave them must still find
// every one, in list order, and keep each zone's inside state across the quiet stretches.
TEST(Tracking, QuietZonesFarFromPriceAreStillReachedAndBroken) {
  // Zone k has its top at 200 - k. Each swing is 1 lower than the one before, so it stays under
  // the older zones, which are 0.12 high, and touches none of them.
  std::vector<double> h;
  for (int k = 0; k < 100; ++k) {
    for (double x : {50.0, 50.0, 200.0 - k, 50.0, 50.0}) h.push_back(x);
  }
  // These are bars 500 to 505. Bar 501 closes at 170 and breaks the zones with a top below 169.75:
  // zone 31 with top 169 goes, zone 30 with top 170 stays. Bars 502 and 504 drop back to 50, so
  // 503 and 505 each start a new visit.
  for (double x : {50.0, 300.0, 50.0, 201.0, 50.0, 201.0}) h.push_back(x);
  std::vector<double> lo = minus(h, 1);
  lo[h.size() - 5] = 40.0;  // closes at 170: above the zones up to 169 (id 31 on)
  lo[h.size() - 3] = lo[h.size() - 1] = 49.0;  // reach the rest, close far below them
  Tracking tr = track(series(h, lo), widths(2, 2));
  ASSERT_GE(tr.zones.size(), 100u);  // the closing spikes found zones of their own
  std::vector<std::size_t> old_active;
  std::copy_if(tr.active.begin(), tr.active.end(), std::back_inserter(old_active),
               [](std::size_t id) { return id < 100; });
  const auto broken_at = static_cast<std::int64_t>(h.size() - 5);
  std::vector<std::size_t> broken, kept;
  for (std::size_t id = 0; id < 100; ++id) (id >= 31 ? broken : kept).push_back(id);
  EXPECT_EQ(tr.retired, broken);
  EXPECT_EQ(old_active, kept);
  for (std::size_t id = 0; id < 100; ++id) {
    const Zone& z = tr.zones[id];
    if (id >= 31) {
      EXPECT_EQ(z.broken_at, broken_at) << "zone " << id;
      EXPECT_EQ(z.touches, 0) << "zone " << id;
    } else {
      // reached on the breaking bar and on each bar up to 201 after one away from it
      EXPECT_EQ(z.touches, 3) << "zone " << id;
      EXPECT_EQ(z.last_touch, static_cast<std::int64_t>(h.size() - 1)) << "zone " << id;
    }
  }
}

// A wick runs from the body to the high or low, in ATRs: bar 1 has its body from 10 to 11 and a
// range of 9 to 12, so both wicks are 1 / 2.0. Prominence runs from a bar's high or low to the
// opposite extreme of later bars; it is floored at zero, while a wick can be negative.
TEST(Measures, WickAndProminence) {
  Series s = series({10, 12, 11, 9}, {8, 9, 10, 7}, 2.0);
  s.o = {9, 10, 10.5, 8};
  s.c = {9.5, 11, 10.8, 8.5};
  EXPECT_EQ(wick_atr(s, 1, true), (12 - 11) / 2.0);
  EXPECT_EQ(wick_atr(s, 1, false), (10 - 9) / 2.0);
  EXPECT_EQ(prominence(s, 3, true), 0.0);              // last bar
  EXPECT_EQ(prominence(s, 2, true), (11 - 7) / 2.0);   // one bar read
  EXPECT_EQ(prominence(s, 0, false), (12 - 8) / 2.0);
  Series up = series({10, 20, 30}, {9, 15, 25});
  EXPECT_EQ(prominence(up, 0, true), 0.0);  // floored at zero
  up.atr[0] = 0;
  EXPECT_EQ(prominence(up, 0, false), (30 - 9) / 1e-12);
  s.h[1] = 10.5;  // high inside the body
  EXPECT_LT(wick_atr(s, 1, true), 0.0);
}

}  // namespace
}  // namespace liquidity::detail

namespace liquidity::detail {
namespace {

// The bar loop as the rules read, with nothing kept beside the zone records: every followed
// zone checked against every bar, over a copy of the followed list.
struct Reference {
  const Series& s;
  const Settings& cfg;
  Tracking tr;
  std::vector<bool> inside;
  std::vector<std::vector<double>> prices;  // every swing price of each zone
  std::vector<std::array<double, 3>> watches;  // zone, at, ref (as doubles), beside
  // Runs in step with watches. The ATR and the kind are fixed at the touch, so a later join
  // doesn't change them.
  std::vector<std::pair<double, int>> watch_atr_kind;

  // Needs left bars before k and right bars after it, which run() ensures. The comparisons are
  // negated so that a NaN price makes no swing.
  bool pivot(std::size_t k, bool high) const {
    const std::vector<double>& x = high ? s.h : s.lo;
    for (auto j = k - static_cast<std::size_t>(cfg.left); j < k; ++j) {
      if (high ? !(x[j] < x[k]) : !(x[j] > x[k])) return false;
    }
    for (std::size_t j = k + 1; j <= k + static_cast<std::size_t>(cfg.right); ++j) {
      if (high ? !(x[j] <= x[k]) : !(x[j] >= x[k])) return false;
    }
    return true;
  }

  void swing(std::size_t i, std::size_t k, bool high) {
    const double value = high ? s.h[k] : s.lo[k];
    // The second term gives a zone some height even when the ATR is zero: at least 0.0001 for a
    // price of 100.
    const double pad = std::max(0.12 * s.atr[k], std::fabs(value) * 1e-6);
    // Zones are appended in id order and removals keep that order, so the first match is the
    // oldest zone.
    for (std::size_t id : tr.active) {
      Zone& z = tr.zones[id];
      if (z.high != high || !(std::fabs(z.level - value) <= cfg.tol * s.atr[k])) continue;
      z.pivots.push_back(static_cast<std::int64_t>(k));
      prices[id].push_back(value);
      // The extremes cover all swings so far. Highs of 100 and 100.2 with ATR 1 give level 100.2
      // and height max(0.12, 0.2), so the bottom is 100.0.
      const double largest = *std::max_element(prices[id].begin(), prices[id].end());
      const double smallest = *std::min_element(prices[id].begin(), prices[id].end());
      z.level = high ? largest : smallest;
      const double height = std::max(pad, largest - smallest);
      z.top = high ? z.level : z.level + height;
      z.bottom = high ? z.level - height : z.level;
      z.volume += s.v[k];
      z.wick += wick_atr(s, k, high);
      return;
    }
    Zone z;
    z.high = high;
    z.level = value;
    z.top = high ? value : value + pad;
    z.bottom = high ? value - pad : value;
    z.pivots = {static_cast<std::int64_t>(k)};
    prices.push_back({value});
    z.born = static_cast<std::int64_t>(i);
    z.volume = s.v[k];
    z.wick = wick_atr(s, k, high);
    tr.zones.push_back(z);
    tr.active.push_back(tr.zones.size() - 1);
    inside.push_back(false);
  }

  void resolve(std::size_t i) {
    std::vector<std::array<double, 3>> kept;
    std::vector<std::pair<double, int>> kept_extra;
    for (std::size_t w = 0; w < watches.size(); ++w) {
      const Zone& z = tr.zones[static_cast<std::size_t>(watches[w][0])];
      const double moved = z.high ? watches[w][2] - s.lo[i] : s.h[i] - watches[w][2];
      const bool broke = z.broken_at && *z.broken_at <= static_cast<std::int64_t>(i);
      const auto kind = static_cast<std::size_t>(watch_atr_kind[w].second);
      Counts& side = tr.outcomes[z.high ? 1 : 0];
      // The move is tested first, so a bar that moves far enough and also ends the window counts
      // as a reversal.
      if (moved >= cfg.react_atr * watch_atr_kind[w].first) {
        ++side.reversals;
        ++tr.kinds[kind].reversals;
      } else if (broke || static_cast<double>(i) - watches[w][1] >= static_cast<double>(cfg.react_bars)) {
        ++side.failures;
        ++tr.kinds[kind].failures;
      } else {
        kept.push_back(watches[w]);
        kept_extra.push_back(watch_atr_kind[w]);
      }
    }
    watches = kept;
    watch_atr_kind = kept_extra;
  }

  void check(std::size_t i) {
    const double a = s.atr[i];
    // The loop walks a copy because a break erases from tr.active.
    const std::vector<std::size_t> followed = tr.active;
    for (std::size_t id : followed) {
      Zone& z = tr.zones[id];
      if (z.born >= static_cast<std::int64_t>(i)) continue;
      const bool breaks = z.high ? s.c[i] > z.top + cfg.break_atr * a : s.c[i] < z.bottom - cfg.break_atr * a;
      if (breaks) {
        z.broken_at = static_cast<std::int64_t>(i);
        tr.active.erase(std::find(tr.active.begin(), tr.active.end(), id));
        tr.retired.push_back(id);
        continue;
      }
      // Only the near edge is tested, so a bar wholly beyond the far edge is still inside unless
      // it broke the zone.
      const bool in = z.high ? s.h[i] >= z.bottom : s.lo[i] <= z.top;
      const bool swept = in && (z.high ? s.h[i] > z.top + 0.05 * a && s.c[i] < z.top
                                       : s.lo[i] < z.bottom - 0.05 * a && s.c[i] > z.bottom);
      if (swept) z.swept_at = static_cast<std::int64_t>(i);
      if (in && !inside[id]) {
        z.touches += 1;
        z.touch_volume += s.v[i];
        z.wick += wick_atr(s, i, z.high);
        z.last_touch = static_cast<std::int64_t>(i);
        watches.push_back({static_cast<double>(id), static_cast<double>(i), z.high ? z.bottom : z.top});
        watch_atr_kind.emplace_back(a, kind_index(z.high, z.pivots.size() > 1, z.touches == 1));
      }
      inside[id] = in;
    }
  }

  // The order within a bar matters. Swings come first, so a join shifts a zone's edges before the
  // check. Watches come before the check, so one opened on this bar is first judged on the next.
  // Pruning also comes before it, so a touch on the pruning bar can't save a zone.
  Tracking run() {
    for (std::size_t i = 0; i < s.n; ++i) {
      if (i >= static_cast<std::size_t>(cfg.left + cfg.right)) {
        const std::size_t k = i - static_cast<std::size_t>(cfg.right);
        if (pivot(k, true)) swing(i, k, true);
        if (pivot(k, false)) swing(i, k, false);
      }
      resolve(i);
      if (i % 250 == 0 && tr.active.size() > 120) {
        std::erase_if(tr.active, [&](std::size_t id) {
          const Zone& z = tr.zones[id];
          const std::int64_t seen = z.last_touch ? *z.last_touch : z.born;
          return !(std::fabs(z.level - s.c[i]) <= 40 * s.atr[i]) && static_cast<std::int64_t>(i) - seen >= 500;
        });
      }
      check(i);
    }
    return tr;
  }
};

// A seeded walk of `n` bars: `noise` around a drift, inverted and flat bars now and then.
Series walk_series(std::size_t n, std::uint64_t seed, double drift, double noise) {
  Series s;
  s.n = n;
  double price = 100;
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top 53 bits divided by 2^53 give a value from 0 up to, but not including, 1.
    const double u = static_cast<double>(seed >> 11) / 9007199254740992.0;
    double open = price;
    price = std::round((price + drift + noise * (u - 0.5)) * 100) / 100;  // ties on a price grid
    double high = std::max(open, price) + std::round(noise * u * 30) / 100;
    double low = std::min(open, price) - std::round(noise * (1 - u) * 30) / 100;
    if (seed % 97 == 0) std::swap(high, low);  // an inverted bar
    if (seed % 89 == 0) high = low = open = price;  // a flat bar
    s.t.push_back(static_cast<std::int64_t>(i));
    s.o.push_back(open);
    s.h.push_back(high);
    s.lo.push_back(low);
    s.c.push_back(price);
    s.v.push_back(static_cast<double>(seed >> 54));
  }
  s.atr = _atr(s.h, s.lo, s.c);
  s.vol_avg.assign(n, 1.0);
  return s;
}

// Doubles are compared exactly, so adding volumes or wicks in another order than the model can
// fail the test. The size check returns from this helper before a missing zone could be read.
void expect_same_tracking(const Tracking& got, const Tracking& want, const std::string& row) {
  ASSERT_EQ(got.zones.size(), want.zones.size()) << row;
  for (std::size_t id = 0; id < want.zones.size(); ++id) {
    const Zone& a = got.zones[id];
    const Zone& b = want.zones[id];
    const std::string at = row + " zone " + std::to_string(id);
    EXPECT_EQ(a.high, b.high) << at;
    EXPECT_EQ(a.top, b.top) << at;
    EXPECT_EQ(a.bottom, b.bottom) << at;
    EXPECT_EQ(a.level, b.level) << at;
    EXPECT_EQ(a.pivots, b.pivots) << at;
    EXPECT_EQ(a.born, b.born) << at;
    EXPECT_EQ(a.touches, b.touches) << at;
    EXPECT_EQ(a.touch_volume, b.touch_volume) << at;
    EXPECT_EQ(a.wick, b.wick) << at;
    EXPECT_EQ(a.volume, b.volume) << at;
    EXPECT_EQ(a.swept_at, b.swept_at) << at;
    EXPECT_EQ(a.broken_at, b.broken_at) << at;
    EXPECT_EQ(a.last_touch, b.last_touch) << at;
  }
  EXPECT_EQ(got.active, want.active) << row;
  EXPECT_EQ(got.retired, want.retired) << row;
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(got.outcomes[k].reversals, want.outcomes[k].reversals) << row << " side " << k;
    EXPECT_EQ(got.outcomes[k].failures, want.outcomes[k].failures) << row << " side " << k;
  }
  for (std::size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(got.kinds[k].reversals, want.kinds[k].reversals) << row << " kind " << k;
    EXPECT_EQ(got.kinds[k].failures, want.kinds[k].failures) << row << " kind " << k;
  }
}

// The tracker keeps the followed zones in orders of its own; what it finds must be what a
// check of every zone on every bar finds.
TEST(Tracking, MatchesACheckOfEveryZoneOnEveryBar) {
  // The short chart ends before pruning can start. The flat one has no bar strictly beyond its
  // left neighbours, so it gives no swings and no zones.
  const struct {
    const char* name;
    Series s;
  } charts[] = {
      {"quiet walk", walk_series(3000, 1, 0.0, 1.0)},
      {"falling with noise", walk_series(3000, 2, -0.02, 2.0)},
      {"rising", walk_series(1500, 3, 0.05, 0.5)},
      {"short", walk_series(40, 4, 0.0, 1.0)},
      {"flat", series(std::vector<double>(300, 5.0), std::vector<double>(300, 5.0), 0.0)},
  };
  std::vector<Settings> settings(5);
  settings[1].left = 2;
  settings[1].right = 1;
  settings[1].tol = 0.05;
  settings[1].break_atr = 3;  // zones live long: pruning comes in
  settings[2].break_atr = 0;
  settings[2].react_bars = 3;
  settings[2].tol = 2.0;
  settings[3].left = 8;
  settings[3].right = 3;
  settings[3].react_atr = 0.2;
  settings[4].left = 2;
  settings[4].right = 2;
  settings[4].break_atr = 1.5;
  settings[4].tol = 0.5;
  for (const auto& chart : charts) {
    for (std::size_t k = 0; k < settings.size(); ++k) {
      const std::string row = std::string(chart.name) + " settings " + std::to_string(k);
      expect_same_tracking(track(chart.s, settings[k]), Reference{chart.s, settings[k], {}, {}, {}, {}, {}}.run(), row);
    }
  }
}

}  // namespace
}  // namespace liquidity::detail
