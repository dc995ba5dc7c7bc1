// Strategy legs read from loose page records: every key may be missing, in another case,
// text or a number; prices and IVs come from the chain of the leg's own expiry.
#include <cmath>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "option_tools/strategy/strategy_tools.hpp"

namespace tolvex {

namespace {

// Keeps lot counts far inside the whole numbers that doubles hold exactly, even after the
// builder's lot multiplier.
constexpr double kMaxQty = 1e12;

constexpr std::string_view kLegsSentence = "The strategy legs must be a list of leg records.";

// A stored 0 counts as no value, just like a missing one, so a chain price or IV of 0 falls
// through to the last default in _legs_from.
bool truthy(const Cell& c) { return c && c->v != 0.0; }

// The stored entry of the leg's contract in its chain, or null.
Cell chain_entry(const Chains& chains, const std::string& expiry, double strike, std::string_view side,
                 std::string_view field) {
  // The expiry must match the chain's key character for character: "20250109" does not find the
  // chain of "2025-01-09".
  const auto it = chains.find(expiry);
  if (it == chains.end() || !it->second) return std::nullopt;
  return stored_at(*it->second, strike, side, field);
}

}  // namespace

// Only the text CE, in upper or lower case, makes a call. Missing, padded or non-text types become
// PE, so " CE" is a put.
std::string leg_type(const Json& type) {
  return type.is_string() && common::ascii_upper(type.get<std::string>()) == "CE" ? "CE" : "PE";
}

// Text is compared whole, without trimming, so " buy" sells. What is not recognised as a buy, a
// missing side included, becomes -1.
int leg_side(const Json& side) {
  if (side.is_string()) {
    const std::string s = side.get<std::string>();
    return common::ascii_lower(s) == "buy" || s == "1" || s == "+1" ? 1 : -1;
  }
  // Other values by their printed form: only the integer 1 prints "1".
  return common::py_str(side) == "1" ? 1 : -1;
}

// Whole lots, at least 1: 2.9 gives 2, while 0.5, -3 and unreadable text give 1.
std::int64_t leg_qty(const Json& qty) {
  const std::optional<double> q = _f(qty);
  if (!q || *q == 0.0) return 1;
  // Tested before the cast below, since converting a double outside the 64-bit range is undefined
  // behaviour.
  if (*q > kMaxQty) {
    throw common::ValueError(fmt::format("A leg's quantity of {} lots is too large.", common::py_str(qty)));
  }
  const double whole = std::trunc(*q);
  return whole < 1.0 ? 1 : static_cast<std::int64_t>(whole);
}

// The returned pointers lead into the caller's legs, which must stay alive and unchanged while the
// list is in use.
std::vector<const Json*> page_legs(const Json& legs) {
  std::vector<const Json*> out;
  if (common::is_empty(legs)) return out;
  if (!legs.is_array()) throw common::ValueError(std::string(kLegsSentence));
  for (const Json& leg : legs) {
    // Comes before the record test, so entries past the limit are not read and cannot raise an
    // error.
    if (out.size() == static_cast<std::size_t>(dunmere::MAX_LEGS)) break;
    if (!leg.is_object()) throw common::ValueError(std::string(kLegsSentence));
    out.push_back(&leg);
  }
  return out;
}

std::vector<StrategyLeg> _legs_from(const Json& body_legs, const Chains& chains, const std::string& default_expiry) {
  // page_legs turns an empty value into no legs even if it is no list, so an empty record has to
  // be refused here first.
  if (!body_legs.is_array()) throw common::ValueError(std::string(kLegsSentence));
  std::vector<StrategyLeg> out;
  for (const Json* entry : page_legs(body_legs)) {
    const Json& leg = *entry;
    StrategyLeg l;
    l.type = leg_type(common::get(leg, "type"));
    const std::optional<double> strike = _f(common::get(leg, "strike"));
    // The leg is dropped without an error, but page_legs has already counted it towards the limit.
    if (!strike || *strike == 0.0) continue;
    l.strike = *strike;
    l.side = leg_side(common::get(leg, "side"));
    l.qty = leg_qty(common::get(leg, "qty"));
    const Json& expiry = common::get(leg, "expiry");
    l.expiry = common::truthy(expiry) ? common::py_str(expiry) : default_expiry;
    const std::string_view side = l.type == "CE" ? "ce" : "pe";
    l.ltp = chain_entry(chains, l.expiry, l.strike, side, "ltp");
    const Cell iv = chain_entry(chains, l.expiry, l.strike, side, "iv");
    const std::optional<double> premium = _f(common::get(leg, "premium"));
    // A page premium of 0 is kept; only a missing or unreadable one falls back to the chain's
    // price and then to 0. Page premiums become floats, so 12 prints as 12.0, while a stored 80
    // stays whole.
    l.premium = premium ? Num{*premium, false} : truthy(l.ltp) ? *l.ltp : Num{0.0, false};
    const std::optional<double> page_iv = _f(common::get(leg, "iv"));
    // Unlike the premium, a page IV of 0 counts as missing. IVs are fractions: the last resort
    // 0.15 is 15 percent.
    l.iv = page_iv && *page_iv != 0.0 ? Num{*page_iv, false} : truthy(iv) ? *iv : Num{0.15, false};
    out.push_back(std::move(l));
  }
  return out;
}

// An unknown ltp is written as null, which keeps it distinct from a stored price of 0.0.
Json to_json(const StrategyLeg& leg) {
  Json out = Json::object();
  out["type"] = leg.type;
  out["strike"] = leg.strike;
  out["side"] = leg.side;
  out["qty"] = leg.qty;
  out["expiry"] = leg.expiry;
  out["premium"] = to_json(leg.premium);
  out["ltp"] = to_json(leg.ltp);
  out["iv"] = to_json(leg.iv);
  return out;
}

Json to_json(std::span<const StrategyLeg> legs) {
  Json out = Json::array();
  for (const StrategyLeg& l : legs) out.push_back(to_json(l));
  return out;
}

// Keeps the legs' order, one for one. The whole-number flags are dropped, as the option math takes
// plain doubles.
std::vector<dunmere::Leg> math_legs(std::span<const StrategyLeg> legs) {
  std::vector<dunmere::Leg> out;
  out.reserve(legs.size());
  for (const StrategyLeg& l : legs) {
    const dunmere::OptionType type = l.type == "CE" ? dunmere::OptionType::kCall : dunmere::OptionType::kPut;
    out.push_back(dunmere::Leg{type, l.strike, l.side, static_cast<double>(l.qty), l.expiry, l.premium.v,
                               value_of(l.ltp), l.iv.v});
  }
  return out;
}

}  // namespace tolvex
