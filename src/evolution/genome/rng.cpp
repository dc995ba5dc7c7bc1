/*
 * Forwards every draw to the Mersenne Twister in `mt_`, so the order of calls decides which
 * numbers each caller gets. Draws from a list answer with a position, not an item; `picked` turns
 * that position back into the item and checks its range.
 */
#include "evolution/genome/rng.hpp"

#include "common/errors.hpp"

namespace marnix {

namespace {

// Returns a reference into `seq` itself, without a copy: the choice methods measure an offset from
// its first element.
const common::Json::array_t& items(const common::Json& seq) {
  if (!seq.is_array()) throw common::ValueError("A draw needs a list to choose from.");
  return seq.get_ref<const common::Json::array_t&>();
}

}  // namespace

const common::Json& picked(const common::Json& seq, std::size_t index) {
  const common::Json::array_t& list = items(seq);
  if (index >= list.size()) throw common::ValueError("A draw picked past the end of its list.");
  return list[index];
}

double SeededRng::random() { return mt_.random(); }

double SeededRng::uniform(double a, double b) { return mt_.uniform(a, b); }

std::int64_t SeededRng::randint(std::int64_t a, std::int64_t b) { return mt_.randint(a, b); }

std::int64_t SeededRng::randrange(std::int64_t n) { return mt_.randrange(n); }

std::size_t SeededRng::choice(const common::Json& seq) {
  const common::Json::array_t& list = items(seq);
  // The generator returns a reference to the chosen element, so subtracting the start of the same
  // array gives its index: the third element gives 2.
  return static_cast<std::size_t>(&mt_.choice(list) - list.data());
}

std::size_t SeededRng::choices(const common::Json& seq, std::span<const double> weights) {
  const common::Json::array_t& list = items(seq);
  return static_cast<std::size_t>(&mt_.choices(list, weights) - list.data());
}

void SeededRng::shuffle(common::Json& seq) {
  if (!seq.is_array()) throw common::ValueError("A draw needs a list to shuffle.");
  mt_.shuffle(seq.get_ref<common::Json::array_t&>());
}

std::vector<std::size_t> SeededRng::sample(std::size_t n, std::size_t k) {
  return mt_.sample_indices(n, k);
}

}  // namespace marnix
