/*
 * Calls the breadth entries by name through a registry with JSON arguments, and checks both the
 * answers and the exact refusal sentences. One test builds from sessions handed in directly. The
 * other follows a stored build from "building" to "ready" with fake readers, then feeds its
 * summary to the live entries. Build state and readers live outside the fixture, so that test
 * resets them at both ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "breadth/fendrel.hpp"
#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "common/entries/registry.hpp"
#include "testing/data_dir.hpp"
#include "testing/fake_clock.hpp"
#include "testing/sentences.hpp"
#include "testing/waiting.hpp"

namespace fendrel {
void register_host_entries(common::Registry& r);

namespace {

using common::Json;

class HostEntries : public ::testing::Test {
 protected:
  // Google Test makes a new fixture for each test, so no test sees entries registered by another.
  HostEntries() { register_host_entries(registry_); }
  Json call(const std::string& name, const char* args) {
    return testing_support::call_entry(registry_, name, common::parse(args));
  }
  common::Registry registry_;
};

TEST_F(HostEntries, BuildTakesSessionPairsAndTheGroupMap) {
  // The map names only "IT"; members_of adds "all" by itself. A closes at 11 after 10 in the
  // second session, hence one advance at index 1.
  const Json got = call("fendrel.build",
                        R"([[["2025-06-27", {"stocks": {"A": [10, null, 1, 1]}, "adv": 0, "dec": 0}],
                             ["2025-06-30", {"stocks": {"A": [11, 10, 5, 1]}, "adv": 1, "dec": 0}]],
                            {"IT": ["A"]}])");
  EXPECT_EQ(testing_support::keys_of(got["series"]), (std::vector<std::string>{"IT", "all"}));
  EXPECT_EQ(got["series"]["IT"][1]["adv"], 1);
  EXPECT_EQ(got["baseDay"], "2025-06-30");
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { call("fendrel.build", "[]"); }, "Breadth sessions must be a list of [date, bhavcopy] pairs, oldest first."));
}

TEST_F(HostEntries, GetTakesTheGroupMapAndAnOptionalSource) {
  testing_support::ScopedDataDir data("fendrel-host");
  testing_support::ScopedFakeClock clock(1751270400.0);
  detail::reset_state();
  // Atomic because the pool's workers call the reader at the same time.
  std::atomic<int> bse_reads{0};
  const auto day = [](const std::string& d) -> Json {
    // ISO days compare as text in date order, so AAA closes at 90 before June 2025 and at 110 from
    // then on.
    return {{"stocks", {{"AAA", {d < "2025-06-01" ? 90.0 : 110.0, 100.0, 1.0, 1}}, {"BBB", {5.0, 6.0, 1.0, 1}}}},
            {"adv", 1},
            {"dec", 1}};
  };
  detail::set_readers({day, [&](const std::string& d) {
                         ++bse_reads;
                         return day(d);
                       }});
  EXPECT_EQ(common::dump(call("fendrel.get", R"(["web", "2025-06-30", false, {"IT": ["AAA"]}, "bse"])"), common::compact_text()),
            R"({"state":"building","done":0,"total":312,"at":1751270400.0,"data":null,"error":""})");
  Json ready;
  ASSERT_TRUE(testing_support::wait_until([&] {
    // No groups and no source are given here, yet the result below has the "IT" series and the BSE
    // reads: the key's running build answers, not a new one.
    ready = call("fendrel.get", R"(["web", "2025-06-30", 0, {}])");
    return ready["state"] != "building";
  }));
  EXPECT_EQ(ready["state"], "ready");
  // Each weekday has a bhavcopy, so 39 batches of 8 give exactly the 312 sessions needed and no
  // read is surplus.
  EXPECT_EQ(bse_reads.load(), NEED);
  EXPECT_EQ(testing_support::keys_of(ready["data"]["series"]), (std::vector<std::string>{"IT", "all"}));
  EXPECT_EQ(ready["data"]["stock"]["AAA"][0], 110.0);
  EXPECT_EQ(ready["data"]["stock"]["AAA"][1], 90.0);

  // AAA at 111 passes its high of 110, while BBB at 5 only equals its 20-day mean: one of two
  // above gives 50.0.
  Json args = Json::array({Json::array({{{"symbol", "AAA"}, {"price", 111}}, {{"symbol", "BBB"}, {"price", 5}}}), ready["data"]});
  const Json live = testing_support::call_entry(registry_, "fendrel.live_stats", args);
  EXPECT_EQ(live["highs"], Json::array({"AAA"}));
  EXPECT_EQ(live["above20"], 50.0);
  const Json now = testing_support::call_entry(registry_, "fendrel.mcclellan_now", Json::array({ready["data"], 3, 1}));
  EXPECT_TRUE(now.contains("osc"));
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { testing_support::call_entry(registry_, "fendrel.mcclellan_now", Json::array({ready["data"], "3", 1})); },
      "The argument \"adv\" must be a number."));
  struct {
    const char* args;
    const char* want;
  } refused[] = {
      {R"(["../web", "2025-06-30", false, {}])", "A breadth key is 1 to 64 letters, digits, '_' or '-'."},
      {R"(["web", "2025-06-31", false, {}])", "'2025-06-31' is not a day (YYYY-MM-DD)."},
      {R"(["web", "2025-06-30", false, {}, 5])", "The argument \"source\" must be a text."},
      {R"([5, "2025-06-30"])", "The argument \"key\" must be a text."},
  };
  for (const auto& c : refused) {
    EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>([&] { call("fendrel.get", c.args); }, c.want)) << c.args;
  }
  // A MOCK build still drawing is stopped and joined by the host's exit hook.
  EXPECT_EQ(call("fendrel.get", R"(["web", "2025-06-30", true, {}])")["state"], "building");
  registry_.run_exit_hooks();
  detail::reset_state();
  // The second reader captures bse_reads, a local of this test, by reference, so it must be
  // dropped before the test returns.
  detail::set_readers({});
}

}  // namespace
}  // namespace fendrel
