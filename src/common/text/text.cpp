/*
 * Turns numbers, JSON values and strings into the text forms that messages, keys and queries use.
 * Floats go through one writer that tries the cheapest method first and falls back to
 * std::to_chars; the JSON forms build on it. py_str and py_repr call each other to walk nested
 * values, and query_string builds on percent_encode. The functions keep no state between calls.
 * Those that return views point into the caller's text, which must outlive them.
 */
#include "common/text/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <double-conversion/double-conversion.h>

#include "common/text/short_float.hpp"

namespace common {

// Tries four ways in turn: fixed words for nan, infinities and zeros, integer digits for whole
// numbers, the short-decimal writer, then std::to_chars. No terminating NUL is written, so a
// caller needs the returned end.
char* write_float_repr(char* out, double x) {
  const auto put = [out](std::string_view s) { return std::copy(s.begin(), s.end(), out); };
  if (std::isnan(x)) return put("nan");
  if (std::isinf(x)) return put(x > 0 ? "inf" : "-inf");
  // Zero must be settled before the integer path, where -0.0 would lose its sign.
  if (x == 0.0) return put(std::signbit(x) ? "-0.0" : "0.0");
  char* const end = out + FLOAT_REPR_MAX;
  const double magnitude = std::fabs(x);
  if (magnitude < 9007199254740992.0) {
    // Below 2^53 every whole number is a double of its own, so its digits are its shortest
    // text: written as an integer, without the float conversion.
    const auto whole = static_cast<std::int64_t>(x);
    // The cast drops the fraction, so the comparison holds for whole numbers only: 2.5 becomes 2
    // and goes on to the paths below.
    if (static_cast<double>(whole) == x) return std::copy_n(".0", 2, std::to_chars(out, end, whole).ptr);
  }
  if (magnitude >= 1e-4 && magnitude < 1e16) {
    // On nullptr nothing has been written, so the same buffer is free for the general conversion.
    if (char* quick = write_short_float(out, x)) return quick;
    // Here the shortest text is positional, and the shortest fixed form has its digits.
    char* p = std::to_chars(out, end, x, std::chars_format::fixed).ptr;
    // Whole numbers from 2^53 up arrive here without a point: 9007199254740992 gets its ".0" now.
    if (std::find(out, p, '.') == p) p = std::copy_n(".0", 2, p);
    return p;
  }
  // "1e-05", "1.5e+16": the exponent signed and of two digits at least, as repr writes it.
  return std::to_chars(out, end, x, std::chars_format::scientific).ptr;
}

void append_float_repr(std::string& out, double x) {
  char buf[FLOAT_REPR_MAX];
  out.append(buf, write_float_repr(buf, x));
}

std::string float_repr(double x) {
  std::string out;
  append_float_repr(out, x);
  return out;
}

namespace {

std::string repr_string(const std::string& s) {
  bool has_single = s.find('\'') != std::string::npos;
  bool has_double = s.find('"') != std::string::npos;
  // Double quotes are used only when the text holds a single quote and no double one: it's becomes
  // "it's". With both kinds present, single quotes enclose it and the inner ones are escaped.
  char q = (has_single && !has_double) ? '"' : '\'';
  std::string out(1, q);
  for (char c : s) {
    if (c == q || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      // Other bytes, UTF-8 and the remaining control characters included, are copied as they
      // stand.
      out += c;
    }
  }
  out += q;
  return out;
}

}  // namespace

std::string text_or(const Json& v, std::string_view fallback) {
  if (is_empty(v)) return std::string(fallback);
  return v.is_string() ? v.get<std::string>() : py_str(v);
}

// Only strings differ from py_str, so a string is bare at the top level but quoted inside a list
// or an object.
std::string py_repr(const Json& v) {
  if (v.is_string()) return repr_string(v.get_ref<const std::string&>());
  return py_str(v);
}

std::string py_str(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return "None";
    case Json::value_t::boolean:
      return v.get<bool>() ? "True" : "False";
    case Json::value_t::number_integer:
      return std::to_string(v.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return std::to_string(v.get<std::uint64_t>());
    case Json::value_t::number_float:
      return float_repr(v.get<double>());
    case Json::value_t::string:
      return v.get<std::string>();
    case Json::value_t::array: {
      std::string out = "[";
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ", ";
        first = false;
        // Items go through py_repr, which comes back to py_str for nested lists and objects, so
        // the recursion is as deep as the value.
        out += py_repr(item);
      }
      return out + "]";
    }
    case Json::value_t::object: {
      std::string out = "{";
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ", ";
        first = false;
        out += repr_string(it.key()) + ": " + py_repr(it.value());
      }
      return out + "}";
    }
    case Json::value_t::binary:
      return "b''";
  }
  return "None";
}

std::string ecma_number(double x) {
  const auto& conv = double_conversion::DoubleToStringConverter::EcmaScriptConverter();
  char buf[128];
  double_conversion::StringBuilder sb(buf, sizeof buf);
  conv.ToShortest(x, &sb);
  // The converter's text lives in the local buffer, so it is copied into a string before
  // returning.
  return std::string(sb.Finalize());
}

