/*
 * Turns bytes into text and cuts text into lines. Both decoders copy good stretches as they are
 * and put U+FFFD where a stretch is bad, so they hand back text for bad input too. The line
 * splitter looks up each byte in a table first and runs the exact check on the few that could
 * begin a break. Its lines are views into the caller's text, which must outlive them.
 */
#include "common/text/decode.hpp"

#include <algorithm>
#include <array>

#include "common/text/unicode.hpp"

namespace common {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The bytes that can start a line break, so the scan skips all others at once.
constexpr std::array<bool, 256> kBreakStarts = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : {'\n', '\r', '\x0B', '\x0C', '\x1C', '\x1D', '\x1E'}) t[c] = true;
  // These two lead bytes also begin ordinary characters (the euro sign is E2 82 AC), so a hit in
  // the table is only a hint and break_at decides.
  t[0xC2] = t[0xE2] = true;
  return t;
}();

// Length of the line break at text[i], 0 when none starts there.
std::size_t break_at(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  // CR LF is taken as one break; as two, "a\r\nb" would gain an empty line.
  if (c == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
  if (c == '\n' || c == 0x0B || c == 0x0C || (c >= 0x1C && c <= 0x1E)) return 1;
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
    const char32_t c = next_code_point(bytes, i);
    // A bad sequence comes back negative when read as signed. One mark stands for all the bytes
    // that the call moved `i` past.
    if (static_cast<int32_t>(c) < 0) {
      out += kReplacement;
    } else {
      out.append(bytes.substr(start, i - start));
    }
  }
  return out;
}

std::string decode_ascii_lossy(std::string_view bytes) {
  const auto high = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
  std::string out;
  out.reserve(bytes.size());
  auto from = bytes.begin();
  while (from != bytes.end()) {
    const auto bad = std::find_if(from, bytes.end(), high);
    out.append(from, bad);
    if (bad == bytes.end()) break;
    out += kReplacement;
    from = bad + 1;
  }
  return out;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!kBreakStarts[static_cast<unsigned char>(text[i])]) {
      ++i;
      continue;
    }
    const std::size_t n = break_at(text, i);
    if (n == 0) {
      ++i;
      continue;
    }
    lines.push_back(text.substr(start, i - start));
    i += n;
    start = i;
  }
  // After a final break `start` equals the size, so "a\n" gives one line and "" gives none.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace common
