#include "challenge/canonical.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include <fmt/format.h>

#include "challenge/kestrov.hpp"
#include "common/digest.hpp"
#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "common/text/text.hpp"

namespace kestrov {

using common::Json;
using common::ValueError;

namespace {

// The text being written, through a pointer into room made beforehand: one check of the
// room per value in place of one per character appended.
class Text {
 public:
  // `literals` gives the digits of the whole numbers beyond 64 bits that a tree read from
  // text holds as doubles.
  explicit Text(const common::NumberLiterals& literals) : literals_(literals.empty() ? nullptr : &literals) {}

  const std::string* literal_of(const Json& number) const {
    return literals_ == nullptr ? nullptr : literals_->find(number);
  }

  // Room for `n` more characters at the end; the pointer to write them at.
  char* room(std::size_t n) {
    if (capacity_ - size_ < n) grow(size_ + n);
    return data_.get() + size_;
  }
  // Room for `n` more characters after `at`, a pointer into the room made last.
  char* room_after(char* at, std::size_t n) {
    done(at);
    return room(n);
  }
  // Ends what was written at `end`.
  void done(char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
  void put(std::string_view s) {
    char* at = room(s.size());
    std::memcpy(at, s.data(), s.size());
    done(at + s.size());
  }
  void put(char c) {
    char* at = room(1);
    *at = c;
    done(at + 1);
  }
  void clear() { size_ = 0; }
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  void grow(std::size_t need) {
    std::size_t capacity = std::max<std::size_t>(capacity_ * 2, 256);
    while (capacity < need) capacity *= 2;
    auto bigger = std::make_unique<char[]>(capacity);
    if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_);
    data_ = std::move(bigger);
    capacity_ = capacity;
  }

  const common::NumberLiterals* literals_;
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// The most characters a number text takes: a sign, 17 digits, a point or "e-", 3 exponent
// digits, or the 20 digits of an unsigned 64-bit integer.
constexpr std::size_t kNumberRoom = 32;

// The ECMAScript layout of a double from its shortest round-trip digits (to_chars picks
// the digits nearest the value among the shortest, ties to even, as Number::toString does).
char* write_shortest(char* out, double d) {
  char sci[32];
  const char* const end = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific).ptr;
  const char* p = sci;
  if (*p == '-') {
    *out++ = '-';
    ++p;
  }
  char digits[20];
  int k = 0;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits[k++] = *p;
  }
  int exponent = 0;
  std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exponent);
  const int point = exponent + 1;  // the value is 0.digits * 10^point
  const auto copy = [&out](const char* from, int n) {
    std::memcpy(out, from, static_cast<std::size_t>(n));
    out += n;
  };
  const auto zeros = [&out](int n) {
    std::memset(out, '0', static_cast<std::size_t>(n));
    out += n;
  };
  if (point >= -5 && point <= 21) {
    if (point <= 0) {
      copy("0.", 2);
      zeros(-point);
      copy(digits, k);
    } else if (point >= k) {
      copy(digits, k);
      zeros(point - k);
    } else {
      copy(digits, point);
      *out++ = '.';
      copy(digits + point, k - point);
    }
    return out;
  }
  *out++ = digits[0];
  if (k > 1) {
    *out++ = '.';
    copy(digits + 1, k - 1);
  }
  copy(point - 1 > 0 ? "e+" : "e-", 2);
  return std::to_chars(out, out + 4, std::abs(point - 1)).ptr;
}

constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
constexpr std::uint64_t kPow10Int[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Most amounts have a few decimals. Near a, doubles lie closer than 10^-k while a * 10^k is
// below 2^52, so at most one m * 10^-k reads back to a. With K decimals, the most for which
// that holds up to 8, m_K's trailing zeros give the fewest decimals k and m: any shorter
// form would be another such m_K. The quotient m / 10^k of exact doubles is correctly
// rounded, which makes the final test exact; the product only proposes m_K. Null for a
// value this does not settle.
char* write_short_decimal(char* out, double d) {
  const double a = std::fabs(d);
  if (!(a >= 1e-5)) return nullptr;
  int k = 8;
  while (!(a * kPow10[k] < 0x1p52)) {
    if (--k == 0) return nullptr;
  }
  const double scaled = a * kPow10[k];
  auto m = static_cast<std::uint64_t>(scaled + 0.5);
  // The m that reads back lies within a few units of the product's last place: a cheap test
  // that spares the division for the many values with more decimals.
  if (std::fabs(scaled - static_cast<double>(m)) > scaled * 0x1p-50) return nullptr;
  for (; k > 0 && m % 10 == 0; --k) m /= 10;
  if (k == 0 || static_cast<double>(m) / kPow10[k] != a) return nullptr;
  if (d < 0) *out++ = '-';
  out = std::to_chars(out, out + 16, m / kPow10Int[k]).ptr;
  *out++ = '.';
  std::uint64_t fraction = m % kPow10Int[k];
  for (int i = k - 1; i >= 0; --i, fraction /= 10) out[i] = static_cast<char>('0' + fraction % 10);
  return out + k;
}

// A double: whole values below 1e15 as their integer digits (negative zero as "0"), the rest
// from the shortest round-trip digits. Needs kNumberRoom at `out`.
char* write_js_double(char* out, double d) {
  if (!std::isfinite(d)) {
    std::memcpy(out, "null", 4);
    return out + 4;
  }
  if (std::fabs(d) < 1e15 && d == static_cast<double>(static_cast<std::int64_t>(d))) {
    return std::to_chars(out, out + kNumberRoom, static_cast<std::int64_t>(d)).ptr;
  }
  if (char* end = write_short_decimal(out, d)) return end;
  return write_shortest(out, d);
}

char* write_js_num(char* out, const Json& x) {
  switch (x.type()) {
    case Json::value_t::boolean:
      if (*x.get_ptr<const bool*>()) {
        std::memcpy(out, "true", 4);
        return out + 4;
      }
      std::memcpy(out, "false", 5);
      return out + 5;
    case Json::value_t::number_integer:
      return std::to_chars(out, out + kNumberRoom, *x.get_ptr<const std::int64_t*>()).ptr;
    case Json::value_t::number_unsigned:
      return std::to_chars(out, out + kNumberRoom, *x.get_ptr<const std::uint64_t*>()).ptr;
    case Json::value_t::number_float:
      return write_js_double(out, *x.get_ptr<const double*>());
    default:
      throw ValueError("Only a boolean or a number has a number text, not " + common::py_str(x) + ".");
  }
}

// The bytes a text copies as they stand: printable ASCII but '"' and '\\'. The others are
// escaped, or (from 0x80) checked as UTF-8 and copied.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

// Whether none of the eight bytes is one that kPlain leaves out.
bool plain_chunk(std::uint64_t chunk) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  const auto zero_byte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  const std::uint64_t below_space = (chunk - 0x20 * kOnes) & ~chunk & kHigh;
  return ((zero_byte(chunk ^ ('"' * kOnes)) | zero_byte(chunk ^ ('\\' * kOnes)) | below_space | chunk) & kHigh) == 0;
}

[[noreturn]] void not_unicode() {
  throw ValueError("A text of the ledger is not valid Unicode, so it cannot be sealed.");
}

// The length of the UTF-8 sequence at `p` (its first byte 0x80 or above): the shortest form
// of a code point that is no surrogate and not above U+10FFFF, or ValueError.
std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
  const unsigned b0 = p[0];
  const std::size_t len = (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || static_cast<std::size_t>(end - p) < len) not_unicode();
  std::uint32_t cp = len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    if ((p[k] >> 6) != 0x2) not_unicode();
    cp = (cp << 6) | (p[k] & 0x3F);
  }
  const std::uint32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) not_unicode();
  return len;
}

// The escape of a byte that kPlain leaves out below 0x80; needs 6 characters at `out`.
char* write_escape(char* out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char* simple = nullptr;
  switch (c) {
    case '"': simple = "\\\""; break;
    case '\\': simple = "\\\\"; break;
    case '\b': simple = "\\b"; break;
    case '\t': simple = "\\t"; break;
    case '\n': simple = "\\n"; break;
    case '\f': simple = "\\f"; break;
    case '\r': simple = "\\r"; break;
    default: {
      const char code[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      std::memcpy(out, code, sizeof code);
      return out + sizeof code;
    }
  }
  std::memcpy(out, simple, 2);
  return out + 2;
}

// The `n` (below 8) bytes at `p` as the low bytes of a word, the rest 0: two loads that
// may overlap, so that no byte is stored and loaded again.
std::uint64_t last_bytes(const unsigned char* p, std::size_t n) {
  if (n >= 4) {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + n - 4, 4);
    return low | (std::uint64_t{high} << (8 * (n - 4)));
  }
  if (n >= 2) {
    std::uint16_t low = 0;
    std::uint16_t high = 0;
    std::memcpy(&low, p, 2);
    std::memcpy(&high, p + n - 2, 2);
    return low | (std::uint64_t{high} << (8 * (n - 2)));
  }
  return n == 1 ? p[0] : 0;
}

