// The strategy templates and the strategy legs read from JSON records.
#include <cmath>

#include "common/errors.hpp"
#include "common/text/text.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace dunmere {

// The table is built on the first call and lives until the program ends, so references into it
// stay valid. Offsets count places in the chain, not points: with strikes 50 apart and 24000 at
// the money, Bull Call Spread buys the 24000 CE and sells the 24100 CE. The calendars sell expiry
// slot 0 and buy slot 1 at the same strike.
const std::vector<StrategyTemplate>& TEMPLATES() {
  // {side, typ, offset in strike places from the ATM strike, lots, expiry slot}
  static const std::vector<StrategyTemplate> table{
      {"Long Call", "Bullish", {{1, "CE", 0, 1, 0}}},
      {"Long Put", "Bearish", {{1, "PE", 0, 1, 0}}},
      {"Bull Call Spread", "Bullish", {{1, "CE", 0, 1, 0}, {-1, "CE", 2, 1, 0}}},
      {"Bull Put Spread", "Bullish", {{-1, "PE", 0, 1, 0}, {1, "PE", -2, 1, 0}}},
      {"Bear Put Spread", "Bearish", {{1, "PE", 0, 1, 0}, {-1, "PE", -2, 1, 0}}},
      {"Bear Call Spread", "Bearish", {{-1, "CE", 0, 1, 0}, {1, "CE", 2, 1, 0}}},
      {"Long Straddle", "Volatility", {{1, "CE", 0, 1, 0}, {1, "PE", 0, 1, 0}}},
      {"Long Strangle", "Volatility", {{1, "CE", 2, 1, 0}, {1, "PE", -2, 1, 0}}},
      {"Short Straddle", "Neutral", {{-1, "CE", 0, 1, 0}, {-1, "PE", 0, 1, 0}}},
      {"Short Strangle", "Neutral", {{-1, "CE", 2, 1, 0}, {-1, "PE", -2, 1, 0}}},
      {"Iron Condor",
       "Neutral",
       {{-1, "PE", -2, 1, 0}, {1, "PE", -4, 1, 0}, {-1, "CE", 2, 1, 0}, {1, "CE", 4, 1, 0}}},
      {"Iron Butterfly",
       "Neutral",
       {{-1, "CE", 0, 1, 0}, {-1, "PE", 0, 1, 0}, {1, "CE", 3, 1, 0}, {1, "PE", -3, 1, 0}}},
      {"Call Butterfly", "Neutral", {{1, "CE", -2, 1, 0}, {-1, "CE", 0, 2, 0}, {1, "CE", 2, 1, 0}}},
      {"Call Ratio Spread", "Bullish", {{1, "CE", 0, 1, 0}, {-1, "CE", 2, 2, 0}}},
      {"Call Calendar", "Neutral", {{-1, "CE", 0, 1, 0}, {1, "CE", 0, 1, 1}}},
      {"Put Calendar", "Neutral", {{-1, "PE", 0, 1, 0}, {1, "PE", 0, 1, 1}}},
  };
  return table;
}

// Legs go out as bare arrays, so their meaning rests on the order side, typ, offset, lots, slot; a
// reader must take them by position. The template name is the key, so two templates with one name
// would leave only the later one.
common::Json templates_json() {
  common::Json out = common::Json::object();
  for (const auto& t : TEMPLATES()) {
    common::Json legs = common::Json::array();
    for (const auto& l : t.legs)
      legs.push_back(common::Json::array({l.side, l.typ, l.offset, l.lots, l.slot}));
    out[std::string(t.name)] = {{"group", t.group}, {"legs", legs}};
  }
  return out;
}

namespace {

// Text is matched by word after trimming and lowering, so " Buy " gives 1. Other values are judged
// by sign, and whatever is not recognised as a buy, a missing side included, becomes -1.
int side_of(const common::Json& v) {
  if (v.is_string()) {
    const std::string s = common::ascii_lower(common::strip(v.get<std::string>()));
    return s == "buy" || s == "1" || s == "+1" ? 1 : -1;
  }
  const auto n = common::number_of(v);
  return n && *n > 0.0 ? 1 : -1;
}

// Gives the default for a value that is missing, unreadable or not finite, so NaN does not reach
// the payoff sums from here.
double number_or(const common::Json& v, double def) {
  const auto n = common::number_of(v);
  return n && std::isfinite(*n) ? *n : def;
}

}  // namespace

// Strike and expiry are required, and one leg without them refuses the whole list; the other
// fields fall back to defaults.
std::vector<Leg> legs_from_json(const common::Json& legs) {
  if (!legs.is_array()) throw common::ValueError("The legs must be a list.");
  std::vector<Leg> out;
  for (const auto& j : legs) {
    if (!j.is_object()) throw common::ValueError("Each leg must be a record.");
    const auto strike = common::number_of(common::get(j, "strike"));
    if (!strike || !std::isfinite(*strike))
      throw common::ValueError("Each leg needs a numeric strike.");
    const auto& expiry = common::get(j, "expiry");
    if (!expiry.is_string()) throw common::ValueError("Each leg needs an expiry date.");
    const auto& type = common::get(j, "type");
    Leg leg;
    // Case does not matter, so "ce" is a call. Any other text, or a value that is not text, makes
    // the leg a put.
    leg.type = type.is_string() && common::ascii_upper(type.get<std::string>()) == "CE" ? OptionType::kCall
                                                                                        : OptionType::kPut;
    leg.strike = *strike;
    leg.side = side_of(common::get(j, "side"));
    leg.qty = number_or(common::get(j, "qty"), 1.0);
    leg.expiry = expiry.get<std::string>();
    leg.premium = number_or(common::get(j, "premium"), 0.0);
    const auto ltp = common::number_of(common::get(j, "ltp"));
    // Without a usable price the field keeps the value a new Leg starts with, so no made-up price
    // stands in for it.
    if (ltp && std::isfinite(*ltp)) leg.ltp = *ltp;
    // Volatility is a fraction: the default 0.15 means 15 percent a year.
    leg.iv = number_or(common::get(j, "iv"), 0.15);
    out.push_back(std::move(leg));
  }
  return out;
}

}  // namespace dunmere
