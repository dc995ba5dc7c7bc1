// The JSON reader behind common::parse: one pass over the text with an explicit stack (so
// no input can exhaust the call stack), values built bottom-up and moved into place, texts
// checked as strict UTF-8 and numbers converted correctly rounded. Its refusals keep the
// sentences and offsets the system has always given.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "common/json_text.hpp"

namespace common {

namespace {

constexpr const char* kValueInvalid = "Invalid value.";
constexpr const char* kMissName = "Missing a name for object member.";
constexpr const char* kMissColon = "Missing a colon after a name of object member.";
constexpr const char* kMissCommaOrCurly = "Missing a comma or '}' after an object member.";
constexpr const char* kMissCommaOrSquare = "Missing a comma or ']' after an array element.";
constexpr const char* kBadHex = "Incorrect hex digit after \\u escape in string.";
constexpr const char* kBadSurrogate = "The surrogate pair in string is invalid.";
constexpr const char* kBadEscape = "Invalid escape character in string.";
constexpr const char* kMissQuote = "Missing a closing quotation mark in string.";
constexpr const char* kBadEncoding = "Invalid encoding in string.";
constexpr const char* kTooBig = "Number too big to be stored in double.";
constexpr const char* kMissFraction = "Miss fraction part in number.";
constexpr const char* kMissExponent = "Miss exponent in number.";

[[noreturn]] void refuse(std::string_view what, std::size_t offset) {
  throw ValueError("Invalid JSON: " + std::string(what) + " (at offset " + std::to_string(offset) + ").");
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether the eight bytes, in text order, are all ASCII digits.
bool eight_digits(std::uint64_t chunk) {
  return (((chunk + 0x4646464646464646) | (chunk - 0x3030303030303030)) & 0x8080808080808080) == 0;
}

// The value of eight ASCII digits read little-endian: pairs, then quads, then all eight.
std::uint32_t eight_digit_value(std::uint64_t chunk) {
  chunk -= 0x3030303030303030;
  chunk = (chunk * 10) + (chunk >> 8);
  chunk = (((chunk & 0x000000FF000000FF) * 0x000F424000000064) +
           (((chunk >> 16) & 0x000000FF000000FF) * 0x0000271000000001)) >> 32;
  return static_cast<std::uint32_t>(chunk);
}

// Whether none of the eight bytes ends or escapes a plain run of string text: no quote,
// no backslash, no control byte and no byte of a multi-byte sequence.
bool plain_bytes(std::uint64_t chunk) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  const auto zero_byte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  const std::uint64_t below_space = (chunk - 0x20 * kOnes) & ~chunk & kHigh;
  return ((zero_byte(chunk ^ ('"' * kOnes)) | zero_byte(chunk ^ ('\\' * kOnes)) | below_space | chunk) & kHigh) == 0;
}

bool four_digits(std::uint32_t chunk) {
  return (((chunk + 0x46464646) | (chunk - 0x30303030)) & 0x80808080) == 0;
}

std::uint32_t four_digit_value(std::uint32_t chunk) {
  chunk -= 0x30303030;
  chunk = (chunk * 10) + (chunk >> 8);
  return (chunk & 0xFF) * 100 + ((chunk >> 16) & 0xFF);
}

// The significant digits of a number text as read: value * 10^power, exact while at most
// 19 digits are significant.
struct Digits {
  std::uint64_t value = 0;
  int significant = 0;
  long power = 0;
};

// Objects with more members than this find duplicate keys through a hash index.
constexpr std::size_t kLinearKeys = 16;

// The place of `key` among `members`, or members.size() when it is not there yet.
std::size_t linear_place(const Json::object_t::Container& members, const std::string& key) {
  for (std::size_t k = 0; k < members.size(); ++k) {
    if (members[k].first == key) return k;
  }
  return members.size();
}

// An open-addressing index of member places by key (a slot holds place + 1; 0 is free),
// kept per thread and cleared per object, so that indexing a record allocates nothing.
class KeyIndex {
 public:
  explicit KeyIndex(std::size_t members) : slots_(table()) {
    std::size_t size = 64;
    while (size < 2 * members) size *= 2;
    slots_.assign(size, 0);
    mask_ = size - 1;
  }
  ~KeyIndex() {
    constexpr std::size_t kKeep = 1 << 16;  // larger tables go back to the allocator
    if (slots_.capacity() > kKeep) std::vector<std::size_t>().swap(slots_);
  }
  KeyIndex(const KeyIndex&) = delete;
  KeyIndex& operator=(const KeyIndex&) = delete;

