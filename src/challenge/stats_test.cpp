/*
 * Checks the statistics against literal JSON texts and a few exact fields. The trades are built
 * from bare nets with one shared risk, so a case differs from the next mainly in the sign and
 * order of its nets.
 */
#include "challenge/stats.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "common/json/json_text.hpp"

namespace kestrov {
namespace {

using common::Json;

std::vector<ClosedTrade> trades_of(std::initializer_list<double> nets, std::optional<double> risk = 0.01) {
  std::vector<ClosedTrade> out;
  for (double net : nets) out.push_back(ClosedTrade{1, 0.0, net, risk, 0.0});
  return out;
}

// With size 10000, a fall of 50 gives ddPct 50 / 10000 = 0.005, whether the loss comes before or
// after the win. In the tie case the mean of 0.12 and 0.13 is 0.125, which rounds to 0.12.
TEST(Stats, Examples) {
  const struct {
    const char* name;
    std::vector<ClosedTrade> trades;
    const char* want;
  } cases[] = {
      {"none", {},
       R"({"trades":0,"win":0.0,"pf":0.0,"avgWin":0.0,"avgLoss":0.0,"ddPct":0.0,"avgRisk":0.0,"maxRisk":0.0})"},
      {"win then loss", trades_of({100, -50}),
       R"({"trades":2,"win":0.5,"pf":2.0,"avgWin":100.0,"avgLoss":50.0,"ddPct":0.005,"avgRisk":0.01,"maxRisk":0.01})"},
      {"loss then win", trades_of({-50, 100}),
       R"({"trades":2,"win":0.5,"pf":2.0,"avgWin":100.0,"avgLoss":50.0,"ddPct":0.005,"avgRisk":0.01,"maxRisk":0.01})"},
      {"wins only", trades_of({10, 20}),
       R"({"trades":2,"win":1.0,"pf":99.0,"avgWin":15.0,"avgLoss":0.0,"ddPct":0.0,"avgRisk":0.01,"maxRisk":0.01})"},
      {"break-even only", trades_of({0, 0}),
       R"({"trades":2,"win":0.0,"pf":0.0,"avgWin":0.0,"avgLoss":0.0,"ddPct":0.0,"avgRisk":0.01,"maxRisk":0.01})"},
      {"wins and break-even", trades_of({10, 0}),
       R"({"trades":2,"win":0.5,"pf":99.0,"avgWin":10.0,"avgLoss":0.0,"ddPct":0.0,"avgRisk":0.01,"maxRisk":0.01})"},
      {"tie to even", trades_of({0.12, 0.13}),
       R"({"trades":2,"win":1.0,"pf":99.0,"avgWin":0.12,"avgLoss":0.0,"ddPct":0.0,"avgRisk":0.01,"maxRisk":0.01})"},
      {"no stops", trades_of({1000, -2}, std::nullopt),
       R"({"trades":2,"win":0.5,"pf":500.0,"avgWin":1000.0,"avgLoss":2.0,"ddPct":0.0002,"avgRisk":0.0,"maxRisk":0.0})"},
  };
  for (const auto& c : cases) {
    // Comparing the dumped text also pins the order of the keys and the form of the numbers.
    EXPECT_EQ(common::dump(stats_json(_stats(c.trades, 10000)), common::compact_text()), c.want) << c.name;
  }
}

TEST(Stats, RisksAndDrawdownAcrossPhases) {
  std::vector<ClosedTrade> trades = trades_of({-200, 300, -100});
  trades[0].risk_pct = 0.02;
  trades[1].risk_pct = std::nullopt;
  trades[2].risk_pct = 0.0;  // a stop at a rounding's width from the entry
  // The net runs -200, 100, 0: the deepest fall is 200 from the start, not the later 100 from the
  // peak. Of the three risks just 0.02 is counted, so the average is not diluted.
  const ChallengeStats s = _stats(trades, 10000);
  EXPECT_EQ(s.avg_risk, 0.02);
  EXPECT_EQ(s.max_risk, 0.02);
  EXPECT_EQ(s.dd_pct, 0.02);  // the first loss counts from the start
  // Size 0 is replaced by 1e-9, so a loss of 1 gives 1 / 1e-9.
  EXPECT_EQ(_stats(trades_of({-1}), 0).dd_pct, 1e9);
}

}  // namespace
}  // namespace kestrov
