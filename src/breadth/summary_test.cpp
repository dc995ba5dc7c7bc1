#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "breadth/fendrel.hpp"
#include "common/json/json_text.hpp"
#include "common/numbers/numbers.hpp"
#include "testing/sentences.hpp"

namespace {

using common::Json;
using fendrel::Sessions;

constexpr double kGone = std::numeric_limits<double>::quiet_NaN();  // absent from the session

// Weekday dates oldest first, ending 2025-06-30.
std::vector<std::string> dates(std::size_t d) {
  auto out = fendrel::_weekdays_back("2025-06-30", static_cast<std::int64_t>(d));
  std::reverse(out.begin(), out.end());
  return out;
}

// Sessions from each symbol's closes (NaN: absent that session); a stock's previous close is
// its close of the session before (null when absent), its traded value 10 x the close.
Sessions market(const std::map<std::string, std::vector<double>>& closes, std::size_t d) {
  const auto days = dates(d);
  Sessions out;
  for (std::size_t j = 0; j < d; ++j) {
    Json stocks = Json::object();
    for (const auto& [symbol, c] : closes) {
      if (std::isnan(c[j])) continue;
      const Json prev = j > 0 && !std::isnan(c[j - 1]) ? Json(c[j - 1]) : Json(nullptr);
      stocks[symbol] = {c[j], prev, 10 * c[j], 1};
    }
    out.push_back({days[j], {{"stocks", stocks}, {"adv", 1}, {"dec", 1}, {"unch", 0}}});
  }
  return out;
}

// `n` closes of `level`.
std::vector<double> flat(std::size_t n, double level) { return std::vector<double>(n, level); }

const Json& last_row(const Json& summary, const std::string& group = "all") { return summary["series"][group].back(); }

TEST(Build, ComparableMembersOnly) {
  struct {
    Json entry;
    int adv, dec, unch;
    double up, down;
  } cases[] = {
      {{11.0, 10.0, 100.0}, 1, 0, 0, 100.0, 0.0},
      {{9.0, 10.0, 50.0}, 0, 1, 0, 0.0, 50.0},
      {{10.0, 10.0, 5.0}, 0, 0, 1, 0.0, 0.0},
      {{11.0, nullptr, 5.0}, 0, 0, 0, 0.0, 0.0},  // no previous close
      {{11.0, 0.0, 5.0}, 0, 0, 0, 0.0, 0.0},
      {{11.0, -3.0, 5.0}, 0, 0, 0, 0.0, 0.0},
      {{nullptr, 10.0, 5.0}, 0, 0, 0, 0.0, 0.0},  // no close
      {{11.0, 10.0, nullptr, 7}, 1, 0, 0, 0.0, 0.0},  // a null value counts as 0
  };
  for (const auto& c : cases) {
    const Sessions s = {{"2025-06-30", {{"stocks", {{"X", c.entry}}}, {"adv", 1}, {"dec", 0}}}};
    const Json row = last_row(fendrel::build(s, Json::object()));
    const std::string name = c.entry.dump();
    EXPECT_EQ(row["adv"], c.adv) << name;
    EXPECT_EQ(row["dec"], c.dec) << name;
    EXPECT_EQ(row["unch"], c.unch) << name;
    EXPECT_EQ(row["upValue"], c.up) << name;
    EXPECT_EQ(row["downValue"], c.down) << name;
    EXPECT_EQ(row["newHigh"], 0) << name;
    EXPECT_EQ(row["above20"], 0.0) << name;
  }
}

TEST(Build, NewHighsAndLowsNeedAFullYearOfTwoHundredCloses) {
  struct {
    std::size_t missing;  // leading sessions absent, of the 251 before the last
    double last;
    int high, low;
  } cases[] = {
      {51, 150.0, 1, 0}, {52, 150.0, 0, 0}, {51, 50.0, 0, 1}, {52, 50.0, 0, 0}, {0, 100.0, 0, 0},  // equal: neither
  };
  for (const auto& c : cases) {
    std::vector<double> x = flat(252, 100.0);
    std::fill(x.begin(), x.begin() + static_cast<long>(c.missing), kGone);
    x[251] = c.last;
    const Json row = last_row(fendrel::build(market({{"X", x}}, 252), Json::object()));
    EXPECT_EQ(row["newHigh"], c.high) << c.missing << " " << c.last;
    EXPECT_EQ(row["newLow"], c.low) << c.missing << " " << c.last;
  }
}

TEST(Build, AveragesCountQualifiedMembersWithEveryPriorClose) {
  // Rising from 1: each close is above the mean of the ones before it.
  std::vector<double> up(260), gap(260), late(260), down(260);
  for (std::size_t j = 0; j < 260; ++j) {
    up[j] = 1.0 + static_cast<double>(j);
    down[j] = 1000.0 - static_cast<double>(j);
  }
  gap = late = up;
  gap[240] = kGone;   // the oldest of the 19 closes before the last session
  late[250] = kGone;  // one of the last 19 closes read
  const Json s = fendrel::build(market({{"UP", up}, {"GAP", gap}, {"LATE", late}, {"DOWN", down}}, 260), Json::object());
  const Json& row = last_row(s);
  // UP above, DOWN below, GAP and LATE qualified for none.
  EXPECT_EQ(row["above20"], 50.0);
  EXPECT_EQ(row["above50"], 50.0);
  EXPECT_EQ(row["above200"], 50.0);
  // Session 239, before either gap: all four qualified, three above.
  const Json& before = s["series"]["all"][39];
  EXPECT_EQ(before["above20"], 75.0);
  EXPECT_EQ(before["above200"], 75.0);
  // The levels: a mean needs every one of its closes, the high and low 200 of 251.
  EXPECT_EQ(s["stock"]["UP"].dump(), "[260.0,10.0,251.0,236.0,161.0]");
  EXPECT_EQ(s["stock"]["GAP"][2], s["stock"]["UP"][2]);
  EXPECT_EQ(s["stock"]["GAP"][3], nullptr);
  EXPECT_EQ(s["stock"]["LATE"].dump(), "[260.0,10.0,null,null,null]");
}

TEST(Build, AFlatPriceIsNeverAboveItsOwnAverage) {
  // The window sums come from prefix sums: a flat series must give back its level as the
  // mean, at every shown session and in the levels, or an unchanged stock counts as above.
  for (const double level : {1234.56, 0.1, 3.3, 0.7, 99999.99}) {
    for (const std::size_t d : {std::size_t{60}, std::size_t{260}}) {
      const Json s = fendrel::build(market({{"X", flat(d, level)}}, d), Json::object());
      for (const Json& row : s["series"]["all"]) {
        for (const char* key : {"above20", "above50", "above200"}) {
          EXPECT_EQ(row[key], 0.0) << level << " over " << d << " sessions, " << row["day"] << " " << key;
        }
      }
      const Json& lv = s["stock"]["X"];
      for (std::size_t k = 2; k < (d > 200 ? 5 : 4); ++k) {
        EXPECT_EQ(lv[k], fendrel::_r(level)) << level << " over " << d << ", item " << k;
      }
    }
  }
}

TEST(Build, ExactlySixtySessions) {
  const Json s = fendrel::build(market({{"A", flat(60, 10.0)}, {"B", flat(60, 20.0)}}, 60), Json::object());
  ASSERT_EQ(s["series"]["all"].size(), 60u);
  const Json& first = s["series"]["all"][0];
  EXPECT_EQ(first.dump(), R"({"day":")" + dates(60)[0] +
                              R"(","adv":0,"dec":0,"unch":0,"newHigh":0,"newLow":0,"above20":0.0,"above50":0.0,)"
                              R"("above200":0.0,"upValue":0.0,"downValue":0.0})");
  EXPECT_EQ(s["series"]["all"][1]["unch"], 2);
  EXPECT_EQ(s["mcclellan"].size(), 60u);
  EXPECT_EQ(s["stock"]["A"].dump(), "[null,null,10.0,10.0,null]");
}

