// How the auditor reads ledger values: numbers, integers, ids and value equality. A value it
// cannot read ends the call with a sentence that names the record and the field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/value/json.hpp"

namespace kestrov {

// Where a value stands: the record's 1-based place in the ledger and the field's key.
struct Where {
  std::size_t record;
  std::string_view field;
};

// The field, which must be present (a null counts as present).
const common::Json& required(const common::Json& rec, std::string_view key, std::size_t record);

// A JSON number, true and false as 1 and 0, or decimal text (blanks allowed). Anything else
// fails, and so does a value that is not finite: the page never seals one.
double read_number(const common::Json& v, Where where);

// An empty value gives `def`, any other is read as a number.
double number_or(const common::Json& v, double def, Where where);

// An integer as it stands, a float cut toward zero, decimal integer text, true and false as
// 1 and 0; anything else fails, and so does a value outside the 64-bit range.
std::int64_t read_integer(const common::Json& v, Where where);

// An id as a map key: equal texts, or numbers of equal value (1 and 1.0), are one id; a text
// never equals a number.
struct IdKey {
  enum class Kind : std::uint8_t { kText, kInt, kUint, kFloat };
  Kind kind = Kind::kInt;
  std::uint64_t bits = 0;  // the integer, or the float's bit pattern
  std::string text;
  bool operator==(const IdKey&) const = default;
};

struct IdHash {
  std::size_t operator()(const IdKey& k) const noexcept;
};

// A text, a number or a boolean as an id; a list, an object, a null or a number that is not
// finite fails.
IdKey read_id(const common::Json& v, Where where);

// A ledger record held by a replay map, with its place for the sentences of later reads.
struct Held {
  const common::Json* rec;
  std::size_t record;
};

using IdMap = std::unordered_map<IdKey, Held, IdHash>;

// JSON value equality: numbers by value (true and false as 1 and 0), texts by their
// characters, lists item by item, objects by their entries in any order.
bool same_value(const common::Json& a, const common::Json& b);

// Whether `v` is the text `word`.
bool is_text(const common::Json& v, std::string_view word);

}  // namespace kestrov
