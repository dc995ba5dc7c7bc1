/*
 * Feeds hand-made blocks, events and breaks to build_reply and checks the JSON that comes back,
 * without running a pass. A test fills a Fixture through add(), adjusts flags or settings on it
 * and then calls reply(), which builds the answer from the current state. Ids follow the order of
 * the add() calls from 1, so expected id lists can be read off that order. With the close at 100,
 * a price gap equals its percentage; the last test replaces the bars to get a close of 0.
 */
#include <gtest/gtest.h>

#include "chart_engines/blevantor/pass.hpp"
#include "chart_engines/blevantor/test_candles.hpp"
#include "testing/sentences.hpp"

namespace blevantor {
namespace {

using common::Json;

// A reply over hand-made blocks: the bars only give the last close (100) and the ATR.
struct Fixture {
  Bars bars;
  OrderBlockConfig s;
  PassResult r;

  Fixture() {
    // Thirty identical candles keep the close at 100 whichever bar is last.
    const Json candles = fixtures::candles_of(std::vector<fixtures::Row>(30, {100, 101, 99, 100}));
    bars = detail::build_bars(detail::usable_candles(common::candle_table(candles)));
  }
  // Returns the index into r.blocks, which is one less than the id. Callers change a block through
  // that index, since a later add() may move the vector's storage.
  std::size_t add(double bottom, double top, int dir, bool live, double base = 70) {
    Block b;
    b.id = static_cast<std::int64_t>(r.blocks.size()) + 1;
    b.origin = b.dir = dir;
    b.bottom = bottom;
    b.top = top;
    b.base = base;
    // Grows with the id, so a block added later also counts as formed later.
    b.formedTime = 1000 + b.id;
    r.blocks.push_back(b);
    if (live) r.live.push_back(r.blocks.size() - 1);
    return r.blocks.size() - 1;
  }
  Json reply() const { return build_reply(bars, s, r); }
};

TEST(Reply, RowHasItsKeysInOrder) {
  Fixture f;
  // A base of 79.6 separates the two uses of the score: the shown number rounds up to 80 while the
  // grade is taken from 79.6.
  f.add(98, 99, 1, true, 79.6);
  const Json row = f.reply()["blocks"][0];
  const std::vector<std::string> keys = testing_support::keys_of(row);
  const std::vector<std::string> want = {
      "id",         "side",      "origin",     "kind",     "state",     "top",
      "bottom",     "mid",       "time",       "formedTime", "brokenTime", "breakerEnd",
      "replaced",   "structure", "tests",      "lastTouch", "inside",    "score",
      "grade",      "disp",      "fvg",        "volRatio", "distancePct"};
  EXPECT_EQ(keys, want);
  EXPECT_EQ(row["score"], 80);
  EXPECT_EQ(row["grade"], "A");  // graded before rounding
  EXPECT_EQ(row["mid"], 98.5);
  // From the close of 100 to the nearer edge at 99, not to the middle at 98.5.
  EXPECT_EQ(row["distancePct"], 1.0);
  const Json reply = f.reply();
  const std::vector<std::string> top = testing_support::keys_of(reply);
  EXPECT_EQ(top, (std::vector<std::string>{"blocks", "events", "breaks", "status", "stats", "bars",
                                           "settings"}));
  // Comparing the dumped text checks the order of the settings keys along with their default
  // values.
  EXPECT_EQ(reply["settings"].dump(),
            R"({"swing":5,"minDisp":1.0,"perSide":4,"invalidation":"close","breakers":true})");
}

TEST(Reply, StatesAndDistances) {
  Fixture f;
  const auto fresh = f.add(98, 99, 1, true);
  const auto tested = f.add(101, 103, -1, true);
  f.r.blocks[tested].tests = 1;
  // Breaker and tested at once, to show that the breaker state takes precedence.
  const auto breaker = f.add(99, 101, -1, true);
  f.r.blocks[breaker].breaker = true;
  f.r.blocks[breaker].origin = 1;
  f.r.blocks[breaker].tests = 2;
  const auto replaced = f.add(96, 100, 1, false);
  f.r.blocks[replaced].replaced = true;
  f.s.keepBroken = 1;
  const Json rows = f.reply()["blocks"];
  ASSERT_EQ(rows.size(), 4u);
  struct Want {
    std::int64_t id;
    const char* state;
    double distance;
  };
  // The bull row leads. Among the bears, id 3 has its middle at 100 and id 2 at 102, so 3 comes
  // first. The dead block comes last, and its distance is 0 because its top edge equals the close.
  const Want want[] = {{1, "fresh", 1.0}, {3, "breaker", 0.0}, {2, "tested", 1.0}, {4, "broken", 0.0}};
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(rows[k]["id"], want[k].id) << k;
    EXPECT_EQ(rows[k]["state"], want[k].state) << k;
    EXPECT_EQ(rows[k]["distancePct"], want[k].distance) << k;
  }
  EXPECT_EQ(rows[1]["origin"], "bull");
  EXPECT_EQ(rows[3]["replaced"], true);
  (void)fresh;
}

TEST(Reply, ShownNearestFirstPerSideThenTheNewestDead) {
  Fixture f;
  // The middles lie 10.5, 1.5, 5.5, 3.5 and 7.5 from the close, so the order is 2, 4, 3, 5 and the
  // default limit of four per side drops id 1.
  for (double top : {90.0, 99.0, 95.0, 97.0, 93.0}) f.add(top - 1, top, 1, true);
  f.add(101, 102, -1, true, 40);  // below minScore: hidden, yet still the nearest bear
  // These dead blocks get ids 7 to 11; keeping two leaves 10 and 11.
  for (int k = 0; k < 5; ++k) f.add(80 + k, 81 + k, 1, false);
  f.s.minScore = 50;
  f.s.keepBroken = 2;
  const Json reply = f.reply();
  std::vector<std::int64_t> ids;
  for (const auto& row : reply["blocks"]) ids.push_back(row["id"].get<std::int64_t>());
  EXPECT_EQ(ids, (std::vector<std::int64_t>{2, 4, 3, 5, 10, 11}));
  EXPECT_EQ(reply["status"]["nearestBull"]["id"], 2);
  EXPECT_EQ(reply["status"]["nearestBear"]["id"], 6);
  // The counts include the bear hidden by its score and the bull cut by the side limit.
  EXPECT_EQ(reply["status"]["live"], Json({{"bull", 5}, {"bear", 1}}));
  EXPECT_EQ(reply["stats"]["blocks"], 11);
}

TEST(Reply, EqualDistanceShowsTheLaterFormedFirst) {
  Fixture f;
  f.add(97, 98, 1, true);
  // Same zone as the first block, so only the forming times, 1001 and 1002, can decide the order.
  f.add(97, 98, 1, true);
  const Json rows = f.reply()["blocks"];
  EXPECT_EQ(rows[0]["id"], 2);
  EXPECT_EQ(rows[1]["id"], 1);
}

TEST(Reply, InsideAndNoLiveBlocks) {
  Fixture empty;
  const Json st = empty.reply()["status"];
  EXPECT_TRUE(st["inside"].is_null());
  EXPECT_TRUE(st["nearestBull"].is_null());
  EXPECT_TRUE(st["nearestBear"].is_null());
  EXPECT_TRUE(st["last"].is_null());
  EXPECT_EQ(st["live"], Json({{"bull", 0}, {"bear", 0}}));

  Fixture f;
  f.add(102, 104, 1, true);  // above the close: support only while price is inside it
  // Its top is also above the close, so it qualifies as nearest bull only through the inside flag
  // set next; build_reply reads that flag and does not work it out from the prices.
  const auto in = f.add(99, 104, 1, true);
  f.r.blocks[in].inside = true;
  const Json s2 = f.reply()["status"];
  EXPECT_EQ(s2["inside"]["id"], 2);
  EXPECT_EQ(s2["nearestBull"]["id"], 2);
}

TEST(Reply, HoldRate) {
  struct Case {
    int held, failed;
    Json want;
  };
  // The third case gives 1 / 8 = 12.5 percent, which goes to the even 12.
  const Case cases[] = {{0, 0, nullptr}, {3, 1, 75}, {1, 7, 12}, {1, 1, 50}};
  for (const auto& c : cases) {
    Fixture f;
    // The index is evaluated before the element is looked up, so the visit is written to the block
    // just added even if the vector grew.
    for (int k = 0; k < c.held; ++k) f.r.blocks[f.add(90, 91, 1, false)].visit = Visit::held;
    for (int k = 0; k < c.failed; ++k) f.r.blocks[f.add(90, 91, 1, false)].visit = Visit::failed;
    // An open visit is present in all cases and must not change the rate; in the first case it is
    // the only one, and the rate stays null.
    f.r.blocks[f.add(90, 91, 1, true)].visit = Visit::open;
    EXPECT_EQ(f.reply()["stats"]["holdRate"], c.want) << c.held << "/" << c.failed;
  }
}

TEST(Reply, OnlyTheNewestEventsAndBreaks) {
  Fixture f;
  const auto idx = f.add(98, 99, 1, true);
  // Times run from 0 to 319, so dropping the oldest 20 makes time 20 the first one left.
  for (int k = 0; k < 320; ++k) {
    f.r.events.push_back({"touch", 1, f.r.blocks[idx].id, false, k, 99, 98, 100, 72.5});
  }
  // Seventy breaks against a cap of 60 leave times 10 to 69.
  for (int k = 0; k < 70; ++k) f.r.breaks.push_back({"BOS", 1, 100, k, k});
  const Json reply = f.reply();
  ASSERT_EQ(reply["events"].size(), 300u);
  EXPECT_EQ(reply["events"][0]["time"], 20);
  EXPECT_EQ(reply["events"][0]["score"], 72);  // half to even
  EXPECT_EQ(reply["status"]["last"]["time"], 319);
  ASSERT_EQ(reply["breaks"].size(), 60u);
  EXPECT_EQ(reply["breaks"][0]["time"], 10);
}

TEST(Reply, ZeroCloseOutsideABlockHasNoDistance) {
  Fixture f;
  // The close of 0 lies outside the block from 2 to 3, the case in which dividing by the close is
  // impossible.
  const Json candles = fixtures::candles_of(std::vector<fixtures::Row>(30, {0, 1, 0, 0}));
  f.bars = detail::build_bars(detail::usable_candles(common::candle_table(candles)));
  f.add(2, 3, -1, true);
  EXPECT_TRUE(f.reply()["blocks"][0]["distancePct"].is_null());
}

}  // namespace
}  // namespace blevantor
