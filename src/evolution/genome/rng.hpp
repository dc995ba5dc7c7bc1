// The draws a run takes from its seeded generator. The genome operators take the
// interface, so a test can script every draw and record it with its arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/value/json.hpp"
#include "common/numbers/rng.hpp"

namespace marnix {

class Rng {
 public:
  virtual ~Rng() = default;
  // [0, 1).
  virtual double random() = 0;
  virtual double uniform(double a, double b) = 0;
  // [a, b], both ends included.
  virtual std::int64_t randint(std::int64_t a, std::int64_t b) = 0;
  // [0, n).
  virtual std::int64_t randrange(std::int64_t n) = 0;
  // The index of one item of the array `seq`.
  virtual std::size_t choice(const common::Json& seq) = 0;
  // The index of one item of the array `seq`, picked with one weight per item.
  virtual std::size_t choices(const common::Json& seq, std::span<const double> weights) = 0;
  // Shuffles the array `seq` in place.
  virtual void shuffle(common::Json& seq) = 0;
};

// The item of `seq` at an index a draw gave; ValueError when it lies outside the list.
const common::Json& picked(const common::Json& seq, std::size_t index);

// A run's generator: the Mersenne Twister at the run's seed.
class SeededRng final : public Rng {
 public:
  explicit SeededRng(std::int64_t seed) : mt_(seed) {}

  double random() override;
  double uniform(double a, double b) override;
  std::int64_t randint(std::int64_t a, std::int64_t b) override;
  std::int64_t randrange(std::int64_t n) override;
  std::size_t choice(const common::Json& seq) override;
  std::size_t choices(const common::Json& seq, std::span<const double> weights) override;
  void shuffle(common::Json& seq) override;
  // k distinct indices of [0, n), in the order drawn; ValueError when k > n.
  std::vector<std::size_t> sample(std::size_t n, std::size_t k);

 private:
  common::Mt19937 mt_;
};

}  // namespace marnix
