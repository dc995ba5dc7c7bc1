/*
 * Breeds a small population with one seeded generator and compares two of the final genomes and
 * the forty mutation texts with fixed results. new_genome, crossover and mutate draw from the same
 * generator in turn, so one draw more, less or in another order changes what follows. A change to
 * the drawing in these functions is therefore likely to show up here.
 */
#include <gtest/gtest.h>

#include <vector>

#include "evolution/genome/genome.hpp"

namespace marnix {
namespace {

using common::Json;

// Six first ideas, then forty breedings (two parents by randrange, crossover, mutation),
// each child replacing a member in turn. The dynamic language's own generator at seed 5
// breeds the same population with the same texts, so these hold in every process.
TEST(Breeding, SameSeedSameChildrenAndTexts) {
  auto weights = std::make_shared<FamilyWeights>();
  weights->set("run", 1.4);
  weights->set("turn", 0.8);
  const Space space(DataTraits{"india-fno", true, true}, {}, "both", 4, weights);
  const StopK stop_k{1.1, 2.4};
  SeededRng rng(5);
  std::vector<Json> population;
  for (int i = 0; i < 6; ++i) population.push_back(new_genome(rng, space, stop_k));
  std::vector<std::string> whats;
  for (std::size_t i = 0; i < 40; ++i) {
    // The parents are picked in two statements because C++ leaves the order of draws within one
    // call's arguments open. Both may be the same member.
    const Json& a = population[static_cast<std::size_t>(rng.randrange(6))];
    const Json& b = population[static_cast<std::size_t>(rng.randrange(6))];
    Mutation m = mutate(rng, crossover(rng, a, b, space), space, stop_k);
    // Stored after the child is finished, since a and b refer into the population and may be the
    // very member replaced.
    population[i % 6] = std::move(m.child);
    whats.push_back(m.what);
  }
  // Slot 0 was last filled at i = 36, whose text is "- vol_up filter", hence no filters; slot 5 at
  // i = 35, with "trail on".
  EXPECT_EQ(genome_key(population[0]),
            R"({"filters": [], "maxBars": 40, "side": "long", "stop": {"k": 2.02, "type": "atr"}, "target)"
            R"(": 3.13, "trail": 1.32, "trigger": {"bars": 3, "type": "orb"}})");
  EXPECT_EQ(genome_key(population[5]),
            R"({"filters": [{"n": 66, "type": "vol_up"}], "maxBars": 40, "side": "long", "stop": {"k": 2.)"
            R"(02, "type": "atr"}, "target": 3.13, "trail": 1.32, "trigger": {"bars": 3, "type": "orb"}})");
  EXPECT_EQ(whats, (std::vector<std::string>{
      "pct 15 -> 15",
      "trail on",
      "renko_dir mult adjusted",
      "target 2.95R -> 3.13R",
      "trail on",
      "new trigger squeeze",
      "n 15 -> 15",
      "bars 2 -> 2",
      "bars 2 -> 2",
      "+ trend filter",
      "new trigger supertrend",
      "renko_dir mult adjusted",
      "+ st_dir filter",
      "+ renko_dir filter",
      "renko_dir mult adjusted",
      "new trigger squeeze",
      "+ htf filter",
      "stop 2.02 -> 1.62 ATR",
      "+ renko_dir filter",
      "bars 2 -> 3",
      "- renko_dir filter",
      "+ vol_up filter",
      "- vol_up filter",
      "+ trend filter",
      "bars 3 -> 2",
      "bars 3 -> 3",
      "bars 2 -> 3",
      "trail off",
      "bars 2 -> 2",
      "new trigger vwap",
      "stop 1.62 -> 1.33 ATR",
      "vol_up n adjusted",
      "target 3.13R -> 3.36R",
      "+ volume filter",
      "stop 2.02 -> 2.13 ATR",
      "trail on",
      "- vol_up filter",
      "vol_up n adjusted",
      "bars 2 -> 2",
      "stop 2.02 -> 1.83 ATR"}));
}

}  // namespace
}  // namespace marnix
