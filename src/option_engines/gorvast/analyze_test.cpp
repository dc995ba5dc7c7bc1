/*
 * Runs analyze end to end on small chains stamped in minutes from the fixtures' open and checks
 * the JSON reply or the error text. The helpers turn minute offsets into snapshots and heat-map
 * timestamps back into offsets, so a schedule can be written as a plain list of minutes. Snapshots
 * go in oldest first, because the books compare each reading with the one before. Where integer
 * against decimal matters, replies are compared as dumped text, since 75 and 75.0 differ there.
 */
#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "option_engines/gorvast/gorvast.hpp"
#include "option_engines/gorvast/test_snaps.hpp"

namespace gorvast {
namespace {

using fixtures::at_minute;
using fixtures::chain;

// One default chain per offset, in the order given, so `at` must ascend.
quendal::MinuteSeries minutes(const std::vector<double>& at) {
  quendal::MinuteSeries out;
  for (double m : at) out.push_back(chain(at_minute(m)));
  return out;
}

// Whole-minute stamps divide exactly by 60, so callers can compare the doubles for equality.
std::vector<double> column_minutes(const Json& reply) {
  std::vector<double> out;
  for (const Json& c : reply["heat"]) out.push_back((c["ts"].get<double>() - fixtures::kOpen) / 60.0);
  return out;
}

// Both ends are included: range(0, 3) is 0, 1, 2, 3.
std::vector<double> range(int from, int to, std::vector<int> skip = {}) {
  std::vector<double> out;
  for (int m = from; m <= to; ++m) {
    if (std::find(skip.begin(), skip.end(), m) == skip.end()) out.push_back(m);
  }
  return out;
}

TEST(Analyze, NoSnapshotsIsNoData) { EXPECT_EQ(common::dump(analyze({})), R"({"noData": true})"); }

// A late column does not shift the grid. With minute 5 missing, minute 6 takes the column and the
// next is due at 360 - 60 + 300 = 600 s, minute 10. After the gap, minute 16 takes a single column
// and the next is due at 960 - 60 + 300 = 1200 s, minute 20. Minute 21 gets one only as the last
// snapshot.
TEST(Analyze, ColumnScheduleOnAGridFromTheFirstSnapshot) {
  using V = std::vector<double>;
  const struct {
    const char* name;
    V at;
    std::int64_t interval;
    V want;
  } cases[] = {
      {"09:15 to 09:30", range(0, 15), 5, {0, 5, 10, 15}},
      {"09:20 missing", range(0, 15, {5}), 5, {0, 6, 10, 15}},
      {"ends off the grid", range(0, 18), 5, {0, 5, 10, 15, 18}},
      {"a gap over several grid times", {0, 1, 16, 17, 20, 21}, 5, {0, 16, 20, 21}},
      {"every minute", range(0, 3), 1, {0, 1, 2, 3}},
      {"one snapshot", {7}, 5, {7}},
      {"grid from the first snapshot, not the clock", {2, 3, 6, 7, 8}, 5, {2, 7, 8}},
  };
  for (const auto& c : cases) EXPECT_EQ(column_minutes(analyze(minutes(c.at), 0.065, c.interval)), c.want) << c.name;
}

// A snapshot is needed here, since an empty series returns noData before the interval is checked.
TEST(Analyze, IntervalBelowOneIsRefused) {
  for (const std::int64_t interval : {0, -5}) {
    try {
      analyze(minutes({0}), 0.065, interval);
      FAIL() << "no error for " << interval;
    } catch (const common::ValueError& e) {
      EXPECT_EQ(std::string(e.what()),
                "The heat-map interval must be a whole number of minutes, at least 1; " + std::to_string(interval) +
                    " was given.");
    }
  }
}

// The first snapshot is complete, so the error has to come from the second: the whole series is
// checked before the replay starts.
TEST(Analyze, RequiredKeysAreNamed) {
  for (const char* key : {"ts", "spot", "strikes", "ce", "pe"}) {
    Json rec = fixtures::chain_record(at_minute(1));
    rec.erase(key);
    const quendal::MinuteSeries snaps = {chain(at_minute(0)),
                                         std::make_shared<const quendal::ChainSnapshot>(quendal::from_json(rec))};
    try {
      analyze(snaps);
      ADD_FAILURE() << "no error without " << key;
    } catch (const common::ValueError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("The chain snapshot lacks \"") + key + "\".");
    }
  }
  try {
    // The key is present, so this passes the check for missing keys and is stopped by the scan of
    // the strike values.
    analyze({chain(0.0, {{"strikes", {21900.0, nullptr, 22000.0, 22050.0, 22100.0}}})});
    ADD_FAILURE() << "no error for a null strike";
  } catch (const common::ValueError& e) {
    EXPECT_STREQ(e.what(), "The chain snapshot's \"strikes\" must all be numbers.");
  }
}

// The dumps pin the type as well as the value: an integer lot of 75 must come back as 75.0, and 0
// or null as 1.0.
TEST(Analyze, LotOfTheLastSnapshotAsAFloat) {
  const struct {
    Json lot;
    Json want;
  } cases[] = {{75, 75.0}, {0, 1.0}, {nullptr, 1.0}};
  for (const auto& c : cases) {
    const Json r = analyze({chain(at_minute(0)), chain(at_minute(1), {{"lot", c.lot}})});
    EXPECT_EQ(common::dump(r["lot"]), common::dump(c.want)) << c.lot;
  }
}

// A first reading only sets the book's starting OI and premium, so nothing is open and no change
// has been counted.
TEST(Analyze, OneSnapshotHoldsOnlyFirstReadings) {
  const Json r = analyze({chain(at_minute(0))});
  ASSERT_EQ(r["heat"].size(), 1u);
  ASSERT_EQ(r["now"].size(), 10u);
  for (const Json& row : r["now"]) {
    EXPECT_EQ(row["open"], 0);
    EXPECT_FALSE(row["meaningful"].get<bool>());
  }
  EXPECT_EQ(r["spotPath"].size(), 1u);
}

// OI of every contract rising by 100 a minute from 1000, premium steady: books become
// worth reading at their 20th change, the 21st snapshot.
quendal::MinuteSeries building(int count, Json extra = Json::object()) {
  quendal::MinuteSeries out;
  for (int m = 0; m < count; ++m) {
    // `extra` is applied before the loop below, which overwrites the OI of both sides.
    Json rec = fixtures::chain_record(at_minute(m), extra);
    for (const char* side : {"ce", "pe"}) {
      for (auto& oi : rec[side]["oi"]) oi = 1000 + 100 * m;
    }
    out.push_back(std::make_shared<const quendal::ChainSnapshot>(quendal::from_json(rec)));
  }
  return out;
}

TEST(Analyze, WorthReadingFromTheTwentyFirstSnapshot) {
  EXPECT_FALSE(analyze(building(20))["now"][0]["meaningful"].get<bool>());
  const Json r = analyze(building(21));
  EXPECT_TRUE(r["now"][0]["meaningful"].get<bool>());
  EXPECT_EQ(r["now"][0]["oi"], 3000) << "OI as the snapshot listed it";
  EXPECT_EQ(r["now"][0]["open"], 2000);
  EXPECT_EQ(r["now"][0]["avg"], 130.0);
  EXPECT_TRUE(r["now"][0]["breakEven"].is_number());
}

// With three OI entries but two premiums, the put walk ends after two strikes.
TEST(Analyze, ShorterColumnsAreWalkedToTheShortest) {
  const Json r = analyze({chain(at_minute(0), {{"pe", {{"ltp", {1.0, 2.0}}, {"oi", {5, 5, 5}}}}})});
  std::size_t pe = 0;
  for (const Json& row : r["now"]) pe += row["side"] == "pe";
  EXPECT_EQ(pe, 2u) << "the puts beyond the premium list are not replayed";
}

// Spot 22090 is nearest to 22100, the top strike, so one strike each side leaves only 22050 beside
// it. The band is fixed from the last snapshot before the replay, so the first column has two
// entries as well.
TEST(Analyze, ShownBandFromTheLastAtTheMoneyStrike) {
  const Json r = analyze({chain(at_minute(0)), chain(at_minute(1), {{"spot", 22090.0}})}, 0.065, 5, 1);
  EXPECT_EQ(common::dump(r["strikes"]), "[22050.0, 22100.0]");
  EXPECT_EQ(r["now"].size(), 10u) << "every book is a row, shown or not";
  EXPECT_EQ(r["heat"][0]["ce"]["open"].size(), 2u);
}

TEST(Analyze, IntegerNumbersStayIntegers) {
  const Json r = analyze({chain(at_minute(0), {{"spot", 22000}, {"strikes", {21900, 21950, 22000, 22050, 22100}}})});
  EXPECT_EQ(common::dump(r["spot"]), "22000");
  EXPECT_EQ(common::dump(r["strikes"]), "[21900, 21950, 22000, 22050, 22100]");
  EXPECT_EQ(common::dump(r["now"][0]["strike"]), "21900");
  EXPECT_EQ(common::dump(r["now"][0]["oi"]), "1000");
  EXPECT_EQ(common::dump(r["now"][0]["ltp"]), "130.0");
  EXPECT_EQ(common::dump(r["spotPath"][0]["spot"]), "22000");
}

// Without time left no break-even is found, and the ladder ranks by break-even, so it stays empty.
// deltaBack is 0 because OI only rises here and nothing is bought back.
TEST(Analyze, NoTimeLeftNoDeltasNoBreakEvens) {
  const Json r = analyze(building(25, {{"T", 0}}));
  ASSERT_EQ(r["now"].size(), 10u) << "five strikes, two books each";
  for (const Json& row : r["now"]) {
    EXPECT_TRUE(row["breakEven"].is_null());
    EXPECT_EQ(row["deltaBack"], 0);
  }
  EXPECT_EQ(r["ladder"].size(), 0u);
}

// 22 snapshots take the books past the build-up test, so the comparison covers a full replay.
TEST(Analyze, LeavesTheSnapshotsAsTheyWere) {
  const quendal::MinuteSeries day = building(22);
  std::vector<std::string> before;
  for (const auto& s : day) before.push_back(common::dump(quendal::to_json(*s)));
  analyze(day);
  for (std::size_t i = 0; i < day.size(); ++i) EXPECT_EQ(common::dump(quendal::to_json(*day[i])), before[i]);
}

}  // namespace
}  // namespace gorvast
