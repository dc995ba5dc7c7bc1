// Strict readers of a chart reply's parts.
#include "feeds/yarvell/reply_parts.hpp"

#include <cmath>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"

namespace yarvell::detail {

namespace {

using common::Json;

// Code points of a value kept in a message.
constexpr std::size_t kQuoteKeep = 60;

std::string key_subject(std::string_view key) {
  return "The chart reply's \"" + std::string(key) + "\"";
}

std::string row_subject(std::string_view key, std::size_t i) {
  return key_subject(key) + " at position " + std::to_string(i);
}

// Marked noreturn so that functions returning a reference or a value can end in this call without
// a return after it.
[[noreturn]] void refuse(const std::string& subject, std::string_view what, const Json& value) {
  throw common::ValueError(subject + " is " + std::string(what) + ": " + quoted(value) + ".");
}

// Why int() refused a value: a number too large to hold, or no whole number at all.
std::string_view whole_misfit(const Json& value) {
  // Called after py_int has failed, so a finite number here is one that int64 cannot hold, such as
  // 18446744073709551615. Infinity and NaN get the other wording.
  const std::optional<double> x = common::number_of(value);
  return x && std::isfinite(*x) ? "out of range" : "not a whole number";
}

}  // namespace

// The limit counts code points of the repr, including its quote marks: 58 letters plus two quotes
// are kept whole. A longer text loses its closing quote to the "...".
std::string quoted(const Json& value) {
  std::string text = common::py_repr(value);
  if (common::utf8_length(text) <= kQuoteKeep) return text;
  return common::utf8_prefix(text, kQuoteKeep) + "...";
}

const Json& record_value(const Json& value, std::string_view subject) {
  // Static because the function returns a reference, which has to stay valid after the call. When
  // `value` itself is returned, the caller must keep it alive.
  static const Json empty = Json::object();
  if (value.is_object()) return value;
  if (common::is_empty(value)) return empty;
  refuse(std::string(subject), "not a record", value);
}

// Returns a reference into `record` when the part is there, so `record` must outlive it. An empty
// list also passes as an empty record, while a filled list is refused.
const Json& record_part(const Json& record, std::string_view key) {
  return record_value(common::get(record, key), key_subject(key));
}

const Json& list_part(const Json& record, std::string_view key) {
  static const Json empty = Json::array();
  const Json& value = common::get(record, key);
  // Tested before emptiness, so an empty list is returned as itself; the static stands in only for
  // null, empty text and other empty values.
  if (value.is_array()) return value;
  if (common::is_empty(value)) return empty;
  refuse(key_subject(key), "not a list", value);
}

std::int64_t whole_part(const Json& record, std::string_view key) {
  const Json& value = common::get(record, key);
  // Emptiness comes first, so null, false and empty text give 0 without reaching the refusal
  // below.
  if (common::is_empty(value)) return 0;
  if (const std::optional<std::int64_t> n = common::py_int(value)) return *n;
  refuse(key_subject(key), whole_misfit(value), value);
}

// Unlike whole_part there is no default for an empty value: a row's time has to be readable by
// py_int.
std::int64_t row_stamp(const Json& value, std::string_view key, std::size_t i) {
  const std::optional<std::int64_t> t = common::py_int(value);
  if (!t) refuse(row_subject(key, i), whole_misfit(value), value);
  // Both bounds are compared directly, since negating the smallest int64 would overflow. MAX_STAMP
  // itself is accepted and one more is refused.
  if (*t > MAX_STAMP || *t < -MAX_STAMP) refuse(row_subject(key, i), "out of range", value);
  return *t;
}

std::optional<double> row_price(const Json& value, std::string_view key, std::size_t i) {
  if (value.is_null()) return std::nullopt;
  // Numeric text is refused here, although row_volume reads it: "2.5" is an error as a price but
  // 2.5 as a volume.
  if (!value.is_number() && !value.is_boolean()) refuse(row_subject(key, i), "not a number", value);
  return common::finite_number(value);
}

double row_volume(const Json& value, std::string_view key, std::size_t i) {
  if (common::is_empty(value)) return 0.0;
  const std::optional<double> x = common::py_float(value);
  if (!x) refuse(row_subject(key, i), "not a number", value);
  // A volume that is not finite becomes 0 and the row stays usable, whereas such a price gives
  // nullopt.
  return std::isfinite(*x) ? *x : 0.0;
}

}  // namespace yarvell::detail