constexpr std::uint64_t kBlanks = 0x2020202020202020;

// What stands before or after a text written as one word.
enum class Separator : char { kNone = 0, kComma = ',', kColon = ':' };

// Most keys and many texts are a few plain bytes: a text of fewer than eight is tested and
// written as one word between its quotes and separators. False, with nothing written, for
// any other text.
bool put_short_text(Text& text, std::string_view s, Separator before, Separator after) {
  const std::size_t n = s.size();
  if (n >= 8) return false;
  const std::uint64_t chunk = last_bytes(reinterpret_cast<const unsigned char*>(s.data()), n);
  if (!plain_chunk(chunk | (kBlanks << (8 * n)))) return false;
  char* out = text.room(8 + 4);
  if (before != Separator::kNone) *out++ = static_cast<char>(before);
  *out = '"';
  std::memcpy(out + 1, &chunk, sizeof chunk);
  out += n + 1;
  *out++ = '"';
  if (after != Separator::kNone) *out++ = static_cast<char>(after);
  text.done(out);
  return true;
}

// Eight bytes are copied and then tested, and kept when they are all plain; the last few
// are tested padded with blanks. The reader has checked the texts of a parsed ledger
// already, but a ledger built in code may hold any bytes. Room is made for the text as it
// stands and a chunk more, and again at each escape.
void put_js_string(Text& text, std::string_view s) {
  constexpr std::size_t kSlack = 8 + 2;  // a whole last chunk and the quotes
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char* const end = p + s.size();
  if (put_short_text(text, s, Separator::kNone, Separator::kNone)) return;
  char* out = text.room(s.size() + kSlack);
  *out++ = '"';
  for (;;) {
    std::uint64_t chunk = 0;
    for (; end - p >= 8; p += 8, out += 8) {
      std::memcpy(&chunk, p, sizeof chunk);
      std::memcpy(out, &chunk, sizeof chunk);
      if (!plain_chunk(chunk)) break;
    }
    if (end - p < 8) {
      const auto rest = static_cast<std::size_t>(end - p);
      chunk = last_bytes(p, rest) | (kBlanks << (8 * rest));
      if (plain_chunk(chunk)) {
        std::memcpy(out, &chunk, sizeof chunk);
        out += rest;
        break;
      }
    }
    // A byte within the next eight is not plain, so this stops before the end.
    while (kPlain[*p]) *out++ = static_cast<char>(*p++);
    if (*p >= 0x80) {
      const std::size_t len = utf8_sequence(p, end);
      std::memcpy(out, p, len);
      out += len;
      p += len;
      continue;
    }
    out = text.room_after(out, 6 + static_cast<std::size_t>(end - p) + kSlack);
    out = write_escape(out, *p++);
  }
  *out++ = '"';
  text.done(out);
}

void put_js_json(Text& text, const Json& v, int depth);

// A key and its colon, after a comma unless it is the record's first.
void put_member_name(Text& text, const std::string& key, bool first) {
  if (put_short_text(text, key, first ? Separator::kNone : Separator::kComma, Separator::kColon)) return;
  if (!first) text.put(',');
  put_js_string(text, key);
  text.put(':');
}

// Key tests by length first: most keys differ from the word in length.
template <std::size_t N>
bool is_key(const std::string& key, const char (&word)[N]) {
  return key.size() == N - 1 && std::memcmp(key.data(), word, N - 1) == 0;
}

