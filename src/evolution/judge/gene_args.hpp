// Reading a genome's genes for the judge: keys that must be there, numbers, and periods
// checked before any array index is worked out from them.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/value/json.hpp"
#include "evolution/data/cache.hpp"

namespace marnix {

// The longest period or window a gene may ask for, in bars.
inline constexpr std::int64_t MAX_GENE_PERIOD = 1000000;

// The value under `key` of a record; ValueError naming `what` when the record lacks it.
const common::Json& need(const common::Json& record, std::string_view key, std::string_view what);

// A gene's number under `key` as float() reads it (numbers, numeric text); ValueError
// naming the gene otherwise.
double gene_float(const common::Json& gene, std::string_view key, std::string_view what);

// A gene's period under `key`: a number whose whole part lies in 1..MAX_GENE_PERIOD,
// kept as written (so it keys the series cache as given). ValueError naming the gene.
SeriesArg gene_period(const common::Json& gene, std::string_view key, std::string_view what);

// A gene's number under `key`, kept as written (it keys the series cache); ValueError
// naming the gene when it is no number.
SeriesArg gene_number(const common::Json& gene, std::string_view key, std::string_view what);

// gene_period cut to its whole part.
std::int64_t gene_whole(const common::Json& gene, std::string_view key, std::string_view what);

// A gene's whole number (cut toward zero) within +-MAX_GENE_INT; ValueError naming the gene.
inline constexpr std::int64_t MAX_GENE_INT = 1000000000000;
std::int64_t gene_int(const common::Json& gene, std::string_view key, std::string_view what);

// The renko brick of a gene: the run's box times the gene's "mult", which must come out
// finite and above 0; ValueError naming the gene otherwise.
double renko_brick(double box, const common::Json& gene, std::string_view what);

}  // namespace marnix
