// The premium decay chart: one strike pair's call, put and total through the day, the
// total's change against its first known value, and the pair's theta at the chosen minute.
#include <algorithm>
#include <cmath>

#include "option_tools/premium/premium_tools.hpp"

namespace tolvex {

namespace {

// The strike asked for, else the ATM strike of the day's first minute (of the chosen
// minute for an empty day).
Num pair_strike(const Json& params, const ChainSnapshot& snap, const Series& series) {
  const std::optional<double> k = _f(common::get(params, "strike"));
  if (k && *k != 0.0) return Num{*k, false};
  return atm_strike(series.empty() ? snap : *series.front());
}

// Percent change of each total against the first total that is neither null nor zero.
std::vector<Cell> changes(const std::vector<Cell>& totals) {
  const auto base = std::find_if(totals.begin(), totals.end(), [](const Cell& c) { return c && c->v != 0.0; });
  std::vector<Cell> out;
  out.reserve(totals.size());
  for (const Cell& t : totals) {
    if (!t || base == totals.end()) {
      out.push_back(std::nullopt);
      continue;
    }
    const double pct = (t->v / (*base)->v - 1.0) * 100.0;
    out.push_back(std::isfinite(pct) ? Cell(Num{pct, false}) : std::nullopt);
  }
  return out;
}

// The pair's theta per day at the chosen minute: the legs that are neither null nor zero,
// added to a whole 0. A snapshot that no longer lists the strike has no theta for it.
Json pair_theta(const ChainSnapshot& snap, double strike) {
  const quendal::Greeks& g = greeks(snap);
  const auto at = std::find(snap.strikes.begin(), snap.strikes.end(), strike);
  if (at == snap.strikes.end()) return nullptr;
  const auto i = static_cast<std::size_t>(at - snap.strikes.begin());
  Num sum{0.0, true};
  for (const quendal::Column* theta : {&g.ce.theta, &g.pe.theta}) {
    if (i >= theta->size()) continue;
    const double v = (*theta)[i];
    if (quendal::is_null(v) || v == 0.0) continue;
    sum = plus(sum, Num{v, false});
  }
  return to_json(round_cell(sum));
}

}  // namespace

ToolReply tool_decay(ToolContext& ctx, const Json& params) {
  auto [snap, series] = load(ctx, true);
  const Num strike = pair_strike(params, *snap, series);
  const Series points = resample(series, static_cast<double>(_whole_param(params, "interval", 1)));
  std::vector<Cell> ce, pe, totals;
  Json ts = Json::array();
  for (const SnapshotPtr& s : points) {
    ts.push_back(quendal::value_json(*s, quendal::Key::ts));
    ce.push_back(stored_at(*s, strike.v, "ce"));
  }
  for (const SnapshotPtr& s : points) pe.push_back(stored_at(*s, strike.v, "pe"));
  for (std::size_t i = 0; i < points.size(); ++i) {
    totals.push_back(ce[i] && pe[i] ? round_cell(plus(*ce[i], *pe[i])) : std::nullopt);
  }
  std::vector<Cell> pct;
  for (const Cell& c : changes(totals)) pct.push_back(round_cell(c));
  ToolReply r;
  r.reply = Json{{"strike", to_json(strike)}, {"ts", std::move(ts)},          {"ce", to_json(ce)},
                 {"pe", to_json(pe)},         {"total", to_json(totals)},     {"pct", to_json(pct)},
                 {"theta", pair_theta(*snap, strike.v)},
                 {"strikes", quendal::value_json(*snap, quendal::Key::strikes)}};
  r.snap = snap;
  r.series = std::move(series);
  return r;
}

}  // namespace tolvex
