/*
 * Breeds a new genome gene by gene and adds random filters to one. All steps draw from the same
 * generator, so reordering them, or adding a draw, changes what a seed breeds. The filter list is
 * created before the filter attempts, and the repair runs last, once the record is complete.
 */
#include "evolution/genome/genome.hpp"

#include "evolution/genome/draws.hpp"

namespace marnix {

namespace {

using common::Json;

// Repeats act as weights: with an even choice, "both" comes up half the time and each single side
// a quarter.
const Json& new_sides() {
  static const Json list = Json::array({"long", "short", "both", "both"});
  return list;
}

// Weighted the same way: 0 fills three of the six places.
const Json& bar_limits() {
  static const Json list = Json::array({0, 0, 0, 10, 20, 40});
  return list;
}

Json fresh_gene(Rng& rng, std::string_view type, std::span<const GeneParam> params) {
  Json record = Json::object();
  record["type"] = type;
  for (const GeneParam& p : params) record[std::string(p.name)] = _rand_param(rng, p.spec);
  return record;
}

Json new_side(Rng& rng, const Space& space) {
  // A space with a fixed side uses no draw here.
  if (space.side() != "both") return space.side();
  return picked(new_sides(), rng.choice(new_sides()));
}

Json new_stop(Rng& rng, const StopK& stop_k) {
  if (rng.random() < 0.75) return Json{{"type", "atr"}, {"k", two_places(rng.uniform(stop_k.low, stop_k.high))}};
  return Json{{"type", "swing"}, {"n", rng.randint(3, 20)}};
}

Json new_trail(Rng& rng) {
  if (rng.random() < 0.4) return two_places(rng.uniform(1.0, 3.0));
  // A float zero, so the gene has the same number kind with or without a trail.
  return 0.0;
}

}  // namespace

Json fresh_trigger(Rng& rng, std::string_view type) { return fresh_gene(rng, type, trigger_gene(type).params); }

Json fresh_filter(Rng& rng, std::string_view type) { return fresh_gene(rng, type, filter_gene(type).params); }

Json new_genome(Rng& rng, const Space& space, const StopK& stop_k) {
  Json g = Json::object();
  g["trigger"] = fresh_trigger(rng, space.pick_trigger(rng));
  g["filters"] = Json::array();
  g["side"] = new_side(rng, space);
  g["stop"] = new_stop(rng, stop_k);
  g["target"] = two_places(rng.uniform(1.2, 4.0));
  g["trail"] = new_trail(rng);
  g["maxBars"] = picked(bar_limits(), rng.choice(bar_limits()));
  // Drawn even when no filter may be added, so the draws stay in step.
  const std::int64_t attempts = rng.randint(0, space.max_filters());
  // An attempt that draws a type already present adds nothing and is not repeated, so three
  // attempts may leave only two filters.
  for (std::int64_t i = 0; i < attempts; ++i) _add_filter(rng, space, g);
  _fix(g);
  return g;
}

void _add_filter(Rng& rng, const Space& space, Json& g) {
  if (space.filters().empty()) return;
  Json& list = detail::filter_list(g);
  if (static_cast<std::int64_t>(list.size()) >= space.max_filters()) return;
  const Json& name = picked(space.filters(), rng.choice(space.filters()));
  for (const Json& f : list) {
    if (detail::field(f, "type", detail::FILTER) == name) return;
  }
  // Built whole before it is appended, so a failed draw leaves the list as it was.
  Json record = fresh_filter(rng, name.get_ref<const std::string&>());
  list.push_back(std::move(record));
}

}  // namespace marnix
