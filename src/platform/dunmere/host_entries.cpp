// Host entries: the JSON-friendly functions of the option math, "dunmere.<function>".
#include <cmath>
#include <limits>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/entries/registry.hpp"
#include "common/text/text.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace dunmere {
namespace {

using common::arg;
using common::Json;

// Reads a required number; whatever number_of cannot read is refused with a sentence that names
// the argument. Finiteness is not checked here, unlike in opt_num.
double num(const Json& v, const char* what) {
  const auto n = common::number_of(v);
  if (!n) throw common::ValueError(std::string("The ") + what + " must be a number.");
  return *n;
}

// Reads an optional number: what is unreadable, NaN or infinite ends as nullopt without an error,
// so one value_or default at the caller covers all of these cases.
std::optional<double> opt_num(const Json& v) {
  const auto n = common::number_of(v);
  return n && std::isfinite(*n) ? n : std::nullopt;
}

// A count the option math takes as an int, truncated as before; one beyond int is refused
// rather than cast.
int int_count(double v, const char* what) {
  // The open bounds lie one past each end of int because the cast drops the fraction: 2147483647.9
  // still becomes 2147483647, and -2147483648.5 becomes -2147483648. NaN fails both comparisons,
  // so the negated test refuses it too; casting such values would be undefined behaviour.
  if (!(v > -2147483649.0 && v < 2147483648.0)) {
    throw common::ValueError(std::string("The ") + what + " must lie between -2147483648 and 2147483647.");
  }
  return static_cast<int>(v);
}

// A list of numbers; null and non-numbers become NaN.
std::vector<double> column(const Json& v, const char* what) {
  if (!v.is_array()) throw common::ValueError(std::string("The ") + what + " must be a list.");
  std::vector<double> out;
  out.reserve(v.size());
  // Each entry keeps its place, NaN included, so lists that run parallel to the strikes stay
  // aligned index by index.
  for (const auto& x : v) out.push_back(common::number_of(x).value_or(std::nan("")));
  return out;
}

std::string text(const Json& v, const char* what) {
  if (!v.is_string()) throw common::ValueError(std::string("The ") + what + " must be text.");
  return v.get<std::string>();
}

// cp as callers give it: its sign; 0 (or NaN) names neither side.
OptionType type_of_cp(double cp) {
  if (cp > 0) return OptionType::kCall;
  if (cp < 0) return OptionType::kPut;
  throw common::ValueError("cp must be +1 (call) or -1 (put).");
}

// The side as text, checked once here ("CE" or "PE", any case).
OptionType side_of(const Json& v) { return option_type(text(v, "side")); }


// NaN and infinities become null, as the replies show them.
Json finite(double v) { return std::isfinite(v) ? Json(v) : Json(); }

Json finite_list(const std::vector<double>& v) {
  Json out = Json::array();
  for (double x : v) out.push_back(finite(x));
  return out;
}

// The keys are matched in upper case only: an object with "ce" has no CE column, so column refuses
// it with the sentence for what. Braced initialisation runs left to right, so CE is read before
// PE.
SideColumns side_columns(const Json& v, const char* what) {
  return {column(common::get(v, "CE"), what), column(common::get(v, "PE"), what)};
}

// The entries read arguments into named locals before the call, since C++ leaves open the order in
// which function arguments are evaluated. Locals are read top to bottom, so with several bad
// arguments the reported one does not depend on the compiler. At most one conversion that can
// refuse stays inside a call's argument list; keep it so when adding an entry.
void add_clock_and_pricing(common::Registry& r) {
  r.add("dunmere.expiry_timestamp", [](const Json& a) { return Json(expiry_timestamp(text(arg(a, 0), "expiry"))); });
  r.add("dunmere.year_fraction", [](const Json& a) {
    const std::string expiry = text(arg(a, 0), "expiry");
    return Json(year_fraction(expiry, num(arg(a, 1), "time")));
  });
  r.add("dunmere.market_open", [](const Json& a) { return Json(market_open(num(arg(a, 0), "time"))); });
  r.add("dunmere.norm_cdf", [](const Json& a) { return finite(norm_cdf(num(arg(a, 0), "x"))); });
  r.add("dunmere.b76", [](const Json& a) {
    const double F = num(arg(a, 0), "forward"), K = num(arg(a, 1), "strike"), T = num(arg(a, 2), "T");
    const double rate = num(arg(a, 3), "rate"), sigma = num(arg(a, 4), "sigma"), cp = num(arg(a, 5), "cp");
    // The sign check comes after all numbers are read, so an unreadable sigma is reported before a
    // cp of 0.
    const Greeks g = b76(F, K, T, rate, sigma, type_of_cp(cp));
    // Callers read the row by position: price, delta, gamma, theta, vega.
    return finite_list({g.price, g.delta, g.gamma, g.theta, g.vega});
  });
  r.add("dunmere.implied_vol", [](const Json& a) {
    // Unlike b76, this entry does not refuse unreadable numbers: they turn into NaN, implied_vol
    // answers nullopt for a non-finite input, and the reply is null. The side works differently:
    // NaN > 0 is false, so an unreadable cp counts as a put.
    const auto n = [&](std::size_t i) { return common::number_of(arg(a, i)).value_or(std::nan("")); };
    const OptionType type = n(5) > 0 ? OptionType::kCall : OptionType::kPut;
    return common::or_null(implied_vol(n(0), n(1), n(2), n(3), n(4), type));
  });
}

void add_chain(common::Registry& r) {
  r.add("dunmere.atm_index", [](const Json& a) {
    const std::vector<double> strikes = column(arg(a, 0), "strikes");
    return Json(atm_index(strikes, num(arg(a, 1), "price")));
  });
  r.add("dunmere.band_indices", [](const Json& a) {
    const std::vector<double> strikes = column(arg(a, 0), "strikes");
    const auto centre = common::to_int64(num(arg(a, 1), "centre"));
    if (!centre) throw common::ValueError("The centre must be a whole number.");
    const auto width = opt_num(arg(a, 2));
    // A width that is null, unreadable or not convertible becomes nullopt rather than an error;
    // with no width, three strikes around centre 1 give all of 0, 1 and 2.
    const std::optional<std::int64_t> w = width ? common::to_int64(*width) : std::nullopt;
    return Json(band_indices(strikes, *centre, w));
  });
  r.add("dunmere.strike_step", [](const Json& a) { return Json(strike_step(column(arg(a, 0), "strikes"))); });
  r.add("dunmere.synthetic_forward", [](const Json& a) {
    // Declarators in one declaration are initialised in order, so the strikes are checked before
    // the call prices and those before the put prices.
    const std::vector<double> strikes = column(arg(a, 0), "strikes"), calls = column(arg(a, 1), "call price"),
                              puts = column(arg(a, 2), "put price");
    const double spot = num(arg(a, 3), "spot"), T = num(arg(a, 4), "T");
    return Json(synthetic_forward(strikes, calls, puts, spot, T, num(arg(a, 5), "rate")));
  });
  r.add("dunmere.pcr", [](const Json& a) {
    const double put_oi = num(arg(a, 0), "put OI");
    return common::or_null(pcr(put_oi, num(arg(a, 1), "call OI")));
  });
  r.add("dunmere.pain_curve", [](const Json& a) {
    const std::vector<double> strikes = column(arg(a, 0), "strikes"), calls = column(arg(a, 1), "call OI");
    return finite_list(pain_curve(strikes, calls, column(arg(a, 2), "put OI")));
  });
  r.add("dunmere.max_pain", [](const Json& a) {
    const std::vector<double> strikes = column(arg(a, 0), "strikes"), calls = column(arg(a, 1), "call OI");
    return common::or_null(max_pain(strikes, calls, column(arg(a, 2), "put OI")));
  });
  r.add("dunmere.sum_lines", [](const Json& a) {
    std::vector<std::vector<double>> lines;
    // Anything but a list counts as no lines, yet an entry that is not itself a list is refused by
    // column. The conditional yields a temporary, which the range-for keeps alive for the whole
    // loop.
    for (const auto& l : arg(a, 0).is_array() ? arg(a, 0) : Json::array()) lines.push_back(column(l, "line"));
    return finite_list(sum_lines(lines));
  });
}

void add_reads(common::Registry& r) {
  r.add("dunmere.straddle", [](const Json& a) { return common::or_null(straddle(opt_num(arg(a, 0)), opt_num(arg(a, 1)))); });
  r.add("dunmere.expected_move", [](const Json& a) { return common::or_null(expected_move(opt_num(arg(a, 0)))); });
  r.add("dunmere.breakeven", [](const Json& a) {
    const OptionType side = side_of(arg(a, 0));
    const double strike = num(arg(a, 1), "strike"), premium = num(arg(a, 2), "premium");
    return Json(breakeven(side, strike, premium));
  });
  r.add("dunmere.reach", [](const Json& a) {
    const OptionType side = side_of(arg(a, 0));
    const double strike = num(arg(a, 1), "strike"), premium = num(arg(a, 2), "premium");
    // A missing move is passed on as NaN instead of being refused; finite then turns a non-finite
    // result into null.
    const double under = num(arg(a, 3), "underlying"), move = opt_num(arg(a, 4)).value_or(std::nan(""));
    return finite(reach(side, strike, premium, under, move));
  });
  r.add("dunmere.buildup", [](const Json& a) {
    const double premium_change = num(arg(a, 0), "premium change"), oi_change = num(arg(a, 1), "OI change");
    return Json(std::string(buildup(premium_change, oi_change, opt_num(arg(a, 2)))));
  });
  r.add("dunmere.volume_oi_read", [](const Json& a) {
    const double volume_ratio = num(arg(a, 0), "volume ratio"), oi_change = num(arg(a, 1), "OI change");
    // A missing or non-finite third argument falls back to 0.3.
    return Json(std::string(volume_oi_read(volume_ratio, oi_change, opt_num(arg(a, 2)).value_or(0.3))));
  });
  r.add("dunmere.oi_sentiment", [](const Json& a) {
    const double call_change = num(arg(a, 0), "call OI change");
    return finite(oi_sentiment(call_change, num(arg(a, 1), "put OI change")));
  });
  r.add("dunmere.pcr_band", [](const Json& a) {
    const auto band = pcr_band(opt_num(arg(a, 0)));
    return band ? Json(std::string(*band)) : Json();
  });
  r.add("dunmere.rank01", [](const Json& a) {
    // null stands for an empty list here, while any other value that is not a list is still
    // refused.
    return Json(rank01(arg(a, 0).is_null() ? std::vector<double>{} : column(arg(a, 0), "values")));
  });
  r.add("dunmere.option_score", [](const Json& a) {
    // Any side but "PE" scores as a call here.
    const auto type = [](const std::string& side) {
      return common::ascii_upper(side) == "PE" ? OptionType::kPut : OptionType::kCall;
    };
    const OptionType side = type(text(arg(a, 0), "side"));
    const double premium = num(arg(a, 1), "premium");
    // Liquidity and trend are required, so they are read before the optional arguments 2 to 5
    // despite their later position; those are never refused, so no error is reported out of turn.
    const double liquidity = num(arg(a, 6), "liquidity"), trend = num(arg(a, 7), "trend");
    // Argument 8 becomes an empty string when it is not text, and argument 9 becomes NaN when it
    // has no finite value; neither is refused.
    const auto s = option_score(side, premium, opt_num(arg(a, 2)), opt_num(arg(a, 3)), opt_num(arg(a, 4)),
                                opt_num(arg(a, 5)), liquidity, trend,
                                arg(a, 8).is_string() ? arg(a, 8).get<std::string>() : "",
                                opt_num(arg(a, 9)).value_or(std::nan("")));
    return Json::array({s.score, s.parts});
  });
  r.add("dunmere.smart_oi", [](const Json& a) {
    const std::vector<double> strikes = column(arg(a, 0), "strikes");
    const SideColumns oi_change = side_columns(arg(a, 1), "OI change");
    const SideColumns premium_change = side_columns(arg(a, 2), "premium change");
    // Defaults of 80, 2 and 2 apply to missing or non-finite settings. The two counts are then
    // truncated, so 2.9 becomes 2, while 2147483648 is refused; that check comes after those of
    // the columns.
    const double size_pct = opt_num(arg(a, 3)).value_or(80.0);
    const int span = int_count(opt_num(arg(a, 4)).value_or(2.0), "cluster span");
    const int size = int_count(opt_num(arg(a, 5)).value_or(2.0), "cluster size");
    const auto sig = smart_oi(strikes, oi_change, premium_change, size_pct, span, size);
    // Starting from an array makes the reply [] rather than null when there are no signals.
    Json out = Json::array();
    for (const auto& s : sig) out.push_back(to_json(s));
    return out;
  });
  r.add("dunmere.writing_zones", [](const Json& a) { return to_json(writing_zones(signals_from_json(arg(a, 0)))); });
}

void add_exposure(common::Registry& r) {
  r.add("dunmere.delta_band", [](const Json& a) {
    const std::vector<double> strikes = column(arg(a, 0), "strikes"), call_deltas = column(arg(a, 1), "call deltas"),
                              put_deltas = column(arg(a, 2), "put deltas");
    const double low = num(arg(a, 3), "low");
    const auto [calls, puts] = delta_band(strikes, call_deltas, put_deltas, low, num(arg(a, 4), "high"));
    return Json::array({calls, puts});
  });
  r.add("dunmere.vega_of", [](const Json& a) {
    const std::vector<double> strikes = column(arg(a, 0), "strikes"), vegas = column(arg(a, 1), "vegas");
    return Json(vega_of(strikes, vegas, column(arg(a, 2), "strike set")));
  });
  r.add("dunmere.move_band", [](const Json& a) {
    // The reads alternate between list and position to follow the argument order, so a bad first
    // position is reported before a bad last list. Both positions share this sentence.
    const char* whole = "The ATM positions must be whole numbers.";
    const std::vector<double> first = column(arg(a, 0), "first strikes");
    const auto i0 = common::to_int64(num(arg(a, 1), "first ATM position"));
    if (!i0) throw common::ValueError(whole);
    const std::vector<double> last = column(arg(a, 2), "last strikes");
    const auto i1 = common::to_int64(num(arg(a, 3), "last ATM position"));
    if (!i1) throw common::ValueError(whole);
    return Json(move_band(first, *i0, last, *i1, column(arg(a, 4), "strike set")));
  });
  r.add("dunmere.gex", [](const Json& a) {
    const std::vector<double> strikes = column(arg(a, 0), "strikes"), call_oi = column(arg(a, 1), "call OI"),
                              put_oi = column(arg(a, 2), "put OI"), call_gammas = column(arg(a, 3), "call gammas"),
                              put_gammas = column(arg(a, 4), "put gammas");
    const double lot = num(arg(a, 5), "lot");
    auto g = to_json(gex(strikes, call_oi, put_oi, call_gammas, put_gammas, lot, num(arg(a, 6), "spot")));
    // to_json copies the per-strike lists as they are, NaN included. After this step a strike with
    // a null gamma has null in net, in abs and on the side that lacks it, while the other side
    // keeps its number.
    for (const char* key : {"net", "abs", "ce", "pe"}) g[key] = finite_list(g[key].get<std::vector<double>>());
    return g;
  });
  r.add("dunmere.historical_vol", [](const Json& a) {
    const std::vector<double> closes = column(arg(a, 0), "closes");
    // The window is required and loses its fraction: 20.9 becomes 20.
    return common::or_null(historical_vol(closes, int_count(num(arg(a, 1), "window"), "window")));
  });
  r.add("dunmere.iv_percentile", [](const Json& a) {
    const std::vector<double> history = column(arg(a, 0), "history");
    return common::or_null(iv_percentile(history, num(arg(a, 1), "value")));
  });
  r.add("dunmere.skew_25d", [](const Json& a) {
    const std::vector<double> call_deltas = column(arg(a, 0), "call deltas"), call_ivs = column(arg(a, 1), "call IVs"),
                              put_deltas = column(arg(a, 2), "put deltas");
    return common::or_null(skew_25d(call_deltas, call_ivs, put_deltas, column(arg(a, 3), "put IVs")));
  });
}

void add_strategy(common::Registry& r) {
  r.add("dunmere.payoff_at_expiry", [](const Json& a) {
    const std::vector<double> prices = column(arg(a, 0), "prices");
    const std::vector<Leg> legs = legs_from_json(arg(a, 1));
    return Json(payoff_at_expiry(prices, legs, num(arg(a, 2), "lot")));
  });
  r.add("dunmere.payoff_at", [](const Json& a) {
    const std::vector<double> prices = column(arg(a, 0), "prices");
    const std::vector<Leg> legs = legs_from_json(arg(a, 1));
    const double lot = num(arg(a, 2), "lot"), time = num(arg(a, 3), "time"), rate = num(arg(a, 4), "rate");
    return Json(payoff_at(prices, legs, lot, time, rate, opt_num(arg(a, 5)).value_or(0.0)));
  });
  r.add("dunmere.price_grid", [](const Json& a) {
    const double spot = num(arg(a, 0), "spot");
    const std::vector<double> strikes = column(arg(a, 1), "strikes");
    // A missing grid size means 400; a given one is truncated to int.
    return Json(price_grid(spot, strikes, int_count(opt_num(arg(a, 2)).value_or(400.0), "grid size")));
  });
  r.add("dunmere.breakevens", [](const Json& a) {
    const std::vector<double> prices = column(arg(a, 0), "prices");
    return Json(breakevens(prices, column(arg(a, 1), "P&L")));
  });
  r.add("dunmere.probability_of_profit", [](const Json& a) {
    const std::vector<double> grid = column(arg(a, 0), "grid"), pnl = column(arg(a, 1), "P&L");
    const double forward = num(arg(a, 2), "forward");
    return common::or_null(
        probability_of_profit(grid, pnl, forward, opt_num(arg(a, 3)).value_or(0.0), opt_num(arg(a, 4)).value_or(0.0)));
  });
  r.add("dunmere.payoff_summary", [](const Json& a) {
    const std::vector<Leg> legs = legs_from_json(arg(a, 0));
    const double lot = num(arg(a, 1), "lot"), spot = num(arg(a, 2), "spot"), time = num(arg(a, 3), "time");
    const double rate = num(arg(a, 4), "rate");
    // The optional arguments 5 and 6 default to 0 and the number of points to 500. int_count is
    // the one conversion here that can refuse, so the open evaluation order cannot change the
    // error.
    return payoff_summary(legs, lot, spot, time, rate, opt_num(arg(a, 5)).value_or(0.0), opt_num(arg(a, 6)).value_or(0.0),
                          int_count(opt_num(arg(a, 7)).value_or(500.0), "number of points"));
  });
  r.add("dunmere.templates", [](const Json&) { return templates_json(); });
}

}  // namespace

// Adds all five groups to the registry it is given; the names are distinct across the groups, so
// their order does not matter.
void register_host_entries(common::Registry& r) {
  add_clock_and_pricing(r);
  add_chain(r);
  add_reads(r);
  add_exposure(r);
  add_strategy(r);
}

}  // namespace dunmere
