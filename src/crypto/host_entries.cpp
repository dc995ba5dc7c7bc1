/*
 * Makes the module callable by name: register_host_entries fills the registry with lambdas that
 * take a JSON array of positional arguments and return JSON. Arguments are checked or cleaned
 * first, then handed to the matching function, whose result is turned into JSON where it is not
 * JSON already. Arguments that fail a check throw common::ValueError. The helpers ahead of the
 * registration hold the conversions and the argument rules that need more than one call.
 */
#include <cmath>
#include <string>

#include "common/entries/entry_args.hpp"
#include "common/entries/registry.hpp"
#include "crypto/zephrin.hpp"

namespace zephrin {

namespace {

// NaN and infinities go out as null.
Json number(double x) { return std::isfinite(x) ? Json(x) : Json(nullptr); }

Json ticker_values(const TickerRow& row) {
  Json out = Json::object();
  // The object keeps its members in a vector, and appending there skips the check for an equal
  // key; the five names must therefore stay distinct.
  Json::object_t::Container& members = out.get_ref<Json::object_t&>();
  members.reserve(5);
  members.emplace_back("price", number(row.price));
  members.emplace_back("chg", number(row.chg));
  members.emplace_back("vol", number(row.vol));
  members.emplace_back("high", number(row.high));
  members.emplace_back("low", number(row.low));
  return out;
}

// A table holds each coin once, so its rows are appended in order without the search for
// the key that operator[] makes (quadratic over some 700 coins).
Json ticker_json(const TickerTable& table) {
  Json out = Json::object();
  Json::object_t::Container& members = out.get_ref<Json::object_t&>();
  members.reserve(table.size());
  for (const auto& [coin, row] : table) members.emplace_back(coin, ticker_values(row));
  return out;
}

Json kline_json(const KlineMap& bars) {
  Json out = Json::object();
  for (const auto& [t, bar] : bars) {
    Json values = Json::array();
    for (double x : bar) values.push_back(number(x));
    // JSON keys are texts, so the time 1700000000 becomes "1700000000"; the values keep the bar's
    // own order.
    out[std::to_string(t)] = std::move(values);
  }
  return out;
}

std::int64_t coin_count(const Json& args) {
  // An absent count means TOP_COINS; 0 passes, a negative number is refused.
  const std::int64_t n = common::count_arg(args, 0, "n", TOP_COINS);
  if (n < 0) throw common::ValueError("The argument \"n\" must be 0 or more.");
  return n;
}

std::int64_t bar_limit(const Json& args) {
  // A missing limit reads as null and is refused here, before count_arg could put its default of 0
  // in its place.
  if (common::arg(args, 2).is_null()) throw common::ValueError("The argument \"limit\" must be a whole number.");
  return common::count_arg(args, 2, "limit", 0);
}

void register_open_interest_and_basis(common::Registry& r) {
  r.add("zephrin.oi_now", [](const Json& args) { return oi_now(common::text_arg(args, 0, "coin")); });
  r.add("zephrin.oi_history", [](const Json& args) {
    // Coin and period are read in statements of their own because C++ leaves the order of call
    // arguments open; this way a bad coin is reported before a bad period.
    const std::string coin = common::text_arg(args, 0, "coin");
    const std::string period = common::text_arg(args, 1, "period");
    return oi_history(coin, period, common::count_arg(args, 2, "limit", 200));
  });
  r.add("zephrin.oi_movers", [](const Json&) { return oi_movers(); });
  r.add("zephrin.basis_table", [](const Json&) { return basis_table(); });
  r.add("zephrin.basis_history", [](const Json& args) {
    const std::string coin = common::text_arg(args, 0, "coin");
    return basis_history(coin, common::text_arg(args, 1, "period"));
  });
}

}  // namespace

void register_host_entries(common::Registry& r) {
  detail::register_book_entries(r);
  detail::register_liquidation_entries(r);
  r.add("zephrin.coin_of", [](const Json& args) { return coin_of(common::arg(args, 0)); });
  r.add("zephrin.binance_down", [](const Json&) { return Json(binance_down()); });
  r.add("zephrin.tickers", [](const Json&) { return ticker_json(tickers()); });
  // Returning the dereferenced value copies the rows, so the caller gets a Json of its own.
  r.add("zephrin.premium_index", [](const Json&) { return *premium_index(); });
  r.add("zephrin.mark_index", [](const Json&) {
    auto [rows, source] = mark_index();
    // The pair goes out as a list of two: the rows, then the name of the venue they came from.
    return Json::array({*rows, source});
  });
  r.add("zephrin.binance_intervals", [](const Json&) {
    Json out = Json::object();
    for (const auto& [symbol, hours] : binance_intervals()) out[symbol] = number(hours);
    return out;
  });
  r.add("zephrin.top_coins", [](const Json& args) { return Json(top_coins(coin_count(args))); });
  r.add("zephrin.klines", [](const Json& args) {
    const std::string coin = common::text_arg(args, 0, "coin");
    const std::string period = common::text_arg(args, 1, "period");
    return kline_json(klines(coin, period, bar_limit(args)));
  });
  r.add("zephrin.funding_table", [](const Json&) { return funding_table(); });
  // Coin and period are cleaned here as the workbench's dispatcher cleans them.
  r.add("zephrin.funding_history", [](const Json& args) { return funding_history(_coin(common::arg(args, 0))); });
  // _period does not refuse: an unsupported text such as 3h, or a number, becomes 1h.
  r.add("zephrin.longshort", [](const Json& args) {
    return longshort(_coin(common::arg(args, 0)), _period(common::arg(args, 1)));
  });
  r.add("zephrin.buildup", [](const Json& args) {
    const double price_change = common::number_arg(args, 0, "price_change");
    return Json(std::string(buildup(price_change, common::number_arg(args, 1, "oi_change"))));
  });
  register_open_interest_and_basis(r);
  r.add("zephrin.overview", [](const Json&) { return overview(); });
  r.add("zephrin.run", [](const Json& args) { return run(common::arg(args, 0)); });
}

}  // namespace zephrin
