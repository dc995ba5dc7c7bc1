/*
 * Exposes the rule texts and the market analysis as named entries that take one JSON list of
 * arguments. Each lambda picks its arguments by position, calls the typed function and returns
 * JSON; it catches nothing, so a ValueError leaves it unchanged.
 */
#include <fmt/format.h>

#include "common/entries/entry_args.hpp"
#include "common/errors.hpp"
#include "common/entries/registry.hpp"
#include "common/numbers/tolerant.hpp"
#include "evolution/texts/dna.hpp"
#include "evolution/genome/genome_entries.hpp"
#include "evolution/texts/rules.hpp"

namespace marnix {

namespace {

using common::arg;
using common::Json;

// The side flag of a sentence: buy unless given and not truthy.
Side side_arg(const Json& args, std::size_t i) {
  const Json& buy = arg(args, i);
  // Null has to be told apart from false: no argument gives buy, while 0 or false gives sell.
  return buy.is_null() || common::truthy(buy) ? Side::kBuy : Side::kSell;
}

std::int64_t bar_arg(const Json& args, std::size_t i, std::string_view name) {
  if (arg(args, i).is_null()) throw common::ValueError(fmt::format("The argument \"{}\" is required.", name));
  return common::count_arg(args, i, name, 0);
}

}  // namespace

void register_rule_entries(common::Registry& r) {
  r.add("marnix.describe", [](const Json& args) { return describe(arg(args, 0)).to_json(); });
  r.add("marnix.describe_trigger",
        [](const Json& args) { return Json(describe_trigger(arg(args, 0), side_arg(args, 1))); });
  r.add("marnix.describe_filter",
        [](const Json& args) { return Json(describe_filter(arg(args, 0), side_arg(args, 1))); });
  r.add("marnix.name_of", [](const Json& args) { return Json(name_of(arg(args, 0))); });
  r.add("marnix.market_dna", [](const Json& args) {
    const Data d = data_from_record(arg(args, 0));
    // C++ leaves the evaluation order of call arguments open, so lo is read in its own statement;
    // with both bad, the message names lo.
    const std::int64_t lo = bar_arg(args, 1, "lo");
    return market_dna(d, lo, bar_arg(args, 2, "hi")).to_json();
  });
}

}  // namespace marnix
