/*
 * Brings a genome's related values back into order and writes the canonical text that identifies
 * it. The repair edits the record in place: trigger periods first, then the target, then the k of
 * an ATR stop. The key holds the seven genes alone with sorted names, and reading that text back
 * gives a clean copy for mutation to work on.
 */
#include <array>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "evolution/genome/draws.hpp"
#include "evolution/genome/genome.hpp"

namespace marnix {

namespace {

using detail::field;

// A period of the trigger; fast and slow must be numbers to be compared.
const common::Json& period(const common::Json& t, std::string_view key) {
  const common::Json& value = field(t, key, detail::TRIGGER);
  if (!value.is_number()) {
    throw common::ValueError(fmt::format("The genome's trigger has a \"{}\" that is not a number.", key));
  }
  // Past the signed range the record's own comparison of two periods goes wrong.
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    throw common::ValueError("The genome's trigger has a period out of range.");
  }
  return value;
}

// x + d, an integer staying an integer.
common::Json plus(const common::Json& x, std::int64_t d) {
  if (x.is_number_integer()) {
    // The builtin reports an overflow instead of wrapping, so a period near the top of the range
    // is refused.
    std::int64_t sum = 0;
    if (!x.is_number_unsigned() && !__builtin_add_overflow(x.get<std::int64_t>(), d, &sum)) return sum;
    throw common::ValueError("The genome's trigger has a period out of range.");
  }
  return x.get<double>() + static_cast<double>(d);
}

// The dynamic language's min and max of two: the first unless the second is strictly past it.
const common::Json& smaller(const common::Json& a, const common::Json& b) { return b < a ? b : a; }
// Both helpers return one of their arguments by reference, so the arguments must outlive the use
// of the result.
const common::Json& larger(const common::Json& a, const common::Json& b) { return b > a ? b : a; }

// Equal periods are repaired too. Both new values come from the old pair: 28/22 gives fast 22 - 5
// = 17 and slow 28 + 5 = 33.
void fix_ema_cross(common::Json& t) {
  const common::Json fast = period(t, "fast");
  const common::Json slow = period(t, "slow");
  if (!(fast >= slow)) return;
  const common::Json slow_less = plus(slow, -5);
  const common::Json fast_more = plus(fast, 5);
  t["fast"] = smaller(fast, slow_less);
  t["slow"] = larger(slow, fast_more);
}

// Only slow moves here: 16/12 becomes 16/24.
void fix_macd(common::Json& t) {
  const common::Json& fast = period(t, "fast");
  if (!(fast >= period(t, "slow"))) return;
  t["slow"] = plus(fast, 8);
}

// Always yields a float, so an integer target 2 turns into 2.0. NaN ends at the low bound.
common::Json clamped_two_places(const common::Json& value, std::string_view what, double lo, double hi) {
  return two_places(clamp_low_first(number_in(value, what), lo, hi));
}

// Sorted names make the text independent of the order in which a record was filled.
const common::WriteOptions& key_text() {
  static const common::WriteOptions options = [] {
    common::WriteOptions o = common::default_text();
    o.key_order = common::KeyOrder::kSorted;
    return o;
  }();
  return options;
}

// The seven genes, in the order they are looked up.
constexpr std::array<std::string_view, 7> GENES = {"trigger", "filters", "side", "stop", "target", "trail", "maxBars"};

}  // namespace

// Returns the same object it was given. Other trigger types and swing stops pass through
// unchanged, but a trigger, target and stop must be present whatever their type.
common::Json& _fix(common::Json& g) {
  common::Json& t = field(g, "trigger", detail::GENOME);
  const common::Json& type = field(t, "type", detail::TRIGGER);
  if (type == "ema_cross") fix_ema_cross(t);
  if (type == "macd") fix_macd(t);
  common::Json& target = field(g, "target", detail::GENOME);
  target = clamped_two_places(target, "The genome's target", 1.2, 4.0);
  common::Json& stop = field(g, "stop", detail::GENOME);
  if (field(stop, "type", detail::STOP) == "atr") {
    common::Json& k = field(stop, "k", detail::STOP);
    k = clamped_two_places(k, "The genome's ATR stop multiple k", ATR_K.lo, ATR_K.hi);
  }
  return g;
}

std::string genome_key(const common::Json& g) {
  for (std::string_view gene : GENES) field(g, gene, detail::GENOME);
  // All seven genes were found above, so a size of seven means there are no other keys and the
  // record can be written as it stands. Otherwise the extra keys are left out through a smaller
  // record.
  if (g.size() == GENES.size()) return common::dump(g, key_text());
  common::Json record = common::Json::object();
  for (std::string_view gene : GENES) record[std::string(gene)] = *g.find(gene);
  return common::dump(record, key_text());
}

// The key can hold NaN or Infinity, which standard JSON does not have, hence kAllow. Missing genes
// are refused while the key is made.
common::Json copy_through_key(const common::Json& g) { return common::parse(genome_key(g), common::Tokens::kAllow); }

}  // namespace marnix
