/*
 * Checks symbols against a symbols.txt written by the fake EA: which lines match a query, how the
 * limit cuts the list, and that a live bridge is required before the file matters. The fixture's
 * heartbeat makes the bridge live, and one test ages it to get the refusal.
 */
#include <gtest/gtest.h>

#include "mt5_bridge/test_fixture.hpp"
#include "mt5_bridge/trevane.hpp"

namespace trevane::test {
namespace {

using common::Json;
using testing_support::FakeEa;

class BrokerSymbols : public BridgeTest {
 protected:
  BrokerSymbols() { ea_.beat(); }

  static std::vector<std::string> names(const Json& reply) {
    std::vector<std::string> out;
    for (const auto& r : reply) out.push_back(r["symbol"].get<std::string>());
    return out;
  }

  FakeEa ea_{computer_.roaming_common()};
};

TEST_F(BrokerSymbols, MatchesSymbolOrNameInFileOrder) {
  ea_.write_symbols(
      "EURUSD|Euro vs Dollar\r\n"
      "GBPUSD|Pound vs Dollar\r\n"
      "eurjpy.m|Euro vs Yen\r\n"
      "XAUEUR|Gold vs Euro\r\n"
      "\r\n"
      "|nameless\r\n"
      "XAUUSD\r\n"
      "A|B|C\r\n"
      "US30 |Dow\r\n"
      "caf\xFF|bad byte\r\n");
  // The query is stripped and matched without regard to case in the first two fields: "c" does not
  // find A|B|C by its third. Lines without a symbol are skipped, and the bad byte comes back as
  // U+FFFD.
  struct {
    std::string query;
    std::int64_t limit;
    std::vector<std::string> want;
  } cases[] = {
      {" eur ", 40, {"EURUSD", "eurjpy.m", "XAUEUR"}},
      {"", 40, {"EURUSD", "GBPUSD", "eurjpy.m", "XAUEUR", "XAUUSD", "A", "US30 ", "caf\xEF\xBF\xBD"}},
      {"", 2, {"EURUSD", "GBPUSD"}},
      {"usd", 0, {"EURUSD"}},
      {"dollar", 40, {"EURUSD", "GBPUSD"}},
      {"c", 40, {"caf\xEF\xBF\xBD"}},
      {"30 |", 40, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(symbols(c.query, c.limit)), c.want) << "'" << c.query << "'";
  const Json gold = symbols("xauusd", 40);
  EXPECT_EQ(gold, (Json::array({Json{{"symbol", "XAUUSD"}, {"name", ""}, {"exchange", "MT5"}}})));
  // The line is split at "|" before matching, so a query that contains one finds nothing.
  EXPECT_EQ(symbols("a|", 40).size(), 0u);
  EXPECT_EQ(symbols("", 40)[5], (Json{{"symbol", "A"}, {"name", "B"}, {"exchange", "MT5"}}));
}

TEST_F(BrokerSymbols, NoSymbolsFileIsAnEmptyList) { EXPECT_EQ(symbols("", 40), Json::array()); }

TEST_F(BrokerSymbols, NoLiveBridgeIsRefusedBeforeTheFileIsRead) {
  ea_.write_symbols("EURUSD\n");
  // The file is there and readable, so the LOGIN can come only from the heartbeat, now 500 s old.
  ea_.beat(500);
  try {
    symbols("", 40);
    FAIL() << "symbols answered without a live bridge";
  } catch (const BridgeError& e) {
    EXPECT_EQ(e.code(), "LOGIN");
    EXPECT_STREQ(e.what(),
                 "The Ostrevane-Bridge EA was running but has not written for 500 seconds. Keep MT5 open (not "
                 "closed or quit), check that the EA is still on a chart with Algo Trading on, then try again.");
  }
}

}  // namespace
}  // namespace trevane::test