TEST(Build, GroupsInTheHostsOrderWithAllAfterThem) {
  const Sessions s = market({{"A", {10, 11}}, {"B", {10, 9}}, {"C", {10, 10}}}, 2);
  struct {
    const char* groups;
    std::vector<std::string> keys;
  } cases[] = {
      {R"({"z": ["A"], "m": ["B"]})", {"z", "m", "all"}},
      {R"({"z": ["A"], "all": ["B"], "m": ["B"]})", {"z", "all", "m"}},
      {R"({})", {"all"}},
      {"null", {"all"}},
  };
  for (const auto& c : cases) {
    const Json got = fendrel::build(s, common::parse(c.groups));
    EXPECT_EQ(testing_support::keys_of(got["series"]), c.keys) << c.groups;
    EXPECT_EQ(last_row(got)["adv"], 1) << c.groups;  // "all" is every stock
    EXPECT_EQ(last_row(got)["unch"], 1) << c.groups;
  }
}

TEST(Build, EmptyGroupsAndMembersListedTwice) {
  const Sessions s = market({{"A", {10, 11}}, {"B", {10, 9}}}, 2);
  const Json got = fendrel::build(s, common::parse(R"({"none": ["Q", "R"], "empty": [], "twice": ["A", "A", "B", "Q"]})"));
  EXPECT_EQ(got["series"]["none"], Json::array());
  EXPECT_EQ(got["series"]["empty"], Json::array());
  EXPECT_EQ(last_row(got, "twice")["adv"], 2);
  EXPECT_EQ(last_row(got, "twice")["dec"], 1);
  EXPECT_EQ(last_row(got, "twice")["upValue"], 220.0);
}

