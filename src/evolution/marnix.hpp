// The strategy evolution workbench: module tables, series primitives, the candle data set, the
// gene catalog, the genome operators, the judge of one genome, its rule texts and the market DNA.
#pragma once

#include "evolution/constants.hpp"  // IWYU pragma: export
#include "evolution/data.hpp"       // IWYU pragma: export
#include "evolution/dna.hpp"        // IWYU pragma: export
#include "evolution/evaluate.hpp"   // IWYU pragma: export
#include "evolution/figures.hpp"    // IWYU pragma: export
#include "evolution/genes.hpp"      // IWYU pragma: export
#include "evolution/genome.hpp"     // IWYU pragma: export
#include "evolution/plan.hpp"       // IWYU pragma: export
#include "evolution/prepare.hpp"    // IWYU pragma: export
#include "evolution/report.hpp"     // IWYU pragma: export
#include "evolution/series.hpp"     // IWYU pragma: export
#include "evolution/rules.hpp"      // IWYU pragma: export
#include "evolution/signals.hpp"    // IWYU pragma: export
#include "evolution/simulate.hpp"   // IWYU pragma: export
#include "evolution/space.hpp"      // IWYU pragma: export
#include "evolution/stats.hpp"      // IWYU pragma: export

namespace common {
class Registry;
}

namespace marnix {

void register_host_entries(common::Registry& r);

}  // namespace marnix
