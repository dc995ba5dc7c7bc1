/*
 * Checks the break-even search, the carry ratio and the expected move against small snapshots and
 * hand-picked inputs. Break-evens are checked by pricing the option again at the spot found, so no
 * expected spot is written down. The snapshot tests start from the shared default chain and change
 * or erase only the keys a case is about. Missing data is expected to give null, except for a
 * missing spot, which must raise an error naming the key.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "option_engines/gorvast/gorvast.hpp"
#include "option_engines/gorvast/test_snaps.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace gorvast {
namespace {

constexpr dunmere::OptionType kCall = dunmere::OptionType::kCall, kPut = dunmere::OptionType::kPut;

using Opt = std::optional<double>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each case spoils one input and keeps the others good, so a failure points to one guard. An
// average of exactly 0.05 is included because the limit itself counts as too small.
TEST(BreakEvenSpot, NullsBeforeAnySearch) {
  const struct {
    const char* name;
    Opt avg, iv;
    double T;
  } cases[] = {
      {"avg 0.05", 0.05, 0.15, 0.02},     {"no avg", std::nullopt, 0.15, 0.02}, {"iv 0", 40.0, 0.0, 0.02},
      {"no iv", 40.0, std::nullopt, 0.02}, {"iv below 0", 40.0, -0.1, 0.02},     {"T 0", 40.0, 0.15, 0.0},
      {"T below 0", 40.0, 0.15, -0.01},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(break_even_spot(c.avg, 22000.0, kCall, c.iv, c.T, 0.065), std::nullopt) << c.name;
  }
}

TEST(BreakEvenSpot, NotANumberAtEitherEndGivesNull) {
  // These would reach the root finder, which refuses NaN, and fail the whole map.
  EXPECT_EQ(break_even_spot(40.0, 22000.0, kCall, kNaN, 0.02, 0.065), std::nullopt);
  // The IV is good here, so the first guard passes; the NaN carry spoils the forward and is caught
  // only once both ends are priced.
  EXPECT_EQ(break_even_spot(40.0, 22000.0, kPut, 0.15, 0.02, 0.065, kNaN), std::nullopt);
  // NaN <= 0.05 is false, so a NaN average also gets past the first guard and is stopped by the
  // finite check on the two gaps.
  EXPECT_EQ(break_even_spot(kNaN, 22000.0, kCall, 0.15, 0.02, 0.065), std::nullopt);
}

// With strike 22000 the search runs from 16500 to 27500. At 27500 the call is worth about 5500, so
// an average of 6000 leaves both gaps negative; at IV 3.0 even 16500 prices above 10, so both are
// positive. Without a change of sign there is no root to look for.
TEST(BreakEvenSpot, RootWithinTheRangeOrNull) {
  const double K = 22000.0, T = 0.02, r = 0.065;
  const struct {
    const char* name;
    double avg;
    dunmere::OptionType type;
    double iv;
    bool found;
  } cases[] = {
      {"call", 150.0, kCall, 0.15, true},
      {"put", 150.0, kPut, 0.15, true},
      {"avg just above 0.05", 0.06, kCall, 0.15, true},
      {"call dearer than at 1.25 x strike", 6000.0, kCall, 0.15, false},
      {"call worth more than avg even at 0.75 x strike", 10.0, kCall, 3.0, false},
  };
  for (const auto& c : cases) {
    const Opt be = break_even_spot(c.avg, K, c.type, c.iv, T, r);
    ASSERT_EQ(be.has_value(), c.found) << c.name;
    if (!be) continue;
    EXPECT_GE(*be, 0.75 * K) << c.name;
    EXPECT_LE(*be, 1.25 * K) << c.name;
    // No carry was passed, so the spot found is used directly as the forward when pricing back.
    EXPECT_NEAR(dunmere::b76(*be, K, T, r, c.iv, c.type).price, c.avg, 1e-3) << c.name;
  }
}

// The same average needs the same forward, and the forward is spot times carry. If the plain root
// were 22010, the carried one would be near 22010 / 1.01 = 21792.08.
TEST(BreakEvenSpot, CarryMovesTheForwardWithSpot) {
  const Opt plain = break_even_spot(150.0, 22000.0, kCall, 0.15, 0.02, 0.065, 1.0);
  const Opt carried = break_even_spot(150.0, 22000.0, kCall, 0.15, 0.02, 0.065, 1.01);
  ASSERT_TRUE(plain && carried);
  EXPECT_NEAR(*carried * 1.01, *plain, 1e-3);
}

// A missing, null or zero forward and a zero spot all fall back to 1.0. The last case writes the
// same division as the code, so an exact comparison holds.
TEST(Carry, ForwardOverSpot) {
  const struct {
    Json extra;
    double want;
  } cases[] = {
      {Json::object(), 1.0},
      {{{"fwd", nullptr}}, 1.0},
      {{{"fwd", 22220.0}, {"spot", 0.0}}, 1.0},
      {{{"fwd", 0.0}}, 1.0},
      {{{"fwd", 101.0}, {"spot", 100.0}}, 101.0 / 100.0},
  };
  for (const auto& c : cases) EXPECT_EQ(_carry(*fixtures::chain(0.0, c.extra)), c.want) << c.extra.dump();
}

TEST(ExpectedMove, FromTheAtTheMoneyStraddle) {
  // ATM is 22000 (index 2): straddle 60 + 60.
  EXPECT_EQ(expected_move(*fixtures::chain(0.0)), dunmere::expected_move(120.0));
  // Empty and absent strikes both end in null, since the empty check runs before any key is
  // required.
  EXPECT_EQ(expected_move(*fixtures::chain(0.0, {{"strikes", Json::array()}})), std::nullopt);
  Json no_strikes = fixtures::chain_record(0.0);
  no_strikes.erase("strikes");
  EXPECT_EQ(expected_move(quendal::from_json(no_strikes)), std::nullopt);
  Json no_atm = fixtures::chain_record(0.0);
  // Only the put's premium at index 2 is removed: one missing leg is enough to leave no straddle.
  no_atm["pe"]["ltp"][2] = nullptr;
  EXPECT_EQ(expected_move(quendal::from_json(no_atm)), std::nullopt);
}

// The strikes stay in place, otherwise the early null return would hide the missing spot.
TEST(ExpectedMove, MissingSpotNamesTheKey) {
  Json rec = fixtures::chain_record(0.0);
  rec.erase("spot");
  try {
    expected_move(quendal::from_json(rec));
    FAIL() << "no error";
  } catch (const common::ValueError& e) {
    EXPECT_STREQ(e.what(), "The chain snapshot lacks \"spot\".");
  }
}

}  // namespace
}  // namespace gorvast
