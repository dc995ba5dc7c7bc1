// Genomes: one strategy as a record of seven genes (trigger, filters, side, stop, target,
// trail, maxBars), bred from a run's space with its seeded generator. Every operator
// leaves its parents untouched, shares no record with them and ends with the repair.
#pragma once

#include <string>
#include <string_view>

#include "common/value/json.hpp"
#include "evolution/genome/genes.hpp"
#include "evolution/genome/rng.hpp"
#include "evolution/genome/space.hpp"

namespace marnix {

// The ATR multiples a new ATR stop's `k` is drawn between.
struct StopK {
  double low;
  double high;
};

// A random genome inside the space, repaired.
common::Json new_genome(Rng& rng, const Space& space, const StopK& stop_k);

// Appends at most one random filter to g["filters"]: none when the space has no filters,
// the list is full, or the drawn type is already there.
void _add_filter(Rng& rng, const Space& space, common::Json& g);

// Repairs in place and returns `g`: an EMA cross or MACD gets its fast period below the
// slow one, the target goes into [1.2, 4.0] and an ATR stop's `k` into [1.0, 3.0], both on
// two decimals. A target or `k` given as numeric text is read as its number.
common::Json& _fix(common::Json& g);

// The identity of a genome: its seven genes as one line of JSON, keys sorted at every
// depth. Bookkeeping keys (_id, _op, ...) stay out. ValueError when a gene is missing.
std::string genome_key(const common::Json& g);

// The genome's seven genes read back from its key: a deep copy with sorted keys.
common::Json copy_through_key(const common::Json& g);

// A child of `a` and `b`: a copy of `a` taking b's trigger, each of the other genes and
// filters from either parent by draws.
common::Json crossover(Rng& rng, const common::Json& a, const common::Json& b, const Space& space);

struct Mutation {
  common::Json child;
  std::string what;  // the change, e.g. "fast 9 -> 11", "+ volume filter"
};

// A child of `g` with one gene changed (and, rarely, its side).
Mutation mutate(Rng& rng, const common::Json& g, const Space& space, const StopK& stop_k);

// A fresh trigger or filter record of a catalog type: "type", then each parameter drawn.
common::Json fresh_trigger(Rng& rng, std::string_view type);
common::Json fresh_filter(Rng& rng, std::string_view type);

namespace detail {

// rec[key]; ValueError "The <where> has no "key"." when `rec` is no record holding it.
const common::Json& field(const common::Json& rec, std::string_view key, std::string_view where);
common::Json& field(common::Json& rec, std::string_view key, std::string_view where);
// rec[key] as a text; ValueError when absent or not a text.
const std::string& text_field(const common::Json& rec, std::string_view key, std::string_view where);
// g["filters"], which must be a list of records.
common::Json& filter_list(common::Json& g);
const common::Json& filter_list(const common::Json& g);
// The parameter names of a catalog entry as a list of texts.
common::Json param_names(std::span<const GeneParam> params);
const GeneSpec& spec_of(std::span<const GeneParam> params, std::string_view name);

inline constexpr std::string_view GENOME = "genome";
inline constexpr std::string_view TRIGGER = "genome's trigger";
inline constexpr std::string_view STOP = "genome's stop";
inline constexpr std::string_view FILTER = "genome's filter";

}  // namespace detail

}  // namespace marnix
