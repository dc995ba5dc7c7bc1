/*
 * Checks the breadth, movers and sector table functions directly on small hand-built rows, without
 * a screener or any candles. One helper builds a row with the fields those functions read, and
 * another reduces a movers list to its symbols so that order is easy to compare. Where a result is
 * compared as dumped text, the test also pins the key order and the number format, not just the
 * values.
 */
#include <gtest/gtest.h>

#include "screener/service/service.hpp"

namespace screener {
namespace {

// The single "sector" is the first entry of "sectors", or an empty string when there is none.
// Strength and change are doubles, so a 90 passed in is dumped as 90.0.
Json row(const std::string& symbol, int trend, double strength, double chg, Json sectors = Json::array({"L1"})) {
  return Json{{"trend", trend},   {"chg", chg},         {"strength", strength}, {"symbol", symbol},
              {"key", "K:" + symbol}, {"sector", sectors.empty() ? Json("") : sectors[0]}, {"sectors", sectors}};
}

std::vector<std::string> symbols_of(const Json& movers) {
  std::vector<std::string> out;
  for (const auto& m : movers) out.push_back(m["symbol"].get<std::string>());
  return out;
}

// With no rows, risk on is true because 0 >= 0, and the mean strength is null because there is
// nothing to divide by.
TEST(Breadth, NoRows) {
  EXPECT_EQ(detail::breadth(Json::array()).dump(),
            R"({"bull":0,"bear":0,"side":0,"adv":0,"dec":0,"bias":0,"riskOn":true,"avgStrength":null})");
  EXPECT_EQ(detail::movers(Json::array(), 1), Json::array());
  EXPECT_EQ(detail::sector_table("CRYPTO", Json::array()), Json::array());
}

// In the mixed case the mean is (60 + 40 + 50 + 70) / 4 = 55, and C, with a change of 0, is
// neither an advance nor a decline. In the falling case one advance against two declines turns
// risk on off, and the mean is 91 / 3.
TEST(Breadth, CountsSidesChangesAndTheMeanStrength) {
  struct {
    const char* name;
    Json rows;
    const char* want;
  } cases[] = {
      {"mixed",
       Json::array({row("A", 1, 60, 1.5), row("B", -1, 40, -0.5), row("C", 0, 50, 0.0), row("D", 1, 70, 0.2)}),
       R"({"bull":2,"bear":1,"side":1,"adv":2,"dec":1,"bias":1,"riskOn":true,"avgStrength":55.0})"},
      {"all flat", Json::array({row("A", 1, 10, 0.0), row("B", -1, 20, 0.0)}),
       R"({"bull":1,"bear":1,"side":0,"adv":0,"dec":0,"bias":0,"riskOn":true,"avgStrength":15.0})"},
      {"falling", Json::array({row("A", -1, 30, -1.0), row("B", -1, 30, -2.0), row("C", 1, 31, 1.0)}),
       R"({"bull":1,"bear":2,"side":0,"adv":1,"dec":2,"bias":-1,"riskOn":false,"avgStrength":30.333333333333332})"},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::breadth(c.rows).dump(), c.want) << c.name;
}

// B and E tie at 90 and stay in row order. A and C tie at 70 for the last place, which A takes by
// coming first. The bear side is also sorted by higher strength, so G with 30 precedes F with 20.
TEST(Movers, StrongestThreeInAStableOrder) {
  const Json rows = Json::array({row("A", 1, 70, 1), row("B", 1, 90, 1), row("C", 1, 70, 1), row("D", 1, 50, 1),
                                 row("E", 1, 90, 1), row("F", -1, 20, -1), row("G", -1, 30, -1)});
  EXPECT_EQ(symbols_of(detail::movers(rows, 1)), (std::vector<std::string>{"B", "E", "A"}));
  EXPECT_EQ(symbols_of(detail::movers(rows, -1)), (std::vector<std::string>{"G", "F"}));
  EXPECT_EQ(detail::movers(rows, 1)[0].dump(), R"({"symbol":"B","key":"K:B","sector":"L1","strength":90.0,"chg":1.0})");
  EXPECT_EQ(detail::movers(Json::array({row("A", 0, 1, 0)}), -1), Json::array());
}

// L1 precedes DEFI although the DEFI row comes first, so the market's own order decides. The L1
// means are (40 + 50) / 2 = 45 and (-1.0 + 0.5) / 2 = -0.25.
TEST(SectorTable, MembersInOrderAndOutsidersLeftOut) {
  Json rows = Json::array({row("A", 1, 60, 1.0, Json::array({"DEFI"})), row("B", -1, 40, -1.0, Json::array({"L1"})),
                           row("C", 0, 50, 0.5, Json::array({"L1"})), row("D", 1, 90, 3.0, Json::array({"OTHER"}))});
  const Json table = detail::sector_table("CRYPTO", rows);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0]["name"], "L1");
  EXPECT_EQ(table[1]["name"], "DEFI");
  EXPECT_EQ(table[0]["count"], 2);
  EXPECT_EQ(table[0]["bull"], 0);
  EXPECT_EQ(table[0]["bear"], 1);
  EXPECT_EQ(table[0]["side"], 1);
  EXPECT_EQ(table[0]["strength"], 45.0);
  EXPECT_EQ(table[0]["chg"], -0.25);
  // D is in no listed sector, yet breadth still counts it as a bull beside A.
  EXPECT_EQ(detail::breadth(rows)["bull"], 2);
}

