// Unicode case and character classes over ICU, as the dynamic language's str methods
// see them: upper-casing typed symbols and keeping their letters and digits.
#pragma once

#include <string>
#include <string_view>

namespace common {

// str.upper() of UTF-8 text (full case mapping, no locale: "ß" gives "SS").
std::string unicode_upper(std::string_view utf8);

// str.isalnum() of one code point: a letter (L*) or a number (Nd, Nl, No).
bool unicode_alnum(char32_t c);

// The value 0 to 9 of a decimal digit (Nd) of any script, or -1.
int unicode_decimal(char32_t c);

// The code points of UTF-8 `text` that are letters, digits or one of the ASCII bytes in
// `extra`, in their order; undecodable bytes are dropped.
std::string keep_alnum_or(std::string_view utf8, std::string_view extra);

// Decodes the code point at `i` of UTF-8 text and moves `i` past it; a negative value for
// an undecodable byte (then `i` moves by one).
char32_t next_code_point(std::string_view utf8, std::size_t& i);

// Appends the UTF-8 bytes of code point `cp` (at most 0x10FFFF) to `out`.
void append_utf8(std::string& out, char32_t cp);

}  // namespace common
