#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "option_engines/vimmer/test_tape.hpp"
#include "option_engines/vimmer/vimmer.hpp"

namespace vimmer {
namespace {

using fixtures::Tape;

// One call strike priced 250 with lot 50: 40 contracts are exactly 5 lakh.
Tape one_contract() { return Tape({100.0}); }

std::vector<FlagRecord> flags_of(const Tape& t, double block = DEFAULT_BLOCK) { return flag_minutes(t.snaps(), block); }

TEST(FlagMinutes, TheFirstPossibleFlagIsAtThe22ndSighting) {
  Tape early = one_contract();
  early.quiet(20);  // a first sighting and 19 history values
  early.trade(early.ce(0), 400.0).push();
  EXPECT_TRUE(flags_of(early).empty());

  Tape t = one_contract();
  t.quiet(21);
  t.trade(t.ce(0), 40.0).push();
  const auto flags = flags_of(t);
  ASSERT_EQ(flags.size(), 1u);
  const FlagRecord& f = flags[0];
  EXPECT_EQ(f.ts, static_cast<std::int64_t>(t.now()));
  EXPECT_EQ(f.side, "ce");
  EXPECT_EQ(f.lots, 40);
  EXPECT_EQ(f.premium, 500000);
  EXPECT_EQ(f.z, 30.0);
  EXPECT_EQ(f.how, How::none);  // no quote, and the price did not move
  EXPECT_EQ(f.trade, Trade::none);
  EXPECT_FALSE(f.block);
}

TEST(FlagMinutes, FlatHistoryRatioAndPremiumAtTheirBounds) {
  struct {
    double traded, price;
    bool flagged;
  } cases[] = {
      {15.0, 10000.0, false},  // z 5 but 15 < 3 x 10
      {30.0, 10000.0, true},   // the ratio test at equality
      {40.0, 250.0, true},     // premium exactly 5 lakh
      {40.0, 249.99, false},
  };
  for (const auto& c : cases) {
    Tape t = one_contract();
    t.ce(0).ltp = c.price;
    t.quiet(21);
    t.trade(t.ce(0), c.traded - 10.0).quiet(1);
    // quiet adds 10 more to every contract: the minute traded c.traded in all.
    EXPECT_EQ(flags_of(t).size(), c.flagged ? 1u : 0u) << c.traded << " at " << c.price;
  }
}

TEST(FlagMinutes, ZAtExactly4Point5AndAMedianOfZero) {
  // History: sixteen untraded minutes and four of 5 contracts: mean 1, deviation 2, median 0.
  for (double dvol : {10.0, 9.0}) {
    Tape t = one_contract();
    t.ce(0).ltp = 1000.0;
    t.push();
    for (int m = 0; m < 20; ++m) t.trade(t.ce(0), m % 5 == 4 ? 5.0 : 0.0).push();
    t.trade(t.ce(0), dvol).push();
    const auto flags = flags_of(t);
    if (dvol == 10.0) {
      ASSERT_EQ(flags.size(), 1u);
      EXPECT_EQ(flags[0].z, 4.5);
    } else {
      EXPECT_TRUE(flags.empty());
    }
  }
}

TEST(FlagMinutes, TheUpperMedianOfAnEvenHistory) {
  // Ten untraded minutes and ten of 10 contracts: the median is 10 (index 10), not 5 or 0.
  for (double dvol : {28.0, 30.0}) {
    Tape t = one_contract();
    t.ce(0).ltp = 1000.0;
    t.push();
    for (int m = 0; m < 20; ++m) t.trade(t.ce(0), m < 10 ? 0.0 : 10.0).push();
    t.trade(t.ce(0), dvol).push();
    EXPECT_EQ(flags_of(t).size(), dvol == 30.0 ? 1u : 0u) << dvol;
  }
}

TEST(FlagMinutes, GapsInWholeMinutesHalfToEven) {
  struct {
    double dt;
    double traded;
    std::size_t flags;
    std::int64_t lots;
  } cases[] = {
      {30.0, 40.0, 1, 40},   // gap 1
      {90.0, 80.0, 1, 80},   // gap 2: dvol 40
      {150.0, 80.0, 1, 80},  // 2.5 rounds to 2: judged
      {151.0, 120.0, 0, 0},  // gap 3: never judged
      {0.0, 40.0, 1, 40},    // the same time counts as one minute
      {-60.0, 40.0, 1, 40},  // so does an earlier one
  };
  for (const auto& c : cases) {
    Tape t = one_contract();
    t.quiet(21);
    t.trade(t.ce(0), c.traded).push(c.dt);
    const auto flags = flags_of(t);
    ASSERT_EQ(flags.size(), c.flags) << "dt " << c.dt;
    if (c.flags) {
      EXPECT_EQ(flags[0].lots, c.lots) << "dt " << c.dt;
    }
  }
}

TEST(FlagMinutes, AMinuteAfterALongGapStillFillsTheHistory) {
  Tape t = one_contract();
  t.quiet(20);                           // 19 history values
  t.trade(t.ce(0), 30.0).push(180.0);    // gap 3: its average 10 becomes the 20th
  t.trade(t.ce(0), 40.0).push();
  EXPECT_EQ(flags_of(t).size(), 1u);
}

TEST(FlagMinutes, AResetAndAMissingPriceAreMeasuredFromTheLastSighting) {
  Tape t = one_contract();
  t.quiet(21);
  t.ce(0).volume = 5.0;  // the day volume fell: a reset, no flag, no history value
  t.push();
  t.trade(t.ce(0), 40.0).push();  // measured from 5
  const auto flags = flags_of(t);
  ASSERT_EQ(flags.size(), 1u);
  EXPECT_EQ(flags[0].lots, 40);

  Tape gap = one_contract();
  gap.quiet(21);
  gap.ce(0).ltp = nullptr;
  gap.trade(gap.ce(0), 500.0).push();
  gap.ce(0).ltp = 250.0;
  gap.trade(gap.ce(0), 0.0).push();  // 500 contracts over two minutes: dvol 250
  const auto g = flags_of(gap);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].lots, 500);
  EXPECT_EQ(g[0].premium, 500 * 250 * 50);
}