// Rounds first, then groups the digits between the sign and the point. A comma follows a digit
// when a non-zero multiple of three remains: in 1234567.89 that is after the 1 (six left) and
// after the 4 (three left).
std::string thousands(double x, int decimals) {
  std::string plain = fmt::format("{:.{}f}", x, decimals);
  std::size_t start = (!plain.empty() && plain[0] == '-') ? 1 : 0;
  std::size_t dot = plain.find('.');
  std::size_t end = dot == std::string::npos ? plain.size() : dot;
  std::string out = plain.substr(0, start);
  for (std::size_t i = start; i < end; ++i) {
    out += plain[i];
    std::size_t left = end - i - 1;
    if (left > 0 && left % 3 == 0) out += ',';
  }
  out += plain.substr(end);
  return out;
}

std::string percent_encode(std::string_view s, std::string_view safe) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    // Unsigned, so that the shift below gives an index from 0 to 15: 0xC3 gives 12 and 3, written
    // "%C3".
    auto c = static_cast<unsigned char>(ch);
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '_' || c == '.' || c == '-' || c == '~' || safe.find(ch) != std::string_view::npos;
    if (keep) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string query_string(const std::vector<std::pair<std::string, std::string>>& pairs) {
  auto plus = [](std::string_view s) {
    // Spaces are let through and then become "+". A "+" in the input is already "%2B" by then, so
    // the two stay distinct.
    std::string enc = percent_encode(s, " ");
    for (char& c : enc) {
      if (c == ' ') c = '+';
    }
    return enc;
  };
  std::string out;
  for (const auto& [k, v] : pairs) {
    if (!out.empty()) out += '&';
    out += plus(k) + "=" + plus(v);
  }
  return out;
}

std::size_t utf8_length(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) {
    // Bytes of the form 10xxxxxx continue a code point; counting the others counts the code
    // points.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::string utf8_prefix(std::string_view s, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // Cuts at the first byte of code point number n, counted from zero, so the one before keeps
      // all its bytes. Text with n or fewer is returned whole.
      if (count == n) return std::string(s.substr(0, i));
      ++count;
    }
  }
  return std::string(s);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Bytes of multi-byte UTF-8 characters lie outside A to Z and stay as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string_view strip(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  // The loop ends by its return. Each separator adds a piece, so "" gives one empty piece and "a:"
  // gives "a" and "".
  for (std::size_t from = 0;;) {
    const std::size_t at = s.find(sep, from);
    out.push_back(s.substr(from, at == std::string_view::npos ? at : at - from));
    if (at == std::string_view::npos) return out;
    from = at + 1;
  }
}

// Counts in wide steps, with SSE2 or with plain 64-bit words, and finishes the tail byte by byte.
// Both variants gather small counts per byte lane and add them to the total before a lane can
// overflow.
std::size_t count_char(std::string_view s, char c) {
  std::size_t count = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes a step: a large body is counted on the network thread as it arrives.
  const __m128i pattern = _mm_set1_epi8(c);
  while (i + 16 <= s.size()) {
    // A count per byte lane, over at most 255 steps so that none overflows.
    __m128i lanes = _mm_setzero_si128();
    for (int k = 0; k < 255 && i + 16 <= s.size(); ++k, i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
      // A matching lane compares as 0xFF, which is -1, so subtracting it adds one.
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, pattern));
    }
    // Sums each half of the register into a 64-bit number, at most 8 * 255 = 2040; the next line
    // adds the two halves.
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += static_cast<std::size_t>(_mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
#else
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;
  constexpr std::uint64_t kEvenBytes = 0x00ff00ff00ff00ffull;
  const std::uint64_t pattern = kOnes * static_cast<unsigned char>(c);
  while (i + 8 <= s.size()) {
    // A count per byte of the word, over at most 255 words so that none overflows.
    std::uint64_t lanes = 0;
    for (int k = 0; k < 255 && i + 8 <= s.size(); ++k, i += 8) {
      std::uint64_t word;
      // memcpy reads the word at any alignment.
      std::memcpy(&word, s.data() + i, sizeof word);
      const std::uint64_t x = word ^ pattern;  // a zero byte where `c` stands
      // Adding 0x7F to the low seven bits sets a byte's top bit unless they are all zero, and
      // cannot carry into the next byte (0x7F + 0x7F = 0xFE). Or-ing in x covers the top bit
      // itself. After the inversion only a zero byte keeps 0x80, which the shift turns into 1.
      lanes += ~(((x & kLow7) + kLow7) | x | kLow7) >> 7;
    }
    // Neighbouring byte counts are added into four 16-bit fields, at most 510 each. The
    // multiplication gathers all four in the top field, where their largest sum, 2040, fits.
    const std::uint64_t pairs = (lanes & kEvenBytes) + ((lanes >> 8) & kEvenBytes);
    count += static_cast<std::size_t>((pairs * 0x0001000100010001ull) >> 48);
  }
#endif
  for (; i < s.size(); ++i) count += s[i] == c;
  return count;
}

}  // namespace common
