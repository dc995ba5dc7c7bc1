/*
 * Drives the engine through its registered entries, JSON in and JSON out, so argument reading, key
 * names and error texts are checked along with the figures. The fixture fills a new registry for
 * each test, and day_records supplies the minutes both tests start from.
 */
#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/entries/registry.hpp"
#include "option_engines/vimmer/test_tape.hpp"
#include "testing/sentences.hpp"

namespace vimmer {
// Must match the definition's signature, or the test will not link.
void register_host_entries(common::Registry& r);

namespace {

using common::Json;
using fixtures::Tape;

class VimmerEntries : public ::testing::Test {
 protected:
  void SetUp() override { register_host_entries(r_); }
  Json call(const std::string& name, const Json& args) { return testing_support::call_entry(r_, name, args); }
  common::Registry r_;
};

// The 21 quiet snapshots leave 20 history values of 10. The last minute trades 40 at the ask:
// premium 40 x 250 x 50 = 500000, z (40 - 10) / 1 = 30.
Json day_records() {
  Tape t({100.0});
  t.ce(0).bid = 240.0, t.ce(0).ask = 250.0;
  t.quiet(21);
  t.trade(t.ce(0), 40.0).push();
  return Json(t.records());
}

TEST_F(VimmerEntries, FlagsBurstsAndTheReply) {
  const Json day = day_records();
  const Json flags = call("vimmer.flag_minutes", Json::array({day, 2500000.0}));
  ASSERT_EQ(flags.size(), 1u);
  EXPECT_EQ(flags[0].dump(),
            R"({"ts":1738209960,"side":"ce","strike":100.0,"lots":40,"price":250.0,"bid":240.0,"ask":250.0,)"
            R"("premium":500000,"z":30.0,"trade":"bought","strength":1.0,"how":"quote","block":false,"sweep":false})");
  const Json rows = call("vimmer.bursts", Json::array({Json::array({flags[0], flags[0]}), 500000}));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["premium"], 1000000);
  EXPECT_EQ(rows[0]["minutes"], 2);
  EXPECT_EQ(rows[0]["block"], true);
  EXPECT_EQ(call("vimmer.analyze", Json::array({day}))["block"], 2500000.0);
  EXPECT_EQ(call("vimmer.analyze", Json::array({Json::array()})), (Json{{"noData", true}}));
  EXPECT_EQ(call("vimmer.read_side", Json::array({106.5, 100, 110, nullptr})), Json::array({"bought", 0.3, "quote"}));
}

TEST_F(VimmerEntries, ASnapshotWithoutItsVolumeOrPriceListIsNamed) {
  for (const char* col : {"volume", "ltp"}) {
    Json day = day_records();
    // Only the fourth minute is damaged, so checking the first snapshot alone would not pass.
    day[3]["pe"].erase(col);
    try {
      call("vimmer.analyze", Json::array({day}));
      ADD_FAILURE() << "no error without " << col;
    } catch (const common::ValueError& e) {
      EXPECT_EQ(std::string(e.what()), "The chain snapshot has no \"pe." + std::string(col) + "\".");
    }
  }
}

}  // namespace
}  // namespace vimmer
