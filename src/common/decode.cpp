/*
 * Turns raw bytes into valid text, with a replacement character for what cannot be decoded, and
 * cuts text into lines at ASCII and Unicode line breaks.
 */
#include "common/decode.hpp"

#include "common/unicode.hpp"

namespace common {

namespace {

// The UTF-8 form of U+FFFD.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the line break at text[i], 0 when none starts there.
std::size_t break_at(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  // A carriage return and line feed together are one break, so they yield no empty line between
  // them.
  if (c == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
  if (c == '\n' || c == 0x0B || c == 0x0C || (c >= 0x1C && c <= 0x1E)) return 1;
  // C2 85 is U+0085; E2 80 A8 and E2 80 A9 below are U+2028 and U+2029.
  if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return 2;
  if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
    const auto d = static_cast<unsigned char>(text[i + 2]);
    if (d == 0xA8 || d == 0xA9) return 3;
  }
  return 0;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      out += bytes[i++];
      continue;
    }
    const std::size_t start = i;
    // Moves i past what it read; a negative result marks malformed bytes.
    const char32_t c = next_code_point(bytes, i);
    if (static_cast<int32_t>(c) < 0) {
      out += kReplacement;
    } else {
      out.append(bytes.substr(start, i - start));
    }
  }
  return out;
}

std::string decode_ascii_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) < 0x80) {
      out += c;
    } else {
      out += kReplacement;
    }
  }
  return out;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t n = break_at(text, i);
    if (n == 0) {
      ++i;
      continue;
    }
    // The lines are views into text, which must outlive them.
    lines.push_back(text.substr(start, i - start));
    i += n;
    start = i;
  }
  // A closing break adds no empty line: "a\n" gives one line, "a\n\nb" gives three.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace common
