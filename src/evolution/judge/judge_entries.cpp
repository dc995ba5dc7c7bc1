// The host entries of one genome's judge: signals, the trade engine, statistics, fitness.
#include <fmt/format.h>

#include "common/entries/entry_args.hpp"
#include "common/errors.hpp"
#include "common/entries/registry.hpp"
#include "evolution/marnix.hpp"

namespace marnix::detail {

namespace {

using common::Json;

// A list of flags: true / false (or numbers, non-zero meaning true).
Mask flags_arg(const Json& args, std::size_t i, const char* name) {
  // Builds a mask of strict 0 and 1 bytes whatever the input: 0.5 and -3 both become 1. One item
  // of another kind, such as null or text, refuses the whole list.
  const Json& v = common::arg(args, i);
  if (!v.is_array()) throw common::ValueError(fmt::format("The argument \"{}\" must be a list of flags.", name));
  Mask out;
  out.reserve(v.size());
  for (const Json& x : v) {
    if (x.is_boolean()) {
      out.push_back(x.get<bool>() ? 1 : 0);
    } else if (x.is_number()) {
      out.push_back(x.get<double>() != 0.0 ? 1 : 0);
    } else {
      throw common::ValueError(fmt::format("The argument \"{}\" must be a list of flags.", name));
    }
  }
  return out;
}

// Null means the session rules apply, the same default as signals(). A number is refused here,
// unlike in flags_arg.
EntryRules rules_arg(const Json& args, std::size_t i) {
  const Json& v = common::arg(args, i);
  if (v.is_null()) return EntryRules::kSessions;
  if (!v.is_boolean()) throw common::ValueError("The argument \"raw\" must be true or false.");
  return v.get<bool>() ? EntryRules::kRaw : EntryRules::kSessions;
}

// The results in R of trades given as seven-item lists.
std::vector<double> trade_results(const Json& trades) {
  if (!trades.is_array()) throw common::ValueError("The argument \"trades\" must be a list of trades.");
  std::vector<double> r;
  r.reserve(trades.size());
  for (std::size_t k = 0; k < trades.size(); ++k) {
    const Json& t = trades[k];
    // The size test must precede t[3], since a shorter list has no such item. A trade of the wrong
    // shape and one with a non-numeric result both end as an empty optional and share one error,
    // with k counted from 0.
    const auto x = t.is_array() && t.size() == 7 ? common::number_of(t[3]) : std::nullopt;
    if (!x) throw common::ValueError(fmt::format("Trade {} must be a seven-item list with its result in R fourth.", k));
    r.push_back(*x);
  }
  return r;
}

}  // namespace

// Registers four entries that mirror the steps of judging a genome, so a host can run each alone.
// The candle record comes first for signals and simulate, and each call builds its own Data from
// it, so no cached series carry over between calls.
void add_judge_entries(common::Registry& r) {
  r.add("marnix.signals", [](const Json& args) {
    const Data d = data_from_record(common::arg(args, 0));
    const double box = common::number_arg(args, 2, "box");
    const EntrySignals s = signals(d, common::arg(args, 1), box, rules_arg(args, 3));
    // The three items come in the order in which marnix.simulate takes them as its arguments 2 to
    // 4.
    return Json::array({mask_json(s.L), mask_json(s.S), s.dist});
  });
  r.add("marnix.simulate", [](const Json& args) {
    const Data d = data_from_record(common::arg(args, 0));
    // The flags and distances come from the caller and are not derived from the genome here, so a
    // host can simulate entries of its own making.
    const Mask L = flags_arg(args, 2, "L");
    const Mask S = flags_arg(args, 3, "S");
    const std::vector<double> dist = common::number_list_arg(args, 4, "dist");
    const std::int64_t lo = common::count_arg(args, 5, "lo", 0);
    const std::int64_t hi = common::count_arg(args, 6, "hi", 0);
    const double cost_pct = common::number_arg(args, 7, "cost_pct");
    // Without a max_cost argument the limit is 0.2.
    const double max_cost = common::optional_number_arg(args, 8, "max_cost").value_or(0.2);
    const SimResult out = simulate(d, common::arg(args, 1), L, S, dist, lo, hi, cost_pct, max_cost);
    return sim_record(out);
  });
  // Only the fourth item of each trade reaches stats(); the other six are not looked at.
  r.add("marnix.stats", [](const Json& args) { return stats_record(stats(trade_results(common::arg(args, 0)))); });
  r.add("marnix.fitness", [](const Json& args) {
    // Starts from a statistics record rather than trades, so a score can be worked out again for
    // another genome, pass rule or min_trades without simulating.
    const TradeStats s = stats_from_record(common::arg(args, 0));
    return Json(fitness(s, common::arg(args, 1), common::arg(args, 2), common::count_arg(args, 3, "min_trades", 0)));
  });
}

}  // namespace marnix::detail
