// Live pages on a day without a session of their own: a Saturday, and a weekday whose
// expiry has nothing recorded yet. The series is then the last session day's minutes
// followed by the live reading, and those minutes serve as bases like any other.
#include "option_tools/chain/chain_fixture.hpp"

namespace tolvex {
namespace {

using namespace chain_tests;

constexpr double kFridayOpen = kMondayOpen + 4 * 86400.0;  // 2025-01-10 09:15 IST
constexpr double kFridayLast = kFridayOpen + 374 * 60.0;   // 15:29, the session's last minute
constexpr double kFridayNoon = kFridayOpen + 165 * 60.0;   // 12:00
constexpr double kSaturday11 = kMondayOpen + 5 * 86400.0 + 105 * 60.0;  // 2025-01-11 11:00 IST
constexpr double kMonday10 = kMondayOpen + 7 * 86400.0 + 45 * 60.0;     // 2025-01-13 10:00 IST

// Friday's minutes from `first` to 15:29 in which only the 24000 call's OI moves, by 1 a
// minute from 1000 at the open, at a premium of 70 (72 on Saturday); the 15:29 minute also
// holds its own first call and totals.
Series friday(double first = kFridayOpen) {
  Series out;
  for (double t = first; t <= kFridayLast; t += 60.0) {
    auto s = chain_snap(t);
    s->ce.oi[2] = 1000.0 + (t - kFridayOpen) / 60.0;
    s->ce.ltp[2] = 70.0;
    if (t == kFridayLast) {
      s->ce.ltp[0] = 160.0;
      s->ce.oi[0] = 1100.0;
      set_agg(*s, totals(6000.0, 9000.0, 29000.0, 29000.0));
    }
    out.push_back(s);
  }
  return out;
}

class SessionlessDay : public fixtures::ChainPage {
 protected:
  void SetUp() override {
    fixtures::ChainPage::SetUp();
    shown = chain_snap(kSaturday11);
    shown->ce.oi[2] = 2000.0;
    shown->ce.prevOi[2] = 0.0;
    day = friday();
    DataLayer d = data();
    d.day_series = [this](const std::string&, const std::string&, const std::string&, const std::string& d) {
      asked.push_back(d);
      const auto it = by_day.find(d);
      return it == by_day.end() ? Series{} : it->second;
    };
    d.fill_day = [this](const std::string&, const std::string&, const std::string& d, const std::vector<double>&) {
      filled.push_back(d);
      return std::optional<Json>();
    };
    scoped_ = std::make_unique<fixtures::ScopedDataLayer>(std::move(d));
  }
  void TearDown() override {
    scoped_.reset();
    fixtures::ChainPage::TearDown();
  }

  // A live request on the broker's source, the reading `shown` at its own time.
  ToolReply live(ToolReply (*tool)(ToolContext&, const Json&), const Json& params) {
    by_day["2025-01-10"] = day;
    ToolContext ctx;
    ctx.source = "dhan";
    ctx.mode = "live";
    ctx.day = quendal::ist_day(shown->ts);
    ctx.now = shown->ts;
    return tool(ctx, params);
  }

  std::map<std::string, Series> by_day;
  std::vector<std::string> asked, filled;

