#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/registry.hpp"
#include "option_engines/saltor/test_chain.hpp"

namespace saltor {
void register_host_entries(common::Registry& r);

namespace {

using common::Json;
using testing::chain_record;

class SaltorEntries : public ::testing::Test {
 protected:
  void SetUp() override { register_host_entries(r_); }
  Json call(const std::string& name, const Json& args) {
    const common::Entry* e = r_.find(name);
    if (!e) throw std::runtime_error("no entry " + name);
    return (*e)(args);
  }
  common::Registry r_;
};

TEST_F(SaltorEntries, AnalyzeTakesARecordAndGivesNoDataForNothing) {
  const Json none = {{"noData", true}, {"message", "No option chain for this expiry."}};
  EXPECT_EQ(call("saltor.analyze", Json::array({nullptr, Json::array()})), none);
  EXPECT_EQ(call("saltor.analyze", Json::array({Json::object(), Json::array()})), none);
  const Json rec = chain_record({100.0, 110.0, 120.0}, 111.0);
  const Json out = call("saltor.analyze", Json::array({rec, Json::array({rec}), 0.07, 5.0, 4, nullptr}));
  EXPECT_EQ(out["lot"], 75);
  EXPECT_EQ(out["theta"]["points"].size(), 1u);
}

TEST_F(SaltorEntries, TheReadingsByPosition) {
  const Json rec = chain_record({100.0, 110.0, 120.0}, 111.0);
  EXPECT_EQ(call("saltor.pin_probabilities", Json::array({Json::array({100.0}), 100.0, 0.2, 0.1})),
            Json::array({1.0}));
  EXPECT_EQ(call("saltor.oi_pull", Json::array({Json::array({100.0, 110.0}), Json::array({nullptr, 1}),
                                                Json::array({0, 3})}))["share"],
            Json::array({0.0, 1.0}));
  EXPECT_EQ(call("saltor.atm_iv", Json::array({rec})), 0.155);
  const Json pair = call("saltor.straddle_time_value", Json::array({rec}));
  ASSERT_EQ(pair.size(), 2u);
  EXPECT_EQ(pair[0], 21.0);
  EXPECT_TRUE(call("saltor.gamma_view", Json::array({rec, 0.065, nullptr})).contains("flipDistance"));
  EXPECT_EQ(call("saltor.theta_clock", Json::array({Json::array(), 0.065}))["points"], Json::array());
  EXPECT_EQ(call("saltor.hero_zero", Json::array({rec, 0.2, 0.01, 0.065, 5.0, nullptr})), Json::array());
  EXPECT_THROW(call("saltor.hero_zero", Json::array({rec, nullptr, 0.01, 0.065, 5.0})), common::ValueError);
}

}  // namespace
}  // namespace saltor
