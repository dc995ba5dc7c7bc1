// str.strip() of UTF-8 text: removes at both ends every code point that Python counts
// as white space, not only the ASCII blanks (a pasted no-break space, an ideographic
// space typed with an input method).
#pragma once

#include <string_view>

namespace common {

std::string_view py_strip(std::string_view s);

}  // namespace common
