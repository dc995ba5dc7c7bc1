/*
 * Checks the reply builders on hand-made records, without running the structure pass. The zone and
 * newest helpers are called directly. The other tests fill a fixture's structure, settings or gaps
 * and read back the JSON, using each record's time as its identity, so that a list of times shows
 * what was kept and in which order.
 */
#include "chart_engines/norrick/reply.hpp"

#include <gtest/gtest.h>

#include "chart_engines/norrick/test_bars.hpp"
#include "testing/sentences.hpp"

namespace norrick::detail {
namespace {

using common::Json;
using fixtures::time_of;

TEST(NorrickZone, PositionInTheNewestSwingRange) {
  // The older high of 120 must be ignored. The range is then 100 to 110, where each point is 10
  // percent.
  const std::vector<SwingPoint> swings = {{true, 120, 1}, {true, 110, 2}, {false, 100, 3}};
  struct {
    double close;
    double pct;
    bool outside;
    const char* zone;
  } cases[] = {
      {106, 60.0, false, "premium"},    {105, 50.0, false, "equilibrium"},
      {104.5, 45.0, false, "equilibrium"}, {104.4, 44.0, false, "discount"},
      {112, 120.0, true, "premium"},    {99, -10.0, true, "discount"},
      {100, 0.0, false, "discount"},    {110, 100.0, false, "premium"},
  };
  // The cases cover both ends of the range, a close beyond each end, and the lower threshold from
  // both sides: 45.0 is equilibrium, 44.0 discount.
  for (const auto& c : cases) {
    const Json z = zone_record(swings, c.close);
    ASSERT_TRUE(z.is_object()) << c.close;
    EXPECT_EQ(z["positionPct"], c.pct) << c.close;
    EXPECT_EQ(z["outside"], c.outside) << c.close;
    EXPECT_EQ(z["zone"], c.zone) << c.close;
  }
  EXPECT_EQ(zone_record(swings, 106).dump(),
            R"({"high":110.0,"low":100.0,"eq":105.0,"highTime":2,"lowTime":3,)"
            R"("positionPct":60.0,"outside":false,"zone":"premium"})");
}

TEST(NorrickZone, NullWithoutARangeAboveTheLow) {
  // In turn: no swings, no low, a high equal to the low, and a high below it.
  EXPECT_TRUE(zone_record({}, 100).is_null());
  EXPECT_TRUE(zone_record({{true, 110, 1}}, 100).is_null());
  EXPECT_TRUE(zone_record({{true, 100, 1}, {false, 100, 2}}, 100).is_null());
  EXPECT_TRUE(zone_record({{true, 99, 1}, {false, 100, 2}}, 100).is_null());
}

TEST(NorrickNewest, LastRecordsOfOneSideInListOrder) {
  std::vector<OrderBlock> all;
  for (int k = 0; k < 10; ++k) {
    // Bulls fall on times 1, 2, 4, 5, 7 and 8, bears on 0, 3, 6 and 9. The last five bulls thus
    // run from 2 to 8, and asking for five bears yields just four.
    all.push_back({k % 3 != 0, 1, 0, k, 0, 0, std::nullopt, false, std::nullopt});
  }
  std::vector<const OrderBlock*> items;
  for (const auto& b : all) items.push_back(&b);
  const auto bulls = newest(items, true, 5);
  ASSERT_EQ(bulls.size(), 5u);
  EXPECT_EQ(bulls.front()->time, 2);
  EXPECT_EQ(bulls.back()->time, 8);
  EXPECT_EQ(newest(items, false, 5).size(), 4u);
  EXPECT_TRUE(newest(items, true, 0).empty());
}

// Starts with flat bars, default settings and no records. Each run builds a new reply from the
// current fields, so a test can change a field and run again.
struct ReplyFixture {
  Bars bars = fixtures::bars_of(fixtures::flat(30, 100));
  Settings s;
  Structure st;
  std::vector<FairValueGap> gaps;
  Json run() const { return reply(bars, s, st, gaps); }
};

OrderBlock block(bool bull, std::int64_t time, std::optional<std::int64_t> mitigated) {
  return {bull, 2, 1, time, 0, time + 1, 1.0, false, mitigated};
}

TEST(NorrickReply, ShowsNewestOpenBlocksPerSideThenMitigatedOnes) {
  ReplyFixture f;
  // Seven open bulls at times 0 to 6, an open bear at 7, and two mitigated blocks at 8 and 9. The
  // default limit of 5 drops bulls 0 and 1, while the open count remains 8 and 2 of 10 makes 20
  // percent.
  for (int k = 0; k < 7; ++k) f.st.blocks.push_back(block(true, k, std::nullopt));
  f.st.blocks.push_back(block(false, 7, std::nullopt));
  f.st.blocks.push_back(block(false, 8, 99));
  f.st.blocks.push_back(block(true, 9, 100));
  Json r = f.run();
  std::vector<std::int64_t> times;
  for (const auto& b : r["blocks"]) times.push_back(b["time"].get<std::int64_t>());
  EXPECT_EQ(times, (std::vector<std::int64_t>{2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(r["status"]["openBlocks"], 8);
  EXPECT_EQ(r["stats"]["blocks"], 10);
  EXPECT_EQ(r["stats"]["blocksMitigated"], 20);

  // The two mitigated blocks now follow the six open ones, in list order whatever their side.
  f.s.show_mitigated = true;
  r = f.run();
  ASSERT_EQ(r["blocks"].size(), 8u);
  EXPECT_EQ(r["blocks"][6]["time"], 8);
  EXPECT_EQ(r["blocks"][7]["mitigatedTime"], 100);
  EXPECT_EQ(r["blocks"][0].dump(),
            R"({"side":"bull","top":2.0,"bottom":1.0,"time":2,"breakTime":3,"sizeAtr":1.0,)"
            R"("event":"BOS","mitigatedTime":null})");

  // A limit of zero also empties the mitigated part, though it is still switched on.
  f.s.keep_blocks = 0;
  r = f.run();
  EXPECT_TRUE(r["blocks"].empty());
  EXPECT_EQ(r["status"]["openBlocks"], 8);
}

TEST(NorrickReply, PercentagesRoundHalfToEvenAndAreNullWhenEmpty) {
  ReplyFixture f;
  Json r = f.run();
  EXPECT_TRUE(r["stats"]["blocksMitigated"].is_null());
  EXPECT_TRUE(r["stats"]["gapsFilled"].is_null());
  for (int k = 0; k < 8; ++k) {
    // The first block is mitigated at time 0, which still counts: what matters is that a time is
    // present, not its value. Five of eight is 62.5 percent, rounded to the even 62.
    f.st.blocks.push_back(block(true, k, k < 5 ? std::optional<std::int64_t>(k) : std::nullopt));
  }
  EXPECT_EQ(f.run()["stats"]["blocksMitigated"].dump(), "62");
}

TEST(NorrickReply, ListsKeepTheNewestWhileStatsCountAll) {
  ReplyFixture f;
  // With 95 events and a cap of 80 the first one kept has time 15; with 70 swings and a cap of 60
  // it has time 10.
  for (int k = 0; k < 95; ++k) f.st.events.push_back({k % 2 == 1, 1, 100, k, 0, 1});
  for (int k = 0; k < 70; ++k) f.st.swings.push_back({k % 2 == 0, 100, k});
  for (int k = 0; k < 12; ++k) {
    // Gaps 0 to 2 are filled, 3 of 12 or 25 percent. Of the open ones, 4, 6, 8 and 10 are bulls
    // and 3, 5, 7, 9 and 11 are bears.
    f.gaps.push_back({k % 2 == 0, 2, 1, k, 0, k < 3 ? std::optional<std::int64_t>(50) : std::nullopt,
                      0.5});
  }
  const Json r = f.run();
  ASSERT_EQ(r["events"].size(), 80u);
  EXPECT_EQ(r["events"][0]["time"], 15);
  EXPECT_EQ(r["stats"]["bos"].get<int>() + r["stats"]["choch"].get<int>(), 95);
  ASSERT_EQ(r["swings"].size(), 60u);
  EXPECT_EQ(r["swings"][0]["time"], 10);
  EXPECT_EQ(r["stats"]["swings"], 70);
  EXPECT_EQ(r["gaps"].size(), 9u) << "five open bulls are too few: 4 bulls, 5 bears";
  EXPECT_EQ(r["stats"]["gapsFilled"], 25);
  EXPECT_EQ(r["status"]["openGaps"], 9);
  EXPECT_EQ(r["status"]["lastEvent"]["time"], 94);
}

TEST(NorrickReply, NoBreakGivesNoTrend) {
  ReplyFixture f;
  const Json r = f.run();
  EXPECT_EQ(r["status"].dump(),
            R"({"trend":"NONE","side":0,"price":100.0,"lastEvent":null,"watchHigh":null,)"
            R"("watchLow":null,"zone":null,"openBlocks":0,"openGaps":0})");
  // The top-level keys are checked in order, not just for presence.
  const std::vector<std::string> keys = testing_support::keys_of(r);
  EXPECT_EQ(keys, (std::vector<std::string>{"events", "blocks", "gaps", "swings", "status",
                                            "stats", "bars", "settings"}));
}

}  // namespace
}  // namespace norrick::detail
