// Bred genomes go through the whole judge: every genome the operators make reads as the
// signals, the simulator and the fitness expect it.
#include <gtest/gtest.h>

#include <memory>

#include "evolution/genome/genome.hpp"
#include "evolution/marnix.hpp"
#include "evolution/genome/rng.hpp"
#include "evolution/genome/space.hpp"
#include "evolution/data/test_data.hpp"

namespace marnix {
namespace {

TEST(JudgeBred, EveryNewGenomeIsJudged) {
  for (const char* segment : {"india-index", "world", "crypto"}) {
    const Data d = test_data::data_of(test_data::walk(700), segment, 900);
    const Space space(DataTraits{d.segment(), d.intraday(), d.has_volume()}, {}, "both", 4,
                      std::make_shared<FamilyWeights>());
    SeededRng rng(11);
    const double box = (*d.atr(14))[d.n() / 2];
    for (int k = 0; k < 60; ++k) {
      const common::Json g = new_genome(rng, space, StopK{1.0, 3.0});
      const EntrySignals s = signals(d, g, box);
      ASSERT_EQ(s.L.size(), d.n()) << g.dump();
      const SimResult sim = simulate(d, g, s.L, s.S, s.dist, WARMUP, static_cast<std::int64_t>(d.n()), 0.03);
      const double score = fitness(stats(sim.trades), g, PASS_DEFAULTS(), 20);
      EXPECT_TRUE(std::isfinite(score)) << g.dump();
      for (const SimTrade& t : sim.trades) EXPECT_TRUE(s.L[t.e - 1] || s.S[t.e - 1]) << g.dump();
    }
  }
}

}  // namespace
}  // namespace marnix
