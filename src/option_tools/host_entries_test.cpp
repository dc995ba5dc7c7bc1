#include <stdexcept>

#include <gtest/gtest.h>

#include "common/entries/registry.hpp"
#include "option_tools/test_support.hpp"
#include "testing/sentences.hpp"

namespace tolvex {
void register_host_entries(common::Registry& r);
namespace {

using fixtures::kMondayOpen;

Json call(const char* name, const Json& args) {
  common::Registry r;
  register_host_entries(r);
  return testing_support::call_entry(r, name, args);
}

Json snap_json(double ts) { return quendal::to_json(*fixtures::snap_at(ts)); }

TEST(HostEntries, HelpersAndSamplingOverRecords) {
  const Json snap = snap_json(kMondayOpen);
  EXPECT_EQ(call("tolvex.atm_i", Json::array({snap})), 2);
  EXPECT_EQ(call("tolvex.band", Json::array({snap, 1})), Json::array({1, 2, 3}));
  EXPECT_EQ(call("tolvex.band", Json::array({snap, nullptr})).size(), 5u) << "null width is the whole chain";
  EXPECT_EQ(call("tolvex.value_at", Json::array({snap, 24000, "ce"})), 80.0);
  EXPECT_EQ(call("tolvex.value_at", Json::array({snap, 24000.0, "pe", "oi"})), 3);
  EXPECT_TRUE(call("tolvex.value_at", Json::array({snap, "24000", "ce"})).is_null()) << "a text strike matches nothing";
  const Json g = call("tolvex.greeks", Json::array({snap}));
  EXPECT_EQ(g["ce"]["delta"].size(), 5u);
  EXPECT_TRUE(g["pe"]["vega"][0].is_null()) << "no T";

  const Json minutes = Json::array({snap_json(kMondayOpen + 5), snap_json(kMondayOpen + 40), snap_json(kMondayOpen + 60)});
  const Json per = call("tolvex.per_minute", Json::array({minutes}));
  ASSERT_EQ(per.size(), 2u);
  EXPECT_EQ(per[0]["ts"], static_cast<std::int64_t>(kMondayOpen) + 40);
  EXPECT_EQ(call("tolvex.resample", Json::array({minutes, 5})).size(), 1u);
  EXPECT_EQ(call("tolvex.resample_marks", Json::array({minutes, 5})).size(), 2u);
  EXPECT_EQ(call("tolvex.up_to", Json::array({minutes, nullptr})).size(), 3u);
  EXPECT_EQ(call("tolvex.up_to", Json::array({minutes, kMondayOpen})).size(), 1u);
  EXPECT_TRUE(call("tolvex.at_or_before", Json::array({minutes, kMondayOpen - 36})).is_null());
  EXPECT_EQ(call("tolvex.at_or_before", Json::array({minutes, kMondayOpen + 10}))["ts"], static_cast<std::int64_t>(kMondayOpen) + 40);
}

TEST(HostEntries, MetaFromAContextRecord) {
  const Json ctx = {{"symbol", "NIFTY"}, {"source", "dhan"}, {"auto", true}, {"mode", "hist"},
                    {"day", "2025-01-06"}, {"expiry", "2025-01-09"}, {"expiries", Json::array({"2025-01-09"})},
                    {"ts", nullptr}, {"days", Json::array({"2025-01-06"})}, {"now", kMondayOpen + 0.9}};
  const Json snap = snap_json(kMondayOpen);
  Json m = call("tolvex.meta", Json::array({ctx, snap}));
  EXPECT_EQ(m.size(), 30u);
  EXPECT_TRUE(m["times"].is_null());
  EXPECT_EQ(m["updated"], static_cast<std::int64_t>(kMondayOpen));
  EXPECT_EQ(m["days"], Json::array({"2025-01-06"}));
  m = call("tolvex.meta", Json::array({ctx, snap, Json::array({snap})}));
  EXPECT_EQ(m["times"], Json::array({static_cast<std::int64_t>(kMondayOpen)}));
}

}  // namespace
}  // namespace tolvex
