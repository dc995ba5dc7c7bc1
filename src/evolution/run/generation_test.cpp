/*
 * Tests the scoring and breeding steps first on hand-made scores, then as a whole run. The early
 * cases use bare genomes and trades whose results can be worked out by hand. The later ones build
 * a SmallRun with 30 founding genomes and a fixed seed, and check what breed returns and what
 * evolve leaves in the job.
 */
#include "evolution/run/generation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/value/json.hpp"
#include "evolution/data/constants.hpp"
#include "evolution/data/test_data.hpp"

namespace marnix {
namespace {

using common::Json;

// A genome whose id is its trigger type; the tests of weights and sharing depend only on that
// type.
Json genome_of(const std::string& trigger) {
  Json g = Json{{"trigger", {{"type", trigger}}}, {"filters", Json::array()}, {"side", "both"},
                {"stop", {{"type", "atr"}, {"k", 1.5}}}, {"target", 2.0}, {"trail", 0.0}, {"maxBars", 0}};
  g["_id"] = trigger;
  return g;
}

// The first argument decides the stretch a trade falls in, the second whether it counts as a gain
// or a loss.
SimTrade trade_at(std::int64_t e, double r) { return {e, e + 1, 1, r, 100.0, 1.0, Exit::kTarget}; }

TEST(Generation, StretchJudgement) {
  // The bounds give the stretches 220 to 229, 230 to 239 and 240 to 249. In the last row the trade
  // at 250 falls outside them all, so two stretches are positive and 2.5 x 0.55 gives 1.375.
  const std::array<std::int64_t, 4> thirds{220, 230, 240, 250};
  const struct {
    const char* row;
    std::vector<SimTrade> trades;
    double want;
  } rows[] = {
      {"three positive", {trade_at(220, 1.0), trade_at(235, 0.5), trade_at(249, 0.2)}, 2.5},
      {"two positive", {trade_at(221, 1.0), trade_at(239, 0.5), trade_at(245, -0.2)}, 1.375},
      {"one positive", {trade_at(221, 1.0), trade_at(239, -0.5)}, 0.5},
      {"none positive", {trade_at(221, -1.0)}, 0.5},
      {"an empty stretch and a trade at the end bound", {trade_at(221, 1.0), trade_at(239, 1.0), trade_at(250, 1.0)}, 1.375},
  };
  for (const auto& row : rows) EXPECT_DOUBLE_EQ(judge_stretches(2.5, row.trades, thirds), row.want) << row.row;
}

TEST(Generation, FamilyWeightsMoveTowardTheBestFamily) {
  // With four genomes all of them count. "ema_cross" and "donchian" bring the run family 3 of the
  // 4 positive points, "pullback" brings turn 1, and the negative score adds nothing. Run becomes
  // 0.7 + 0.3 x (0.4 + 1.6 x 0.75) = 1.18 and turn 0.7 + 0.3 x (0.4 + 1.6 x 0.25) = 0.94.
  const std::vector<Scored> sorted = {
      {2.0, genome_of("ema_cross")}, {1.0, genome_of("pullback")}, {1.0, genome_of("donchian")}, {-1.0, genome_of("macd")}};
  FamilyWeights w;
  w.set("run", 1.0);
  w.set("turn", 1.0);
  move_family_weights(w, sorted);
  EXPECT_DOUBLE_EQ(*w.get("run"), 1.18);
  EXPECT_DOUBLE_EQ(*w.get("turn"), 0.94);

  FamilyWeights still;
  // Weights other than the default of 1.0, so that a reset would show as well as a move.
  still.set("run", 1.3);
  still.set("turn", 0.7);
  move_family_weights(still, {{-1.0, genome_of("ema_cross")}, {0.0, genome_of("pullback")}});
  EXPECT_DOUBLE_EQ(*still.get("run"), 1.3);
  EXPECT_DOUBLE_EQ(*still.get("turn"), 0.7);
}

TEST(Generation, SharedPoolDividesByTheRunningCount) {
  const std::vector<Scored> sorted = {{3.0, genome_of("ema_cross")},
                                      {2.0, genome_of("ema_cross")},
                                      {1.5, genome_of("donchian")},
                                      {1.0, genome_of("ema_cross")},
                                      {-2.0, genome_of("ema_cross")}};
  const std::vector<Scored> shared = shared_pool(sorted);
  // "donchian" has a count of its own and keeps 1.5, while the 1.0 is the third "ema_cross" and is
  // divided by the root of 3.
  const double want[] = {3.0, 2.0 / std::sqrt(2.0), 1.5, 1.0 / std::sqrt(3.0), -2.0};
  ASSERT_EQ(shared.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(shared[i].fit, want[i]) << i;
}

TEST(Generation, EliteCounts) {
  // For 12 the tenth is 1, so the minimum of 2 applies.
  const struct {
    std::int64_t pop;
    std::int64_t want;
  } rows[] = {{30, 3}, {240, 24}, {400, 40}, {12, 2}};
  for (const auto& row : rows) EXPECT_EQ(elite_count(row.pop), row.want) << row.pop;
}

// A small run state over a random walk.
struct SmallRun {
  SmallRun()
      : d(test_data::data_of(test_data::walk(1720), "crypto", 900)),
        rules(PASS_DEFAULTS()),
        cfg(Json{{"cost", 0.05}}),
        rng(7),
        dna(market_dna(d, WARMUP, 1120)),
        space(DataTraits{d.segment(), d.intraday(), d.has_volume()}, {}, "both", 4, dna.weights),
        run{d, cfg, rules, 1120, 1420, 1720, rng, 1.0, dna, space, 128, {220, 520, 820, 1120}, {}, {}, {}} {
    // The founders get the same four underscore keys that breed gives to children, since scoring
    // reads them for the lineage.
    for (int i = 0; i < 30; ++i) {
      Json g = new_genome(rng, space, dna.stop_k);
      g["_id"] = run.ids.next();
      g["_op"] = "first idea";
      g["_parents"] = Json::array();
      g["_gen"] = 1;
      run.pop.push_back(std::move(g));
    }
  }

  // Members are initialised in this order, whatever the order of the initialiser list: `dna` needs
  // `d`, `space` needs `d` and `dna`, and `run` takes from all of them, so it must stay last.
  Data d;
  Json rules;
  Json cfg;
  SeededRng rng;
  MarketDna dna;
  Space space;
  RunState run;
};

TEST(Generation, BreedingKeepsElitesAndListsMutations) {
  SmallRun s;
  std::vector<Scored> sorted;
  // Scores fall from 30 to 1, so the list is already sorted and the first three genomes are the
  // elites.
  for (std::size_t i = 0; i < s.run.pop.size(); ++i) sorted.push_back({30.0 - static_cast<double>(i), s.run.pop[i]});
  std::vector<std::int64_t> mutated;
  const std::vector<Json> next = breed(s.run, sorted, 1, 30, mutated);
  ASSERT_EQ(next.size(), 30u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(next[i], sorted[i].genome) << i;
  // Rebuilds the expected list from the labels. A child labelled "crossover + ..." was mutated
  // too, but has two parents and must not be listed.
  std::vector<std::int64_t> by_op;
  for (std::size_t i = 3; i < next.size(); ++i) {
    const std::string op = next[i]["_op"].get<std::string>();
    EXPECT_EQ(next[i]["_gen"], 2) << i;
    EXPECT_EQ(next[i]["_id"].get<std::string>().size(), 8u);
    if (op.rfind("mutation: ", 0) == 0) {
      by_op.push_back(static_cast<std::int64_t>(i));
      EXPECT_EQ(next[i]["_parents"].size(), 1u);
    } else {
      EXPECT_EQ(op.rfind("crossover", 0), 0u) << op;
      EXPECT_EQ(next[i]["_parents"].size(), 2u);
    }
  }
  EXPECT_EQ(mutated, by_op);
}

TEST(Generation, EvolveWritesTheProgress) {
  SmallRun s;
  Job job(Json{{"generations", 5}, {"population", 30}});
  evolve(job, s.run);
  const Progress p = job.progress();
  EXPECT_EQ(p.phase, "Evolving");
  EXPECT_EQ(p.gen, 5);
  // Five generations of 30; elites are counted again each time they are scored.
  EXPECT_EQ(p.tested, 150);
  EXPECT_EQ(p.best_hist.size(), 5u);
  EXPECT_EQ(p.mid_hist.size(), 5u);
  EXPECT_EQ(p.grid.size(), 30u);
  for (double cell : p.grid) EXPECT_TRUE(cell >= 0 && cell <= 1) << cell;
  EXPECT_LE(p.mutated.size(), 60u);
  // Positions 0 to 2 belong to the elites, which are never mutated.
  for (std::int64_t m : p.mutated) EXPECT_TRUE(m >= 3 && m < 30) << m;
  EXPECT_GE(job.lineage.size(), 30u);
  ASSERT_FALSE(p.log.empty());
  // The first generation always counts as a new best, so the first log line is known.
  EXPECT_EQ(p.log.front().second.rfind("<span class=\"y\">★ Gen 1</span> new best <b>", 0), 0u) << p.log.front().second;
  // The weights also move in the last generation, and the DNA is published before evolve returns.
  EXPECT_EQ(p.dna, s.dna.to_json());
}

TEST(Generation, StopBeforeTheFirstGeneration) {
  SmallRun s;
  Job job(Json{{"generations", 5}, {"population", 30}});
  job.stop = true;
  evolve(job, s.run);
  const Progress p = job.progress();
  // The phase is set before the loop, but the flag is read before the generation number is
  // written, so that stays 0.
  EXPECT_EQ(p.gen, 0);
  EXPECT_EQ(p.tested, 0);
  EXPECT_TRUE(job.lineage.empty());
  EXPECT_TRUE(s.run.hall.entries().empty());
}

}  // namespace
}  // namespace marnix
