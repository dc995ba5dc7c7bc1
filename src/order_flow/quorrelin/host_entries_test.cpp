#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/json_text.hpp"
#include "common/registry.hpp"
#include "testing/sentences.hpp"

namespace quorrelin {
void register_host_entries(common::Registry& r);

namespace {

using common::Json;
using testing_support::call_entry;
using testing_support::throws_sentence;

class HostEntries : public ::testing::Test {
 protected:
  void SetUp() override { register_host_entries(registry_); }
  Json call(const std::string& name, const char* args) { return call_entry(registry_, name, common::parse(args)); }
  // The text form, where the entry has one: nullopt when it leaves the text to the general path.
  std::optional<std::string> call_text(const std::string& name, const char* args) {
    const common::TextEntry* entry = registry_.find_text(name);
    if (!entry) return std::nullopt;
    return (*entry)(args, common::default_text());
  }
  common::Registry registry_;
};

TEST_F(HostEntries, SamplesFromTicksTakesFourLists) {
  EXPECT_EQ(call("quorrelin.samples_from_ticks", "[[3, 1], [30, 10], [1, 2], [1, -1]]"),
            common::parse(R"({"t": [1, 3], "p": [10.0, 30.0], "v": [2.0, 1.0], "s": [-1, 1], "n": [1.0, 1.0]})"));
}

TEST_F(HostEntries, SamplesFromMinutesRepliesSamplesAndLabelByEitherPath) {
  const char* args =
      R"([[{"time": 60, "open": 10, "close": 9, "volume": 2}, {"time": 0, "open": 10, "close": 11, "volume": 1}], 300])";
  const Json want = common::parse(
      R"([{"t": [0, 60], "p": [11.0, 9.0], "v": [1.0, 2.0], "s": [1, -1], "n": [1.0, 1.0]}, "1m up/down-tick estimate"])");
  EXPECT_EQ(call("quorrelin.samples_from_minutes", args), want);
  const std::optional<std::string> text = call_text("quorrelin.samples_from_minutes", args);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, common::dump(want));
}

TEST_F(HostEntries, BarsFromSamplesTakesTheRecordAndAnOffset) {
  EXPECT_EQ(call("quorrelin.bars_from_samples", R"([{"t": [0, 30, 59, 125], "p": [10, 12, 11, 9], "v": [1, 2, 1, 4]}, 60, 0])"),
            common::parse(R"([{"time": 0, "open": 10.0, "high": 12.0, "low": 10.0, "close": 11.0, "volume": 4.0},
                              {"time": 120, "open": 9.0, "high": 9.0, "low": 9.0, "close": 9.0, "volume": 4.0}])"));
}

TEST_F(HostEntries, RefuseMissingOrBadArguments) {
  struct {
    const char* name;
    const char* args;
    const char* want;
  } cases[] = {
      {"quorrelin.samples_from_minutes", "[[]]", "The argument \"interval\" must be a whole number."},
      {"quorrelin.samples_from_minutes", "[[], 60.5]", "The argument \"interval\" must be a whole number."},
      {"quorrelin.samples_from_minutes", "[[], 0]", "The bar interval must be a positive whole number, not 0."},
      {"quorrelin.bars_from_samples", R"([{"t": [], "p": []}, 60])", "The samples lack the key \"v\"."},
      {"quorrelin.bars_from_samples", R"([{"t": [], "p": [], "v": []}, -1])",
       "The bar interval must be a positive whole number, not -1."},
      {"quorrelin.samples_from_ticks", "[[1], [1], [1]]", "The tick sides must be a list."},
      {"quorrelin.samples_from_ticks", "[[1]]", "The tick prices must be a list."},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(throws_sentence<common::ValueError>([&] { call(c.name, c.args); }, c.want)) << c.name << c.args;
  }
  EXPECT_TRUE(throws_sentence<common::ValueError>(
      [&] { call_text("quorrelin.samples_from_minutes", "[[], 0]"); },
      "The bar interval must be a positive whole number, not 0."));
}

}  // namespace
}  // namespace quorrelin
