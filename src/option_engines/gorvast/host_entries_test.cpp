/*
 * Calls the registered entries by name, as a host would, and compares the replies with the typed
 * functions or with exact JSON text. One part replays a whole generated day and checks the shape
 * of the reply; the rest feeds small records and wrong arguments. The refusal tests compare full
 * sentences, so rewording an error message breaks them.
 */
#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "common/entries/registry.hpp"
#include "option_engines/gorvast/gorvast.hpp"
#include "option_engines/gorvast/test_snaps.hpp"
#include "testing/sentences.hpp"

namespace gorvast {
// Declared by hand, so it must follow the signature in host_entries.cpp.
void register_host_entries(common::Registry& r);

namespace {

constexpr dunmere::OptionType kCall = dunmere::OptionType::kCall;

// Fills a new registry on every call, so no test depends on entries left by another.
Json call(const std::string& name, const Json& args) {
  common::Registry r;
  register_host_entries(r);
  return testing_support::call_entry(r, name, args);
}

// Joins the keys in the order the record holds them, with a space after each, hence the trailing
// space in the expected strings. A reordered reply fails just as a missing key does.
std::string keys(const Json& record) {
  std::string out;
  for (const auto& [k, v] : record.items()) out += k + " ";
  return out;
}

// A whole MOCK day, as the tool hands it on: one snapshot a minute, oldest first.
class MockDay : public ::testing::Test {
 protected:
  // GoogleTest runs this once before the first test of the suite, so the day is generated a single
  // time. All tests share it and should only read it.
  static void SetUpTestSuite() {
    auto& mock = quendal::MOCK();
    const std::string day = "2025-01-06";
    day_ = *mock.day("NIFTY", mock.expiries("NIFTY", day).front(), day);
  }
  static quendal::MinuteSeries day_;
};
quendal::MinuteSeries MockDay::day_;

TEST_F(MockDay, ReplayedThroughTheHostEntryWithEveryKeyInOrder) {
  // 09:15 to 15:29, both included, is 375 minutes.
  ASSERT_EQ(day_.size(), 375u);
  Json records = Json::array();
  for (const auto& s : day_) records.push_back(quendal::to_json(*s));
  // The three nulls stand for rate, interval and each_side. The comparison below calls analyze
  // with its own defaults, so the defaults of the entry and of the typed function have to stay
  // equal.
  const Json r = call("gorvast.analyze", Json::array({records, nullptr, nullptr, nullptr}));
  EXPECT_EQ(common::dump(r), common::dump(analyze(day_))) << "the record path gives the typed path's reply";

  EXPECT_EQ(keys(r),
            "spot ts lot step expectedMove band strikes heat now totals covering deltaBack zones ladder spotPath ");
  EXPECT_EQ(r["lot"], 65.0);
  // Ten strikes on each side and the one in the middle.
  EXPECT_EQ(r["strikes"].size(), 21u);
  // 375 / 5 = 75 columns, the last of them at 15:25; the final minute is off that grid and adds
  // one more.
  EXPECT_EQ(r["heat"].size(), 75u + 1u) << "every five minutes from 09:15, and 15:29";
  EXPECT_EQ(keys(r["heat"][0]), "ts spot ce pe ");
  EXPECT_EQ(keys(r["heat"][0]["pe"]), "pnl open room ");
  EXPECT_EQ(keys(r["now"][0]),
            "side strike ltp oi open avg unrealised realised older breakEven cover deltaBack peak meaningful ");
  EXPECT_EQ(keys(r["totals"]), "ce pe ");
  EXPECT_EQ(keys(r["totals"]["ce"]), "open realised pressure ");
  EXPECT_EQ(r["spotPath"].size(), 375u);
  EXPECT_EQ(keys(r["spotPath"][0]), "ts spot ");
  // ASSERT stops the test here, because indexing element 0 of an empty const array is undefined.
  ASSERT_FALSE(r["zones"].empty()) << "the MOCK day traps some writers";
  EXPECT_EQ(keys(r["zones"][0]), "side above from to unrealised open peak cover boughtBack ");
  ASSERT_FALSE(r["ladder"].empty());
  EXPECT_EQ(keys(r["ladder"][0]), "side strike breakEven room ");
  for (const Json& e : r["covering"]) EXPECT_EQ(keys(e), "side strike deltaBack ts ");

  // A row is listed under covering exactly when its cover is set, so the two counts must agree.
  std::size_t meaningful = 0, covered = 0;
  for (const Json& row : r["now"]) {
    meaningful += row["meaningful"].get<bool>();
    covered += !row["cover"].is_null();
  }
  EXPECT_GT(meaningful, 0u);
  EXPECT_EQ(covered, r["covering"].size());
}

TEST_F(MockDay, KnobsReachTheReplay) {
  Json records = Json::array();
  for (std::size_t i = 0; i < 30; ++i) records.push_back(quendal::to_json(*day_[i]));
  // At an interval of 1 the last minute is already on the grid, so 30 snapshots give 30 columns
  // with no extra one. Four strikes on each side and the middle one make 9.
  const Json r = call("gorvast.analyze", Json::array({records, 0.07, 1, 4}));
  EXPECT_EQ(r["heat"].size(), 30u);
  EXPECT_EQ(r["strikes"].size(), 9u);
}

// An empty list and a left-out argument get the same answer.
TEST(HostEntries, AnalyzeWithoutSnapshots) {
  EXPECT_EQ(common::dump(call("gorvast.analyze", Json::array({Json::array()}))), R"({"noData": true})");
  EXPECT_EQ(common::dump(call("gorvast.analyze", Json::array())), R"({"noData": true})");
}

TEST(HostEntries, AnalyzeRefusesASideWithoutItsOiOrPremiumList) {
  for (const char* side : {"ce", "pe"}) {
    for (const char* list : {"oi", "ltp"}) {
      for (const bool as_null : {false, true}) {
        // The faulty record comes second, after a complete one, so the check is shown to cover
        // later records and not just the first.
        Json late = fixtures::chain_record(60.0);
        if (as_null) late[side][list] = nullptr;
        else late[side].erase(list);
        const std::string want = std::string("The chain snapshot lacks \"") + side + "." + list + "\".";
        try {
          call("gorvast.analyze", Json::array({Json::array({fixtures::chain_record(0.0), late})}));
          // Records the failure without leaving the loop, so the remaining combinations still run.
          ADD_FAILURE() << "no error for " << want;
        } catch (const common::ValueError& e) {
          EXPECT_EQ(e.what(), want);
        }
      }
    }
  }
}

TEST(HostEntries, BreakEvenSpotReturnsTheRootUnchanged) {
  // carry is left out and falls back to 1.0, the value passed to the typed call below. The
  // equality is exact: the entry must not round the root.
  const Json be = call("gorvast.break_even_spot", Json::array({150.0, 22000, 1, 0.15, 0.02, 0.065}));
  ASSERT_TRUE(be.is_number_float());
  EXPECT_EQ(be.get<double>(), *break_even_spot(150.0, 22000.0, kCall, 0.15, 0.02, 0.065, 1.0));
  // At a premium of 0.05 no break-even is found, and the entry passes that on as null. The next
  // line does the same with a null iv.
  EXPECT_TRUE(call("gorvast.break_even_spot", Json::array({0.05, 22000, 1, 0.15, 0.02, 0.065})).is_null());
  EXPECT_TRUE(call("gorvast.break_even_spot", Json::array({150.0, 22000, -1, nullptr, 0.02, 0.065, 1.0})).is_null());
  try {
    call("gorvast.break_even_spot", Json::array({150.0, 22000, 2, 0.15, 0.02, 0.065}));
    FAIL() << "no error";
  } catch (const common::ValueError& e) {
    EXPECT_STREQ(e.what(), "The argument \"cp\" must be 1 (call) or -1 (put).");
  }
  // With several wrong, the first is named.
  const struct {
    // Each row mends what the row above was refused for and leaves later arguments wrong, so the
    // name in the sentence moves on from avg to strike, cp and T.
    Json args;
    const char* sentence;
  } refusals[] = {
      {Json::array({"x", nullptr, 2, "iv", nullptr, nullptr}), "The argument \"avg\" must be a number or null."},
      {Json::array({150.0, nullptr, 2, "iv", nullptr, nullptr}), "The argument \"strike\" must be a number."},
      {Json::array({150.0, 22000, 2, "iv", nullptr, nullptr}), "The argument \"cp\" must be 1 (call) or -1 (put)."},
      {Json::array({150.0, 22000, 1, 0.15, nullptr, "r"}), "The argument \"T\" must be a number."},
  };
  for (const auto& c : refusals) {
    try {
      call("gorvast.break_even_spot", c.args);
      ADD_FAILURE() << "no error for " << c.args.dump();
    } catch (const common::ValueError& e) {
      EXPECT_STREQ(e.what(), c.sentence) << c.args.dump();
    }
  }
}

TEST(HostEntries, ExpectedMoveOfOneRecord) {
  // The record and the typed snapshot come from the same fixture moment, so both paths must give
  // the same number.
  EXPECT_EQ(call("gorvast.expected_move", Json::array({fixtures::chain_record(0.0)})).get<double>(),
            *expected_move(*fixtures::chain(0.0)));
  EXPECT_TRUE(call("gorvast.expected_move", Json::array({Json::object()})).is_null());
}

TEST(HostEntries, ZonesAndLadderFromRowRecords) {
  // One put row serves both entries. boughtBack is 1 - 300 / 1200 = 0.75, and with spot at 22000
  // the room is 22000 - 21950 = 50. The strike is given as an integer and comes back as one.
  const Json rows = Json::array({
      {{"side", "pe"}, {"strike", 22000}, {"meaningful", true}, {"unrealised", -1500000}, {"open", 300},
       {"peak", 1200}, {"cover", nullptr}, {"breakEven", 21950.0}, {"ltp", 40}},
  });
  EXPECT_EQ(common::dump(call("gorvast.trap_zones", Json::array({rows, 22150, 50}))),
            R"([{"side": "pe", "above": false, "from": 22000, "to": 22000, "unrealised": -1500000, "open": 300, )"
            R"("peak": 1200, "cover": null, "boughtBack": 0.75}])");
  EXPECT_EQ(common::dump(call("gorvast.pain_ladder", Json::array({rows, 22000, 50}))),
            R"([{"side": "pe", "strike": 22000, "breakEven": 21950.0, "room": 50.0}])");
  // An explicit 0 is not replaced by the default count.
  EXPECT_EQ(call("gorvast.pain_ladder", Json::array({rows, 22000, 50, 0})).size(), 0u);
}

}  // namespace
}  // namespace gorvast