 private:
  std::unique_ptr<fixtures::ScopedDataLayer> scoped_;
};

TEST_F(SessionlessDay, SaturdayChainAgainstFridaysLastMinute) {
  const ToolReply r = live(tool_chain, {{"vs", 15}});
  EXPECT_EQ(asked, (std::vector<std::string>{"2025-01-10"})) << "the last session day's minutes";
  EXPECT_EQ(filled, (std::vector<std::string>{"2025-01-11"})) << "the fill is asked with the Saturday";
  ASSERT_TRUE(r.series);
  EXPECT_EQ(r.series->size(), 376u) << "Friday's 375 minutes and the live reading";
  EXPECT_EQ(r.reply["vs"], "15");
  EXPECT_EQ(r.reply["baseTs"], kFridayLast) << "15:29 on Friday is the newest minute 15 minutes back";
  const Json& ce = r.reply["rows"][0]["ce"];
  EXPECT_EQ(ce["chg"], 10.0) << "170 against Friday's 160";
  EXPECT_EQ(ce["chgPct"], 6.25);
  EXPECT_EQ(ce["oiChg"], -100);
  EXPECT_EQ(ce["buildup"], "Short Covering");
  EXPECT_EQ(live(tool_chain, Json::object()).reply["baseTs"], nullptr) << "prev stays the previous close";
}

TEST_F(SessionlessDay, SaturdayOiFromARecordedFridayMinute) {
  const struct {
    const char* name;
    Json from;
    Json want;
  } cases[] = {
      {"Friday 12:00", kFridayNoon, kFridayNoon},
      {"Friday 15:29 as numeric text, 10 s early", std::to_string(static_cast<std::int64_t>(kFridayLast) - 10),
       kFridayLast},
      {"before Friday's open", kFridayOpen - 31.0, "prev"},
      {"prev", "prev", "prev"},
  };
  for (const auto& c : cases) EXPECT_EQ(live(tool_oi, {{"from", c.from}}).reply["from"], c.want) << c.name;

  const Json r = live(tool_oi, {{"from", kFridayLast}}).reply;
  EXPECT_EQ(common::dump(r["bars"][0]["ce"]), R"({"oi": 1000, "chg": -100, "buildup": "Short Covering"})");
  EXPECT_EQ(r["bars"][2]["ce"]["chg"], 626.0) << "2000 against 1374 at 15:29";
}

TEST_F(SessionlessDay, SaturdayReadLooksBackIntoFriday) {
  set_agg(*shown, totals(6600.0, 9900.0, 30000.0, 30000.0));
  // 15 minutes before Saturday 11:00 the newest minute is Friday 15:29: 2000 contracts
  // traded since, against a pace of 60000 / 1545 min x 15 = 582.5, and OI up 10 %.
  EXPECT_EQ(live(tool_oi, Json::object()).reply["read"], "Heavy volume with fresh positions");
  const struct {
    const char* name;
    double first;
    std::string want;
  } sizes[] = {
      {"19 Friday minutes and the live one", kFridayLast - 18 * 60.0, "Normal activity"},
      {"20 Friday minutes and the live one", kFridayLast - 19 * 60.0, "Heavy volume with fresh positions"},
  };
  for (const auto& c : sizes) {
    day = friday(c.first);
    EXPECT_EQ(live(tool_oi, Json::object()).reply["read"], c.want) << c.name;
  }
}

TEST_F(SessionlessDay, SaturdaySignalsAgainstFridayBases) {
  const struct {
    Json window;
    double oi_change;
  } cases[] = {
      {"open", 1000.0},  // Friday 09:15
      {30, 626.0},       // Friday 15:29
      {"prev", 2000.0},  // the previous close
  };
  for (const auto& c : cases) {
    const Json r = live(tool_smartoi, {{"window", c.window}}).reply;
    ASSERT_FALSE(r["signals"].empty()) << common::dump(c.window);
    EXPECT_EQ(r["signals"][0]["strike"], 24000.0) << common::dump(c.window);
    EXPECT_EQ(r["signals"][0]["oiChg"], c.oi_change) << common::dump(c.window);
  }
}

// A weekday whose expiry has nothing recorded yet shows the newest recorded day of it.
TEST_F(SessionlessDay, EmptyDayFallbackKeepsThatDaysBases) {
  const std::string symbol = "HDFCBANK";  // no other test records it in the shared store
  const Json names = {{"symbol", symbol}, {"expiry", "2025-01-16"}};
  quendal::STORE().put(*chain_snap(kFridayLast, 5, 23900.0, names));
  shown = chain_snap(kMonday10, 5, 23900.0, names);
  by_day["2025-01-13"] = {};
  day = friday();
  ToolContext ctx;
  ctx.symbol = symbol;
  ctx.source = "dhan";
  ctx.mode = "live";
  ctx.day = "2025-01-13";
  ctx.now = kMonday10;
  by_day["2025-01-10"] = day;
  const ToolReply r = tool_chain(ctx, {{"vs", 15}});
  EXPECT_EQ(asked, (std::vector<std::string>{"2025-01-13", "2025-01-10"}));
  EXPECT_EQ(r.reply["baseTs"], kFridayLast);
  EXPECT_EQ(r.reply["rows"][0]["ce"]["chg"], 10.0);
}

}  // namespace
}  // namespace tolvex
