// The host entries of the liquidation store, and the exit hook that stops its threads.
#include <cmath>
#include <limits>

#include "common/entries/entry_args.hpp"
#include "common/entries/registry.hpp"
#include "crypto/zephrin.hpp"

namespace zephrin::detail {

namespace {

// null reads as NaN, which add drops or keeps as its rules say.
double amount_arg(const Json& args, std::size_t i, std::string_view name) {
  return common::optional_number_arg(args, i, name).value_or(std::numeric_limits<double>::quiet_NaN());
}

std::optional<std::string> coin_arg(const Json& args) {
  if (common::arg(args, 1).is_null()) return std::nullopt;
  return common::text_arg(args, 1, "coin");
}

}  // namespace

void register_liquidation_entries(common::Registry& r) {
  r.add("zephrin.liq_start", [](const Json&) {
    LIQ().start();
    return Json(nullptr);
  });
  r.add("zephrin.liq_report", [](const Json& args) {
    if (common::arg(args, 0).is_null()) throw common::ValueError("The argument \"window\" must be a whole number.");
    return LIQ().report(common::count_arg(args, 0, "window", 0));
  });
  r.add("zephrin.liq_add", [](const Json& args) {
    const std::string venue = common::text_arg(args, 0, "venue");
    const std::optional<std::string> coin = coin_arg(args);
    const std::string side = common::text_arg(args, 2, "side");
    const double usd = amount_arg(args, 3, "usd");
    const double price = amount_arg(args, 4, "price");
    LIQ().add(venue, coin, side, usd, price, amount_arg(args, 5, "ts"));
    return Json(nullptr);
  });
  r.on_exit([] { LIQ().stop(); });
}

}  // namespace zephrin::detail
