// Host entries: the JSON-friendly functions of the option math, "dunmere.<function>".
#include <cmath>
#include <limits>

#include "common/errors.hpp"
#include "common/numbers.hpp"
#include "common/registry.hpp"
#include "common/text.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace dunmere {
namespace {

using common::arg;
using common::Json;

double num(const Json& v, const char* what) {
  const auto n = common::number_of(v);
  if (!n) throw common::ValueError(std::string("The ") + what + " must be a number.");
  return *n;
}

std::optional<double> opt_num(const Json& v) {
  const auto n = common::number_of(v);
  return n && std::isfinite(*n) ? n : std::nullopt;
}

// A count the option math takes as an int, truncated as before; one beyond int is refused
// rather than cast.
int int_count(double v, const char* what) {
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

SideColumns side_columns(const Json& v, const char* what) {
  return {column(common::get(v, "CE"), what), column(common::get(v, "PE"), what)};
}

void add_clock_and_pricing(common::Registry& r) {
  r.add("dunmere.expiry_timestamp", [](const Json& a) { return Json(expiry_timestamp(text(arg(a, 0), "expiry"))); });
  r.add("dunmere.year_fraction", [](const Json& a) {
    return Json(year_fraction(text(arg(a, 0), "expiry"), num(arg(a, 1), "time")));
  });
  r.add("dunmere.market_open", [](const Json& a) { return Json(market_open(num(arg(a, 0), "time"))); });
  r.add("dunmere.norm_cdf", [](const Json& a) { return finite(norm_cdf(num(arg(a, 0), "x"))); });
  r.add("dunmere.b76", [](const Json& a) {
    // Read from the last argument to the first, so the first bad one is the one named.
    const double cp = num(arg(a, 5), "cp"), sigma = num(arg(a, 4), "sigma"), rate = num(arg(a, 3), "rate");
    const double T = num(arg(a, 2), "T"), K = num(arg(a, 1), "strike"), F = num(arg(a, 0), "forward");
    const Greeks g = b76(F, K, T, rate, sigma, type_of_cp(cp));
    return finite_list({g.price, g.delta, g.gamma, g.theta, g.vega});
  });
  r.add("dunmere.implied_vol", [](const Json& a) {
    const auto n = [&](std::size_t i) { return common::number_of(arg(a, i)).value_or(std::nan("")); };
    const OptionType type = n(5) > 0 ? OptionType::kCall : OptionType::kPut;
    return common::or_null(implied_vol(n(0), n(1), n(2), n(3), n(4), type));
  });
}

void add_chain(common::Registry& r) {
  r.add("dunmere.atm_index", [](const Json& a) {
    return Json(atm_index(column(arg(a, 0), "strikes"), num(arg(a, 1), "price")));
  });
  r.add("dunmere.band_indices", [](const Json& a) {
    const auto width = opt_num(arg(a, 2));
    const std::optional<std::int64_t> w = width ? common::to_int64(*width) : std::nullopt;
    const auto centre = common::to_int64(num(arg(a, 1), "centre"));
    if (!centre) throw common::ValueError("The centre must be a whole number.");
    return Json(band_indices(column(arg(a, 0), "strikes"), *centre, w));
  });
  r.add("dunmere.strike_step", [](const Json& a) { return Json(strike_step(column(arg(a, 0), "strikes"))); });
  r.add("dunmere.synthetic_forward", [](const Json& a) {
    return Json(synthetic_forward(column(arg(a, 0), "strikes"), column(arg(a, 1), "call price"),
                                  column(arg(a, 2), "put price"), num(arg(a, 3), "spot"),
                                  num(arg(a, 4), "T"), num(arg(a, 5), "rate")));
  });
  r.add("dunmere.pcr", [](const Json& a) { return common::or_null(pcr(num(arg(a, 0), "put OI"), num(arg(a, 1), "call OI"))); });
  r.add("dunmere.pain_curve", [](const Json& a) {
    return finite_list(pain_curve(column(arg(a, 0), "strikes"), column(arg(a, 1), "call OI"),
                                  column(arg(a, 2), "put OI")));
  });
  r.add("dunmere.max_pain", [](const Json& a) {
    return common::or_null(max_pain(column(arg(a, 0), "strikes"), column(arg(a, 1), "call OI"),
                        column(arg(a, 2), "put OI")));
  });
  r.add("dunmere.sum_lines", [](const Json& a) {
    std::vector<std::vector<double>> lines;
    for (const auto& l : arg(a, 0).is_array() ? arg(a, 0) : Json::array()) lines.push_back(column(l, "line"));
    return finite_list(sum_lines(lines));
  });
}

void add_reads(common::Registry& r) {
  r.add("dunmere.straddle", [](const Json& a) { return common::or_null(straddle(opt_num(arg(a, 0)), opt_num(arg(a, 1)))); });
  r.add("dunmere.expected_move", [](const Json& a) { return common::or_null(expected_move(opt_num(arg(a, 0)))); });
  r.add("dunmere.breakeven", [](const Json& a) {
    const double premium = num(arg(a, 2), "premium"), strike = num(arg(a, 1), "strike");
    return Json(breakeven(side_of(arg(a, 0)), strike, premium));
  });
  r.add("dunmere.reach", [](const Json& a) {
    const double move = opt_num(arg(a, 4)).value_or(std::nan("")), under = num(arg(a, 3), "underlying");
    const double premium = num(arg(a, 2), "premium"), strike = num(arg(a, 1), "strike");
    return finite(reach(side_of(arg(a, 0)), strike, premium, under, move));
  });
  r.add("dunmere.buildup", [](const Json& a) {
    return Json(std::string(buildup(num(arg(a, 0), "premium change"), num(arg(a, 1), "OI change"), opt_num(arg(a, 2)))));
  });
  r.add("dunmere.volume_oi_read", [](const Json& a) {
    return Json(std::string(volume_oi_read(num(arg(a, 0), "volume ratio"), num(arg(a, 1), "OI change"),
                                           opt_num(arg(a, 2)).value_or(0.3))));
  });
  r.add("dunmere.oi_sentiment", [](const Json& a) {
    return finite(oi_sentiment(num(arg(a, 0), "call OI change"), num(arg(a, 1), "put OI change")));
  });
  r.add("dunmere.pcr_band", [](const Json& a) {
    const auto band = pcr_band(opt_num(arg(a, 0)));
    return band ? Json(std::string(*band)) : Json();
  });
  r.add("dunmere.rank01", [](const Json& a) {
    return Json(rank01(arg(a, 0).is_null() ? std::vector<double>{} : column(arg(a, 0), "values")));
  });
  r.add("dunmere.option_score", [](const Json& a) {
    // Any side but "PE" scores as a call here.
    const auto type = [](const std::string& side) {
      return common::ascii_upper(side) == "PE" ? OptionType::kPut : OptionType::kCall;
    };
    const auto s = option_score(type(text(arg(a, 0), "side")), num(arg(a, 1), "premium"), opt_num(arg(a, 2)),
                                opt_num(arg(a, 3)), opt_num(arg(a, 4)), opt_num(arg(a, 5)),
                                num(arg(a, 6), "liquidity"), num(arg(a, 7), "trend"),
                                arg(a, 8).is_string() ? arg(a, 8).get<std::string>() : "",
                                opt_num(arg(a, 9)).value_or(std::nan("")));
    return Json::array({s.score, s.parts});
  });
  r.add("dunmere.smart_oi", [](const Json& a) {
    const auto sig = smart_oi(column(arg(a, 0), "strikes"), side_columns(arg(a, 1), "OI change"),
                              side_columns(arg(a, 2), "premium change"), opt_num(arg(a, 3)).value_or(80.0),
                              int_count(opt_num(arg(a, 4)).value_or(2.0), "cluster span"),
                              int_count(opt_num(arg(a, 5)).value_or(2.0), "cluster size"));
    Json out = Json::array();
    for (const auto& s : sig) out.push_back(to_json(s));
    return out;
  });
  r.add("dunmere.writing_zones", [](const Json& a) { return to_json(writing_zones(signals_from_json(arg(a, 0)))); });
}

void add_exposure(common::Registry& r) {
  r.add("dunmere.delta_band", [](const Json& a) {
    const auto [calls, puts] = delta_band(column(arg(a, 0), "strikes"), column(arg(a, 1), "call deltas"),
                                          column(arg(a, 2), "put deltas"), num(arg(a, 3), "low"), num(arg(a, 4), "high"));
    return Json::array({calls, puts});
  });
  r.add("dunmere.vega_of", [](const Json& a) {
    return Json(vega_of(column(arg(a, 0), "strikes"), column(arg(a, 1), "vegas"), column(arg(a, 2), "strike set")));
  });
  r.add("dunmere.move_band", [](const Json& a) {
    const auto i0 = common::to_int64(num(arg(a, 1), "first ATM position"));
    const auto i1 = common::to_int64(num(arg(a, 3), "last ATM position"));
    if (!i0 || !i1) throw common::ValueError("The ATM positions must be whole numbers.");
    return Json(move_band(column(arg(a, 0), "first strikes"), *i0, column(arg(a, 2), "last strikes"), *i1,
                          column(arg(a, 4), "strike set")));
  });
  r.add("dunmere.gex", [](const Json& a) {
    auto g = to_json(gex(column(arg(a, 0), "strikes"), column(arg(a, 1), "call OI"), column(arg(a, 2), "put OI"),
                         column(arg(a, 3), "call gammas"), column(arg(a, 4), "put gammas"), num(arg(a, 5), "lot"),
                         num(arg(a, 6), "spot")));
    for (const char* key : {"net", "abs", "ce", "pe"}) g[key] = finite_list(g[key].get<std::vector<double>>());
    return g;
  });
  r.add("dunmere.historical_vol", [](const Json& a) {
    return common::or_null(historical_vol(column(arg(a, 0), "closes"), int_count(num(arg(a, 1), "window"), "window")));
  });
  r.add("dunmere.iv_percentile", [](const Json& a) {
    return common::or_null(iv_percentile(column(arg(a, 0), "history"), num(arg(a, 1), "value")));
  });
  r.add("dunmere.skew_25d", [](const Json& a) {
    return common::or_null(skew_25d(column(arg(a, 0), "call deltas"), column(arg(a, 1), "call IVs"),
                        column(arg(a, 2), "put deltas"), column(arg(a, 3), "put IVs")));
  });
}

void add_strategy(common::Registry& r) {
  r.add("dunmere.payoff_at_expiry", [](const Json& a) {
    return Json(payoff_at_expiry(column(arg(a, 0), "prices"), legs_from_json(arg(a, 1)), num(arg(a, 2), "lot")));
  });
  r.add("dunmere.payoff_at", [](const Json& a) {
    return Json(payoff_at(column(arg(a, 0), "prices"), legs_from_json(arg(a, 1)), num(arg(a, 2), "lot"),
                          num(arg(a, 3), "time"), num(arg(a, 4), "rate"), opt_num(arg(a, 5)).value_or(0.0)));
  });
  r.add("dunmere.price_grid", [](const Json& a) {
    return Json(price_grid(num(arg(a, 0), "spot"), column(arg(a, 1), "strikes"),
                           int_count(opt_num(arg(a, 2)).value_or(400.0), "grid size")));
  });
  r.add("dunmere.breakevens", [](const Json& a) {
    return Json(breakevens(column(arg(a, 0), "prices"), column(arg(a, 1), "P&L")));
  });
  r.add("dunmere.probability_of_profit", [](const Json& a) {
    return common::or_null(probability_of_profit(column(arg(a, 0), "grid"), column(arg(a, 1), "P&L"),
                                     num(arg(a, 2), "forward"), opt_num(arg(a, 3)).value_or(0.0),
                                     opt_num(arg(a, 4)).value_or(0.0)));
  });
  r.add("dunmere.payoff_summary", [](const Json& a) {
    return payoff_summary(legs_from_json(arg(a, 0)), num(arg(a, 1), "lot"), num(arg(a, 2), "spot"),
                          num(arg(a, 3), "time"), num(arg(a, 4), "rate"), opt_num(arg(a, 5)).value_or(0.0),
                          opt_num(arg(a, 6)).value_or(0.0), int_count(opt_num(arg(a, 7)).value_or(500.0), "number of points"));
  });
  r.add("dunmere.templates", [](const Json&) { return templates_json(); });
}

}  // namespace

void register_host_entries(common::Registry& r) {
  add_clock_and_pricing(r);
  add_chain(r);
  add_reads(r);
  add_exposure(r);
  add_strategy(r);
}

}  // namespace dunmere
