/*
 * Turns closed trades into rounded summary figures and those into a JSON object. One pass splits
 * the nets into wins and losses and gathers the risks, and drawdown then walks the trades again in
 * their given order, on which its result depends. Rounding comes last, so the ratios are taken
 * from unrounded sums.
 */
#include "challenge/stats.hpp"

#include <algorithm>
#include <vector>

#include "common/numbers/numbers.hpp"

namespace kestrov {

using common::Json;
using common::round_to;

namespace {

double sum(const std::vector<double>& xs) {
  double total = 0.0;
  for (double x : xs) total += x;
  return total;
}

double mean_or_zero(const std::vector<double>& xs) {
  return xs.empty() ? 0.0 : sum(xs) / static_cast<double>(xs.size());
}

// The deepest fall of the cumulative net below its running peak, the start (0) included.
double drawdown(std::span<const ClosedTrade> trades) {
  double equity = 0.0;
  double peak = 0.0;
  double dd = 0.0;
  for (const ClosedTrade& t : trades) {
    equity += t.net;
    // The peak moves before the fall is measured, so a new high counts as no fall.
    if (equity > peak) peak = equity;
    if (peak - equity > dd) dd = peak - equity;
  }
  return dd;
}

}  // namespace

ChallengeStats _stats(std::span<const ClosedTrade> trades, double size) {
  std::vector<double> wins;
  std::vector<double> losses;  // as positive amounts; break-even trades count here
  std::vector<double> risks;
  for (const ClosedTrade& t : trades) {
    if (t.net > 0) {
      wins.push_back(t.net);
    } else {
      losses.push_back(-t.net);
    }
    // Trades with no risk or a zero risk stay out of both the average and the maximum.
    if (t.risk_pct && *t.risk_pct != 0.0) risks.push_back(*t.risk_pct);
  }
  ChallengeStats s;
  s.trades = static_cast<std::int64_t>(trades.size());
  s.win = trades.empty() ? 0.0 : round_to(static_cast<double>(wins.size()) / static_cast<double>(trades.size()), 4);
  const double lost = sum(losses);
  // Break-even trades fill losses with zeros, so the sum is tested as well to keep the division
  // from meeting 0.
  if (!losses.empty() && lost > 0) {
    s.pf = round_to(sum(wins) / lost, 3);
  } else {
    s.pf = wins.empty() ? 0.0 : 99.0;
  }
  s.avg_win = round_to(mean_or_zero(wins), 2);
  s.avg_loss = round_to(mean_or_zero(losses), 2);
  // The lower bound keeps a size of 0 from dividing by zero.
  s.dd_pct = round_to(drawdown(trades) / std::max(size, 1e-9), 4);
  s.avg_risk = round_to(mean_or_zero(risks), 4);
  s.max_risk = risks.empty() ? 0.0 : round_to(*std::max_element(risks.begin(), risks.end()), 4);
  return s;
}

Json stats_json(const ChallengeStats& s) {
  return Json{{"trades", s.trades}, {"win", s.win},         {"pf", s.pf},
              {"avgWin", s.avg_win}, {"avgLoss", s.avg_loss}, {"ddPct", s.dd_pct},
              {"avgRisk", s.avg_risk}, {"maxRisk", s.max_risk}};
}

}  // namespace kestrov
