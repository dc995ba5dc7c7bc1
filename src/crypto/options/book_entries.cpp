// The host entries of the option book, max pain and the liquidation parsers.
#include <cmath>

#include "common/entries/entry_args.hpp"
#include "common/entries/registry.hpp"
#include "crypto/zephrin.hpp"

namespace zephrin::detail {

namespace {

// JSON has no NaN or infinity, so a figure that is not finite reaches the host as null.
Json number(double x) { return std::isfinite(x) ? Json(x) : Json(nullptr); }

// A frame of any length, unlike a name.
std::string frame_arg(const Json& args) {
  // Only the type is checked here; whether the text is a valid frame is left to the parser it is
  // passed to.
  const Json& v = common::arg(args, 0);
  if (!v.is_string()) throw common::ValueError("The argument \"text\" must be a text.");
  return v.get<std::string>();
}

Json rows_json(const ParsedRows& rows) {
  Json out = Json::array();
  for (const ParsedLiquidation& row : rows) {
    // The host reads these by position, so the order coin, side, dollars, price, time must stay. A
    // row without a coin keeps its place with null.
    out.push_back(Json::array({common::or_null(row.coin), row.side, number(row.usd),
                               number(row.price), number(row.ts)}));
  }
  return out;
}

}  // namespace

// Arguments are taken by position, and coin is checked before pick.
void register_book_entries(common::Registry& r) {
  r.add("zephrin.options", [](const Json& args) {
    const std::string coin = common::text_arg(args, 0, "coin");
    const std::string pick = common::text_arg(args, 1, "pick");
    return options(coin, pick);
  });
  r.add("zephrin.max_pain", [](const Json& args) { return max_pain_json(common::arg(args, 0), common::arg(args, 1)); });
  r.add("zephrin.parse_binance", [](const Json& args) { return rows_json(parse_binance(frame_arg(args))); });
  r.add("zephrin.parse_bybit", [](const Json& args) { return rows_json(parse_bybit(frame_arg(args))); });
  r.add("zephrin.parse_okx", [](const Json& args) { return rows_json(parse_okx(frame_arg(args))); });
  // An unknown contract value arrives as a number that is not finite and leaves as null.
  r.add("zephrin.okx_contract", [](const Json& args) { return number(okx_contract(common::text_arg(args, 0, "inst"))); });
}

}  // namespace zephrin::detail
