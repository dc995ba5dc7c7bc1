/*
 * Drives a Detector one second at a time with hand-made books and checks the open trackers, walls
 * and event records it leaves behind. The step cases start from a Market, change a row or the mid,
 * and hand it to the free step helper, while play runs a whole wall script and returns the
 * detector for inspection. The first step of a case often has no trades: it only fills the
 * previous book, against which refills and new walls are judged. Rounding, the median and the
 * score are checked directly, without a step.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "order_flow/prenna/prenna.hpp"
#include "testing/sentences.hpp"

namespace prenna {
namespace {

// `count` rows from `first` up, all of `size`.
RowMap flat(std::int64_t first, std::int64_t count, double size) {
  RowMap rows;
  for (std::int64_t k = 0; k < count; ++k) rows.set(first + k, size);
  return rows;
}

// A book around mid 100 whose median is 10: bids 90..99 and asks 101..110 at 10.
struct Market {
  RowMap bids = flat(90, 10, 10.0);
  RowMap asks = flat(101, 10, 10.0);
  double mid = 100.0;
};

void step(Detector& d, std::int64_t t, const Market& m, std::vector<Trade> trades = {}) {
  d.step(t, m.bids, m.asks, trades, m.mid);
}

Trade bid_trade(std::int64_t row, double qty) { return Trade{row, qty, Side::Bid}; }

TEST(Rounding, SixPlacesOnTheExactValue) {
  // Neither of the first two values is stored exactly in binary: 0.1234565 lies just below the
  // half and goes down, 1.0000005 lies just above it and goes up.
  struct {
    double x;
    double want;
  } cases[] = {{0.1234565, 0.123456}, {1.0000005, 1.000001}, {45.0 / 7.0, 6.428571}, {-2.5, -2.5}};
  for (const auto& c : cases) EXPECT_EQ(_r(c.x), c.want) << c.x;
  // Minus zero compares equal to zero, so the kept sign needs a check of its own beside the
  // equality.
  EXPECT_TRUE(std::signbit(_r(-0.00000025)));
  EXPECT_EQ(_r(-0.00000025), 0.0);
  EXPECT_TRUE(std::isnan(_r(std::nan(""))));
  EXPECT_EQ(_r(-std::numeric_limits<double>::infinity()), -std::numeric_limits<double>::infinity());
}

TEST(Rounding, JsonKeepsWholeNumbersAndRefusesOthers) {
  EXPECT_TRUE(_r(Json(3)).is_number_integer());
  EXPECT_EQ(_r(Json(3)), Json(3));
  EXPECT_EQ(_r(Json(0.1234565)), Json(0.123456));
  // Text is refused here even when it spells a number, unlike in a replayed stream, where a size
  // may be given as text.
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>([] { _r(Json(nullptr)); },
                                                                   "Only a number can be rounded, not None."));
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>([] { _r(Json("1")); },
                                                                   "Only a number can be rounded, not '1'."));
}

// In the first case the sorted sizes are 1, 2, 3, 10 and element 4 / 2 is 3. Distance is measured
// from the row to the mid, so exactly NEAR_ROWS away is still inside.
TEST(Median, UpperMiddleOfTheNearPositiveSizes) {
  struct {
    const char* name;
    RowMap bids;
    RowMap asks;
    double mid;
    double want;
  } cases[] = {
      {"even count takes the upper middle", {{1, 1.0}, {2, 2.0}}, {{3, 3.0}, {4, 10.0}}, 2.0, 3.0},
      {"two sizes", {{1, 4.0}}, {{2, 8.0}}, 1.0, 8.0},
      {"odd count", {{1, 4.0}, {2, 8.0}}, {{3, 2.0}}, 2.0, 4.0},
      {"nothing near", {{100, 4.0}}, {}, 0.0, 0.0},
      {"zero and negative sizes are left out", {{1, 0.0}, {2, -3.0}}, {{3, 5.0}}, 2.0, 5.0},
      {"30 rows away counts", {{0, 7.0}}, {}, 30.0, 7.0},
      {"30.5 rows away does not", {{0, 7.0}}, {}, 30.5, 0.0},
  };
  for (const auto& c : cases) EXPECT_EQ(Detector::_median(Book{c.bids, c.asks}, c.mid), c.want) << c.name;
}

TEST(RowMapOrder, RepeatedRowKeepsItsFirstPlaceAndLastSize) {
  const RowMap rows{{12, 5.0}, {10, 3.0}, {12, 7.0}};
  const std::vector<std::pair<std::int64_t, double>> want{{12, 7.0}, {10, 3.0}};
  EXPECT_EQ(rows.rows(), want);
  EXPECT_EQ(rows.at(11), 0.0);
}

// Each trade of 20 is more than the 10 shown in the second before, and the level stands at 10
// again afterwards, so each counts as a refill. After two of them exec is 40 and MIN_REFILLS is
// not met; the third brings 3 refills and an exec of 60.
TEST(Iceberg, ThreeRefillsConfirmOnceExecIsBigEnough) {
  Detector d;
  const Market m;
  step(d, 1, m);
  step(d, 2, m, {bid_trade(99, 20.0)});
  step(d, 3, m, {bid_trade(99, 20.0)});
  ASSERT_EQ(d.ice.size(), 1u);
  EXPECT_EQ(d.ice[0].refills, 2);
  EXPECT_FALSE(d.ice[0].confirmed);
  step(d, 4, m, {bid_trade(99, 20.0)});
  EXPECT_EQ(d.ice[0].refills, 3);
  EXPECT_EQ(d.ice[0].confirmed, 4);
  EXPECT_EQ(d.ice[0].start, 2);
  EXPECT_EQ(d.ice[0].exec, 60.0);
}

// Both limits count as met when they are only just reached: 3.0 before is REAL_LEVEL times the
// median, and 1.5 after is REFILL_BACK times 3.0. That leaves the trade to decide: 3.5 is more
// than the 3.0 shown before, while 3.0 merely equals it and is no refill.
TEST(Iceberg, RefillBoundaries) {
  struct {
    double qty;
    bool refill;
  } cases[] = {{3.5, true}, {3.0, false}};
  for (const auto& c : cases) {
    Detector d;
    Market m;
    m.bids.set(99, 3.0);  // exactly 0.3 x the median of 10
    step(d, 1, m);
    m.bids.set(99, 1.5);  // exactly half of the level before
    step(d, 2, m, {bid_trade(99, c.qty)});
    ASSERT_EQ(d.ice.size(), 1u);
    EXPECT_EQ(d.ice[0].refills, c.refill ? 1 : 0) << c.qty;
  }
}

TEST(Iceberg, SameRowTradedOnBothSidesGivesTwoTrackers) {
  Detector d;
  const Market m;
  // Trades are summed by side and row first, so 1.0 and 0.5 make one window entry of 1.5. The zero
  // quantity and the trade without a side add nothing.
  step(d, 1, m, {bid_trade(99, 1.0), Trade{99, 2.0, Side::Ask}, bid_trade(99, 0.5), Trade{99, 0.0, Side::Bid},
                 Trade{99, 4.0, std::nullopt}});
  ASSERT_EQ(d.ice.size(), 2u);
  EXPECT_EQ(d.ice[0].side, Side::Bid);
  EXPECT_EQ(d.ice[0].exec, 1.5);
  ASSERT_EQ(d.ice[0].win.size(), 1u);
  EXPECT_EQ(d.ice[1].side, Side::Ask);
  EXPECT_EQ(d.ice[1].exec, 2.0);
}

// The gap must exceed END_GAP: 115 - 100 is 15 and the tracker stays, 116 - 100 is 16 and it goes.
TEST(Iceberg, UnconfirmedTrackerEndsSilentlyAfterTheTradeGap) {
  Detector d;
  const Market m;
  step(d, 100, m, {bid_trade(95, 1.0)});
  step(d, 115, m);
  EXPECT_EQ(d.ice.size(), 1u);
  step(d, 116, m);
  EXPECT_TRUE(d.ice.empty());
  EXPECT_TRUE(d.events.empty());
}

// Refills at 198..200 confirm at 200; small trades go on until 215 and it ends at 216.
class ConfirmedIceberg : public ::testing::Test {
 protected:
  void SetUp() override {
    step(d, 197, m);
    for (std::int64_t t = 198; t <= 200; ++t) step(d, t, m, {bid_trade(99, 20.0)});
  }
  // A trade of 1 against a level of 10 is no refill, so these seconds raise exec but leave the
  // last refill at 200.
  void trade_until(std::int64_t last) {
    for (std::int64_t t = 201; t <= last; ++t) {
      // The book is copied for each second, so the size of 12 shows at 205 alone.
      Market now = m;
      if (t == 205) now.bids.set(99, 12.0);
      step(d, t, now, {bid_trade(99, 1.0)});
    }
  }
  Detector d;
  Market m;
};

TEST_F(ConfirmedIceberg, EndsAtItsLastRefill) {
  trade_until(215);
  EXPECT_TRUE(d.events.empty());
  step(d, 216, m);
  EXPECT_TRUE(d.ice.empty());
  ASSERT_EQ(d.events.size(), 1u);
  // Exec and life are cut back to the last refill at 200, leaving out the small trades after it.
  // The 12 shown at 205 still counts in maxShown, which makes the score 60 / 12 = 5.
  EXPECT_EQ(d.events[0], common::parse(R"({"type": "iceberg", "side": "buy", "book": "bid", "row": 99,
      "start": 198, "end": 200, "confirmed": 200, "exec": 60.0, "maxShown": 12.0, "refills": 3, "score": 5.0,
      "done": true, "life": [[198, 10.0, 20.0], [199, 10.0, 40.0], [200, 10.0, 60.0]]})"));
}

TEST_F(ConfirmedIceberg, LiveRecordRunsToTheSecondAsked) {
  trade_until(210);
  // A live record is not cut back to the last refill: exec is 60 plus ten trades of 1, and life
  // has 13 samples, 198 to 210.
  const Json live = d.live(210);
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0]["end"], 210);
  EXPECT_EQ(live[0]["done"], false);
  EXPECT_EQ(live[0]["exec"], 70.0);
  EXPECT_EQ(live[0]["life"].size(), 13u);
  EXPECT_EQ(live[0]["life"].back(), common::parse("[210, 10.0, 70.0]"));
  // Asking again must give the same answer, because live reads the trackers without changing them.
  EXPECT_EQ(d.live(210), live);
  EXPECT_EQ(d.ice.size(), 1u);
}

// Three refills are in by second 3, but exec is only 33 and has grown to 48 by second 18. The
// trade at 19 lifts it to 50, which confirms the tracker, and in that same step the last refill is
// 16 seconds old, more than END_GAP. The event therefore goes back to second 3 and its exec of 33.
TEST(Iceberg, ConfirmationAndEndInOneStep) {
  Detector d;
  const Market m;
  step(d, 0, m);
  for (std::int64_t t = 1; t <= 3; ++t) step(d, t, m, {bid_trade(99, 11.0)});
  for (std::int64_t t = 4; t <= 18; ++t) step(d, t, m, {bid_trade(99, 1.0)});
  EXPECT_TRUE(d.events.empty());
  step(d, 19, m, {bid_trade(99, 2.0)});
  ASSERT_EQ(d.events.size(), 1u);
  EXPECT_EQ(d.events[0]["confirmed"], 19);
  EXPECT_EQ(d.events[0]["end"], 3);
  EXPECT_EQ(d.events[0]["exec"], 33.0);
  EXPECT_TRUE(d.ice.empty());
}

TEST(Iceberg, LifeKeepsTheNewestSamples) {
  Detector d;
  const Market m;
  // A trade in each second keeps the tracker open. Of 700 samples the last LIFE_KEEP remain, so
  // the oldest is from 700 - 600 + 1 = 101.
  for (std::int64_t t = 1; t <= 700; ++t) step(d, t, m, {bid_trade(95, 1.0)});
  ASSERT_EQ(d.ice.size(), 1u);
  EXPECT_EQ(d.ice[0].life.size(), LIFE_KEEP);
  EXPECT_EQ(d.ice[0].life.front().t, 101);
}

TEST(Iceberg, ScoreAndSides) {
  IcebergTracker tr;
  tr.side = Side::Ask;
  tr.exec = 45.0;
  tr.maxShown = 7.0;
  // Second 0 is a real confirmation time and must be reported as 0, not taken for unconfirmed.
  tr.confirmed = 0;
  const Json rec = Detector::_iceberg(tr, 5, Report::Live);
  EXPECT_EQ(rec["score"], 6.428571);
  EXPECT_EQ(rec["side"], "sell");
  EXPECT_EQ(rec["book"], "ask");
  EXPECT_EQ(rec["confirmed"], 0);
  // With nothing ever shown there is no divisor, so the score is null.
  tr.maxShown = 0.0;
  EXPECT_TRUE(Detector::_iceberg(tr, 5, Report::Live)["score"].is_null());
}

// A wall of 60 at bid row 97 (3 rows under the mid) from second 50, gone at `gone`.
struct WallScript {
  std::int64_t gone = 0;  // 0: never
  std::int64_t last = 0;
  std::vector<std::int64_t> traded;
};

// Second 49 puts a plain book in place, so row 97 grows from 10 to 60 at 50 and becomes a wall, 60
// being over SPOOF_MULT times the median of 10. The 5 left once it is gone is under GONE_FRAC of
// 60, which is 12.
Detector play(const WallScript& s) {
  Detector d;
  Market m;
  step(d, 49, m);
  for (std::int64_t t = 50; t <= s.last; ++t) {
    Market now = m;
    now.bids.set(97, s.gone != 0 && t >= s.gone ? 5.0 : 60.0);
    std::vector<Trade> trades;
    for (std::int64_t when : s.traded) {
      if (when == t) trades.push_back(bid_trade(97, 2.0));
    }
    step(d, t, now, trades);
  }
  return d;
}

// Both limits are approached from inside: 59 - 50 is 9 seconds, under SPOOF_SECONDS, and row 97 is
// exactly PULL_ROWS from the mid of 100.
TEST(Wall, GoneWithinTenSecondsNearTheMidIsASpoof) {
  const Detector d = play({.gone = 59, .last = 59, .traded = {}});
  ASSERT_EQ(d.events.size(), 1u);
  const Json& e = d.events[0];
  EXPECT_EQ(e["type"], "spoof");
  EXPECT_EQ(e["start"], 50);
  EXPECT_EQ(e["end"], 59);
  EXPECT_EQ(e["seconds"], 9);
  EXPECT_TRUE(e["seconds"].is_number_integer());
  EXPECT_EQ(e["distance"], 3.0);
  EXPECT_EQ(e["filled"], 0.0);
  EXPECT_EQ(e["size"], 60.0);
  EXPECT_EQ(e["life"].size(), 10u);
  // The second in which the wall goes is sampled too, with the size that was left.
  EXPECT_EQ(e["life"].back(), common::parse("[59, 5.0, 3.0]"));
  EXPECT_TRUE(d.walls.empty());
}

// At an age of 10 an untraded wall is dropped without a record, whether it vanishes in that second
// or still stands.
TEST(Wall, EndsWithoutAnEvent) {
  struct {
    const char* name;
    WallScript script;
  } cases[] = {
      {"gone at ten seconds", {.gone = 60, .last = 60, .traded = {}}},
      {"standing untraded at ten seconds", {.gone = 0, .last = 60, .traded = {}}},
  };
  for (const auto& c : cases) {
    const Detector d = play(c.script);
    EXPECT_TRUE(d.events.empty()) << c.name;
    EXPECT_TRUE(d.walls.empty()) << c.name;
  }
}

// Trades in the second of registration and in the second of disappearance both count towards
// filled, and a wall with fills is reported as filled instead of spoof.
TEST(Wall, TradedInItsFirstOrLastSecondIsFilled) {
  for (std::int64_t when : {50, 59}) {
    const Detector d = play({.gone = 59, .last = 59, .traded = {when}});
    ASSERT_EQ(d.events.size(), 1u) << when;
    EXPECT_EQ(d.events[0]["type"], "filled") << when;
    EXPECT_EQ(d.events[0]["filled"], 2.0) << when;
  }
}

TEST(Wall, LiveListsAYoungUntradedWall) {
  const Detector standing = play({.gone = 0, .last = 59, .traded = {}});
  const Json live = standing.live(59);
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0], common::parse(R"({"type": "possible", "book": "bid", "row": 97, "start": 50, "end": 59,
      "size": 60.0, "seconds": 9, "done": false, "life": [[50, 60.0, 3.0], [51, 60.0, 3.0], [52, 60.0, 3.0],
      [53, 60.0, 3.0], [54, 60.0, 3.0], [55, 60.0, 3.0], [56, 60.0, 3.0], [57, 60.0, 3.0], [58, 60.0, 3.0],
      [59, 60.0, 3.0]]})"));
  // The same wall asked about one second later has an age of 10 and is no longer listed, though no
  // step has removed it.
  EXPECT_TRUE(standing.live(60).empty());
  EXPECT_TRUE(play({.gone = 0, .last = 55, .traded = {52}}).live(55).empty());
  EXPECT_TRUE(Detector{}.live(12345).empty());
}

// In the first second the median is 100, so 60 is far from big. In the second it falls to 10 and
// 60 passes the limit of 50, but the row held 60 before as well, so it did not grow into a wall.
TEST(Wall, RowAlreadyBigInThePreviousSecondRegistersNothing) {
  Detector d;
  Market high;
  high.bids = flat(90, 10, 100.0);
  high.asks = flat(101, 10, 100.0);
  high.bids.set(97, 60.0);
  step(d, 1, high);
  EXPECT_TRUE(d.walls.empty());
  Market low;
  low.bids.set(97, 60.0);
  step(d, 2, low);
  EXPECT_TRUE(d.walls.empty());
}

TEST(Wall, RowLeavingTheBookIsGone) {
  Detector d;
  Market m;
  m.mid = 98.5;
  m.bids.set(97, 60.0);
  step(d, 1, m);
  ASSERT_EQ(d.walls.size(), 1u);
  // The new bids end at row 96, so row 97 is absent and reads as size 0.
  step(d, 2, Market{.bids = flat(90, 7, 10.0), .asks = m.asks, .mid = 98.5});
  ASSERT_EQ(d.events.size(), 1u);
  EXPECT_EQ(d.events[0]["type"], "spoof");
  EXPECT_EQ(d.events[0]["distance"], 1.5);
  EXPECT_EQ(d.events[0]["seconds"], 1);
}

TEST(Wall, GoneFarFromTheMidIsNoSpoof) {
  Detector d;
  Market m;
  m.bids.set(97, 60.0);
  step(d, 1, m);
  ASSERT_EQ(d.walls.size(), 1u);
  m.bids.set(97, 5.0);
  // The distance that counts is the one when the wall goes, not the 3 rows it had when registered.
  m.mid = 100.5;  // 3.5 rows away when it goes
  step(d, 2, m);
  EXPECT_TRUE(d.events.empty());
  EXPECT_TRUE(d.walls.empty());
}

}  // namespace
}  // namespace prenna