  // The place of `key`, or `next` (recorded as its place) when it is new.
  std::size_t place(const Json::object_t::Container& members, const std::string& key, std::size_t next) {
    for (std::size_t i = std::hash<std::string_view>()(key) & mask_;; i = (i + 1) & mask_) {
      if (slots_[i] == 0) {
        slots_[i] = next + 1;
        return next;
      }
      if (members[slots_[i] - 1].first == key) return slots_[i] - 1;
    }
  }

 private:
  static std::vector<std::size_t>& table() {
    thread_local std::vector<std::size_t> t;
    return t;
  }
  std::vector<std::size_t>& slots_;
  std::size_t mask_ = 0;
};

// The members of one object in text order; a key given twice keeps its first place and
// takes its last value.
Json build_object(std::vector<std::string>& keys, std::vector<Json>& values, std::size_t first_key,
                  std::size_t first_value) {
  const std::size_t n = keys.size() - first_key;
  Json out = Json::object();
  Json::object_t::Container& members = out.get_ref<Json::object_t&>();
  members.reserve(n);
  std::optional<KeyIndex> index;
  if (n > kLinearKeys) index.emplace(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::string& key = keys[first_key + i];
    Json& value = values[first_value + i];
    const std::size_t at = index ? index->place(members, key, members.size()) : linear_place(members, key);
    if (at != members.size()) {
      members[at].second = std::move(value);
      continue;
    }
    members.emplace_back(std::move(key), std::move(value));
  }
  return out;
}

// value * 10^power as one correctly rounded operation on exact operands. Short values
// (below 2^53, powers to 22) are exact doubles. Longer ones are exact in the 64-bit
// significand of x87's long double; rounding that result again to a double is correct
// unless it fell on a midpoint between two doubles. Those, and everything beyond the exact
// range, take the general conversion. (Valgrind computes long doubles as doubles: under
// it the long path is not exact.)
bool quick_double(const Digits& digits, double& out) {
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  constexpr long kMaxShortPower = 22;  // 5^22 < 2^53
  if (digits.value <= (std::uint64_t{1} << 53) && digits.power >= -kMaxShortPower && digits.power <= kMaxShortPower) {
    const auto m = static_cast<double>(digits.value);
    out = digits.power < 0 ? m / kPow10[-digits.power] : m * kPow10[digits.power];
    return true;
  }
  if constexpr (std::numeric_limits<long double>::digits != 64) {
    return false;
  } else {
    static constexpr long double kPow10L[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,
                                              1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
                                              1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L,
                                              1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
    constexpr long kMaxPower = 27;  // 5^27 < 2^64
    if (digits.significant > 19 || digits.power < -kMaxPower || digits.power > kMaxPower) return false;
    const auto m = static_cast<long double>(digits.value);
    const long double q = digits.power < 0 ? m / kPow10L[-digits.power] : m * kPow10L[digits.power];
    std::uint64_t significand = 0;
    std::memcpy(&significand, &q, sizeof significand);
    if ((significand & 0x7FF) == 0x400) return false;  // a midpoint: rounding again could err
    out = static_cast<double>(q);
    return true;
  }
}

// The power of ten of the first significant digit of a number text that holds one, the
// exponent saturated: 0 or more tells an overflow from an underflow when the conversion
// finds the number out of range.
long leading_power(std::string_view number) {
  const std::size_t e = number.find_first_of("eE");
  std::string_view mantissa = number.substr(0, e);
  if (mantissa.front() == '-') mantissa.remove_prefix(1);
  const std::size_t dot = mantissa.find('.');
  const std::string_view whole = mantissa.substr(0, dot);
  long power = 0;
  if (whole != "0") {
    power = static_cast<long>(whole.size()) - 1;
  } else {
    const std::string_view fraction = dot == std::string_view::npos ? "" : mantissa.substr(dot + 1);
    const std::size_t first = fraction.find_first_not_of('0');
    if (first == std::string_view::npos) return -1;  // zero never overflows
    power = -static_cast<long>(first) - 1;
  }
  long exp = 0;
  if (e != std::string_view::npos) {
    std::size_t k = e + 1;
    const bool negative = number[k] == '-';
    if (number[k] == '-' || number[k] == '+') ++k;
    for (; k < number.size(); ++k) exp = std::min(exp * 10 + (number[k] - '0'), 1'000'000'000L);
    if (negative) exp = -exp;
  }
  return power + exp;
}

class Reader {
 public:
  // The stacks are the thread's, kept between reads so that a read allocates only the
  // values it returns. (A read calls nothing that reads again.)
  Reader(std::string_view text, Tokens tokens)
      : text_(text), tokens_(tokens), values_(stacks().values), keys_(stacks().keys), open_(stacks().open) {}
  ~Reader() {
    constexpr std::size_t kKeep = 1 << 14;  // larger stacks go back to the allocator
    values_.clear();
    keys_.clear();
    open_.clear();
    if (values_.capacity() > kKeep) std::vector<Json>().swap(values_);
    if (keys_.capacity() > kKeep) std::vector<std::string>().swap(keys_);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  Json document();

 private:
  struct Open {
    bool object;
    std::size_t first_value;
    std::size_t first_key;
  };
  struct Stacks {
    std::vector<Json> values;
    std::vector<std::string> keys;
    std::vector<Open> open;
  };
  static Stacks& stacks() {
    thread_local Stacks s;
    return s;
  }

  // The text reads as ending at its first NUL byte, as C text does.
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool consume(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  void skip_blanks() {
    std::size_t i = pos_;
    const std::size_t n = text_.size();
    const char* const t = text_.data();
    while (i < n && (t[i] == ' ' || t[i] == '\n' || t[i] == '\r' || t[i] == '\t')) ++i;
    pos_ = i;
  }

  bool open(char c);
  bool close_or_next();
  void member_name();
  void scalar();
  void literal(const char* rest);
  std::string string_text();
  void escape(std::string& out);
  unsigned hex4(std::size_t escape_at);
  void utf8_sequence(std::string& out);
  void number();
  std::size_t digit_run(Digits& digits);
  bool number_token(bool minus, double& out);
  Json integer(std::size_t start);
  Json floating(std::size_t start, bool minus);

  std::string_view text_;
  Tokens tokens_;
  std::size_t pos_ = 0;
  std::vector<Json>& values_;
  std::vector<std::string>& keys_;
  std::vector<Open>& open_;
};

Json Reader::document() {
  skip_blanks();
  if (peek() == '\0') refuse("The document is empty.", pos_);
  for (;;) {
    const char c = peek();
    if (c == '{' || c == '[') {
      if (open(c)) continue;  // a first member or element follows
    } else {
      scalar();
    }
    if (!close_or_next()) break;
  }
  // Only blanks may follow the value.
  for (std::size_t i = pos_; i < text_.size(); ++i) {
    char c = text_[i];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      refuse("extra data after the value", i);
    }
  }
  Json out = std::move(values_.back());
  return out;
}

// Opens an object or array at the current position. False when it closed at once (empty);
// true when a value is to be read next.
bool Reader::open(char c) {
  if (open_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) {
    refuse("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels", pos_);
  }
  ++pos_;
  skip_blanks();
  const bool object = c == '{';
  if (consume(object ? '}' : ']')) {
    values_.push_back(object ? Json::object() : Json::array());
    return false;
  }
  open_.push_back({object, values_.size(), keys_.size()});
  if (object) member_name();
  return true;
}

// After a value: closes every container that ends here, and reads the separator and member
// name in front of the next value. False when the outermost value is complete.
bool Reader::close_or_next() {
  while (!open_.empty()) {
    skip_blanks();
    const Open top = open_.back();
    if (consume(',')) {
      skip_blanks();
      if (top.object) member_name();
      return true;
    }
    if (!consume(top.object ? '}' : ']')) refuse(top.object ? kMissCommaOrCurly : kMissCommaOrSquare, pos_);
    open_.pop_back();
    const auto first = values_.begin() + static_cast<std::ptrdiff_t>(top.first_value);
    Json done = top.object ? build_object(keys_, values_, top.first_key, top.first_value)
                           : Json(Json::array_t(std::make_move_iterator(first), std::make_move_iterator(values_.end())));
    if (top.object) keys_.resize(top.first_key);
    values_.erase(first, values_.end());
    values_.push_back(std::move(done));
  }
  return false;
}

// `"name"` and the colon, up to the member's value.
void Reader::member_name() {
  if (peek() != '"') refuse(kMissName, pos_);
  keys_.push_back(string_text());
  skip_blanks();
  if (!consume(':')) refuse(kMissColon, pos_);
  skip_blanks();
}

// A value that is no object or array, placed on the value stack.
void Reader::scalar() {
  switch (peek()) {
    case 'n':
      literal("ull");
      values_.emplace_back(nullptr);
      return;
    case 't':
      literal("rue");
      values_.emplace_back(true);
      return;
    case 'f':
      literal("alse");
      values_.emplace_back(false);
      return;
    case '"':
      values_.emplace_back(string_text());
      return;
    default:
      number();
  }
}

void Reader::literal(const char* rest) {
  ++pos_;
  for (const char* p = rest; *p != '\0'; ++p) {
    if (!consume(*p)) refuse(kValueInvalid, pos_);
  }
}

std::string Reader::string_text() {
  ++pos_;  // the opening quote
  std::string out;
  for (;;) {
    std::size_t run = pos_;
    const std::size_t n = text_.size();
    const char* const t = text_.data();
    if constexpr (std::endian::native == std::endian::little) {
      for (std::uint64_t chunk = 0; n - run >= 8; run += 8) {
        std::memcpy(&chunk, t + run, sizeof chunk);
        if (!plain_bytes(chunk)) break;
      }
    }
    while (run < n) {
      const auto c = static_cast<unsigned char>(t[run]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++run;
    }
    out.append(text_.data() + pos_, run - pos_);
    pos_ = run;
    const auto c = static_cast<unsigned char>(peek());
    if (c == '"') {
      ++pos_;
      return out;
    }
    if (c == '\\') {
      escape(out);
    } else if (c == '\0') {
      refuse(kMissQuote, pos_);
    } else if (c < 0x20) {
      refuse(kBadEscape, pos_);
    } else {
      utf8_sequence(out);
    }
  }
}

void Reader::escape(std::string& out) {
  const std::size_t at = pos_;
  ++pos_;
  const char e = peek();
  const char* simple = nullptr;
  switch (e) {
    case '"': simple = "\""; break;
    case '\\': simple = "\\"; break;
    case '/': simple = "/"; break;
    case 'b': simple = "\b"; break;
    case 'f': simple = "\f"; break;
    case 'n': simple = "\n"; break;
    case 'r': simple = "\r"; break;
    case 't': simple = "\t"; break;
    case 'u': break;
    default: refuse(kBadEscape, at);
  }
  ++pos_;
  if (simple != nullptr) {
    out += *simple;
    return;
  }
  unsigned cp = hex4(at);
  if (cp >= 0xDC00 && cp <= 0xDFFF) refuse(kBadSurrogate, at);  // a low half alone is no text
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    if (!consume('\\') || !consume('u')) refuse(kBadSurrogate, at);
    const unsigned low = hex4(at);
    if (low < 0xDC00 || low > 0xDFFF) refuse(kBadSurrogate, at);
    cp = (((cp - 0xD800) << 10) | (low - 0xDC00)) + 0x10000;
  }
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

unsigned Reader::hex4(std::size_t escape_at) {
  unsigned cp = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = peek();
    unsigned d = 0;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else {
      refuse(kBadHex, escape_at);
    }
    cp = (cp << 4) | d;
    ++pos_;
  }
  return cp;
}

// One multi-byte UTF-8 sequence, copied when it is the shortest form of a code point that
// is no surrogate and not above U+10FFFF.
void Reader::utf8_sequence(std::string& out) {
  const std::size_t at = pos_;
  const auto b0 = static_cast<unsigned char>(text_[at]);
  const std::size_t len = (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || at + len > text_.size()) refuse(kBadEncoding, at);
  std::uint32_t cp = len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text_[at + k]);
    if ((b >> 6) != 0x2) refuse(kBadEncoding, at);
    cp = (cp << 6) | (b & 0x3F);
  }
  const std::uint32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) refuse(kBadEncoding, at);
  out.append(text_.data() + at, len);
  pos_ = at + len;
}

// number = [-] int [frac] [exp], or NaN, Inf, Infinity (with a sign) where tokens are read.
void Reader::number() {
  const std::size_t start = pos_;
  const bool minus = consume('-');
  Digits digits;
  if (peek() >= '1' && peek() <= '9') {
    digit_run(digits);
  } else if (!consume('0')) {
    double token = 0.0;
    if (!number_token(minus, token)) refuse(kValueInvalid, pos_);
    values_.emplace_back(token);
    return;
  }
  bool whole = true;
  if (consume('.')) {
    whole = false;
    if (!is_digit(peek())) refuse(kMissFraction, pos_);
    digits.power -= static_cast<long>(digit_run(digits));
  }
  if (consume('e') || consume('E')) {
    whole = false;
    const bool negative = !consume('+') && consume('-');
    if (!is_digit(peek())) refuse(kMissExponent, pos_);
    long exp = 0;
    for (; is_digit(peek()); ++pos_) exp = std::min(exp * 10 + (text_[pos_] - '0'), 1'000'000'000L);
    digits.power += negative ? -exp : exp;
  }
  if (whole && digits.significant <= 18) {
    const auto i = static_cast<std::int64_t>(digits.value);
    values_.emplace_back(minus ? -i : i);
  } else if (whole) {
    values_.push_back(integer(start));
  } else if (double d = 0.0; quick_double(digits, d)) {
    values_.emplace_back(minus ? -d : d);
  } else {
    values_.push_back(floating(start, minus));
  }
}

// Locals, not members, in the loops: the text's chars may alias any member.
std::size_t Reader::digit_run(Digits& digits) {
  const char* const first = text_.data() + pos_;
  const char* const end = text_.data() + text_.size();
  const char* p = first;
  std::uint64_t value = digits.value;
  int significant = digits.significant;
  if (value == 0) {
    while (p != end && *p == '0') ++p;  // leading zeros count for nothing
  }
  if constexpr (std::endian::native == std::endian::little) {
    for (std::uint64_t chunk = 0; end - p >= 8 && significant <= 11; p += 8, significant += 8) {
      std::memcpy(&chunk, p, sizeof chunk);
      if (!eight_digits(chunk)) break;
      value = value * 100'000'000 + eight_digit_value(chunk);
    }
    if (std::uint32_t chunk = 0; end - p >= 4 && significant <= 15) {
      std::memcpy(&chunk, p, sizeof chunk);
      if (four_digits(chunk)) {
        value = value * 10'000 + four_digit_value(chunk);
        p += 4;
        significant += 4;
      }
    }
  }
  for (; p != end && significant < 19 && is_digit(*p); ++p, ++significant) {
    value = value * 10 + static_cast<unsigned>(*p - '0');
  }
  // Past 19 digits the value is not kept; the general conversion reads those.
  const char* const kept = p;
  while (p != end && is_digit(*p)) ++p;
  digits.value = value;
  digits.significant = significant + static_cast<int>(p - kept);
  digits.power += static_cast<long>(p - kept);
  pos_ += static_cast<std::size_t>(p - first);
  return static_cast<std::size_t>(p - first);
}

bool Reader::number_token(bool minus, double& out) {
  if (tokens_ != Tokens::kAllow) return false;
  if (consume('N')) {
    if (!consume('a') || !consume('N')) refuse(kValueInvalid, pos_);
    out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (!consume('I')) return false;
  if (!consume('n') || !consume('f')) refuse(kValueInvalid, pos_);
  if (peek() == 'i') {
    for (const char* p = "inity"; *p != '\0'; ++p) {
      if (!consume(*p)) refuse(kValueInvalid, pos_);
    }
  }
  out = minus ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  return true;
}

// A whole number: the exact integer when it fits 64 bits (signed first), else the nearest
// double.
Json Reader::integer(std::size_t start) {
  const char* first = text_.data() + start;
  const char* last = text_.data() + pos_;
  std::int64_t i = 0;
  if (std::from_chars(first, last, i).ec == std::errc()) return Json(i);
  if (*first != '-') {
    std::uint64_t u = 0;
    if (std::from_chars(first, last, u).ec == std::errc()) return Json(u);
  }
  return floating(start, *first == '-');
}

Json Reader::floating(std::size_t start, bool minus) {
  const char* first = text_.data() + start;
  const char* last = text_.data() + pos_;
  double d = 0.0;
  const auto r = std::from_chars(first, last, d);
  if (r.ec == std::errc()) return Json(d);
  if (leading_power(std::string_view(first, static_cast<std::size_t>(last - first))) < 0) {
    return Json(minus ? -0.0 : 0.0);
  }
  if (tokens_ != Tokens::kAllow) refuse(kTooBig, start);
  return Json(minus ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
}

}  // namespace

Json parse(std::string_view text, Tokens tokens) { return Reader(text, tokens).document(); }

}  // namespace common
