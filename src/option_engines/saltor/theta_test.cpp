/*
 * Checks the ATM straddle's time value for one snapshot and the clock that theta_clock builds from
 * a series of them. The helper minute makes a three-strike chain whose ATM premiums and T are
 * given by the test, so expected values follow from the two premiums less an intrinsic value of 1.
 * The series tests depend on order: the first usable minute fixes the reference for all later
 * points, and unusable minutes leave no point.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "common/numbers/numbers.hpp"

#include "option_engines/saltor/saltor.hpp"
#include "option_engines/saltor/test_chain.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace saltor {
namespace {

using fixtures::chain;
using fixtures::chain_record;
using fixtures::kSettle;
using fixtures::shared;

// A default Json is null, which stands for a missing premium in the cases below.
const Json null;

// Strikes 90, 100, 110 with spot 101: the ATM strike is 100 and its intrinsic value 1.
Json minute(double ts, Json c, Json p, double T = 0.01) {
  Json r = chain_record({90.0, 100.0, 110.0}, 101.0, ts);
  r["ce"]["ltp"][1] = std::move(c);
  r["pe"]["ltp"][1] = std::move(p);
  // T replaces the value that chain_record works out from ts, so a test can move the model's time
  // left without regard to the time stamp.
  r["T"] = T;
  return r;
}

// Straddle and time value are set together or not at all. A null or negative leg, or two legs
// summing to 0, makes the strike unusable; 0.4 + 0.5 is usable but lies below the intrinsic value
// of 1, so its time value is 0 and not -0.1.
TEST(StraddleTimeValue, UsablePremiums) {
  struct {
    Json c, p;
    std::optional<double> straddle, tv;
  } cases[] = {
      {0.0, 12.0, 12.0, 11.0},      // one zero leg is fine
      {-1.0, 12.0, std::nullopt, std::nullopt},
      {0.0, 0.0, std::nullopt, std::nullopt},
      {null, 12.0, std::nullopt, std::nullopt},
      {5.0, null, std::nullopt, std::nullopt},
      {0.4, 0.5, 0.9, 0.0},         // all intrinsic: time value floors at 0
  };
  for (const auto& c : cases) {
    const StraddlePair got = straddle_time_value(chain(minute(kSettle - 600.0, c.c, c.p)));
    EXPECT_EQ(got.straddle, c.straddle) << c.c << " + " << c.p;
    EXPECT_EQ(got.timeValue, c.tv) << c.c << " + " << c.p;
  }
}

TEST(ThetaClock, NoUsableMinuteGivesNoPoints) {
  const Json want = {{"points", Json::array()}, {"start", nullptr}};
  EXPECT_EQ(theta_clock({}, 0.065), want);
  // A missing leg and a negative leg are both skipped, not raised as errors, so start has no point
  // to be taken from and is null.
  EXPECT_EQ(theta_clock({shared(minute(1.0, null, 5.0)), shared(minute(61.0, -1.0, 5.0))}, 0.065), want);
}

TEST(ThetaClock, TheFirstUsableMinuteIsTheFixedReference) {
  const MinuteSeries series = {
      shared(minute(kSettle - 7200.0, null, 10.0)),          // before the first usable: no point
      shared(minute(kSettle - 3600.0, 6.0, 7.0, 0.002)),     // reference: tv0 = 12
      shared(minute(kSettle - 3000.5, null, 7.0, 0.0015)),   // a gap in the middle
      shared(minute(kSettle - 1800.0, 8.0, 8.0, 0.001)),     // time value above the first: left > 1
  };
  const Json out = theta_clock(series, 0.065);
  // Four minutes give two points: those with a null call premium are passed over, both before the
  // reference is found and after it.
  ASSERT_EQ(out["points"].size(), 2u);
  const Json& p0 = out["points"][0];
  const Json& p1 = out["points"][1];
  EXPECT_EQ(p0["ts"], static_cast<std::int64_t>(kSettle - 3600.0));
  EXPECT_EQ(p0["straddle"], 13.0);
  EXPECT_EQ(p0["timeValue"], 12.0);
  EXPECT_EQ(p0["left"], 1.0);
  EXPECT_EQ(p0["model"], 1.0);
  EXPECT_EQ(p1["left"], 1.25);  // 15 / 12
  EXPECT_EQ(out["start"], 12.0);
  // Works out the model's time value apart from the code under test. The forward equals the spot
  // of 101, the IV is the mean of 0.15 and 0.16, and the last 1.0 is the reference's intrinsic
  // value.
  auto M = [](double t) {
    const double F = 101.0, K = 100.0, iv = 0.155;
    return dunmere::b76_price(F, K, t, 0.065, iv, dunmere::OptionType::kCall) +
           dunmere::b76_price(F, K, t, 0.065, iv, dunmere::OptionType::kPut) - 1.0;
  };
  EXPECT_DOUBLE_EQ(p1["model"].get<double>(), common::round_to(M(0.001) / M(0.002), 4));
}

// The reference is taken once. The second minute has IVs of its own, yet the model stays null
// because the first had none; left needs only the first time value, so it is still given.
TEST(ThetaClock, WithoutAFirstIvOrTimeValueThereIsNoModel) {
  Json no_iv = minute(kSettle - 3600.0, 6.0, 7.0);
  no_iv["ce"]["iv"][1] = nullptr;
  no_iv["pe"]["iv"][1] = 0.0;
  const Json out = theta_clock({shared(no_iv), shared(minute(kSettle - 1800.0, 5.0, 5.0))}, 0.065);
  ASSERT_EQ(out["points"].size(), 2u);
  for (const Json& p : out["points"]) {
    EXPECT_TRUE(p["model"].is_null());
    EXPECT_FALSE(p["left"].is_null());
  }
  // Premiums of 0.5 + 0.5 equal the intrinsic value, so this minute is usable with a time value of
  // 0. It still becomes the reference, and start is 0.0 instead of null.
  const Json flat = theta_clock({shared(minute(kSettle - 3600.0, 0.5, 0.5)), shared(minute(kSettle - 60.0, 4.0, 4.0))},
                                0.065);
  ASSERT_EQ(flat["points"].size(), 2u);
  for (const Json& p : flat["points"]) {
    EXPECT_TRUE(p["left"].is_null());  // tv0 is 0: nothing to divide by
    EXPECT_TRUE(p["model"].is_null());
  }
  EXPECT_EQ(flat["start"], 0.0);
}

TEST(ThetaClock, AMinuteWithoutTUsesNoTimeLeftAndFloorsAtZero) {
  Json later = minute(kSettle - 60.0, 3.0, 3.0);
  // Without T the model is priced with no time left, whatever ts says; here the clock is not used
  // in its place.
  later.erase("T");
  const Json out = theta_clock({shared(minute(kSettle - 3600.0, 6.0, 7.0, 0.002)), shared(later)}, 0.065);
  // M(0) is the discounted intrinsic at the forward minus the spot's: 1 - 1 = 0.
  EXPECT_EQ(out["points"][1]["model"], 0.0);
  EXPECT_TRUE(out["points"][1]["model"].is_number_float());
}

// The quoted straddle follows the spot to strike 110: 4 + 6 = 10, less the 1 point between 109 and
// 110, gives 9. Strike 100 still holds premiums of 6 and 7, so a straddle of 10 can only come from
// the new strike.
TEST(ThetaClock, SpotMovingToAnotherStrikeKeepsTheModelsStrike) {
  Json moved = minute(kSettle - 1800.0, 6.0, 7.0, 0.001);
  moved["spot"] = 109.0;  // the ATM strike is now 110
  moved["ce"]["ltp"][2] = 4.0;
  moved["pe"]["ltp"][2] = 6.0;
  const Json out = theta_clock({shared(minute(kSettle - 3600.0, 6.0, 7.0, 0.002)), shared(moved)}, 0.065);
  EXPECT_EQ(out["points"][1]["straddle"], 10.0);
  EXPECT_EQ(out["points"][1]["timeValue"], 9.0);
}

}  // namespace
}  // namespace saltor
