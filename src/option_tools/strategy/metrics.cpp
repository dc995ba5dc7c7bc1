// The strategy builder's last phase: the risk/reward ratio, the rounded grid, curves and
// metrics, the net Greeks, the probability and ATM IV in percent and the margin note;
// and the handler that runs the three phases.
#include <cmath>

#include "common/errors.hpp"
#include "option_tools/strategy/strategy_tools.hpp"

namespace tolvex {

namespace {

// A value that is not finite comes out as null, so the list keeps its length and stays aligned
// with the grid.
Json rounded(std::span<const double> values, int digits = 2) {
  Json out = Json::array();
  for (double v : values) out.push_back(_r(v, digits));
  return out;
}

// Each number of a summary list, rounded; ValueError when the list is missing.
Json rounded(const Json& list, std::string_view key) {
  // Items that are neither number nor null are refused by _r, also with a ValueError.
  if (!list.is_array()) throw common::ValueError("The payoff summary has no list " + std::string(key) + ".");
  Json out = Json::array();
  for (const Json& v : list) out.push_back(_r(v, 2));
  return out;
}

// Whole numbers skip the rounding, so a spot of 24010 prints as 24010 and not as 24010.0.
Json rounded(const Num& n, int digits = 2) { return n.whole ? to_json(n) : _r(n.v, digits); }

Json grid_json(std::span<const Num> view) {
  Json out = Json::array();
  for (const Num& n : view) out.push_back(rounded(n));
  return out;
}

// Greeks keep four digits, as two would wipe out small ones: 0.0012 would become 0.0. An empty
// record stays an empty record.
Json greeks_json(const Json& greeks) {
  if (!greeks.is_object()) throw common::ValueError("The payoff summary's greeks must be a record.");
  Json out = Json::object();
  for (const auto& [name, value] : greeks.items()) out[name] = _r(value, 4);
  return out;
}

// The summary's field, which must be there.
const Json& field(const Json& summary, std::string_view key) {
  // A key that is present but null passes, since null is a valid maxProfit. The returned reference
  // points into the summary.
  if (!common::has(summary, key)) throw common::ValueError("The payoff summary has no " + std::string(key) + ".");
  return common::get(summary, key);
}

Json atm_iv_percent(std::optional<double> atm_vol) {
  const double v = atm_vol && *atm_vol != 0.0 ? *atm_vol : 0.0;
  Json pct = _r(v * 100.0, 2);
  // Tested after rounding, so an IV of 0.00004, which is 0.004 percent, also gives null. The null
  // test has to come first because get<double> throws on null.
  if (pct.is_null() || pct.get<double>() == 0.0) return nullptr;
  return pct;
}

}  // namespace

// Profit per unit of loss: 1500 against -500 gives 3.0. There is no ratio when the profit is null
// or the loss is missing, zero or positive. A profit that is no number raises an error only once
// the loss has proved negative.
std::optional<double> _risk_reward(const Json& max_profit, const Json& max_loss) {
  if (max_profit.is_null()) return std::nullopt;
  const std::optional<double> loss = common::number_of(max_loss);
  if (!loss || *loss == 0.0) return std::nullopt;
  // Written as a negation so that NaN, which compares false, is turned away too.
  if (!(*loss < 0.0)) return std::nullopt;
  const std::optional<double> profit = common::number_of(max_profit);
  if (!profit) throw common::ValueError("The payoff summary's maxProfit is no number.");
  return *profit / std::abs(*loss);
}

// Needs pos.snap set and adds to the keys already in pos.result. The values are gathered in a
// separate record and merged last, so a faulty summary throws before the result is touched.
void _strategy_metrics(Position& pos, const Payoff& pay) {
  const Json& s = pay.summary;
  // Uses the unrounded extremes; a loss of -0.004 would round to zero and lose its ratio.
  const std::optional<double> reward = _risk_reward(field(s, "maxProfit"), field(s, "maxLoss"));
  Json add = Json::object();
  add["grid"] = grid_json(pay.view);
  add["expiryCurve"] = rounded(pay.expiry_view);
  add["targetCurve"] = rounded(pay.target_view);
  add["breakevens"] = rounded(field(s, "breakevens"), "breakevens");
  add["targetBreakevens"] = rounded(field(s, "targetBreakevens"), "targetBreakevens");
  add["maxProfit"] = _r(field(s, "maxProfit"), 2);
  add["maxLoss"] = _r(field(s, "maxLoss"), 2);
  add["net"] = _r(field(s, "net"), 2);
  add["greeks"] = greeks_json(field(s, "greeks"));
  // The times are passed on as they stand, so an integer timestamp stays an integer.
  add["targetTs"] = field(s, "targetTs");
  add["expiryTs"] = field(s, "expiryTs");
  add["atSpot"] = _r(field(s, "atSpot"), 2);
  add["pnlNow"] = rounded(pay.live_pnl);
  add["lot"] = pos.snap->lot;
  add["pop"] = pay.pop ? _r(*pay.pop * 100.0, 1) : Json(nullptr);
  add["riskReward"] = _r(reward, 2);
  add["atmIv"] = atm_iv_percent(pay.atm_vol);
  add["margin"] = MARGIN_NOTE;
  pos.result.update(add);
}

// Fills the caller's pos, whose legs, chains and snapshot can still be read afterwards; its result
// has been moved into the reply.
ToolReply _strategy_run(ToolContext& ctx, const Json& params, Position& pos) {
  pos = _strategy_position(ctx, params);
  // Without legs the later phases are left out, as _strategy_payoff reads the first leg
  // unconditionally.
  if (!pos.legs.empty()) _strategy_metrics(pos, _strategy_payoff(pos, params));
  return ToolReply{std::move(pos.result), pos.snap, std::nullopt};
}

ToolReply tool_strategy(ToolContext& ctx, const Json& params) {
  Position pos;
  return _strategy_run(ctx, params, pos);
}

}  // namespace tolvex
