// The one JSON reader and writer of the system.
// The writer covers every text form the system writes (compact or spaced separators,
// ASCII escaping, NaN tokens or null, indentation); floats print as their shortest
// round-trip text and keep ".0" when integral, so 20.0 stays "20.0".
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "common/value/json.hpp"

namespace common {

enum class NonFinite {
  kTokens,  // NaN, Infinity, -Infinity
  kNull,    // null
  kRefuse,  // throw ValueError
};

enum class KeyOrder {
  kAsStored,  // insertion order
  kSorted,    // by code point at every depth (UTF-8 byte order)
};

struct WriteOptions {
  std::string item_sep = ", ";
  std::string key_sep = ": ";
  bool ensure_ascii = true;
  NonFinite non_finite = NonFinite::kTokens;
  int indent = -1;  // spaces per level; -1 writes one line. With indent, items end in ",\n".
  KeyOrder key_order = KeyOrder::kAsStored;
};

// ", " and ": " with ASCII escaping and NaN tokens: the default text of the system.
WriteOptions default_text();
// "," and ":" with ASCII escaping and NaN tokens: stored bodies.
WriteOptions compact_text();
// Two-space indentation: settings files.
WriteOptions indented_text();

// Text bytes that are no valid UTF-8 are written as U+FFFD. A value nested deeper than
// kMaxJsonDepth raises ValueError.
std::string dump(const Json& value, const WriteOptions& options = default_text());

enum class Tokens { kRefuse, kAllow };

// Arrays and objects nest at most this deep in any text read or written.
inline constexpr int kMaxJsonDepth = 1000;

// Parses JSON text. With Tokens::kAllow the bare NaN, Infinity and -Infinity are read as
// floats, and a number beyond the double range as an infinity (without tokens it is
// refused). Numbers read correctly rounded; whole numbers that fit 64 bits stay integers.
// Texts must be strict UTF-8 (no overlong forms, surrogates or cut sequences). Throws
// ValueError with a sentence naming the offset on malformed text or too deep a nesting.
Json parse(std::string_view text, Tokens tokens = Tokens::kAllow);

// The literals of the whole numbers of a text that need more than 64 bits. parse holds
// such a number as the nearest double; a writer that must give it back digit for digit
// finds its literal here, by the address of its value in the tree it was read into.
class NumberLiterals {
 public:
  // The literal of `number`, or null when it was read from no such integer.
  const std::string* find(const Json& number) const;
  bool empty() const { return literals_.empty(); }
  void add(const Json& number, std::string literal);

 private:
  std::unordered_map<const Json*, std::string> literals_;
};

// parse, read into `into`, with the literals of its whole numbers beyond 64 bits. The
// literals name values of `into`: they hold while it is neither changed nor moved.
NumberLiterals parse_keeping_literals(std::string_view text, Json& into, Tokens tokens = Tokens::kAllow);

}  // namespace common
