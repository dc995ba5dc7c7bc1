#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/json_text.hpp"
#include "common/registry.hpp"
#include "testing/sentences.hpp"

namespace fendrel {
void register_host_entries(common::Registry& r);

namespace {

using common::Json;

class HostEntries : public ::testing::Test {
 protected:
  HostEntries() { register_host_entries(registry_); }
  Json call(const std::string& name, const char* args) {
    return testing_support::call_entry(registry_, name, common::parse(args));
  }
  common::Registry registry_;
};

TEST_F(HostEntries, BuildTakesSessionPairsAndTheGroupMap) {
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

}  // namespace
}  // namespace fendrel
