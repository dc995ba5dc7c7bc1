// The generations of a run: every genome scored on the learn part and judged on its three
// stretches, the lineage, the hall of fame and the progress figures written, the family
// weights moved, and the next population bred by elites, shared tournaments, crossover and
// mutation from the run's seeded generator.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/value/json.hpp"
#include "evolution/run/job.hpp"
#include "evolution/run/run_state.hpp"
#include "evolution/judge/simulate.hpp"

namespace marnix {

struct Scored {
  double fit;
  common::Json genome;
};

// The score kept after the stretches: x1.0 with 3 positive stretches, x0.55 with 2, x0.2
// otherwise, on 4 places. A stretch is positive when its trades' expectancy is above 0.
double judge_stretches(double fit, const std::vector<SimTrade>& trades, const std::array<std::int64_t, 4>& thirds);

// The learn-part score of one genome, judged on the stretches when positive.
double score_genome(const RunState& run, const common::Json& g);

// Moves each family weight 30 % of the way to 0.4 + 1.6 x its share of the positive scores
// among the first max(4, N / 4) of `sorted`; unchanged when no score there is positive.
void move_family_weights(FamilyWeights& weights, const std::vector<Scored>& sorted);

// The tournament pool: each positive score divided by the square root of its trigger
// type's running count, best first.
std::vector<Scored> shared_pool(const std::vector<Scored>& sorted);

// max(2, pop_size / 10).
std::int64_t elite_count(std::int64_t pop_size);

// The next population: the elites unchanged, then children of tournaments; `mutated` gets
// the positions of the children of mutation alone.
std::vector<common::Json> breed(RunState& run, const std::vector<Scored>& sorted, std::int64_t gen,
                                std::int64_t pop_size, std::vector<std::int64_t>& mutated);

// Runs the generations 1..job.gens; ends early at a generation that finds the stop flag.
void evolve(Job& job, RunState& run);

}  // namespace marnix
