/*
 * Pins the rule tables, the segment lists and the clock flags to literal values, so a change to a
 * segment row or a pass rule has to be made here too.
 */
#include "evolution/data/constants.hpp"

#include <gtest/gtest.h>

#include "testing/sentences.hpp"

namespace marnix {
namespace {

TEST(Constants, Tables) {
  EXPECT_EQ(LOOKED_AT, 10);
  EXPECT_EQ(SESSION_MARKETS(), (std::vector<std::string_view>{"india-index", "india-stock", "india-fno", "world"}));
  EXPECT_EQ(INDIAN(), (std::vector<std::string_view>{"india-index", "india-stock", "india-fno"}));
  EXPECT_EQ(PASS_DEFAULTS().dump(), R"({"win":0.6,"pf":1.5,"trades":40,"wilsonLow":0.5,"maxDD":12.0,"luck":0.05})");
  EXPECT_EQ(TRIAL().dump(), R"({"pf":1.2,"trades":20,"luck":0.1})");
  EXPECT_EQ(testing_support::keys_of(COSTS()), testing_support::keys_of(SEGMENT_NAMES()));
  EXPECT_EQ(COSTS()["crypto"], 0.05);
  EXPECT_EQ(SEGMENT_NAMES()["gold"], "Gold & commodities");
  // Holds only while nothing has registered a run earlier in the same process.
  EXPECT_TRUE(JOBS().empty());
}

// "world" separates the two flags: it forms sessions but keeps UTC. "nowhere" checks that an
// unknown key gets neither.
TEST(Constants, SegmentClocks) {
  const struct {
    const char* segment;
    bool indian;
    bool sessions;
  } rows[] = {{"india-index", true, true}, {"india-fno", true, true}, {"world", false, true},
              {"crypto", false, false},    {"mt5", false, false},     {"nowhere", false, false}};
  for (const auto& r : rows) {
    EXPECT_EQ(is_indian(r.segment), r.indian) << r.segment;
    EXPECT_EQ(is_session_market(r.segment), r.sessions) << r.segment;
  }
}

}  // namespace
}  // namespace marnix
