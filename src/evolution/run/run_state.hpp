// What one evolution run keeps between its steps: the data and settings, the split, the
// seeded breeding generator, the box, the market DNA, the space, the population and the
// hall of fame.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/value/json.hpp"
#include "evolution/data/data.hpp"
#include "evolution/texts/dna.hpp"
#include "evolution/genome/rng.hpp"
#include "evolution/genome/space.hpp"

namespace marnix {

// The best-scored copy of each distinct strategy, in the order the strategies first came.
class Hall {
 public:
  struct Entry {
    double fit;
    common::Json genome;
  };
  // Enters g under `key` when the key is new or its stored fitness is below `fit`.
  void offer(std::string key, double fit, const common::Json& g);
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

// Genome ids of one run: 8 random hexadecimal digits, never one the run has issued.
class GenomeIds {
 public:
  std::string next();

 private:
  std::unordered_set<std::string> used_;
};

struct RunState {
  const Data& d;
  const common::Json& cfg;
  const common::Json& rules;
  std::int64_t a = 0, b = 0, n = 0;
  SeededRng& rng;
  double box = 0.0;
  MarketDna& dna;
  Space& space;
  std::int64_t min_learn = 0;
  std::array<std::int64_t, 4> thirds{};
  std::vector<common::Json> pop;
  Hall hall;
  GenomeIds ids;

  double cost() const { return cfg.at("cost").get<double>(); }
};

// max(40, trunc(trades rule x 3.2)): the learn trades the fitness expects.
std::int64_t min_learn_of(const common::Json& rules);
// WARMUP + floor((a - WARMUP) * k / 3) for k = 0..3.
std::array<std::int64_t, 4> thirds_of(std::int64_t a);

}  // namespace marnix
