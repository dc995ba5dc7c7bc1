/*
 * Checks the reply at three depths: pick_side on bare keys, build_reply on hand-made tracking
 * records, and analyse on whole candle lists. The middle group bypasses the tracker: zones are
 * built directly and filed as active or retired, with bar numbers that point into a 30-bar quiet
 * series. A close of 100 and an ATR of 1 let expected distances and prominences be worked out by
 * hand. Field names are compared as ordered lists, so moving a field in the reply fails a test
 * just as dropping one does.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chart_engines/liquidity/context.hpp"
#include "chart_engines/liquidity/liquidity.hpp"
#include "chart_engines/liquidity/test_bars.hpp"
#include "common/errors.hpp"
#include "testing/sentences.hpp"

namespace liquidity::detail {
namespace {

using common::Json;

using testing_support::keys_of;

// Takes swept last so it can default to false, while RowKey stores it before the score.
RowKey key(bool high, bool weak, std::int64_t score, double near, bool swept = false) {
  return RowKey{high, weak, swept, score, near};
}

TEST(Pick, LiveLevelsByScoreThenNearness) {
  std::vector<RowKey> rows = {key(true, false, 80, 3),   key(true, false, 80, 0.2),
                              key(false, false, 99, 0),  key(true, false, 70, 1),
                              key(true, false, 90, 5),   key(true, true, 100, 0)};
  Settings cfg;
  // Score 90 wins although it is farthest; the two 80s are split by nearness, 0.2 before 3. The 70
  // falls to the per-side limit, and the weak 100 is never considered.
  EXPECT_EQ(pick_side(rows, cfg, true), std::vector<std::size_t>({4, 1, 0}));
  EXPECT_EQ(pick_side(rows, cfg, false), std::vector<std::size_t>({2}));
  std::vector<RowKey> ties = {key(true, false, 80, 1), key(true, false, 80, 1)};
  // Equal in score and distance, so the input order must survive.
  EXPECT_EQ(pick_side(ties, cfg, true), std::vector<std::size_t>({0, 1}));
}

TEST(Pick, WeakFallbackOnlyWhenAskedAndSideIsEmpty) {
  std::vector<RowKey> rows = {key(false, true, 90, 7), key(false, true, 40, 3),
                              key(false, true, 40, 2), key(false, true, 99, 0, true)};
  Settings cfg;
  EXPECT_TRUE(pick_side(rows, cfg, false).empty());
  cfg.show_weak = true;
  // Row 3 is swept and left out despite its score of 99. Row 0 scores 90 but lies beyond the
  // distance limit at 7, so both 40s precede it, nearer first, and the cap of two cuts it.
  EXPECT_EQ(pick_side(rows, cfg, false), std::vector<std::size_t>({2, 1}));
  cfg.per_side = 1;
  // A per-side limit below two also limits the fallback.
  EXPECT_EQ(pick_side(rows, cfg, false), std::vector<std::size_t>({2}));
  cfg.per_side = 3;
  rows.push_back(key(false, false, 10, 20));  // one live level: no fallback
  EXPECT_EQ(pick_side(rows, cfg, false), std::vector<std::size_t>({4}));
}

// 30 quiet bars at a close of 100, ATR 1, times 1000 + index.
Series quiet() {
  Series s = fixtures::series(std::vector<double>(30, 100.5), std::vector<double>(30, 99.5));
  for (std::size_t i = 0; i < s.n; ++i) s.t[i] = 1000 + static_cast<std::int64_t>(i);
  return s;
}

// The level is the outer edge: the top of a high zone, the bottom of a low one. Birth is set five
// bars after the first pivot, so pivots must not be empty.
Zone zone(bool high, double bottom, double top, std::vector<std::int64_t> pivots) {
  Zone z;
  z.high = high;
  z.bottom = bottom;
  z.top = top;
  z.level = high ? top : bottom;
  z.pivots = pivots;
  z.born = pivots.front() + 5;
  return z;
}

// A zone's id is its index in tr.zones, so adding in order keeps both id lists ascending, as the
// tracker does for active zones.
void add(Tracking& tr, Zone z, bool active) {
  tr.zones.push_back(std::move(z));
  (active ? tr.active : tr.retired).push_back(tr.zones.size() - 1);
}

TEST(Reply, RowsMarkersHistoryAndStats) {
  Series s = quiet();
  Settings cfg;
  Tracking tr;
  add(tr, zone(true, 101, 101.2, {3, 6}), true);  // a live level
  Zone recent = zone(true, 102, 102.2, {4});
  // Bar 29 is the last of the 30, so this sweep counts as recent and must give the only marker.
  recent.swept_at = 29;
  add(tr, recent, true);
  Zone old = zone(true, 103, 103.2, {4});
  old.swept_at = 16;  // 13 bars before the last
  add(tr, old, true);
  Zone behind = zone(false, 100.5, 100.7, {4});  // a low zone above price: no row
  behind.swept_at = 29;
  add(tr, behind, true);
  // The pivot's high of 100.5 less the later lows of 99.5 is 1.0 ATR, under the 1.5 a single swing
  // needs.
  Zone lone = zone(true, 90, 90.2, {5});  // one swing of prominence 1.0: left out
  lone.broken_at = 20;
  add(tr, lone, false);
  // Two swings qualify for the history whatever their prominence.
  Zone equal = zone(false, 95, 95.3, {5, 8});
  equal.broken_at = 21;
  equal.touches = 2;
  add(tr, equal, false);

  Json reply = build_reply(s, cfg, tr);
  EXPECT_EQ(keys_of(reply), (std::vector<std::string>{"zones", "sweeps", "history", "price", "atr",
                                                      "hasVolume", "stats"}));
  ASSERT_EQ(reply["zones"].size(), 1u);
  const Json& row = reply["zones"][0];
  EXPECT_EQ(keys_of(row), (std::vector<std::string>{
                              "side", "top", "bottom", "level", "fromTime", "firstTime", "bornTime",
                              "prominence", "pivots", "touches", "liquidity", "relVol", "score",
                              "chance", "status", "sweptTime", "lastTouchTime", "distanceAtr",
                              "weak", "samples", "recentSweep"}));
  EXPECT_EQ(row["side"], "BSL");
  // Times are 1000 plus the bar, so the newest pivot, 6, gives 1006, the oldest, 3, gives 1003,
  // and birth at 3 + 5 gives 1008.
  EXPECT_EQ(row["fromTime"], 1006);
  EXPECT_EQ(row["firstTime"], 1003);
  EXPECT_EQ(row["bornTime"], 1008);
  EXPECT_EQ(row["liquidity"], 2.0);
  // JSON numbers compare equal across integer and float, so the type needs its own check.
  EXPECT_TRUE(row["liquidity"].is_number_float());
  EXPECT_TRUE(row["score"].is_number_integer());
  EXPECT_EQ(row["chance"], 55);
  // From the close of 100 to the zone's bottom at 101, over an ATR of 1.
  EXPECT_EQ(row["distanceAtr"], 1.0);
  EXPECT_TRUE(row["sweptTime"].is_null());
  EXPECT_EQ(row["weak"], false);

  ASSERT_EQ(reply["sweeps"].size(), 1u);
  const Json& marker = reply["sweeps"][0];
  EXPECT_EQ(keys_of(marker), (std::vector<std::string>{"side", "level", "time", "chance", "samples"}));
  EXPECT_EQ(marker["level"], 102.2);
  EXPECT_EQ(marker["time"], 1029);

  ASSERT_EQ(reply["history"].size(), 1u);
  const Json& broken = reply["history"][0];
  EXPECT_EQ(keys_of(broken), (std::vector<std::string>{"side", "top", "bottom", "fromTime",
                                                       "endTime", "sweptTime", "pivots",
                                                       "touches"}));
  EXPECT_EQ(broken["side"], "SSL");
  EXPECT_EQ(broken["endTime"], 1021);
  EXPECT_EQ(broken["touches"], 2);

  EXPECT_EQ(reply["price"], 100.0);
  EXPECT_EQ(reply["atr"], 1.0);
  const Json& stats = reply["stats"];
  EXPECT_EQ(keys_of(stats), (std::vector<std::string>{"buySide", "sellSide", "candidates", "active",
                                                      "shown", "premium", "bars"}));
  // No outcomes were recorded in this tracking, so the rate is the one given for zero samples.
  EXPECT_EQ(stats["buySide"], Json({{"rate", 0.55}, {"samples", 0}, {"reversals", 0}}));
  // Four active and two retired zones. Active stays 4 although the low zone above price gets no
  // row.
  EXPECT_EQ(stats["candidates"], 6);
  EXPECT_EQ(stats["active"], 4);
  EXPECT_EQ(stats["shown"], 1);
  EXPECT_EQ(stats["premium"], 1);
  EXPECT_EQ(stats["bars"], 30);

  cfg.show_swept = false;
  EXPECT_TRUE(build_reply(s, cfg, tr)["sweeps"].empty());
}

TEST(Reply, WeakRowsAreShownButNotCounted) {
  Series s = quiet();
  Settings cfg;
  cfg.show_weak = true;
  Tracking tr;
  add(tr, zone(false, 98, 98.2, {4}), true);  // one swing, not real
  Json reply = build_reply(s, cfg, tr);
  ASSERT_EQ(reply["zones"].size(), 1u);
  EXPECT_EQ(reply["zones"][0]["weak"], true);
  // Shown counts all listed rows, premium only those that are not weak.
  EXPECT_EQ(reply["stats"]["shown"], 1);
  EXPECT_EQ(reply["stats"]["premium"], 0);
}

TEST(Reply, KeepsNewestSixMarkersAndFourHundredBreaks) {
  Series s = quiet();
  // The high of 100.5 less 99.0 is exactly 1.5, and the history drops only values below 1.5, so
  // the breaks stay.
  s.lo[6] = 99.0;  // a pivot at bar 5 rejected by exactly 1.5 ATR
  Settings cfg;
  Tracking tr;
  for (int i = 0; i < 10; ++i) {
    Zone z = zone(true, 101 + i, 101.2 + i, {4});
    z.swept_at = 28;
    add(tr, z, true);
  }
  for (int i = 0; i < 450; ++i) {
    // Prominence depends on the pivot bar and side, not on the zone's edges, so all 450 pass or
    // fail together. The bottom equals i and identifies each one.
    Zone z = zone(true, i, i + 0.5, {5});
    z.broken_at = 20;
    add(tr, z, false);
  }
  Json reply = build_reply(s, cfg, tr);
  ASSERT_EQ(reply["sweeps"].size(), 6u);
  // Of ten markers the first four are dropped, so the list starts with i = 4.
  EXPECT_DOUBLE_EQ(reply["sweeps"][0]["level"].get<double>(), 101.2 + 4);
  ASSERT_EQ(reply["history"].size(), 400u);
  // The newest 400 of 450 are i = 50 to 449, oldest first.
  EXPECT_EQ(reply["history"][0]["bottom"], 50.0);

  s.lo[6] = 99.01;  // 1.49 ATR: single-swing breaks drop out
  EXPECT_TRUE(build_reply(s, cfg, tr)["history"].empty());
}

TEST(Analyse, RefusesShortChartsAndBadSettings) {
  // Caught by hand because EXPECT_THROW checks the type but not the message.
  try {
    analyse(fixtures::flat_candles(29), Json::object());
    FAIL() << "no refusal";
  } catch (const common::ValueError& e) {
    EXPECT_STREQ(e.what(), "Liquidity zones need at least 30 candles / bricks.");
  }
  // Thirty candles meet the minimum, so the refusal must come from the settings, which are a
  // string and not an object.
  EXPECT_THROW(analyse(fixtures::flat_candles(30), "fast"), common::ValueError);
}

TEST(Analyse, RealisticChartGivesBoundedReply) {
  Json candles = Json::array();
  double price = 100;
  std::uint64_t seed = 7;
  for (int i = 0; i < 3000; ++i) {
    // A fixed seed and wrapping unsigned arithmetic give the same chart on every run.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top 24 bits divided by 2^24 lie in [0, 1), so each step lies in [-0.5, 0.5).
    double step = static_cast<double>(seed >> 40) / static_cast<double>(1ULL << 24) - 0.5;
    double open = price;
    price += step;
    double close = price;
    Json c = fixtures::candle(open, std::max(open, close) + 0.2, std::min(open, close) - 0.2,
                             close, 1700000000 + 900 * i);
    // The top 8 bits add 0 to 255, so volumes run from 100 to 355 and are never zero.
    c["volume"] = 100 + (seed >> 56);
    candles.push_back(c);
  }
  Json reply = analyse(candles, Json{{"showWeak", true}, {"perSide", 10}});
  EXPECT_TRUE(reply["hasVolume"]);
  // Ten per side over two sides.
  EXPECT_LE(reply["zones"].size(), 20u);
  EXPECT_LE(reply["sweeps"].size(), 6u);
  EXPECT_GT(reply["stats"]["candidates"].get<int>(), 100);
  EXPECT_GT(reply["stats"]["buySide"]["samples"].get<int>(), 0);
  EXPECT_EQ(reply["stats"]["bars"], 3000);
  // The same input must give an identical reply, with nothing carried over between calls.
  EXPECT_EQ(reply, analyse(candles, Json{{"showWeak", true}, {"perSide", 10}}));
}

}  // namespace
}  // namespace liquidity::detail
