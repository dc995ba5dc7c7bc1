// The strategy builder's first phase: the shown chain, a template placed around the ATM
// strike or the page's legs, the chains of the further expiries, the kept legs times the
// lots, the expected move and the reply's first eight keys.
#include <algorithm>

#include <fmt/format.h>

#include "common/time/dates.hpp"
#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "option_tools/strategy/strategy_tools.hpp"
#include "option_tools/views/view_tools.hpp"

namespace tolvex {

namespace {

const dunmere::StrategyTemplate* find_template(std::string_view name) {
  for (const dunmere::StrategyTemplate& t : dunmere::TEMPLATES()) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

// The listed expiries from the shown one on, in the source's order.
std::vector<std::string> expiries_from(const ChainSnapshot& snap, const ToolContext& ctx) {
  const std::vector<std::string>& all = snap.expiries && !snap.expiries->empty() ? *snap.expiries : ctx.expiries;
  std::vector<std::string> out;
  for (const std::string& e : all) {
    if (e >= snap.expiry) out.push_back(e);
  }
  return out;
}

// The template's legs as page-leg records, placed on the shown chain.
Json template_legs(const dunmere::StrategyTemplate& t, const ChainSnapshot& snap,
                   const std::vector<std::string>& expiries) {
  const std::int64_t ai = atm_i(snap);
  const std::int64_t last = static_cast<std::int64_t>(snap.strikes.size()) - 1;
  Json legs = Json::array();
  for (const dunmere::TemplateLeg& e : t.legs) {
    std::int64_t j = ai + e.offset;
    if (j < 0) j = 0;
    if (j > last) j = last;
    const bool listed = e.slot >= 0 && static_cast<std::size_t>(e.slot) < expiries.size();
    Json leg = Json::object();
    leg["type"] = e.typ;
    leg["strike"] = strike_json(snap, snap.strikes[static_cast<std::size_t>(j)]);
    leg["side"] = e.side > 0 ? "buy" : "sell";
    leg["qty"] = e.lots;
    leg["expiry"] = listed ? expiries[static_cast<std::size_t>(e.slot)] : snap.expiry;
    legs.push_back(std::move(leg));
  }
  return legs;
}

// Adds the chains of the legs' further expiries. Only the legs read (the first MAX_LEGS)
// name them, and only ISO dates are looked up, so a request reads a bounded set of chains.
void add_further_chains(Chains& chains, const ToolContext& ctx, const ChainSnapshot& snap, const Json& raw_legs) {
  for (const Json* leg : page_legs(raw_legs)) {
    const Json& expiry = common::get(*leg, "expiry");
    const std::string e = common::truthy(expiry) ? common::py_str(expiry) : snap.expiry;
    if (chains.contains(e) || !common::parse_iso_day(e)) continue;
    try {
      if (SnapshotPtr chain = _expiry_chain(ctx, snap, e)) chains.emplace(e, std::move(chain));
    } catch (const common::DataError&) {
    } catch (const common::BrokerError&) {
    }
  }
}

// Keeps the legs whose expiry has a chain that lists the strike; returns how many went.
std::int64_t keep_listed(std::vector<StrategyLeg>& legs, const Chains& chains) {
  std::vector<StrategyLeg> listed;
  for (StrategyLeg& l : legs) {
    const auto it = chains.find(l.expiry);
    if (it == chains.end()) continue;
    const quendal::Column& ks = it->second->strikes;
    if (std::find(ks.begin(), ks.end(), l.strike) != ks.end()) listed.push_back(std::move(l));
  }
  const auto dropped = static_cast<std::int64_t>(legs.size() - listed.size());
  legs = std::move(listed);
  return dropped;
}

Json templates_record() {
  Json out = Json::object();
  for (const dunmere::StrategyTemplate& t : dunmere::TEMPLATES()) out[std::string(t.name)] = t.group;
  return out;
}

// The reply's first keys (the snapshot and the empty series travel beside it).
Json first_keys(const Position& pos) {
  const double spot = pos.snap->spot;
  const bool moves = pos.em && *pos.em != 0.0;
  Json r = Json::object();
  r["legs"] = to_json(pos.legs);
  r["templates"] = templates_record();
  r["dropped"] = pos.dropped;
  r["em"] = _r(pos.em, 2);
  r["emLow"] = moves ? _r(spot - *pos.em, 2) : Json(nullptr);
  r["emHigh"] = moves ? _r(spot + *pos.em, 2) : Json(nullptr);
  return r;
}

}  // namespace

Position _strategy_position(ToolContext& ctx, const Json& params) {
  Position pos;
  pos.snap = data().chain_at(ctx.symbol, ctx.expiry, ctx.source, ctx.mode, ctx.day, ctx.ts, ctx.automatic);
  const ChainSnapshot& snap = *pos.snap;
  if (snap.strikes.empty()) {
    throw common::ValueError(fmt::format("The {} chain of {} lists no strikes.", ctx.symbol, snap.expiry));
  }
  pos.chains.emplace(snap.expiry, pos.snap);
  const Json& name = common::get(params, "template");
  const std::string tmpl = common::truthy(name) ? common::py_str(name) : "";
  Json raw_legs = common::truthy(common::get(params, "legs")) ? common::get(params, "legs") : Json::array();
  if (!raw_legs.is_array()) throw common::ValueError("The strategy legs must be a list of leg records.");
  const std::vector<std::string> expiries = expiries_from(snap, ctx);
  if (const dunmere::StrategyTemplate* t = find_template(tmpl)) raw_legs = template_legs(*t, snap, expiries);
  add_further_chains(pos.chains, ctx, snap, raw_legs);
  pos.legs = _legs_from(raw_legs, pos.chains, snap.expiry);
  pos.dropped = keep_listed(pos.legs, pos.chains);
  pos.lots = common::py_int(_param(params, "lots", 1, 1, 500)).value_or(1);
  for (StrategyLeg& l : pos.legs) l.qty *= pos.lots;
  pos.ai = atm_i(snap);
  const auto i = static_cast<std::size_t>(pos.ai);
  pos.em = dunmere::expected_move(
      dunmere::straddle(value_of(stored_entry(snap, "ce", "ltp", i)), value_of(stored_entry(snap, "pe", "ltp", i))));
  pos.result = first_keys(pos);
  return pos;
}

}  // namespace tolvex