TEST(FlagMinutes, SweepsOfOneTypeAndSide) {
  Tape t({100.0, 110.0, 120.0, 130.0});
  for (std::size_t i = 0; i < 4; ++i) {
    t.ce(i).bid = 240.0, t.ce(i).ask = 250.0;
    t.pe(i).bid = 240.0, t.pe(i).ask = 250.0;
  }
  t.quiet(21);
  for (std::size_t i = 0; i < 3; ++i) t.trade(t.ce(i), 100.0);
  t.ce(3).bid = nullptr;  // no quote, no price move: no side
  t.trade(t.ce(3), 100.0);
  t.trade(t.pe(0), 100.0).trade(t.pe(1), 100.0).push();
  const auto flags = flags_of(t);
  ASSERT_EQ(flags.size(), 6u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(flags[i].trade, Trade::bought) << i;
    EXPECT_TRUE(flags[i].sweep) << i;
  }
  EXPECT_EQ(flags[3].trade, Trade::none);
  EXPECT_FALSE(flags[3].sweep);
  EXPECT_EQ(flags[3].bid, nullptr);
  EXPECT_EQ(flags[4].side, "pe");
  EXPECT_FALSE(flags[4].sweep);  // two put strikes are not enough
  EXPECT_EQ(flags[0].bid, 240.0);
}

TEST(FlagMinutes, BlockAtTheBlockSizeAndALotThatReplacesTheSnapshots) {
  Tape t = one_contract();
  t.quiet(21);
  t.trade(t.ce(0), 40.0).push();
  EXPECT_TRUE(flag_minutes(t.snaps(), 500000.0)[0].block);
  EXPECT_FALSE(flag_minutes(t.snaps(), 500000.5)[0].block);
  EXPECT_EQ(flag_minutes(t.snaps(), 1e9, 100.0)[0].premium, 1000000);
}

TEST(FlagMinutes, APremiumBeyondWholeNumbersIsRefusedNotZero) {
  Tape t = one_contract();
  t.quiet(21);
  t.trade(t.ce(0), 1e15).push();  // 1e15 x 250 x 50 rupees does not fit 64 bits
  try {
    flags_of(t);
    ADD_FAILURE() << "no error for a premium beyond 64 bits";
  } catch (const common::ValueError& e) {
    EXPECT_STREQ(e.what(), "The premium is too large to count.");
  }
}

TEST(FlagMinutes, AMissingKeyEndsTheCall) {
  Tape t = one_contract();
  t.quiet(3);
  for (const char* key : {"ts", "strikes", "ce", "pe"}) {
    Json bad = t.records().back();
    bad.erase(key);
    quendal::MinuteSeries snaps = t.snaps();
    snaps.push_back(std::make_shared<const quendal::ChainSnapshot>(quendal::from_json(bad)));
    try {
      flag_minutes(snaps, DEFAULT_BLOCK);
      ADD_FAILURE() << "no error without " << key;
    } catch (const common::ValueError& e) {
      EXPECT_EQ(std::string(e.what()), "The chain snapshot has no \"" + std::string(key) + "\".");
    }
  }
}

}  // namespace
}  // namespace vimmer
