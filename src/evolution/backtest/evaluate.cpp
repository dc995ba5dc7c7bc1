/*
 * Back-tests one given strategy on the candles of a request and builds the reply. The strategy is
 * checked first, then the candles are prepared, the box is settled, signals are computed and
 * trades simulated from the warm-up to the last bar. The full trade list feeds the overall
 * statistics and the plan, while "since" narrows only the listed rows and its own statistics. A
 * missing strategy or too few candles gives an error record; unreadable values throw ValueError.
 */
#include "evolution/backtest/evaluate.hpp"

#include <fmt/format.h>

#include <cmath>
#include <string>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "evolution/data/constants.hpp"
#include "evolution/judge/figures.hpp"
#include "evolution/judge/gene_args.hpp"
#include "evolution/genome/genome.hpp"
#include "evolution/backtest/plan.hpp"
#include "evolution/backtest/prepare.hpp"
#include "evolution/judge/signals.hpp"
#include "evolution/judge/stats.hpp"

namespace marnix {

namespace {

using common::Json;

Json refusal(std::string text) { return Json{{"error", std::move(text)}}; }

// The request's box, or the median ATR(14) of the bars after the warm-up.
double box_of(const Json& body, const Data& d) {
  // Null and 0 count as empty here and select the median. The offset by WARMUP needs more bars
  // than the warm-up, so evaluate calls this only after its bar count check.
  const Json& v = common::get(body, "box");
  if (common::is_empty(v)) {
    const auto atr = d.atr(14);
    return median(std::vector<double>(atr->begin() + WARMUP, atr->end()));
  }
  const auto x = common::finite_float(v);
  if (!x) throw common::ValueError(fmt::format("The request's \"box\" must be a number, not {}.", common::py_repr(v)));
  return *x;
}

// The request's "since" in whole epoch seconds, 0 when absent.
std::int64_t since_of(const Json& body) {
  const Json& v = common::get(body, "since");
  if (common::is_empty(v)) return 0;
  // A fraction is cut, not rounded: 1000.7 becomes 1000.
  const auto x = common::py_int(v);
  if (!x) {
    throw common::ValueError(
        fmt::format("The request's \"since\" must be a whole number of epoch seconds, not {}.", common::py_repr(v)));
  }
  return *x;
}

}  // namespace

Json trade_row(const Data& d, const SimTrade& t, double target) {
  const auto e = static_cast<std::size_t>(t.e);
  const auto j = static_cast<std::size_t>(t.j);
  Json row = Json::object();
  row["entryTime"] = d.t().at(e);
  row["exitTime"] = d.t().at(j);
  row["side"] = t.go == 1 ? "buy" : "sell";
  row["entry"] = t.entry;
  // `go` is 1 for a buy and -1 for a sell, which mirrors both prices: a sell at 100 with risk 2
  // and target 2 has its stop at 102 and its target at 96.
  row["stop"] = t.entry - t.go * t.risk;
  row["target"] = t.entry + t.go * t.risk * target;
  row["r"] = common::round_to(t.r, 3);
  row["why"] = std::string(exit_text(t.why));
  return row;
}

Json evaluate(const Json& body) {
  const Json& given = common::get(body, "genome");
  const Json g = common::is_empty(given) ? Json::object() : given;
  if (!g.is_object() || !g.contains("trigger")) return refusal("No strategy given.");

  // Comes after the strategy check, so a request without a strategy is refused even when its
  // candles cannot be read.
  const Prepared p = prepare(body);
  const Data& d = p.data;
  const auto n = static_cast<std::int64_t>(d.n());
  if (n < MIN_BACKTEST_BARS) return refusal(fmt::format("Too few candles ({}) to test it.", n));

  const double box = box_of(body, d);
  const EntrySignals sig = signals(d, g, box);
  const std::vector<SimTrade> trades =
      simulate(d, g, sig.L, sig.S, sig.dist, WARMUP, n, gene_float(p.cfg, "cost", "run configuration")).trades;
  const std::int64_t since = since_of(body);
  std::vector<SimTrade> after;
  for (const SimTrade& t : trades) {
    if (since == 0 || d.t()[static_cast<std::size_t>(t.e)] >= since) after.push_back(t);
  }

  const double target = gene_float(g, "target", detail::GENOME);
  Json rows = Json::array();
  // Drops the oldest rows beyond the limit: 1000 trades start at row 600. The statistics below
  // still count the dropped ones.
  const std::size_t first = after.size() > MAX_TRADE_ROWS ? after.size() - MAX_TRADE_ROWS : 0;
  for (std::size_t k = first; k < after.size(); ++k) rows.push_back(trade_row(d, after[k], target));
  const TradeStats all = stats(trades);

  Json reply = Json::object();
  reply["trades"] = std::move(rows);
  reply["all"] = stats_record(all);
  reply["since"] = since != 0 ? stats_record(stats(after)) : Json(nullptr);
  reply["plan"] = trade_plan(d, g, box, p.cfg, all);
  reply["box"] = box;
  return reply;
}

}  // namespace marnix
