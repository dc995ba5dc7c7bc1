/*
 * Exposes the genome operators to the host as registered functions that take and return JSON. Each
 * entry turns its positional arguments into a generator, a space or a stop range, then calls the
 * operator. Unreadable arguments end in a ValueError before any gene is drawn.
 */
#include "evolution/genome/genome_entries.hpp"

#include "common/errors.hpp"
#include "common/entries/registry.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "evolution/data/data.hpp"

namespace marnix {

namespace {

using common::arg;
using common::Json;

// Null counts as no blocks at all, while any other value that is not a list is refused.
std::vector<std::string> blocks_of(const Json& blocks) {
  if (blocks.is_null()) return {};
  if (!blocks.is_array()) throw common::ValueError("The space's \"blocks\" must be a list of block names.");
  std::vector<std::string> names;
  // An item that is no text keeps its place and matches no block.
  for (const Json& b : blocks) names.push_back(common::py_str(b));
  return names;
}

// Two different errors are possible: field reports an absent key, and the throw below a value that
// does not read as a whole number.
std::int64_t max_rules_of(const Json& record) {
  const Json& value = detail::field(record, "max_rules", "space");
  if (const auto m = common::py_int(value)) return *m;
  throw common::ValueError("The space's \"max_rules\" must be a whole number.");
}

SeededRng seeded(const Json& seed) {
  if (!seed.is_number_integer() || seed.is_number_unsigned()) {
    throw common::ValueError("The seed must be a whole number.");
  }
  return SeededRng(seed.get<std::int64_t>());
}

// Whole numbers are accepted too, so [1, 2.5] gives {1.0, 2.5}. Numeric text is refused, although
// the repair does read a `k` given as text.
StopK stop_k_of(const Json& pair) {
  if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number() || !pair[1].is_number()) {
    throw common::ValueError("stop_k must be a pair of numbers [low, high].");
  }
  return {pair[0].get<double>(), pair[1].get<double>()};
}

}  // namespace

Space space_from_record(const Json& record) {
  if (!record.is_object()) {
    throw common::ValueError(
        "A space argument must be a record with \"data\", \"blocks\", \"side\", \"max_rules\" and \"family_weights\".");
  }
  // The parts are read in a fixed order, so with several bad ones the error names the first: data,
  // blocks, max_rules, then the weights. A side that is not text raises nothing here and goes on
  // as an empty text.
  const Data data = data_from_record(common::get(record, "data"));
  const std::vector<std::string> blocks = blocks_of(common::get(record, "blocks"));
  const Json& side = common::get(record, "side");
  const std::int64_t max_rules = max_rules_of(record);
  auto weights = std::make_shared<FamilyWeights>(FamilyWeights::from_json(common::get(record, "family_weights")));
  return Space(DataTraits{data.segment(), data.intraday(), data.has_volume()}, blocks,
               side.is_string() ? side.get_ref<const std::string&>() : std::string(), max_rules, std::move(weights));
}

// Argument positions differ between entries: the seed comes first where there is one, but the
// space is second for new_genome, third for mutate and fourth for crossover.
void register_genome_entries(common::Registry& r) {
  r.add("marnix.genome_key", [](const Json& args) { return Json(genome_key(arg(args, 0))); });
  r.add("marnix.space", [](const Json& args) { return space_from_record(arg(args, 0)).to_json(); });
  r.add("marnix.new_genome", [](const Json& args) {
    // The generator is built anew from the seed in each call, so no draws carry over from one host
    // call to the next.
    SeededRng rng = seeded(arg(args, 0));
    const Space space = space_from_record(arg(args, 1));
    return new_genome(rng, space, stop_k_of(arg(args, 2)));
  });
  r.add("marnix.crossover", [](const Json& args) {
    SeededRng rng = seeded(arg(args, 0));
    const Space space = space_from_record(arg(args, 3));
    return crossover(rng, arg(args, 1), arg(args, 2), space);
  });
  r.add("marnix.mutate", [](const Json& args) {
    SeededRng rng = seeded(arg(args, 0));
    const Space space = space_from_record(arg(args, 2));
    Mutation m = mutate(rng, arg(args, 1), space, stop_k_of(arg(args, 3)));
    // The host receives a two-item list, the child first and the text of the change second.
    return Json::array({std::move(m.child), m.what});
  });
}

}  // namespace marnix
