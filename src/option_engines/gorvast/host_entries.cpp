/*
 * Exposes the engine to a host as named entries that take one JSON array of positional arguments.
 * Each entry converts and checks its arguments through the helpers here or in common, calls the
 * typed function and returns its result as JSON. A wrong argument ends in a ValueError whose
 * sentence names it, so the helpers throw before the engine runs.
 */
#include <memory>

#include <fmt/format.h>

#include "common/entries/entry_args.hpp"
#include "common/errors.hpp"
#include "common/entries/registry.hpp"
#include "option_engines/gorvast/gorvast.hpp"

namespace gorvast {

namespace {

// The typed snapshot reads a side without its OI or premium list as empty lists, which
// would replay nothing for that side and answer as if all were well; the record still
// tells, so a side record without either list is refused here with the key's name.
void require_side_lists(const Json& record) {
  // A record that is not an object has no sides to check and is left to quendal::from_json.
  if (!record.is_object()) return;
  for (const char* side : {"ce", "pe"}) {
    const auto s = record.find(side);
    if (s == record.end() || !s->is_object()) continue;  // the engine names a missing side
    for (const char* list : {"oi", "ltp"}) {
      const auto l = s->find(list);
      // A null list is refused exactly like an absent key.
      if (l == s->end() || l->is_null()) {
        throw common::ValueError(fmt::format("The chain snapshot lacks \"{}.{}\".", side, list));
      }
    }
  }
}

// A null or left-out argument gives an empty series, which analyze answers with noData; any other
// value that is not a list is refused.
quendal::MinuteSeries snapshots_arg(const Json& args) {
  const Json& list = common::arg(args, 0);
  quendal::MinuteSeries out;
  if (list.is_null()) return out;
  if (!list.is_array()) throw common::ValueError("The argument \"snaps\" must be a list of chain snapshots.");
  out.reserve(list.size());
  for (const Json& record : list) {
    // Has to run on the raw record, before the conversion turns a lost list into an empty one.
    require_side_lists(record);
    out.push_back(std::make_shared<const quendal::ChainSnapshot>(quendal::from_json(record)));
  }
  return out;
}

// Unlike snapshots_arg, null is refused here. The use goes to row_of with each record, so zones
// and ladder rows are read for their own purpose.
std::vector<WriterRow> rows_arg(const Json& args, RowUse use) {
  const Json& list = common::arg(args, 0);
  if (!list.is_array()) throw common::ValueError("The argument \"rows\" must be a list of writer rows.");
  std::vector<WriterRow> rows;
  rows.reserve(list.size());
  for (const Json& record : list) rows.push_back(row_of(record, use));
  return rows;
}

dunmere::OptionType cp_arg(const Json& args, std::size_t i) {
  // The default 0 is neither side, so a null cp falls through to the refusal below instead of
  // picking one.
  const std::int64_t cp = common::count_arg(args, i, "cp", 0);
  if (cp != 1 && cp != -1) throw common::ValueError("The argument \"cp\" must be 1 (call) or -1 (put).");
  return cp == 1 ? dunmere::OptionType::kCall : dunmere::OptionType::kPut;
}

}  // namespace

// The test file declares this function itself, so a change of signature has to be made there too.
void register_host_entries(common::Registry& r) {
  r.add("gorvast.analyze", [](const Json& args) {
    // Arguments are read in separate statements, in their order. C++ leaves the evaluation order
    // of call arguments open, so reading several inside one call could name a later wrong argument
    // first.
    const quendal::MinuteSeries snaps = snapshots_arg(args);
    const double rate = common::optional_number_arg(args, 1, "rate").value_or(0.065);
    const std::int64_t interval = common::count_arg(args, 2, "interval", 5);
    return analyze(snaps, rate, interval, common::count_arg(args, 3, "each_side", 10));
  });
  r.add("gorvast.break_even_spot", [](const Json& args) {
    // avg and iv may be null, which the engine answers with no break-even, returned as null;
    // strike, T and r must be numbers.
    const std::optional<double> avg = common::optional_number_arg(args, 0, "avg");
    const double strike = common::number_arg(args, 1, "strike");
    const dunmere::OptionType cp = cp_arg(args, 2);
    const std::optional<double> iv = common::optional_number_arg(args, 3, "iv");
    const double T = common::number_arg(args, 4, "T");
    const double r = common::number_arg(args, 5, "r");
    const double carry = common::optional_number_arg(args, 6, "carry").value_or(1.0);
    return common::or_null(break_even_spot(avg, strike, cp, iv, T, r, carry));
  });
  r.add("gorvast.expected_move", [](const Json& args) {
    // The record is converted without require_side_lists, so an empty object gives null here, not
    // an error.
    return common::or_null(expected_move(quendal::from_json(common::arg(args, 0))));
  });
  r.add("gorvast.trap_zones", [](const Json& args) {
    const std::vector<WriterRow> rows = rows_arg(args, RowUse::zones);
    const double spot = common::number_arg(args, 1, "spot");
    return trap_zones(rows, spot, common::number_arg(args, 2, "step"));
  });
  r.add("gorvast.pain_ladder", [](const Json& args) {
    const std::vector<WriterRow> rows = rows_arg(args, RowUse::ladder);
    const double spot = common::number_arg(args, 1, "spot");
    const double step = common::number_arg(args, 2, "step");
    // A count of 0 is passed on as given and yields an empty ladder; only a null or left-out count
    // becomes 8.
    return pain_ladder(rows, spot, step, common::count_arg(args, 3, "count", 8));
  });
}

}  // namespace gorvast