TEST(Build, McClellanOverEverySession) {
  Sessions s = market({{"A", flat(70, 10.0)}}, 70);
  for (std::size_t j = 0; j < s.size(); ++j) {
    s[j].bhav["adv"] = j % 2 ? 100 : 300;
    s[j].bhav["dec"] = j % 2 ? 300 : 100;
  }
  s[69].bhav["adv"] = 0;  // no advances or declines: a ratio of 0
  s[69].bhav["dec"] = 0;
  const Json got = fendrel::build(s, Json::object());
  ASSERT_EQ(got["mcclellan"].size(), 60u);
  EXPECT_EQ(got["mcclellan"][0]["day"], s[10].day);
  // Recomputed here: RANA +-500, averages in the form e + k (v - e).
  double e19 = 500.0, e39 = 500.0, sum = 0.0;
  for (std::size_t j = 1; j < 70; ++j) {
    const double v = j == 69 ? 0.0 : (j % 2 ? -500.0 : 500.0);
    e19 = e19 + 0.1 * (v - e19);
    e39 = e39 + 0.05 * (v - e39);
    sum += e19 - e39;
  }
  EXPECT_EQ(got["ema"], Json::array({e19, e39, sum}));  // unrounded
  EXPECT_EQ(got["mcclellan"][59]["osc"], common::round_to(e19 - e39, 2));
  EXPECT_EQ(got["mcclellan"][59]["sum"], common::round_to(sum, 1));

  const Json two = fendrel::build(Sessions(s.begin(), s.begin() + 2), Json::object());
  EXPECT_EQ(two["mcclellan"].dump(), R"([{"day":")" + s[0].day + R"(","osc":0.0,"sum":0.0},{"day":")" + s[1].day +
                                         R"(","osc":-50.0,"sum":-50.0}])");
  EXPECT_EQ(two["ema"].dump(), "[400.0,450.0,-50.0]");
}

TEST(Build, NoSessionAndANonFiniteOscillator) {
  EXPECT_EQ(common::dump(fendrel::build(Sessions{}, Json::object()), common::compact_text()),
            R"({"v":1,"baseDay":null,"first":null,"sessions":0,"stock":{},"series":{"all":[]},"mcclellan":[],"ema":null})");
  Sessions s = market({{"A", {10, 11}}}, 2);
  s[1].bhav["adv"] = std::numeric_limits<double>::infinity();
  const Json got = fendrel::build(s, Json::object());
  EXPECT_EQ(common::dump(got["mcclellan"][1], common::compact_text()), R"({"day":")" + s[1].day + R"(","osc":null,"sum":null})");
  EXPECT_EQ(got["baseDay"], s[1].day);
  EXPECT_EQ(got["first"], s[0].day);
  EXPECT_EQ(got["sessions"], 2);
}

TEST(Build, SymbolsByCodePointAndEveryOneKept) {
  Sessions s = market({{"b", {1, 1}}, {"A", {1, kGone}}, {"\xc3\xa9", {1, 1}}, {"Z", {kGone, 2}}}, 2);
  const Json got = fendrel::build(s, Json::object());
  EXPECT_EQ(testing_support::keys_of(got["stock"]), (std::vector<std::string>{"A", "Z", "b", "\xc3\xa9"}));
  EXPECT_EQ(got["stock"]["A"].dump(), "[null,null,null,null,null]");
}

