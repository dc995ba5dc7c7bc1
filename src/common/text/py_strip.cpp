#include "common/text/py_strip.hpp"

#include <cstdint>

namespace common {

namespace {

// The code points for which Python's str.isspace() is true.
bool py_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length of the well-formed UTF-8 sequence at the start of `s`, 0 when it is not one.
std::size_t sequence_at(std::string_view s, std::uint32_t& code) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return 0;
  if (b(0) < 0x80) {
    code = b(0);
    return 1;
  }
  std::size_t n = b(0) >= 0xF0 ? 4 : b(0) >= 0xE0 ? 3 : b(0) >= 0xC0 ? 2 : 0;
  if (n == 0 || s.size() < n) return 0;
  code = b(0) & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (b(i) & 0x3F);
  }
  return n;
}

}  // namespace

std::string_view py_strip(std::string_view s) {
  std::uint32_t code = 0;
  for (std::size_t n; (n = sequence_at(s, code)) != 0 && py_space(code);) s.remove_prefix(n);
  while (!s.empty()) {
    // Step back over continuation bytes to the start of the last sequence.
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    const std::size_t n = sequence_at(s.substr(start), code);
    if (n != s.size() - start || !py_space(code)) break;
    s.remove_suffix(n);
  }
  return s;
}

}  // namespace common
