// The strategy evolution workbench: module tables, series primitives, the candle data set, the
// gene catalog, the genome operators, the judge of one genome, its rule texts and the market DNA.
#pragma once

#include "evolution/data/constants.hpp"  // IWYU pragma: export
#include "evolution/data/data.hpp"       // IWYU pragma: export
#include "evolution/texts/dna.hpp"        // IWYU pragma: export
#include "evolution/backtest/evaluate.hpp"   // IWYU pragma: export
#include "evolution/judge/figures.hpp"    // IWYU pragma: export
#include "evolution/genome/genes.hpp"      // IWYU pragma: export
#include "evolution/genome/genome.hpp"     // IWYU pragma: export
#include "evolution/backtest/plan.hpp"       // IWYU pragma: export
#include "evolution/backtest/prepare.hpp"    // IWYU pragma: export
#include "evolution/report/report.hpp"     // IWYU pragma: export
#include "evolution/data/series.hpp"     // IWYU pragma: export
#include "evolution/texts/rules.hpp"      // IWYU pragma: export
#include "evolution/judge/signals.hpp"    // IWYU pragma: export
#include "evolution/judge/simulate.hpp"   // IWYU pragma: export
#include "evolution/genome/space.hpp"      // IWYU pragma: export
#include "evolution/judge/stats.hpp"      // IWYU pragma: export

namespace common {
class Registry;
}

namespace marnix {

void register_host_entries(common::Registry& r);

}  // namespace marnix
