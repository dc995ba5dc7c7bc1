/*
 * Checks that the premium tools are in the dispatch table and that each one answers a whole
 * request on a mock day. Requests go through run, so the table lookup, the loading and the meta
 * key are covered along with the tools themselves.
 */
#include "option_tools/premium/premium_fixture.hpp"

#include "option_tools/premium/premium_tools.hpp"

namespace tolvex {
namespace {

using namespace fixtures;

// The names are collected in the table's order, so other tools may stand between them. A premium
// tool that is absent, moved or entered twice makes the lists differ.
TEST(PremiumHandlers, JoinTheTableInItsOrder) {
  std::vector<std::string_view> premium;
  for (const HandlerEntry& e : HANDLERS()) {
    for (std::string_view t : {"straddle", "multistraddle", "multichart", "decay", "pecediff", "histchart"}) {
      if (e.tool == t) premium.push_back(t);
    }
  }
  EXPECT_EQ(premium, (std::vector<std::string_view>{"straddle", "multistraddle", "multichart", "decay", "pecediff",
                                                    "histchart"}));
}

// Holds the clock three days after kMondayOpen for as long as the fixture lives.
class PremiumOnMock : public DataDirTest {
 protected:
  testing_support::ScopedFakeClock clock{kMondayOpen + 3 * 86400.0};
};

// Every tool answers on a MOCK day with its keys in order and its lists aligned.
TEST_F(PremiumOnMock, EveryToolAnswers) {
  const struct {
    const char* tool;
    std::vector<std::string> keys;
  } cases[] = {
      {"straddle", {"series", "candles", "now", "open", "chgPct", "em", "emPct", "range", "strikes", "factor", "meta"}},
      {"multistraddle", {"ts", "lines", "combined", "candles", "strikes", "meta"}},
      {"histchart", {"strike", "side", "ts", "ltp", "oi", "iv", "candles", "strikes", "meta"}},
      {"multichart", {"ts", "fut", "legs", "calls", "puts", "combined", "table", "atm", "max", "strikes", "meta"}},
      {"decay", {"strike", "ts", "ce", "pe", "total", "pct", "theta", "strikes", "meta"}},
      {"pecediff", {"series", "strikewise", "meta"}},
  };
  // One interval of 3 goes to every tool, though its meaning differs: it is the candle width for
  // histchart and the spacing of points for decay.
  for (const auto& c : cases) {
    const Json r = run(Json{{"tool", c.tool}, {"source", "mock"}, {"mode", "hist"}, {"day", kDay}, {"ts", minute(90)},
                            {"params", {{"interval", 3}}}});
    EXPECT_EQ(keys_of(r), c.keys) << c.tool;
    EXPECT_TRUE(r["meta"]["mock"].get<bool>()) << c.tool;
  }
  const Json s = run(Json{{"tool", "straddle"}, {"source", "mock"}, {"mode", "hist"}, {"day", kDay}, {"ts", minute(90)}});
  // Both ends count: 90 minutes after the open makes 91 readings. They fill 18 five-minute
  // candles, and 10:45 opens the nineteenth.
  EXPECT_EQ(s["series"]["ts"].size(), 91u) << "09:15 to 10:45";
  EXPECT_EQ(s["candles"].size(), 19u) << "5-minute candles";
  EXPECT_TRUE(s["now"].is_number());
  const Json d = run(Json{{"tool", "decay"}, {"source", "mock"}, {"mode", "hist"}, {"day", kDay}, {"ts", minute(90)},
                          {"params", {{"interval", 15}}}});
  // The same span holds six full 15-minute buckets and a seventh opened by 10:45.
  EXPECT_EQ(d["ts"].size(), 7u) << "one point per 15-minute bucket";
  // The first total is known and not zero, so it is its own base and its change is 0.
  EXPECT_EQ(d["pct"][0], 0.0);
}

}  // namespace
}  // namespace tolvex
