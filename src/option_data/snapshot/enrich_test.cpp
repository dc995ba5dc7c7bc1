#include "option_data/snapshot/enrich.hpp"

#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/json_text.hpp"
#include "option_data/sources/broker_chain.hpp"
#include "option_data/store/settings.hpp"
#include "option_data/test_fixtures.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace quendal {
namespace {

using common::Json;

class Enrich : public fixtures::DataDirTest {};

// One strike whose call has no price and carries `source_iv`.
ChainSnapshot unpriced(double source_iv) {
  return from_json(Json{{"spot", 100.0}, {"ts", 0}, {"strikes", {100.0}},
                        {"ce", {{"ltp", {nullptr}}, {"iv", {source_iv}}}}, {"pe", {{"ltp", {0}}, {"iv", {nullptr}}}}});
}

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
  const double expiry_ts = dunmere::expiry_timestamp("2025-01-30");
  const double ts = expiry_ts - 30 * 86400.0;
  const double T = dunmere::year_fraction("2025-01-30", ts);
  const double F = 24000.0;
  Json rows = Json::array();
  for (double k : {23800.0, 24000.0, 24200.0}) {
    rows.push_back({{"strike", k},
                    {"ce", {{"ltp", dunmere::b76_price(F, k, T, 0.065, 0.15, dunmere::OptionType::kCall)}}},
                    {"pe", {{"ltp", dunmere::b76_price(F, k, T, 0.065, 0.15, dunmere::OptionType::kPut)}}}});
  }
  ChainSnapshot s = from_broker(Json{{"expiry", "2025-01-30"}, {"spot", 23950.0}, {"strikes", rows}}, ts);
  enrich(s);  // the default settings' rate, 6.5 %
  EXPECT_EQ(*s.T, T);
  EXPECT_NEAR(*s.fwd, F, 1e-6);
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
  std::vector<std::string> keys;
  for (auto it = got.begin(); it != got.end(); ++it) keys.push_back(it.key());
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
  EXPECT_EQ(shortcols.ce.iv, (Column{0.2, 0.2}));
  EXPECT_EQ(shortcols.pe.iv, (Column{0.2}));
}

TEST_F(Enrich, MissingKeysAreSentences) {
  ChainSnapshot blank;
  EXPECT_THROW(enrich(blank, 0.0), common::ValueError);
  ChainSnapshot no_ts = from_json(Json{{"expiry", "2025-01-09"}, {"spot", 1.0}, {"strikes", Json::array()},
                                       {"ce", Json::object()}, {"pe", Json::object()}});
  EXPECT_THROW(enrich(no_ts, 0.0), common::ValueError);
}

TEST_F(Enrich, UsesTheSettingsRateWhenNoneIsGiven) {
  save_config(Json{{"rate", 10.0}});
  ChainSnapshot a = unpriced(18.5);
  enrich(a);
  ChainSnapshot b = unpriced(18.5);
  enrich(b, 0.10);
  EXPECT_EQ(*a.fwd, *b.fwd);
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
    ChainSnapshot s = from_json(Json{{"spot", 200.0}, {"fwd", c.fwd}, {"strikes", {100.0, 200.0}},
                                     {"ce", {{"iv", {c.ce, 0.2}}}}, {"pe", {{"iv", {c.pe, 0.3}}}}});
    auto got = atm_iv(s);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.ce << " " << c.pe;
    if (c.want) {
      EXPECT_DOUBLE_EQ(*got, *c.want);
    }
  }
  EXPECT_EQ(atm_iv(from_json(Json{{"strikes", Json::array()}})), std::nullopt);
  // Without a forward the spot is needed; without it there is no ATM strike to read.
  EXPECT_THROW(atm_iv(from_json(Json{{"strikes", {100.0}}, {"ce", {{"iv", {0.2}}}}, {"pe", {{"iv", {0.2}}}}})),
               common::ValueError);
  EXPECT_THROW(atm_iv(from_json(Json{{"spot", 100.0}, {"strikes", {100.0}}, {"pe", {{"iv", {0.2}}}}})),
               common::ValueError);
}

}  // namespace
}  // namespace quendal
