/*
 * Walks the bytes once, decoding each multi-byte sequence and refusing the text at the first one
 * that breaks a rule.
 */
#include "common/text/utf8_check.hpp"

#include <cstdint>

namespace common {

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    // A continuation byte matches no pattern and gives 0: 0x80 >> 5 is 4, not 6.
    int len = (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    // Tested before the loop below, which would otherwise read past the end.
    if (len == 0 || i + len > n) return false;
    std::uint32_t cp = len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (int k = 1; k < len; ++k) {
      auto b = static_cast<unsigned char>(s[i + k]);
      if ((b >> 6) != 0x2) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // C0 AF decodes to 0x2F, below the two-byte minimum of 0x80, so it is refused.
    const std::uint32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

}  // namespace common
