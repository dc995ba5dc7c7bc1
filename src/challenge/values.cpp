/*
 * Reads loosely typed JSON values into numbers, integers and map keys, and compares them by value.
 * The readers throw a ValueError built on one shared place text, so a failure names its record and
 * field. Ids and equality both go through exact_integer, which keeps them agreed on when an
 * integer and a float are the same number. Nothing here keeps state between calls.
 */
#include "challenge/values.hpp"

#include <bit>
#include <cmath>
#include <functional>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"

namespace kestrov {

using common::Json;
using common::ValueError;

namespace {

std::string place(Where where) {
  return "Ledger record " + std::to_string(where.record) + ": \"" + std::string(where.field) + "\"";
}

bool is_number_like(const Json& v) { return v.is_number() || v.is_boolean(); }

// Integer kinds and whole floats of the 128-bit range as exact integers; nullopt for a float
// with a fraction, where only another float can be equal.
std::optional<__int128> exact_integer(const Json& v) {
  switch (v.type()) {
    case Json::value_t::boolean:
      return v.get<bool>() ? 1 : 0;
    case Json::value_t::number_integer:
      return v.get<std::int64_t>();
    case Json::value_t::number_unsigned:
      return v.get<std::uint64_t>();
    default: {
      const double d = v.get<double>();
      // NaN fails the first test, since it differs from itself; infinities and huge values fail
      // the second. The bound lies just under 2^127, so the cast below stays within the range of
      // __int128.
      if (d != std::trunc(d) || !(std::fabs(d) < 1.7e38)) return std::nullopt;
      return static_cast<__int128>(d);
    }
  }
}

bool same_number(const Json& a, const Json& b) {
  // Two floats compare directly. A mixed pair goes through exact integers, because turning a large
  // integer into a double can round it: 9007199254740993 would then equal 9007199254740992.0.
  if (a.is_number_float() && b.is_number_float()) return a.get<double>() == b.get<double>();
  const std::optional<__int128> x = exact_integer(a);
  const std::optional<__int128> y = exact_integer(b);
  return x && y && *x == *y;
}

bool same_value_at(const Json& a, const Json& b, int depth) {
  // Bounds the recursion. Too deep a nesting throws instead of counting as unequal.
  if (depth > common::kMaxJsonDepth) {
    throw ValueError("A ledger value nests deeper than " + std::to_string(common::kMaxJsonDepth) + " levels.");
  }
  // Must come before the type test, since 1, 1.0 and true have different JSON types and still
  // count as equal.
  if (is_number_like(a) || is_number_like(b)) return is_number_like(a) && is_number_like(b) && same_number(a, b);
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::string:
      return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case Json::value_t::array:
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same_value_at(a[i], b[i], depth + 1)) return false;
      }
      return true;
    case Json::value_t::object:
      // Keys are unique within an object, so equal sizes and a match for each key of one side
      // prove that neither has an extra entry.
      if (a.size() != b.size()) return false;
      for (auto it = a.begin(); it != a.end(); ++it) {
        const auto other = b.find(it.key());
        if (other == b.end() || !same_value_at(it.value(), *other, depth + 1)) return false;
      }
      return true;
    default:
      return a == b;
  }
}

}  // namespace

// Returns a reference into rec, so rec must outlive its use.
const Json& required(const Json& rec, std::string_view key, std::size_t record) {
  const auto it = rec.find(key);
  if (it == rec.end()) throw ValueError(place({record, key}) + " is missing.");
  return *it;
}

double read_number(const Json& v, Where where) {
  const std::optional<double> x = common::py_float(v);
  if (!x) throw ValueError(place(where) + " cannot be read as a number (" + common::py_str(v) + ").");
  if (!std::isfinite(*x)) throw ValueError(place(where) + " is not a finite number.");
  return *x;
}

double number_or(const Json& v, double def, Where where) {
  return common::is_empty(v) ? def : read_number(v, where);
}

std::int64_t read_integer(const Json& v, Where where) {
  const std::optional<std::int64_t> i = common::py_int(v);
  if (!i) throw ValueError(place(where) + " cannot be read as a whole number (" + common::py_str(v) + ").");
  return *i;
}

// Hashes the one field that the kind uses; the other keeps its default, so equal keys get equal
// hashes.
std::size_t IdHash::operator()(const IdKey& k) const noexcept {
  const std::size_t h = k.kind == IdKey::Kind::kText ? std::hash<std::string>{}(k.text) : std::hash<std::uint64_t>{}(k.bits);
  return h ^ static_cast<std::size_t>(k.kind);
}

IdKey read_id(const Json& v, Where where) {
  IdKey key;
  if (v.is_string()) {
    key.kind = IdKey::Kind::kText;
    key.text = v.get<std::string>();
    return key;
  }
  if (!is_number_like(v)) throw ValueError(place(where) + " must be a text or a number (" + common::py_str(v) + ").");
  if (v.is_number_float() && !std::isfinite(v.get<double>())) throw ValueError(place(where) + " is not a finite number.");
  // 1, 1.0 and true become the same integer key, and -0.0 becomes 0. A fraction such as 1.5 is
  // keyed by its bits.
  const std::optional<__int128> whole = exact_integer(v);
  if (!whole) {
    key.kind = IdKey::Kind::kFloat;
    key.bits = std::bit_cast<std::uint64_t>(v.get<double>());
  } else if (*whole >= INT64_MIN && *whole <= INT64_MAX) {
    key.kind = IdKey::Kind::kInt;
    // A negative integer wraps here, so -1 has the same bits as 18446744073709551615; the kind
    // tells the two keys apart.
    key.bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(*whole));
  } else if (*whole > 0 && *whole <= static_cast<__int128>(UINT64_MAX)) {
    key.kind = IdKey::Kind::kUint;
    key.bits = static_cast<std::uint64_t>(*whole);
  } else {
    // Whole floats past the 64-bit range: their bits name them exactly.
    key.kind = IdKey::Kind::kFloat;
    key.bits = std::bit_cast<std::uint64_t>(v.get<double>());
  }
  return key;
}

bool same_value(const Json& a, const Json& b) { return same_value_at(a, b, 0); }

bool is_text(const Json& v, std::string_view word) {
  return v.is_string() && v.get_ref<const std::string&>() == word;
}

}  // namespace kestrov
