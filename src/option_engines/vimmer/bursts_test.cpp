/*
 * Checks how bursts joins flags into rows: which flags belong together, what a row adds up, and
 * what it keeps from its first flag. Flags are passed in time order and differ from the helper's
 * defaults just where a case needs it. The limits tested are the 120-second gap, the block premium
 * and the range of whole numbers.
 */
#include <limits>

#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "option_engines/vimmer/vimmer.hpp"

namespace vimmer {
namespace {

// Side, strike_value and trade form the key under which flags can join, so those are the
// parameters; the other fields are the same unless a test changes them.
FlagRecord flag(std::int64_t ts, Trade trade = Trade::bought, std::string side = "ce", double strike = 100.0) {
  FlagRecord f;
  f.ts = ts;
  f.side = std::move(side);
  f.strike_value = strike;
  f.strike = strike;
  f.lots = 10;
  f.price = 250.0;
  f.premium = 1500000;
  f.z = 5.0;
  f.trade = trade;
  f.strength = 0.5;
  f.how = How::quote;
  return f;
}

TEST(Bursts, JoinsWithin120SecondsOfTheRowsLastFlag) {
  EXPECT_TRUE(bursts({}, DEFAULT_BLOCK).empty());
  // Both gaps are exactly 120 seconds, which still joins. The third flag is 240 seconds after the
  // first and joins because the gap runs from the row's end, which the second flag moved to 1120.
  auto f1 = flag(1000), f2 = flag(1120), f3 = flag(1240);
  // Lots and premium are summed, but z and strength keep the highest value seen.
  f1.z = 4.7, f2.z = 5.1, f3.z = 5.1;
  f2.strength = 0.9;
  f1.price = 1.0;  // the first flag's price, quote and way of reading stay
  f2.how = How::tick;
  f3.sweep = true;
  const auto rows = bursts({f1, f2, f3}, 4000000.0);
  ASSERT_EQ(rows.size(), 1u);
  const BurstRow& r = rows[0];
  EXPECT_EQ(r.start, 1000);
  EXPECT_EQ(r.end, 1240);
  EXPECT_EQ(r.minutes, 3);
  EXPECT_EQ(r.flag.ts, 1000);
  EXPECT_EQ(r.flag.lots, 30);
  EXPECT_EQ(r.flag.premium, 4500000);
  EXPECT_EQ(r.flag.z, 5.1);
  EXPECT_EQ(r.flag.strength, 0.9);
  EXPECT_EQ(r.flag.price, 1.0);
  EXPECT_EQ(r.flag.how, How::quote);
  EXPECT_TRUE(r.flag.sweep);
  EXPECT_TRUE(r.flag.block);  // 45 lakh reaches the 40 lakh block; no single flag did
}

TEST(Bursts, WhatNeverJoins) {
  struct {
    FlagRecord second;
    std::size_t rows;
  } cases[] = {
      {flag(1121), 2},
      {flag(1120), 1},
      {flag(1060, Trade::sold), 2},
      {flag(1060, Trade::bought, "pe"), 2},
      {flag(1060, Trade::bought, "ce", 110.0), 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bursts({flag(1000), c.second}, DEFAULT_BLOCK).size(), c.rows) << c.second.ts << " " << c.second.side;
  // Flags without a side estimate form a group of their own and join each other like any other
  // trade value.
  EXPECT_EQ(bursts({flag(1000, Trade::none), flag(1060, Trade::none)}, DEFAULT_BLOCK).size(), 1u);
}

TEST(Bursts, ARowRunsOnWhileEachFlagComesInTime) {
  std::vector<FlagRecord> flags;
  for (int m = 0; m < 30; ++m) flags.push_back(flag(1000 + 120 * m));
  const auto rows = bursts(flags, DEFAULT_BLOCK);
  ASSERT_EQ(rows.size(), 1u);
  // The row spans 3480 seconds, so the limit applies to the gap between flags and not to the
  // length of a row.
  EXPECT_EQ(rows[0].end - rows[0].start, 29 * 120);
}

TEST(Bursts, SumsBeyondWholeNumbersAreRefusedNeverWrapped) {
  // One such value fits in 64 bits, but twice it is 12e18, above the limit of about 9.2e18, so the
  // failure comes from the sum.
  constexpr std::int64_t kHuge = 6'000'000'000'000'000'000;
  struct {
    const char* name;
    std::int64_t lots, premium, gap_from;
    const char* sentence;
  } cases[] = {
      {"premium", 10, kHuge, 1000, "The premium is too large to count."},
      {"lots", kHuge, 1500000, 1000, "The traded volume is too large to count."},
      {"time gap", 10, 1500000, std::numeric_limits<std::int64_t>::min(), "The time gap is too large to count."},
  };
  for (const auto& c : cases) {
    auto f1 = flag(c.gap_from), f2 = flag(1060);
    f1.lots = f2.lots = c.lots;
    f1.premium = f2.premium = c.premium;
    try {
      bursts({f1, f2}, DEFAULT_BLOCK);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const common::ValueError& e) {
      EXPECT_STREQ(e.what(), c.sentence) << c.name;
    }
  }
}

// The block mark is worked out again only when a flag joins. Here 2499999 is below the limit of
// 2500000, so a fresh comparison would clear the mark that the flag brought with it.
TEST(Bursts, AOneFlagRowKeepsItsOwnBlockMark) {
  auto f = flag(1000);
  f.block = true;  // judged on the unrounded premium
  f.premium = 2499999;
  EXPECT_TRUE(bursts({f}, 2500000.0)[0].flag.block);
  EXPECT_EQ(to_json(bursts({f}, 2500000.0)[0]).back(), 1);
}

}  // namespace
}  // namespace vimmer
