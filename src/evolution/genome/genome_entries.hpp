// Host entries of the gene space, the genome operators and the rule texts. A space is given as
// {"data", "blocks", "side", "max_rules", "family_weights"}, a generator as an integer seed.
#pragma once

#include "common/value/json.hpp"
#include "evolution/genome/genome.hpp"

namespace common {
class Registry;
}

namespace marnix {

// The space of a host argument; ValueError naming what is missing or unreadable.
Space space_from_record(const common::Json& record);

void register_genome_entries(common::Registry& r);
// describe, describe_trigger, describe_filter, name_of and market_dna.
void register_rule_entries(common::Registry& r);

}  // namespace marnix
