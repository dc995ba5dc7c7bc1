// A generation's breeding: 240 first ideas, then 240 children, each from two tournament
// picks by crossover and mutation, with the key every genome is filed under.
#include <vector>

#include <benchmark/benchmark.h>

#include "common/json/json_text.hpp"
#include "evolution/genome/genome.hpp"

namespace {

using common::Json;

// The better of three members drawn at random, by a stand-in score.
const Json& tournament(marnix::Rng& rng, const std::vector<Json>& population, const std::vector<double>& score) {
  // Three draws with replacement, so one member can come up more than once. The strict comparison
  // keeps the earlier draw on a tie: scores 0.2, 0.7 and 0.7 in that order give the second draw.
  std::size_t best = static_cast<std::size_t>(rng.randrange(static_cast<std::int64_t>(population.size())));
  for (int i = 0; i < 2; ++i) {
    const auto j = static_cast<std::size_t>(rng.randrange(static_cast<std::int64_t>(population.size())));
    if (score[j] > score[best]) best = j;
  }
  // The reference points into population, so it holds only while that vector does not grow.
  return population[best];
}

// The whole generation is timed, including the growth of the vectors, while the space and its
// weights are built once before the loop.
void BM_Generation240(benchmark::State& state) {
  auto weights = std::make_shared<marnix::FamilyWeights>();
  weights->set("run", 1.2);
  weights->set("turn", 0.9);
  const marnix::Space space(marnix::DataTraits{"india-fno", true, true}, {}, "both", 4, weights);
  const marnix::StopK stop_k{1.2, 2.6};
  for (auto _ : state) {
    // Seeded inside the loop, so each iteration breeds the same generation; a generator kept
    // across iterations would time a different one on each pass.
    marnix::SeededRng rng(42);
    std::vector<Json> population;
    std::vector<double> score;
    std::vector<std::string> keys;
    for (int i = 0; i < 240; ++i) {
      population.push_back(marnix::new_genome(rng, space, stop_k));
      keys.push_back(marnix::genome_key(population.back()));
      // The score comes from the generator that also makes the genomes, so adding or dropping a
      // draw here changes every later genome of the generation.
      score.push_back(rng.random());
    }
    std::vector<Json> children;
    for (int i = 0; i < 240; ++i) {
      // Both picks may be the same member. The references stay valid because children go into a
      // vector of their own and population no longer grows.
      const Json& a = tournament(rng, population, score);
      const Json& b = tournament(rng, population, score);
      marnix::Mutation m = marnix::mutate(rng, marnix::crossover(rng, a, b, space), space, stop_k);
      // The key is taken before the child is moved out in the next statement; the other way round
      // it would be made from a moved-from genome.
      keys.push_back(marnix::genome_key(m.child));
      children.push_back(std::move(m.child));
    }
    benchmark::DoNotOptimize(children);
    benchmark::DoNotOptimize(keys);
  }
}
BENCHMARK(BM_Generation240)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// One space for the single-step benchmarks below, built at the first call and with null in place
// of the family weights that BM_Generation240 sets.
const marnix::Space& plain_space() {
  static const marnix::Space space(marnix::DataTraits{"india-fno", true, true}, {}, "both", 4, nullptr);
  return space;
}

void BM_NewGenome(benchmark::State& state) {
  marnix::SeededRng rng(1);
  // The generator runs on across iterations, so the time is an average over many different
  // genomes.
  for (auto _ : state) benchmark::DoNotOptimize(marnix::new_genome(rng, plain_space(), {1.2, 2.6}));
}
BENCHMARK(BM_NewGenome);

void BM_GenomeKey(benchmark::State& state) {
  marnix::SeededRng rng(1);
  const Json g = marnix::new_genome(rng, plain_space(), {1.2, 2.6});
  for (auto _ : state) benchmark::DoNotOptimize(marnix::genome_key(g));
}
BENCHMARK(BM_GenomeKey);

void BM_CopyThroughKey(benchmark::State& state) {
  marnix::SeededRng rng(1);
  const Json g = marnix::new_genome(rng, plain_space(), {1.2, 2.6});
  for (auto _ : state) benchmark::DoNotOptimize(marnix::copy_through_key(g));
}
BENCHMARK(BM_CopyThroughKey);

void BM_Mutate(benchmark::State& state) {
  marnix::SeededRng rng(1);
  const Json g = marnix::new_genome(rng, plain_space(), {1.2, 2.6});
  // The parent g stays the same while the generator moves on, so the time averages over different
  // mutations of one genome.
  for (auto _ : state) benchmark::DoNotOptimize(marnix::mutate(rng, g, plain_space(), {1.2, 2.6}));
}
BENCHMARK(BM_Mutate);

}  // namespace
