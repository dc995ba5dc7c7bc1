#include <algorithm>
#include <array>
#include <vector>

#include "common/errors.hpp"
#include "evolution/genome/genome.hpp"

namespace marnix {

namespace {

using common::Json;

// Filter records by type over a's filters, then b's: a later record of a type replaces the
// earlier one in the earlier one's place.
struct FilterPool {
  Json types = Json::array();
  std::vector<const Json*> records;

  void add(const Json& f) {
    const Json& type = detail::field(f, "type", detail::FILTER);
    for (std::size_t i = 0; i < types.size(); ++i) {
      if (types[i] == type) {
        records[i] = &f;
        return;
      }
    }
    types.push_back(type);
    records.push_back(&f);
  }

  const Json& record_of(const Json& type) const {
    for (std::size_t i = 0; i < types.size(); ++i) {
      if (types[i] == type) return *records[i];
    }
    throw common::ValueError("A shuffled filter type is not in the pool.");
  }
};

constexpr std::array<const char*, 5> OTHER_GENES = {"stop", "target", "trail", "maxBars", "side"};

}  // namespace

Json crossover(Rng& rng, const Json& a, const Json& b, const Space& space) {
  Json child = copy_through_key(a);
  if (rng.random() < 0.5) child["trigger"] = detail::field(b, "trigger", detail::GENOME);

  FilterPool pool;
  for (const Json& f : detail::filter_list(a)) pool.add(f);
  for (const Json& f : detail::filter_list(b)) pool.add(f);
  Json names = pool.types;
  rng.shuffle(names);
  const std::int64_t m = std::min<std::int64_t>(static_cast<std::int64_t>(names.size()), space.max_filters());
  // Drawn even when m is 0, so the draws stay in step.
  const std::int64_t count = rng.randint(0, m);
  Json filters = Json::array();
  for (std::int64_t i = 0; i < count; ++i) filters.push_back(pool.record_of(names[static_cast<std::size_t>(i)]));
  child["filters"] = std::move(filters);

  for (const char* gene : OTHER_GENES) {
    if (rng.random() < 0.5) child[gene] = detail::field(b, gene, detail::GENOME);
  }
  if (space.side() != "both") child["side"] = space.side();
  _fix(child);
  return child;
}

}  // namespace marnix
