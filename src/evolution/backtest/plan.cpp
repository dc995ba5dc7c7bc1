/*
 * Turns the last bar's signals into the figures of the next trade. The stop distance comes from
 * the signals or else from the ATR, and side, stop and both targets follow from it and the last
 * close. Pay-off and break-even rate come from the statistics passed in, not from the bars.
 */
#include "evolution/backtest/plan.hpp"

#include <cmath>
#include <cstdint>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "evolution/judge/gene_args.hpp"
#include "evolution/genome/genome.hpp"
#include "evolution/judge/signals.hpp"

namespace marnix {

namespace {

using common::Json;

constexpr std::string_view CFG = "run configuration";

}  // namespace

Json trade_plan(const Data& d, const Json& g, double box, const Json& cfg, const TradeStats& sa) {
  // Without this check the unsigned n() - 1 below would wrap around to a huge index.
  if (d.n() == 0) throw common::ValueError("The trade plan needs at least one candle.");
  const EntrySignals sig = signals(d, g, box, EntryRules::kRaw);
  const std::size_t i = d.n() - 1;
  // Whatever the stop distance of the last bar is, for either side.
  const double risk = std::isfinite(sig.dist[i]) ? sig.dist[i] : (*d.atr(14))[i];
  const double entry = d.c()[i];
  int go = detail::text_field(g, "side", detail::GENOME) == "short" ? -1 : 1;
  Json now = nullptr;
  if (sig.L[i] != 0) {
    now = "buy";
  } else if (sig.S[i] != 0) {
    now = "sell";
    // A sell signal on the last bar turns the prices as well, even where "side" is not "short".
    go = -1;
  }
  const double target = gene_float(g, "target", detail::GENOME);
  const double cfg_lot = gene_float(cfg, "lot", CFG);
  const double lot = cfg_lot > 1.0 ? cfg_lot : 1.0;
  const double point_value = gene_float(cfg, "pointValue", CFG);
  const double payoff = sa.avgLoss > 0 ? sa.avgWin / sa.avgLoss : 0.0;

  Json plan = Json::object();
  plan["side"] = go == 1 ? "buy" : "sell";
  plan["entry"] = entry;
  plan["stop"] = entry - go * risk;
  plan["t1"] = entry + go * risk;
  plan["t2"] = entry + go * risk * target;
  plan["riskPts"] = risk;
  plan["t2Pts"] = risk * target;
  plan["rr"] = need(g, "target", detail::GENOME);
  plan["trail"] = need(g, "trail", detail::GENOME);
  plan["riskPerLot"] = common::round_to(risk * lot * point_value, 2);
  plan["lot"] = lot;
  plan["payoff"] = common::round_to(payoff, 2);
  // A pay-off of 2 needs 1 / (1 + 2) = 0.333 of the trades won; without an average loss the
  // pay-off is 0 and this is null.
  plan["breakevenWin"] = payoff > 0 ? Json(common::round_to(1 / (1 + payoff), 3)) : Json(nullptr);
  plan["win"] = sa.win;
  plan["signalNow"] = now;
  plan["asOf"] = d.t()[i];
  return plan;
}

TradeStats plan_stats_from_record(const Json& s) {
  constexpr std::string_view what = "statistics record";
  TradeStats out;
  // The reading order decides which missing key the error names.
  out.avgWin = gene_float(s, "avgWin", what);
  out.avgLoss = gene_float(s, "avgLoss", what);
  out.win = gene_float(s, "win", what);
  return out;
}

}  // namespace marnix
