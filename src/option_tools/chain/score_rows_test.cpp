/*
 * Checks the rows _score_rows builds for a chain snapshot and a list of strikes, along with the
 * figures it returns beside them: under, move, trend and em. Each test takes a fresh chain_snap,
 * edits the few cells it is about and scores it once or more. Index 2 of a side's columns is the
 * 24000 strike, because the five strikes run from 23900 in steps of 50. Rows come in chain order
 * with the call before the put, and the tests index rows.items on that basis.
 */
#include "option_tools/chain/chain_fixture.hpp"

namespace tolvex {
namespace {

using namespace chain_tests;

const std::vector<double> kAtm = {24000.0};

// The snapshot with only the CE at 24000 priced, so one row ranks alone (both ranks 0.5).
std::shared_ptr<ChainSnapshot> lone_call() {
  // A premium of 0.0 marks a contract as unpriced, which removes its row. The other calls stay
  // priced, so the tests also have to ask for kAtm alone to get a single row.
  auto s = chain_snap(kShown);
  for (std::size_t i = 0; i < 5; ++i) s->pe.ltp[i] = 0.0;
  return s;
}

// The spread is a percentage of the mid: 98 against 102 is 4 / 100 = 4.0. At 10 % tightness is 0
// and the points are 15 x 0.4 = 6.0; at 0.5 % or less it is 1, giving 15 x 0.6 = 9.0. Without a
// usable quote the spread is null and tightness counts as a neutral 0.5, so the points are 15 x
// 0.5 = 7.5.
TEST(ScoreRows, SpreadAndTightness) {
  const double null = quendal::NULL_VALUE;
  const struct {
    const char* name;
    double bid, ask;
    Json spread;
    double liquidity_points;  // 15 x (0.5 x 0.5 + 0.3 x 0.5 + 0.2 x tightness)
  } cases[] = {
      {"wide", 9.5, 10.5, 10.0, 6.0},        {"tight", 99.75, 100.25, 0.5, 9.0},
      {"between", 98.0, 102.0, 4.0, 6.7},    {"bid equal to ask", 10.0, 10.0, 0.0, 9.0},
      {"no bid", null, 10.0, nullptr, 7.5},  {"ask 0", 10.0, 0.0, nullptr, 7.5},
      {"ask below bid", 10.0, 9.0, nullptr, 7.5},
  };
  for (const auto& c : cases) {
    auto s = lone_call();
    s->ce.bid[2] = c.bid;
    s->ce.ask[2] = c.ask;
    const ScoreRows rows = _score_rows(*s, kAtm);
    ASSERT_EQ(rows.items.size(), 1u) << c.name;
    EXPECT_EQ(rows.items[0]["spread"], c.spread) << c.name;
    EXPECT_EQ(rows.items[0]["parts"]["liquidity"], c.liquidity_points) << c.name;
  }
}

TEST(ScoreRows, KeysOrderAndStoredTypes) {
  auto s = chain_snap(kShown);
  s->ce.volume[2] = 0.0;
  s->ce.oi[2] = quendal::NULL_VALUE;
  s->pe.iv[2] = 0.1234;
  const ScoreRows rows = _score_rows(*s, kAtm);
  ASSERT_EQ(rows.items.size(), 2u);
  const Json& ce = rows.items[0];
  EXPECT_EQ(keys_of(ce), (std::vector<std::string>{"strike", "side", "ltp", "delta", "theta", "iv", "volume", "oi",
                                                   "spread", "buildup", "score", "parts", "breakeven", "reach",
                                                   "needPct", "thetaPct"}));
  EXPECT_EQ(common::dump(ce["volume"]), "0.0") << "a zero volume becomes the float 0.0";
  EXPECT_EQ(common::dump(ce["oi"]), "0.0");
  EXPECT_EQ(common::dump(rows.items[1]["volume"]), "520") << "a stored whole volume stays whole";
  EXPECT_EQ(rows.items[1]["iv"], 12.34);
  EXPECT_EQ(rows.items[1]["side"], "PE");
  EXPECT_EQ(ce["buildup"], "Short Covering") << "a null OI counts 0 against a previous OI of 1150";
}

TEST(ScoreRows, ChoosesPricedContractsInChainOrder) {
  auto s = chain_snap(kShown);
  s->ce.ltp[1] = 0.0;
  s->pe.ltp[1] = 85.5;
  // The request is unsorted and names 23950 twice, yet each contract gets one row: 23950 PE, 24000
  // CE, 24000 PE.
  ScoreRows rows = _score_rows(*s, std::vector<double>{24000.0, 23950.0, 23950.0});
  ASSERT_EQ(rows.items.size(), 3u);
  EXPECT_EQ(rows.items[0]["side"], "PE") << "23950's unpriced call has no row";
  EXPECT_EQ(rows.items[0]["strike"], 23950.0);
  EXPECT_EQ(rows.items[1]["strike"], 24000.0);
  EXPECT_EQ(rows.items[1]["side"], "CE");

  rows = _score_rows(*s, std::vector<double>{1.0});
  EXPECT_TRUE(rows.items.empty());
  EXPECT_EQ(rows.under, 24010.0) << "the figures are still given";
  EXPECT_TRUE(rows.em.has_value());
}

// A previous close of 0 or null means there is no price change to judge, so the label is empty. A
// previous OI of 0 is a real reading, and only null blanks the label. With the fixture's premium
// of 72 and OI of 1200, a close of 65 is a rise and an OI of 5000 a fall.
TEST(ScoreRows, BuildupNeedsBothChanges) {
  const struct {
    const char* name;
    double prev_close, prev_oi;
    std::string want;
  } cases[] = {
      {"no previous close", 0.0, 1000.0, ""},
      {"null previous close", quendal::NULL_VALUE, 1000.0, ""},
      {"null previous OI", 65.0, quendal::NULL_VALUE, ""},
      {"previous OI 0 counts", 65.0, 0.0, "Long Buildup"},
      {"OI down, price up", 65.0, 5000.0, "Short Covering"},
  };
  for (const auto& c : cases) {
    auto s = lone_call();
    s->ce.prevClose[2] = c.prev_close;
    s->ce.prevOi[2] = c.prev_oi;
    EXPECT_EQ(_score_rows(*s, kAtm).items[0]["buildup"], c.want) << c.name;
  }
}

TEST(ScoreRows, MoveUnderAndNeed) {
  // Forward and spot differ on purpose: the spot equals spotPrev at 24010, so the move is 0, while
  // under takes the forward 24000. Both 24000 contracts then need 120 / 24000 = 0.5 %, the call
  // upwards to 24120 and the put downwards to 23880.
  auto s = chain_snap(kShown, 5, 23900.0, {{"fwd", 24000.0}, {"spotPrev", 24010.0}});
  s->ce.ltp[2] = 120.0;
  s->pe.ltp[2] = 120.0;
  s->ce.ltp[0] = 50.0;
  ScoreRows rows = _score_rows(*s, std::vector<double>{23900.0, 24000.0});
  EXPECT_EQ(rows.move, 0.0);
  EXPECT_EQ(rows.trend, 0.0);
  EXPECT_EQ(rows.under, 24000.0) << "the forward";
  EXPECT_EQ(common::dump(rows.under_json), "24000.0");
  ASSERT_EQ(rows.items.size(), 4u);
  EXPECT_EQ(rows.items[0]["needPct"], 0.0) << "a call whose breakeven 23950 is below under";
  EXPECT_EQ(rows.items[2]["breakeven"], 24120.0);
  EXPECT_EQ(rows.items[2]["needPct"], 0.5);
  EXPECT_EQ(rows.items[3]["breakeven"], 23880.0);
  EXPECT_EQ(rows.items[3]["needPct"], 0.5);

  for (Json fwd : {Json(0.0), Json(nullptr)}) {
    auto t = chain_snap(kShown, 5, 23900.0, {{"fwd", fwd}, {"spotPrev", 0.0}});
    rows = _score_rows(*t, kAtm);
    EXPECT_EQ(rows.under, 24010.0) << "no forward: the spot";
    EXPECT_EQ(rows.move, 0.0) << "no previous spot";
  }
  // The move is in percent: (24010 - 23866) / 23866 is about 0.6033. Trend squeezes it through
  // tanh with 0.6 as the scale, here to about 0.76.
  auto up = chain_snap(kShown, 5, 23900.0, {{"spotPrev", 23866.0}});
  rows = _score_rows(*up, kAtm);
  EXPECT_NEAR(rows.move, 0.6033, 1e-4);
  EXPECT_NEAR(rows.trend, std::tanh(rows.move / 0.6), 1e-15);
}

TEST(ScoreRows, SharedSnapshotGainsOnlyItsMemos) {
  SnapshotPtr s = chain_snap(kShown);
  // Taken before scoring, because _score_rows stores its memos in the snapshot itself, which other
  // holders share.
  const Json before = quendal::to_json(*s);
  _score_rows(*s, kAtm);
  Json after = quendal::to_json(*s);
  EXPECT_TRUE(after.contains("_greeks") && after.contains("_atm"));
  after.erase("_greeks");
  after.erase("_atm");
  EXPECT_EQ(after, before);
}

TEST(ScoreRows, ShortColumnIsASentence) {
  auto s = chain_snap(kShown);
  // Two bids for five strikes: the column must be refused by name before index 2 is read.
  s->pe.bid.resize(2);
  try {
    _score_rows(*s, kAtm);
    // Reached only when nothing was thrown; without it a missing error would pass unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const common::ValueError& e) {
    EXPECT_STREQ(e.what(), "The pe column bid is shorter than the strikes.");
  }
}

}  // namespace
}  // namespace tolvex
