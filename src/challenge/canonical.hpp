// The canonical text of a ledger record, byte for byte what the page's JSON.stringify wrote
// and sealed: compact, keys in the record's own order, numbers as ECMAScript writes them.
#pragma once

#include <string>

#include "common/value/json.hpp"
#include "common/json/json_text.hpp"

namespace kestrov {

// The text of a boolean or number as JSON.stringify writes it ("5" for 5.0, "1e-7", "1e+21",
// "null" for NaN and the infinities); ValueError for any other value.
std::string _js_num(const common::Json& x);
void append_js_num(std::string& out, const common::Json& x);

// The compact JSON text of any value. Only '"', '\\' and U+0000 to U+001F are escaped;
// every other character stands as itself. ValueError for text that is no valid Unicode and
// for nesting deeper than common::kMaxJsonDepth.
std::string _js_json(const common::Json& v);
// The same, with the digits of the whole numbers beyond 64 bits that `v`, read from text,
// holds as doubles (common::parse_keeping_literals).
std::string _js_json(const common::Json& v, const common::NumberLiterals& literals);

// The genesis value: the "prev" of the first record.
inline constexpr std::string_view GENESIS = "0000000000000000000000000000000000000000000000000000000000000000";

}  // namespace kestrov