TEST(SectorTable, AStockInTwoIndicesCountsInBoth) {
  const Json rows = Json::array({row("HDFCBANK", 1, 60, 1.0, Json::array({"NIFTY BANK", "NIFTY FINANCIAL SERVICES"}))});
  const Json table = detail::sector_table("INDIA SECTORS", rows);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0]["name"], "NIFTY BANK");
  EXPECT_EQ(table[1]["name"], "NIFTY FINANCIAL SERVICES");
  const Json watch = detail::sector_table("WATCHLIST", Json::array({row("X", 1, 1, 1, Json::array({"WATCH"}))}));
  ASSERT_EQ(watch.size(), 1u);
  EXPECT_EQ(watch[0]["name"], "WATCH");
}

// For k = 5 only A has enough "spark" values, giving 20, while the "hist" values 3 and -1 average
// to 1. For k = 3 all three members have "spark" values: (40 + 70 + 1) / 3 = 37. B has no "hist"
// and stays out of those means.
TEST(SectorTable, TrailCountsOnlyMembersWithEnoughValues) {
  Json a = row("A", 1, 60, 1.0);
  a["spark"] = Json::array({10.0, 20.0, 30.0, 40.0, 50.0, 60.0});
  a["hist"] = Json::array({3.0, 2.0, 3.0, 4.0, 5.0});
  Json b = row("B", 1, 60, 1.0);
  b["spark"] = Json::array({70.0, 80.0, 90.0});
  Json c = row("C", 1, 60, 1.0);
  c["spark"] = Json::array({1.0, 2.0, 3.0});
  c["hist"] = Json::array({-1.0, -2.0, -3.0, -4.0, -5.0});
  const Json trail = detail::sector_table("CRYPTO", Json::array({a, b, c}))[0]["trail"];
  EXPECT_EQ(trail.dump(), R"([{"strength":20.0,"chg":1.0},{"strength":30.0,"chg":0.0},)"
                          R"({"strength":37.0,"chg":0.0},{"strength":44.0,"chg":0.0}])");
  // Two values reach only k = 2, which reads the first of them, 1.0; the longer look-backs find no
  // member and give 0.
  Json lone = row("D", 1, 60, 1.0, Json::array({"MEME"}));
  lone["spark"] = Json::array({1.0, 2.0});
  const Json none = detail::sector_table("CRYPTO", Json::array({lone}))[0]["trail"];
  EXPECT_EQ(none.dump(), R"([{"strength":0.0,"chg":0.0},{"strength":0.0,"chg":0.0},)"
                         R"({"strength":0.0,"chg":0.0},{"strength":1.0,"chg":0.0}])");
}

}  // namespace
}  // namespace screener
