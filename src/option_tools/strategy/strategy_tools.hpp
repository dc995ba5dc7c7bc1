// The strategy tools: the page's legs read tolerantly, the strategy builder in its three
// phases (position, payoff curves, metrics), the minute-by-minute position simulator and
// the payoff surface over price and the days to the nearest expiry.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "option_tools/premium/premium_tools.hpp"
#include "option_tools/tolvex.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace tolvex {

// ---------------------------------------------------------------------------------------
// Legs.

// One leg of a strategy; prices keep the integer form the chain stored them in.
struct StrategyLeg {
  std::string type;  // "CE" or "PE"
  double strike = 0.0;
  int side = -1;  // +1 buy, -1 sell
  std::int64_t qty = 1;
  std::string expiry;
  Num premium;
  Cell ltp;
  Num iv;
};

// The record form, eight keys in their fixed order.
Json to_json(const StrategyLeg& leg);
Json to_json(std::span<const StrategyLeg> legs);
// The option math's form of the legs.
std::vector<dunmere::Leg> math_legs(std::span<const StrategyLeg> legs);

// Expiry text -> the chain of that expiry at the shown minute.
using Chains = std::map<std::string, SnapshotPtr, std::less<>>;

// The page's rules for one key of a leg record.
std::string leg_type(const Json& type);  // "CE" for text equal to "ce" in any case, else "PE"
int leg_side(const Json& side);          // +1 for "buy" in any case, "1", "+1" or the integer 1
std::int64_t leg_qty(const Json& qty);   // truncated, at least 1

// The first MAX_LEGS entries of a legs value: none for a falsy value; ValueError for a
// value that is not a list or an entry that is not a record.
std::vector<const Json*> page_legs(const Json& legs);

// StrategyLegs of the page's (or a template's) legs, priced from the chain of each leg's
// expiry; a leg without a usable strike is skipped. ValueError as page_legs.
std::vector<StrategyLeg> _legs_from(const Json& body_legs, const Chains& chains, const std::string& default_expiry);

// ---------------------------------------------------------------------------------------
// The strategy builder.

inline constexpr std::string_view MARGIN_NOTE =
    "Check the SPAN margin with the broker (Dhan margin calculator); no SPAN is computed here.";

// What the first phase leaves: the shown chain, the chains of the legs' expiries, the kept
// legs (quantities times the lots) and the reply's first keys.
struct Position {
  SnapshotPtr snap;
  Chains chains;
  std::vector<StrategyLeg> legs;
  std::int64_t dropped = 0;
  std::int64_t lots = 1;
  std::int64_t ai = 0;
  std::optional<double> em;
  Json result = Json::object();
};

// What the payoff phase leaves, unrounded.
struct Payoff {
  Json summary;
  std::vector<Num> view;
  std::vector<double> expiry_view;
  std::vector<double> target_view;
  Num live_pnl;
  std::optional<double> atm_vol;
  std::optional<double> pop;
};

// The IV shift knob `ivShift` (percent, -50 to 100) as a fraction.
double iv_shift_of(const Json& params);

Position _strategy_position(ToolContext& ctx, const Json& params);
Payoff _strategy_payoff(const Position& pos, const Json& params);
// The price grid of the payoff phase: 300 even points from the range's ends plus the
// strikes and the spot, each value once, ascending.
std::vector<Num> _payoff_grid(std::span<const double> strikes, Num spot, std::span<const double> breakevens);
// Appends the metrics keys to `pos.result`.
void _strategy_metrics(Position& pos, const Payoff& pay);
// The risk/reward ratio of the summary's raw extremes, or none.
std::optional<double> _risk_reward(const Json& max_profit, const Json& max_loss);

ToolReply tool_strategy(ToolContext& ctx, const Json& params);
// The builder's run with its typed position, for the payoff surface.
ToolReply _strategy_run(ToolContext& ctx, const Json& params, Position& pos);

// ---------------------------------------------------------------------------------------
// The simulator and the payoff surface.

ToolReply tool_simulator(ToolContext& ctx, const Json& params);
ToolReply tool_payoff3d(ToolContext& ctx, const Json& params);

}  // namespace tolvex
