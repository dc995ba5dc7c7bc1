/*
 * Checks the solved IV columns, forward and time to expiry against worked figures, and the record
 * form for key order and number notation. Many cases leave out the expiry, which makes T zero, and
 * the prices, which forces the fallback to the source's IV. Passing a rate to enrich keeps the
 * settings out of a test; the tests of the settings' rate leave it out.
 */
#include "option_data/snapshot/enrich.hpp"

#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "option_data/sources/broker_chain.hpp"
#include "option_data/store/settings.hpp"
#include "option_data/test_fixtures.hpp"
#include "testing/sentences.hpp"

namespace quendal {
namespace {

using common::Json;
using testing_support::throws_sentence;

// enrich reads the settings when it gets no rate, and one test saves its own, so these tests share
// a data directory fixture.
class Enrich : public fixtures::DataDirTest {};

// One strike whose call has no price and carries `source_iv`.
ChainSnapshot unpriced(double source_iv) {
  // Without an expiry T is 0. The put's price of 0 counts as no price and its IV is null, so the
  // put stays null after solving.
  return from_json(Json{{"spot", 100.0}, {"ts", 0}, {"strikes", {100.0}},
                        {"ce", {{"ltp", {nullptr}}, {"iv", {source_iv}}}}, {"pe", {{"ltp", {0}}, {"iv", {nullptr}}}}});
}

// The bounds are tested from both sides: 3 is not above 3 and stays 3.0, while 3.5 is read as a
// percentage; 499 gives 4.99, but 500 gives 5.0 and is refused, as is 0.005.
TEST_F(Enrich, SourceIvFallbackBounds) {
  struct {
    double source;
    std::optional<double> want;
  } cases[] = {{18.5, 0.185}, {3.5, 0.035}, {5, 0.05},  {3, 3.0},           {2.5, 2.5},
               {0.004, std::nullopt}, {0.005, std::nullopt}, {500, std::nullopt}, {499, 4.99}};
  for (const auto& c : cases) {
    ChainSnapshot s = unpriced(c.source);
    enrich(s, 0.0);
    const double got = s.ce.iv[0];
    if (c.want) {
      EXPECT_DOUBLE_EQ(got, *c.want) << c.source;
    } else {
      EXPECT_TRUE(is_null(got)) << c.source;
    }
    EXPECT_TRUE(is_null(s.pe.iv[0]));
  }
}

TEST_F(Enrich, SolvesFromPricesAndSetsTheKeys) {
  // 30 days before the 2025-01-30 15:30 IST settlement (1738231200).
  const double ts = 1738231200.0 - 30 * 86400.0;
  // Black-76 prices on a forward of 24000 at 15 % volatility and 6.5 %, 30 days out.
  const struct {
    double strike, ce, pe;
  } quotes[] = {{23800.0, 514.97468984254556, 316.04033387522776},
                {24000.0, 409.51809367124167, 409.51809367124167},
                {24200.0, 319.38951534420124, 518.32387131151916}};
  Json rows = Json::array();
  for (const auto& q : quotes) rows.push_back({{"strike", q.strike}, {"ce", {{"ltp", q.ce}}}, {"pe", {{"ltp", q.pe}}}});
  // Spot differs from the forward: growing spot at 6.5 % would give about 24078, so a result of
  // 24000 has to come from the prices, which are equal for call and put at the 24000 strike.
  ChainSnapshot s = from_broker(Json{{"expiry", "2025-01-30"}, {"spot", 23950.0}, {"strikes", rows}}, ts);
  enrich(s);  // the default settings' rate, 6.5 %
  EXPECT_EQ(*s.T, 30.0 / 365.0);
  EXPECT_NEAR(*s.fwd, 24000.0, 1e-6);
  EXPECT_TRUE(*s.ivSolved);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(s.ce.iv[i], 0.15, 1e-5);
    EXPECT_NEAR(s.pe.iv[i], 0.15, 1e-5);
  }
  const Json j = to_json(s);
  auto it = j.find("oiFeedUnit");
  EXPECT_EQ((++it).key(), "fwd");
  EXPECT_EQ((++it).key(), "T");
  EXPECT_EQ((++it).key(), "ivSolved");
}

TEST_F(Enrich, EarlyReturnOnlyWhenFullyEnriched) {
  ChainSnapshot done = unpriced(18.5);
  done.fwd = 101.5;
  done.T = 0.0;
  done.ivSolved = true;
  enrich(done, 0.0);
  EXPECT_EQ(done.ce.iv[0], 18.5);  // untouched

  // A forward of 0 or null forces a new solve even with ivSolved set, and the T of 0.0123 is
  // replaced as well.
  for (double fwd : {0.0, NULL_VALUE}) {
    ChainSnapshot again = unpriced(18.5);
    again.fwd = fwd;
    again.T = 0.0123;
    again.ivSolved = true;
    enrich(again, 0.0);
    EXPECT_DOUBLE_EQ(again.ce.iv[0], 0.185);
    EXPECT_EQ(*again.fwd, 100.0);  // a chain without prices is valued at spot e^{rT}, r = 0
  }
}

TEST_F(Enrich, EarlyReturnWritesTheRecordBackAsItCame) {
  const std::string text = R"({"spot": 100, "note": "x", "strikes": [100.0], "ce": {"ltp": [null], "iv": [18.5]}, )"
                           R"("pe": {"ltp": [0], "iv": [null]}, "fwd": 101.5, "T": 0, "ivSolved": true})";
  // Read from text so that integers such as 100 and 0 are told apart from floats; the early return
  // must leave that notation and the place of note alone.
  ChainSnapshot s = from_json(common::parse(text));
  enrich(s, 0.0);
  const Json got = to_json(s);
  EXPECT_EQ(common::dump(got["T"]), "0");
  EXPECT_EQ(common::dump(got["spot"]), "100");
  EXPECT_EQ(common::dump(got["ce"]["iv"]), "[18.5]");
  EXPECT_EQ(std::next(got.begin()).key(), "note");
}

TEST_F(Enrich, NewKeysFollowTheRecordsOwnAndAreFloats) {
  ChainSnapshot s = from_json(common::parse(
      R"({"spot": 100, "strikes": [100.0], "ce": {"ltp": [null], "iv": [18.5]}, "pe": {"ltp": [0], "iv": [null]}, )"
      R"("T": 1, "note": "x"})"));
  enrich(s, 0.0);
  const Json got = to_json(s);
  const std::vector<std::string> keys = testing_support::keys_of(got);
  // T was in the record and keeps its place; fwd and ivSolved are new and go to the end.
  EXPECT_EQ(keys, (std::vector<std::string>{"spot", "strikes", "ce", "pe", "T", "note", "fwd", "ivSolved"}));
  EXPECT_EQ(common::dump(got["T"]), "0.0");  // no expiry: the solved 0.0 replaces the given 1
}

TEST_F(Enrich, EmptyChainAndShortColumns) {
  ChainSnapshot empty = from_broker(Json{{"spot", 123.0}}, 0.0);
  enrich(empty, 0.05);
  EXPECT_EQ(*empty.fwd, 123.0);
  EXPECT_EQ(*empty.T, 0.0);
  EXPECT_TRUE(empty.ce.iv.empty());
  EXPECT_TRUE(*empty.ivSolved);

  ChainSnapshot shortcols = from_json(Json{{"spot", 100.0}, {"strikes", {90.0, 100.0, 110.0}},
                                           {"ce", {{"ltp", {nullptr, nullptr, nullptr}}, {"iv", {20, 20}}}},
                                           {"pe", {{"ltp", {nullptr, nullptr, nullptr}}, {"iv", {20}}}}});
  enrich(shortcols, 0.0);
  // The IV columns keep their given lengths of 2 and 1 against 3 strikes, with 20 read as 20 %.
  EXPECT_EQ(shortcols.ce.iv, (Column{0.2, 0.2}));
  EXPECT_EQ(shortcols.pe.iv, (Column{0.2}));
}

TEST_F(Enrich, MissingKeysAreSentences) {
  ChainSnapshot blank;
  // strikes is the first key enrich requires, so it is the one named.
  EXPECT_TRUE(throws_sentence<common::ValueError>([&] { enrich(blank, 0.0); },
                                                  "The chain snapshot has no \"strikes\"."));
  // An empty strikes list counts as present, so the check gets as far as ts, which the expiry
  // makes necessary.
  ChainSnapshot no_ts = from_json(Json{{"expiry", "2025-01-09"}, {"spot", 1.0}, {"strikes", Json::array()},
                                       {"ce", Json::object()}, {"pe", Json::object()}});
  EXPECT_TRUE(throws_sentence<common::ValueError>([&] { enrich(no_ts, 0.0); }, "The chain snapshot has no \"ts\"."));
}

TEST_F(Enrich, UsesTheSettingsRateWhenNoneIsGiven) {
  save_config(Json{{"rate", 10.0}});
  // 36.5 days (T = 0.1) before the 2025-01-30 settlement, no prices: the forward is
  // spot e^{rT} = 100 e^{0.01} at the settings' 10 %.
  ChainSnapshot a = unpriced(18.5);
  // set makes the key count as present; without that, years_to_expiry would return 0.
  a.set<Key::expiry>("2025-01-30");
  a.set<Key::ts>(1738231200.0 - 36.5 * 86400.0);
  enrich(a);
  EXPECT_EQ(*a.T, 0.1);
  EXPECT_EQ(*a.fwd, 101.00501670841679);
}

TEST(AtmIv, MeanOfThePresentSides) {
  struct {
    Json ce, pe;
    Json fwd;
    std::optional<double> want;
  } cases[] = {
      {0.18, 0.2, 100.0, 0.19},
      {0.18, nullptr, 100.0, 0.18},
      {0.18, 0, 100.0, 0.18},
      {0, nullptr, 100.0, std::nullopt},
      {0.3, 0.3, nullptr, 0.25},  // at spot 200 the ATM strike is 200
  };
  for (const auto& c : cases) {
    // The first strike holds the case's IVs and the second a fixed 0.2 and 0.3, so the result
    // shows which strike was read: 0.25 means the second.
    ChainSnapshot s = from_json(Json{{"spot", 200.0}, {"fwd", c.fwd}, {"strikes", {100.0, 200.0}},
                                     {"ce", {{"iv", {c.ce, 0.2}}}}, {"pe", {{"iv", {c.pe, 0.3}}}}});
    auto got = atm_iv(s);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.ce << " " << c.pe;
    if (c.want) {
      EXPECT_DOUBLE_EQ(*got, *c.want);
    }
  }
  // The empty chain returns before spot, ce or pe is required.
  EXPECT_EQ(atm_iv(from_json(Json{{"strikes", Json::array()}})), std::nullopt);
  // Without a forward the spot is needed; without it there is no ATM strike to read.
  EXPECT_TRUE(throws_sentence<common::ValueError>(
      [] { atm_iv(from_json(Json{{"strikes", {100.0}}, {"ce", {{"iv", {0.2}}}}, {"pe", {{"iv", {0.2}}}}})); },
      "The chain snapshot has no \"spot\"."));
  EXPECT_TRUE(throws_sentence<common::ValueError>(
      [] { atm_iv(from_json(Json{{"spot", 100.0}, {"strikes", {100.0}}, {"pe", {{"iv", {0.2}}}}})); },
      "The chain snapshot has no \"ce\"."));
}

}  // namespace
}  // namespace quendal
