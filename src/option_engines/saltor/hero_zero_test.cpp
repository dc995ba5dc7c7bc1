/*
 * Feeds hero_zero a chain priced out of the cheap range and lowers single premiums, so that each
 * test controls which contracts become rows. The checks cover the filter, the fields and their
 * order, the sort with its count limit, and the error for a spot of 0. Most calls use IV 0.2 and T
 * 0.01, which gives a sigma over the time left of 0.02.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "common/numbers/numbers.hpp"

#include "common/errors.hpp"
#include "option_engines/saltor/saltor.hpp"
#include "option_engines/saltor/test_chain.hpp"
#include "testing/sentences.hpp"

namespace saltor {
namespace {

using fixtures::chain;
using fixtures::chain_record;

const Json null;

// Strikes 90..130 by 10, spot 110; every price is out of the cheap range until set.
Json cheap_chain() {
  Json r = chain_record({90.0, 100.0, 110.0, 120.0, 130.0}, 110.0);
  r["lot"] = 50;
  // 40 is far above the limit of 5 the tests pass, so a contract becomes a row only if its test
  // lowers the price.
  for (auto& v : r["ce"]["ltp"]) v = 40.0;
  for (auto& v : r["pe"]["ltp"]) v = 40.0;
  return r;
}

TEST(HeroZero, OnlyOutOfTheMoneyPremiumsStrictlyBelowTheLimit) {
  Json r = cheap_chain();
  // The calls at 90 and 100 are in the money and 110 is at spot, so a low price does not help
  // them.
  r["ce"]["ltp"] = {1.0, 1.0, 1.0, 5.0, 0.0};  // 120 sits on the limit, 130 has no price
  r["pe"]["ltp"] = {null, 4.99, 2.0, 1.0, 1.0};  // 110 is at spot, 120 and 130 in the money
  const Json rows = hero_zero(chain(r), 0.2, 0.01, 0.065, 5.0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["side"], "pe");
  EXPECT_EQ(rows[0]["strike"], 100.0);
  EXPECT_EQ(rows[0]["premium"], 4.99);
}

TEST(HeroZero, NoTimeOrNoVolatilityGivesNoRows) {
  Json r = cheap_chain();
  r["ce"]["ltp"][3] = 1.0;
  EXPECT_EQ(hero_zero(chain(r), 0.2, 0.0, 0.065, 5.0), Json::array());
  EXPECT_EQ(hero_zero(chain(r), 0.0, 0.01, 0.065, 5.0), Json::array());
  // The same chain with both time and volatility gives one row, so the empty results above come
  // from the zero inputs.
  EXPECT_EQ(hero_zero(chain(r), 0.2, 0.01, 0.065, 5.0).size(), 1u);
}

TEST(HeroZero, RowFieldsAndTheirOrder) {
  Json r = cheap_chain();
  r["ce"]["ltp"][3] = 2.0;  // call 120 at 2
  r["pe"]["ltp"][0] = 0.5;  // put 90 at 0.5: 10 x premium reaches 85
  r["pe"]["ltp"][1] = 9.5;  // not cheap at a limit of 5
  const Json rows = hero_zero(chain(r), 0.2, 0.01, 0.065, 5.0);
  ASSERT_EQ(rows.size(), 2u);
  const std::vector<std::string> keys = testing_support::keys_of(rows[0]);
  EXPECT_EQ(keys, (std::vector<std::string>{"side", "strike", "premium", "lotCost", "itm", "needSigma", "breakEven",
                                            "odds", "ev"}));
  // The order of the two rows depends on their ev, so each is looked up by its side.
  const Json* call = rows[0]["side"] == "ce" ? &rows[0] : &rows[1];
  const Json* put = rows[0]["side"] == "pe" ? &rows[0] : &rows[1];
  EXPECT_EQ((*call)["breakEven"], 122.0);
  EXPECT_EQ((*call)["lotCost"], 100.0);
  EXPECT_EQ((*put)["breakEven"], 89.5);
  // The call needs its distance to the strike, 10, plus its premium, 2, over one sigma of 110 x
  // 0.02 = 2.2.
  EXPECT_EQ((*call)["needSigma"], common::round_to((10.0 + 2.0) / (110.0 * 0.02), 2));
  EXPECT_EQ((*call)["odds"].size(), 3u);
  EXPECT_TRUE((*call)["odds"].contains("3"));
  EXPECT_TRUE((*call)["odds"].contains("5"));
  EXPECT_TRUE((*call)["odds"].contains("10"));
  EXPECT_GE(rows[0]["ev"].get<double>(), rows[1]["ev"].get<double>());
}

TEST(HeroZero, APutLevelAtOrBelowZeroHasNoChance) {
  Json r = cheap_chain();
  r["strikes"] = {30.0, 100.0, 110.0, 120.0, 130.0};
  r["pe"]["ltp"][0] = 3.0;  // 30 - 10 x 3 = 0
  const Json rows = hero_zero(chain(r), 0.5, 0.05, 0.065, 5.0);
  ASSERT_EQ(rows.size(), 1u);
  // A level of 0 counts as exceeded with chance 1.0, and the put takes the complement, 0.0.
  EXPECT_EQ(rows[0]["odds"]["10"], 0.0);
}

TEST(HeroZero, StableOrderOnEqualRoundedEvAndTheCount) {
  Json r = chain_record({100.0, 110.0, 120.0, 130.0, 140.0, 150.0, 160.0, 170.0, 180.0, 190.0, 200.0}, 95.0);
  for (auto& v : r["ce"]["ltp"]) v = 0.01;  // far out: the same rounded ev on every call
  for (auto& v : r["pe"]["ltp"]) v = 40.0;
  r["lot"] = 1;
  const Json all = hero_zero(chain(r), 0.01, 0.001, 0.065, 5.0, std::nullopt);
  ASSERT_EQ(all.size(), 11u);
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i]["strike"], 100.0 + 10.0 * i) << i;
  // Leaving the count out applies the default of 8; nullopt above returned all eleven, and 40 is
  // simply more than there are.
  const Json eight = hero_zero(chain(r), 0.01, 0.001, 0.065, 5.0);
  EXPECT_EQ(eight.size(), 8u);
  EXPECT_EQ(hero_zero(chain(r), 0.01, 0.001, 0.065, 5.0, 40).size(), 11u);
}

TEST(HeroZero, ANonPositiveSpotIsRefused) {
  Json r = cheap_chain();
  r["spot"] = 0.0;
  // The error is raised while a row is built, so one call must pass the filter; with all prices at
  // 40 nothing would be thrown.
  r["ce"]["ltp"][3] = 1.0;
  try {
    hero_zero(chain(r), 0.2, 0.01, 0.065, 5.0);
    ADD_FAILURE() << "no refusal";
  } catch (const common::ValueError& e) {
    EXPECT_STREQ(e.what(), "The settlement odds need a spot above 0.");
  }
}

}  // namespace
}  // namespace saltor
