/*
 * Checks the chain totals and the band cut on small JSON records and generated broker chains,
 * comparing both field values and the written JSON. The written form matters because key order and
 * whole-number notation must survive the cut. The larger trim test runs aggregate first, so that
 * it can tell carried totals from totals worked out over the band.
 */
#include "option_data/snapshot/aggregate.hpp"

#include <gtest/gtest.h>

#include "common/json/json_text.hpp"

#include "option_data/sources/broker_chain.hpp"
#include "option_data/test_fixtures.hpp"
#include "platform/dunmere/dunmere.hpp"
#include "testing/sentences.hpp"

namespace quendal {
namespace {

using common::Json;

TEST(Aggregate, TotalsSkipNullsAndChangeNeedsBoth) {
  ChainSnapshot s = from_json(Json{{"strikes", {100.0, 110.0, 120.0}},
                                   {"ce", {{"oi", {100, nullptr, 50}}, {"prevOi", {80, 20, nullptr}},
                                           {"volume", {1, nullptr, 2}}}},
                                   {"pe", {{"oi", {10, 20, 30}}, {"prevOi", {5, 5, 5}}, {"volume", {3, 3, 3}}}}});
  s.agg = Agg{};
  // A stale total is planted first, so the check on s.agg below shows that it is replaced.
  s.agg->ceOi = -1.0;
  const Agg a = aggregate(s);
  EXPECT_EQ(a.ceOi, 150.0);
  // Only the first strike has both figures: 100 - 80.
  EXPECT_EQ(a.ceChg, 20.0);
  EXPECT_EQ(a.ceVol, 3.0);
  EXPECT_EQ(a.peOi, 60.0);
  EXPECT_EQ(a.peChg, 45.0);
  EXPECT_EQ(a.pcr, 0.4);
  // Writers pay 800 at 100, 1300 at 110 and 2000 at 120.
  EXPECT_EQ(a.maxPain, 100.0);
  EXPECT_EQ(a.strikes, 3);
  EXPECT_EQ(s.agg->ceOi, 150.0);  // the stored record is the new one
  const Json j = agg_json(a);
  EXPECT_EQ(j.dump(), R"({"ceOi":150.0,"peOi":60.0,"ceChg":20.0,"peChg":45.0,"ceVol":3.0,"peVol":9.0,)"
                      R"("pcr":0.4,"maxPain":100.0,"strikes":3})");
}

TEST(Aggregate, EmptyChain) {
  ChainSnapshot s = from_broker(Json::object(), 0.0);
  const Agg a = aggregate(s);
  // has_value is also true for a field holding NULL_VALUE; it separates a null total from one that
  // was never set.
  for (const auto& [name, member] : AGG_FIELDS) EXPECT_TRUE((a.*member).has_value()) << name;
  EXPECT_EQ(*a.ceOi + *a.peOi + *a.ceChg + *a.peChg + *a.ceVol + *a.peVol, 0.0);
  EXPECT_EQ(a.strikes, 0);
  // Present but null: the option math gives no ratio and no strike for an empty chain.
  EXPECT_EQ(total_value(a.pcr), std::nullopt);
  EXPECT_EQ(total_value(a.maxPain), std::nullopt);
  EXPECT_EQ(agg_json(a).dump(), R"({"ceOi":0.0,"peOi":0.0,"ceChg":0.0,"peChg":0.0,"ceVol":0.0,"peVol":0.0,)"
                                R"("pcr":null,"maxPain":null,"strikes":0})");
}

TEST(Trim, CutsTheBandAroundSpotAndKeepsTheWholeChainTotals) {
  ChainSnapshot full = from_broker(fixtures::broker_chain(101, 22000.0, 50.0, 24210.0), 1736134516.0);
  full.fwd = 25000.0;  // the band centres on spot, not on the forward
  // fwd is marked before aggregate stores agg, which is the order the key list below expects.
  full.mark(Key::fwd);
  aggregate(full);
  // A memo planted on the whole chain, to show that the cut does not inherit it.
  full.atm.set(4);
  auto shared = std::make_shared<const ChainSnapshot>(full);
  const auto cut = trim(shared, 3);
  // Spot 24210 sits nearest 24200, the 45th strike: three strikes each side of it.
  EXPECT_EQ(cut->strikes, (Column{24050, 24100, 24150, 24200, 24250, 24300, 24350}));
  ASSERT_EQ(cut->pe.oi.size(), 7u);
  for (std::size_t j = 0; j < 7; ++j) {
    // Strike 24200 is index 44, so a band of 3 starts at index 41, which is 22000 + 41 * 50 =
    // 24050.
    EXPECT_EQ(cut->pe.oi[j], full.pe.oi[41 + j]);
    EXPECT_EQ((*cut->ce.bdelta)[j], (*full.ce.bdelta)[41 + j]);
  }
  // 101 is the whole chain's count; working it out over the band would give 7.
  EXPECT_EQ(cut->agg->strikes, 101);
  EXPECT_EQ(cut->band, 0);
  EXPECT_FALSE(cut->ceSid || cut->peSid);
  EXPECT_EQ(cut->atm.get(), nullptr);  // an index into the whole chain means nothing in the band
  EXPECT_EQ(full.strikes.size(), 101u);

  const Json j = to_json(*cut);
  const std::vector<std::string> keys = testing_support::keys_of(j);
  EXPECT_EQ(keys, (std::vector<std::string>{"symbol", "exchange", "expiry", "expiries", "ts", "spot", "lot",
                                            "lotSource", "source", "band", "mock", "oiFeedUnit", "fwd", "agg",
                                            "strikes", "ce", "pe"}));
}

TEST(Trim, UnknownKeysKeepTheirPlaceBeforeTheBand) {
  auto s = std::make_shared<const ChainSnapshot>(from_json(common::parse(
      R"({"symbol": "NIFTY", "spot": 100, "strikes": [90, 100, 110], "note": 1, "ce": {"ltp": [1.0, 2.0, 3.0]}, )"
      R"("pe": {"ltp": [1.0, 2.0, 3.0]}, "T": 0})")));
  // With 0 strikes each side only the ATM strike 100 remains. Integers in the source text must
  // still print without a decimal point, which needs whole_keys to be carried over.
  const Json j = to_json(*trim(s, 0));
  const std::vector<std::string> keys = testing_support::keys_of(j);
  EXPECT_EQ(keys, (std::vector<std::string>{"symbol", "spot", "note", "T", "strikes", "ce", "pe"}));
  EXPECT_EQ(common::dump(j["strikes"]), "[100]");
  EXPECT_EQ(common::dump(j["spot"]), "100");
  EXPECT_EQ(common::dump(j["T"]), "0");
}

TEST(Trim, DefaultBandAndEmptyChain) {
  auto full = std::make_shared<const ChainSnapshot>(from_broker(fixtures::broker_chain(120), 0.0));
  EXPECT_EQ(trim(full)->strikes.size(),
            dunmere::band_indices(full->strikes, dunmere::atm_index(full->strikes, full->spot), 40).size());
  auto empty = std::make_shared<const ChainSnapshot>(from_broker(Json::object(), 0.0));
  // Pointers are compared because an empty chain is handed back rather than copied.
  EXPECT_EQ(trim(empty).get(), empty.get());
}

TEST(Trim, SideWithoutBrokerGreeksStaysWithout) {
  auto s = std::make_shared<const ChainSnapshot>(
      from_json(Json{{"spot", 100.0}, {"strikes", {100.0}}, {"ce", {{"ltp", {1.0}}, {"extra", {5}}}},
                     {"pe", {{"ltp", {2.0}}}}}));
  // One strike each side is asked of a one-strike chain, so the band must stop at the chain's
  // ends; an index past a column would make cut throw.
  const Json j = to_json(*trim(s, 1));
  EXPECT_FALSE(j["ce"].contains("bdelta"));
  EXPECT_FALSE(j["ce"].contains("extra"));
}

}  // namespace
}  // namespace quendal
