// The PE-CE difference chart: the whole chain's put-minus-call OI and OI change and the ATM
// put-minus-call premium through the day, and a strike-wise table of the band at the
// chosen minute. Always put minus call.
#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "option_tools/premium/premium_tools.hpp"

namespace tolvex {

namespace {

// One whole-chain total: 0.0 for a missing record, a null or a zero.
double aggregate(const ChainSnapshot& s, std::optional<double> quendal::Agg::*key) {
  if (!s.agg) return 0.0;
  const std::optional<double> v = quendal::total_value((*s.agg).*key);
  return !v || *v == 0.0 ? 0.0 : *v;
}

// _r(put - call) of two prices; null when either is null.
Cell premium_gap(const Cell& ce, const Cell& pe) {
  if (!ce || !pe) return std::nullopt;
  return round_cell(minus(*pe, *ce));
}

// A side's OI, a whole 0 standing for null or zero.
Num oi_or_zero(const Cell& oi) { return oi && oi->v != 0.0 ? *oi : Num{0.0, true}; }

// A side's OI change at i: null without a previous OI; a null OI counts as a whole 0.
Cell oi_change(const ChainSnapshot& snap, std::string_view side, std::size_t i) {
  const Cell prev = stored_entry(snap, side, "prevOi", i);
  if (!prev) return std::nullopt;
  const Cell oi = stored_entry(snap, side, "oi", i);
  return minus(oi ? *oi : Num{0.0, true}, *prev);
}

Json strikewise_row(const ChainSnapshot& snap, std::size_t i) {
  const Num oi = minus(oi_or_zero(stored_entry(snap, "pe", "oi", i)), oi_or_zero(stored_entry(snap, "ce", "oi", i)));
  const Cell pe_chg = oi_change(snap, "pe", i);
  const Cell ce_chg = oi_change(snap, "ce", i);
  const Cell chg = pe_chg && ce_chg ? Cell(minus(*pe_chg, *ce_chg)) : std::nullopt;
  const Cell prem = premium_gap(stored_entry(snap, "ce", "ltp", i), stored_entry(snap, "pe", "ltp", i));
  return Json{{"strike", to_json(stored_strike(snap, i))},
              {"oi", to_json(oi)},
              {"chg", to_json(chg)},
              {"prem", to_json(prem)}};
}

// The premium gap at each point's own ATM strike.
Json atm_gaps(const Series& points) {
  Json out = Json::array();
  for (const SnapshotPtr& s : points) {
    const std::int64_t i = atm_i(*s);
    if (i < 0) throw common::ValueError("The strike index lies outside the chain.");
    const auto at = static_cast<std::size_t>(i);
    out.push_back(to_json(premium_gap(stored_entry(*s, "ce", "ltp", at), stored_entry(*s, "pe", "ltp", at))));
  }
  return out;
}

}  // namespace

ToolReply tool_pecediff(ToolContext& ctx, const Json& params) {
  using quendal::Agg;
  auto [snap, series] = load(ctx, true);
  const Series points = resample(series, static_cast<double>(_whole_param(params, "interval", 1)));
  Json prem = atm_gaps(points);
  const std::optional<std::int64_t> n = common::to_int64(_f(_param(params, "strikes", 10, 1, 100)).value_or(10.0));
  Json strikewise = Json::array();
  for (std::size_t i : band(*snap, n.value_or(10))) strikewise.push_back(strikewise_row(*snap, i));
  Json ts = Json::array(), oi = Json::array(), chg = Json::array(), spot = Json::array();
  for (const SnapshotPtr& s : points) {
    ts.push_back(quendal::value_json(*s, quendal::Key::ts));
    oi.push_back(aggregate(*s, &Agg::peOi) - aggregate(*s, &Agg::ceOi));
    chg.push_back(aggregate(*s, &Agg::peChg) - aggregate(*s, &Agg::ceChg));
    spot.push_back(quendal::value_json(*s, quendal::Key::spot));
  }
  ToolReply r;
  r.reply = Json{{"series", Json{{"ts", std::move(ts)},
                                 {"oi", std::move(oi)},
                                 {"chg", std::move(chg)},
                                 {"prem", std::move(prem)},
                                 {"spot", std::move(spot)}}},
                 {"strikewise", std::move(strikewise)}};
  r.snap = snap;
  r.series = std::move(series);
  return r;
}

}  // namespace tolvex
