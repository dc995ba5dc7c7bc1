#include <stdexcept>

#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/registry.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace dunmere {
void register_host_entries(common::Registry& r);
namespace {

TEST(HostEntries, JsonCallsAndBadInput) {
  common::Registry r;
  register_host_entries(r);
  const auto call = [&](const char* name, const char* args) {
    const auto* e = r.find(name);
    if (!e) throw std::runtime_error(std::string("missing entry ") + name);
    return (*e)(common::Json::parse(args));
  };
  EXPECT_EQ(call("dunmere.b76", "[100, 100, 1, 0, 0.2, 1]").size(), 5u);
  EXPECT_NEAR(call("dunmere.implied_vol", "[7.965567455405804, 100, 100, 1, 0, 1]").get<double>(), 0.2, 1e-12);
  EXPECT_TRUE(call("dunmere.implied_vol", "[null, 100, 100, 1, 0, 1]").is_null());
  EXPECT_TRUE(call("dunmere.implied_vol", "[200, 100, 100, 1, 0, 1]").is_null());
  EXPECT_EQ(call("dunmere.atm_index", "[[100, 110, 120], 112]"), 1);
  EXPECT_EQ(call("dunmere.band_indices", "[[100, 110, 120], 1, null]"), common::Json::parse("[0, 1, 2]"));
  EXPECT_EQ(call("dunmere.max_pain", "[[100, 110], [null, 5], [5, null]]").get<double>(), 100.0);
  EXPECT_THROW(call("dunmere.b76", "[null, 100, 1, 0, 0.2, 1]"), common::ValueError);
  EXPECT_THROW(call("dunmere.atm_index", "[[], 100]"), common::ValueError);
  EXPECT_THROW(call("dunmere.pain_curve", "[[100, 110], [1], [1, 2]]"), common::ValueError);
  EXPECT_THROW(call("dunmere.payoff_at", "[[100], [{\"type\": \"CE\"}], 1, 0, 0, 0]"), common::ValueError);
  const auto legs = R"([[90, 100, 110], [{"type": "CE", "strike": 100, "side": 1, "qty": 1,
                         "expiry": "2024-06-27", "premium": 4, "ltp": null, "iv": 0.2}], 1])";
  EXPECT_EQ(call("dunmere.payoff_at_expiry", legs), common::Json::parse("[-4.0, -4.0, 6.0]"));
  EXPECT_TRUE(call("dunmere.gex", "[[100], [1], [1], [null], [0.01], 50, 100]")["net"][0].is_null());
}

}  // namespace
}  // namespace dunmere
