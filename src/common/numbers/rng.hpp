// Seeded generators with hand-written draws, so a seed gives the same numbers on every
// build and machine (the standard distributions differ between libraries).
//  - Mt19937: the Mersenne Twister with the dynamic language's seeding (integer seeds of any
//    sign and size, and text keys hashed with SHA-512) and its draws.
//  - Pcg64: PCG XSL-RR 128/64 seeded through the SeedSequence mixing of numeric libraries.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "common/errors.hpp"

namespace common {

class Mt19937 {
 public:
  // Seeds from |seed| split into 32-bit words, least significant first (0 gives [0]).
  explicit Mt19937(std::int64_t seed = 0);
  // Seeds from text: the UTF-8 bytes followed by their SHA-512 digest, read as one big
  // integer (the dynamic language's version-2 text seeding).
  static Mt19937 from_text(std::string_view key);
  // Seeds from an arbitrary little-endian array of 32-bit words.
  static Mt19937 from_words(std::span<const std::uint32_t> words);

  std::uint32_t next_u32();
  // [0, 1) with 53 random bits.
  double random();
  // k random bits (k <= 64).
  std::uint64_t getrandbits(int k);
  // [0, n) without bias; n > 0.
  std::uint64_t randbelow(std::uint64_t n);
  // [a, b] inclusive; a <= b.
  std::int64_t randint(std::int64_t a, std::int64_t b);
  double uniform(double a, double b);
  // [0, n); ValueError when n <= 0.
  std::int64_t randrange(std::int64_t n);
  // Normal draw by Box-Muller with the cached second value.
  double gauss(double mu, double sigma);

  template <typename T>
  const T& choice(const std::vector<T>& seq) {
    if (seq.empty()) throw ValueError("Cannot choose from an empty sequence");
    return seq[randbelow(seq.size())];
  }

  template <typename T>
  void shuffle(std::vector<T>& seq) {
    for (std::size_t i = seq.size(); i-- > 1;) {
      std::size_t j = randbelow(i + 1);
      std::swap(seq[i], seq[j]);
    }
  }

  // The index of one weighted pick: cumulative weights in order, one random() times their
  // total, the first cumulative weight above it (never past the last item). ValueError for
  // no weights, a total of 0 or below, or a total that is not finite.
  std::size_t choices_index(std::span<const double> weights);

  // One item of `seq` picked with `weights`, one weight per item.
  template <typename T>
  const T& choices(const std::vector<T>& seq, std::span<const double> weights) {
    if (seq.size() != weights.size()) throw ValueError("The number of weights does not match the population");
    return seq[choices_index(weights)];
  }

  // k distinct indices drawn from [0, n), in selection order.
  std::vector<std::size_t> sample_indices(std::size_t n, std::size_t k);

  template <typename T>
  std::vector<T> sample(const std::vector<T>& population, std::size_t k) {
    std::vector<T> out;
    for (std::size_t i : sample_indices(population.size(), k)) out.push_back(population[i]);
    return out;
  }

 private:
  void init_genrand(std::uint32_t s);
  void init_by_array(std::span<const std::uint32_t> key);
  void twist();

  std::array<std::uint32_t, 624> mt_{};
  std::size_t index_ = 625;
  std::optional<double> gauss_next_;
};

class Pcg64 {
 public:
  // Seeded like default_rng(seed) of the numeric libraries (SeedSequence of |seed|).
  explicit Pcg64(std::uint64_t seed);

  std::uint64_t next_u64();
  // [0, 1) with 53 random bits.
  double random();
  // [0, n) without bias (Lemire's multiply and reject); n > 0.
  std::uint64_t bounded(std::uint64_t n);
  // A uniform ordering of 0 .. n - 1 (Fisher-Yates from the top, one bounded draw per place).
  std::vector<std::size_t> permutation(std::size_t n);

 private:
  unsigned __int128 state_ = 0;
  unsigned __int128 inc_ = 0;
};

// SeedSequence(entropy).generate_state(n) as 32-bit words.
std::vector<std::uint32_t> seed_sequence_state(std::span<const std::uint32_t> entropy, std::size_t n_words);

}  // namespace common
