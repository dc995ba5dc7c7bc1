/*
 * Turns a Json tree into text according to WriteOptions. dump creates one Writer over an output
 * string and calls value at depth 0; value picks the form by type, and array and object call back
 * into it with depth + 1. Strings and keys both go through write_string, which escapes them and
 * decodes bytes above ASCII with next_code_point. Output is appended to the one string as the walk
 * proceeds, so a ValueError thrown midway discards the partial text along with dump's local
 * string.
 */
#include "common/json/json_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "common/errors.hpp"
#include "common/text/text.hpp"

namespace common {

WriteOptions default_text() { return WriteOptions{}; }

WriteOptions compact_text() {
  WriteOptions o;
  o.item_sep = ",";
  o.key_sep = ":";
  return o;
}

// The item separator has no trailing space because a line break follows each one; the default ", "
// would leave a space at the end of those lines. The key separator keeps its default ": ".
WriteOptions indented_text() {
  WriteOptions o;
  o.item_sep = ",";
  o.indent = 2;
  return o;
}

namespace {

const char kHex[] = "0123456789abcdef";

void put_u16(std::string& out, unsigned v) {
  out += "\\u";
  out += kHex[(v >> 12) & 0xF];
  out += kHex[(v >> 8) & 0xF];
  out += kHex[(v >> 4) & 0xF];
  out += kHex[v & 0xF];
}

// Decodes one UTF-8 sequence at s[i]; a byte that starts no valid sequence (cut short,
// overlong, a surrogate, above U+10FFFF) comes back as U+FFFD, so no text the reader
// refuses is ever written.
std::uint32_t next_code_point(std::string_view s, std::size_t& i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  // The high bits of the first byte give the length; 0 marks a byte that cannot lead, such as a
  // continuation byte 0x80. Every failure below advances i by one byte only, so the bytes after it
  // are tried again as starts of their own.
  int len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  std::uint32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (int k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b >> 6) != 0x2) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // The smallest code point that needs this length; anything below it is an overlong form. C0 AF
  // decodes to 0x2F with len 2, which is below 0x80 and so is refused.
  const std::uint32_t min = len == 1 ? 0 : len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

void write_string(std::string& out, std::string_view s, bool ensure_ascii) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      case '\b': out += "\\b"; ++i; continue;
      case '\f': out += "\\f"; ++i; continue;
      default: break;
    }
    if (c < 0x20) {
      put_u16(out, c);
      ++i;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const std::size_t at = i;
    std::uint32_t cp = next_code_point(s, i);
    if (!ensure_ascii) {
      // A replaced bad byte moves i by one, while a real U+FFFD in the input is three bytes long.
      // The step length tells them apart, so the real one is copied through unchanged.
      if (cp == 0xFFFD && i == at + 1) {
        out += "\xEF\xBF\xBD";
      } else {
        out.append(s.data() + at, i - at);
      }
      continue;
    }
    if (cp >= 0x10000) {
      // Splits into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and
      // whose low ten bits 0x200 give DE00.
      cp -= 0x10000;
      put_u16(out, 0xD800 | (cp >> 10));
      put_u16(out, 0xDC00 | (cp & 0x3FF));
    } else {
      put_u16(out, cp);
    }
  }
  out += '"';
}

class Writer {
 public:
  Writer(const WriteOptions& o, std::string& out) : o_(o), out_(out) {}

  void value(const Json& v, int depth) {
    switch (v.type()) {
      case Json::value_t::null:
      case Json::value_t::discarded:
        out_ += "null";
        return;
      case Json::value_t::boolean:
        out_ += v.get<bool>() ? "true" : "false";
        return;
      case Json::value_t::number_integer:
        integer(v.get<std::int64_t>());
        return;
      case Json::value_t::number_unsigned:
        integer(v.get<std::uint64_t>());
        return;
      case Json::value_t::number_float:
        number(v.get<double>());
        return;
      case Json::value_t::string:
        write_string(out_, v.get_ref<const std::string&>(), o_.ensure_ascii);
        return;
      case Json::value_t::array:
        array(v, depth);
        return;
      case Json::value_t::object:
        object(v, depth);
        return;
      case Json::value_t::binary:
        throw ValueError("Binary values cannot be written as JSON.");
    }
  }

 private:
  template <typename I>
  void integer(I i) {
    // The longest 64-bit integers take 20 characters, sign included, so to_chars cannot run out of
    // room here.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, i);
    out_.append(buf, r.ptr);
  }

  void number(double d) {
    if (std::isfinite(d)) {
      append_float_repr(out_, d);
      return;
    }
    switch (o_.non_finite) {
      case NonFinite::kTokens:
        out_ += std::isnan(d) ? "NaN" : d > 0 ? "Infinity" : "-Infinity";
        return;
      case NonFinite::kNull:
        out_ += "null";
        return;
      case NonFinite::kRefuse:
        throw ValueError("Out of range float values are not JSON compliant.");
    }
  }

  // Does nothing for a negative indent, which is what keeps the text on one line. Closing brackets
  // pass their own depth and items pass depth + 1, so with indent 2 the items of the outermost
  // array get two spaces and its bracket none.
  void newline(int depth) {
    if (o_.indent < 0) return;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(o_.indent) * depth, ' ');
  }

  // The reader refuses deeper texts, so the writer writes none.
  static void check_depth(int depth) {
    // The outermost container has depth 0, so 1000 nested levels use depths 0 to 999 and pass; the
    // next one arrives with 1000 and throws. Empty containers count too, as the check precedes the
    // empty case.
    if (depth >= kMaxJsonDepth) {
      throw ValueError("The value is nested deeper than " + std::to_string(kMaxJsonDepth) +
                       " levels and cannot be written as JSON.");
    }
  }

  void array(const Json& v, int depth) {
    check_depth(depth);
    if (v.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    bool first = true;
    for (const auto& item : v) {
      if (!first) out_ += o_.item_sep;
      first = false;
      newline(depth + 1);
      value(item, depth + 1);
    }
    newline(depth);
    out_ += ']';
  }

  void object(const Json& v, int depth) {
    check_depth(depth);
    if (v.empty()) {
      out_ += "{}";
      return;
    }
    out_ += '{';
    if (o_.key_order == KeyOrder::kSorted) {
      // Sorts iterators instead of members, so the const tree keeps its stored order and no value
      // is copied.
      std::vector<Json::const_iterator> members;
      members.reserve(v.size());
      for (auto it = v.begin(); it != v.end(); ++it) members.push_back(it);
      // std::string compares its bytes as unsigned, so UTF-8 keys sort by code point.
      std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.key() < b.key(); });
      for (std::size_t i = 0; i < members.size(); ++i) member(members[i], i == 0, depth);
    } else {
      for (auto it = v.begin(); it != v.end(); ++it) member(it, it == v.begin(), depth);
    }
    newline(depth);
    out_ += '}';
  }

  void member(Json::const_iterator it, bool first, int depth) {
    if (!first) out_ += o_.item_sep;
    newline(depth + 1);
    write_string(out_, it.key(), o_.ensure_ascii);
    out_ += o_.key_sep;
    value(it.value(), depth + 1);
  }

  // Both members are references, so the options and the output string must outlive the Writer. In
  // dump they do, since the Writer is a temporary of one statement.
  const WriteOptions& o_;
  std::string& out_;
};

}  // namespace

std::string dump(const Json& value, const WriteOptions& options) {
  std::string out;
  Writer(options, out).value(value, 0);
  return out;
}

}  // namespace common
