// Reading text files that another program writes: bytes decoded without ever failing
// (bad bytes become U+FFFD) and the text cut into lines at every line break.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace common {

// UTF-8 with each invalid sequence (its longest bad prefix) replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// ASCII with every byte from 0x80 up replaced by U+FFFD.
std::string decode_ascii_lossy(std::string_view bytes);

// The lines of UTF-8 text, split at LF, CR LF, CR, VT, FF, 0x1C to 0x1E, U+0085, U+2028 and
// U+2029 (str.splitlines()); the breaks are dropped and a final break makes no empty line.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace common