// A record's entries in their own order, those under the key "hash" left out when `seal`
// is given (the top level of a record that is being sealed); `seal` then points to the
// value left out, or stays null.
void put_js_object(Text& text, const Json& v, int depth, const Json** seal) {
  text.put('{');
  bool first = true;
  for (const auto& [key, value] : *v.get_ptr<const Json::object_t*>()) {
    if (seal != nullptr && is_key(key, "hash")) {
      *seal = &value;
      continue;
    }
    put_member_name(text, key, first);
    first = false;
    put_js_json(text, value, depth + 1);
  }
  text.put('}');
}

void put_js_json(Text& text, const Json& v, int depth) {
  if (depth > common::kMaxJsonDepth) {
    throw ValueError("A ledger record nests deeper than " + std::to_string(common::kMaxJsonDepth) + " levels.");
  }
  switch (v.type()) {
    case Json::value_t::null:
      text.put("null");
      return;
    case Json::value_t::string:
      put_js_string(text, *v.get_ptr<const std::string*>());
      return;
    case Json::value_t::array: {
      text.put('[');
      bool first = true;
      for (const Json& item : *v.get_ptr<const Json::array_t*>()) {
        if (!first) text.put(',');
        first = false;
        put_js_json(text, item, depth + 1);
      }
      text.put(']');
      return;
    }
    case Json::value_t::object:
      put_js_object(text, v, depth, nullptr);
      return;
    case Json::value_t::number_float:
      // An integer-kind number is written with all its digits, also beyond 64 bits.
      if (const std::string* literal = text.literal_of(v)) {
        text.put(*literal);
        return;
      }
      [[fallthrough]];
    case Json::value_t::boolean:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      text.done(write_js_num(text.room(kNumberRoom), v));
      return;
    default:
      throw ValueError("A ledger value of this kind cannot be sealed.");
  }
}

// The seal of one record, its text written into `text` (kept by the caller between
// records); `hash` points to the record's own "hash", or stays null.
std::string seal(const Json& rec, Text& text, const Json** hash) {
  if (!rec.is_object()) throw ValueError("A ledger record must be a JSON object.");
  text.clear();
  put_js_object(text, rec, 0, hash);
  return common::sha256_hex(text.view());
}

// The record's "prev", or null when it has none.
const Json* link_of(const Json& rec) {
  for (const auto& [key, value] : *rec.get_ptr<const Json::object_t*>()) {
    if (is_key(key, "prev")) return &value;
  }
  return nullptr;
}

bool is_text(const Json* v, std::string_view want) {
  return v != nullptr && v->is_string() && *v->get_ptr<const std::string*>() == want;
}

}  // namespace

void append_js_num(std::string& out, const Json& x) {
  char buf[kNumberRoom];
  out.append(buf, write_js_num(buf, x));
}

std::string _js_num(const Json& x) {
  std::string out;
  append_js_num(out, x);
  return out;
}

std::string _js_json(const Json& v) { return _js_json(v, common::NumberLiterals()); }

std::string _js_json(const Json& v, const common::NumberLiterals& literals) {
  Text text(literals);
  put_js_json(text, v, 0);
  return std::string(text.view());
}

std::string record_hash(const Json& rec) { return record_hash(rec, common::NumberLiterals()); }

std::string record_hash(const Json& rec, const common::NumberLiterals& literals) {
  Text text(literals);
  const Json* hash = nullptr;
  return seal(rec, text, &hash);
}

Json check_chain(const Json& ledger) { return check_chain(ledger, common::NumberLiterals()); }

Json check_chain(const Json& ledger, const common::NumberLiterals& literals) {
  if (!ledger.is_array()) throw ValueError("The ledger must be a list of records.");
  std::string prev(GENESIS);
  Text text(literals);
  for (std::size_t i = 0; i < ledger.size(); ++i) {
    const Json& rec = ledger[i];
    if (!rec.is_object()) throw ValueError(fmt::format("Ledger record {} is not a record.", i + 1));
    if (!is_text(link_of(rec), prev)) {
      return Json{{"ok", false}, {"brokenAt", i}, {"why", "the record does not point to the one before it"}};
    }
    const Json* hash = nullptr;
    std::string digest = seal(rec, text, &hash);
    if (!is_text(hash, digest)) {
      return Json{{"ok", false}, {"brokenAt", i}, {"why", "the record was changed after it was sealed"}};
    }
    prev = std::move(digest);
  }
  return Json{{"ok", true}, {"brokenAt", nullptr}, {"last", prev}};
}

}  // namespace kestrov