TEST(Build, BadSessionsNameTheSession) {
  struct {
    const char* bhav;
    const char* want;
  } cases[] = {
      {R"({"adv": 1, "dec": 1})", "The bhavcopy of session 2025-06-30 needs \"stocks\", \"adv\" and \"dec\"."},
      {R"({"stocks": {}, "dec": 1})", "The bhavcopy of session 2025-06-30 needs \"stocks\", \"adv\" and \"dec\"."},
      {R"({"stocks": {}, "adv": "1", "dec": 1})", "The bhavcopy of session 2025-06-30 needs \"stocks\", \"adv\" and \"dec\"."},
      {R"({"stocks": [], "adv": 1, "dec": 1})", "The bhavcopy of session 2025-06-30 needs \"stocks\", \"adv\" and \"dec\"."},
      {"null", "The bhavcopy of session 2025-06-30 needs \"stocks\", \"adv\" and \"dec\"."},
      {R"({"stocks": {"TCS": [1, 2]}, "adv": 1, "dec": 1})",
       "The bhavcopy of session 2025-06-30 lists TCS with fewer than three numbers."},
      {R"({"stocks": {"TCS": 4}, "adv": 1, "dec": 1})",
       "The bhavcopy of session 2025-06-30 lists TCS with fewer than three numbers."},
      {R"({"stocks": {"TCS": [1, "2", 3]}, "adv": 1, "dec": 1})",
       "The bhavcopy of session 2025-06-30 lists TCS with an item that is not a number."},
      {R"({"stocks": {"TCS": [1, 2, true]}, "adv": 1, "dec": 1})",
       "The bhavcopy of session 2025-06-30 lists TCS with an item that is not a number."},
  };
  for (const auto& c : cases) {
    const Sessions s = {{"2025-06-27", {{"stocks", Json::object()}, {"adv", 0}, {"dec", 0}}},
                        {"2025-06-30", common::parse(c.bhav)}};
    EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>([&] { fendrel::build(s, Json::object()); }, c.want))
        << c.bhav;
    Json pairs = Json::array();
    for (const auto& x : s) pairs.push_back(Json::array({x.day, x.bhav}));
    EXPECT_TRUE(
        testing_support::throws_sentence<common::ValueError>([&] { fendrel::build(pairs, Json::object()); }, c.want))
        << "host form " << c.bhav;
  }
  struct {
    const char* days;
    const char* groups;
    const char* want;
  } host[] = {
      {"{}", "{}", "Breadth sessions must be a list of [date, bhavcopy] pairs, oldest first."},
      {R"([["2025-06-30"]])", "{}", "Breadth sessions must be a list of [date, bhavcopy] pairs, oldest first."},
      {R"([[20250630, {}]])", "{}", "Breadth sessions must be a list of [date, bhavcopy] pairs, oldest first."},
      {"[]", "[]", "Breadth groups must be a record of group name to member symbols."},
      {"[]", R"({"IT": "TCS"})", "Breadth group IT must be a list of symbols."},
      {"[]", R"({"IT": ["TCS", 5]})", "Breadth group IT must be a list of symbols."},
  };
  for (const auto& c : host) {
    EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
        [&] { fendrel::build(common::parse(c.days), common::parse(c.groups)); }, c.want))
        << c.days << " " << c.groups;
  }
}

TEST(Build, HostFormGivesTheSameSummary) {
  const Sessions s = market({{"A", {10, 11, 12}}, {"B", {5, 4, 4}}}, 3);
  Json days = Json::array();
  for (const auto& x : s) days.push_back({x.day, x.bhav});
  const Json groups = common::parse(R"({"g": ["B"]})");
  EXPECT_EQ(fendrel::build(days, groups), fendrel::build(s, groups));
}

TEST(Round, HalfToEvenOnTheExactValueAndNullWhenNotFinite) {
  struct {
    double v;
    int d;
    Json want;
  } cases[] = {
      {2.675, 2, 2.67}, {0.125, 2, 0.12}, {0.375, 2, 0.38}, {129.25, 1, 129.2},
      {1.005, 2, 1.0},  {std::numeric_limits<double>::quiet_NaN(), 2, nullptr},
      {std::numeric_limits<double>::infinity(), 1, nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(fendrel::_r(c.v, c.d), c.want) << c.v << " " << c.d;
  EXPECT_EQ(fendrel::_ema({}, 19), std::vector<double>{});
  EXPECT_EQ(fendrel::_ema({10.0, 20.0, 20.0}, 19), (std::vector<double>{10.0, 11.0, 11.0 + 0.1 * (20.0 - 11.0)}));
}

}  // namespace
