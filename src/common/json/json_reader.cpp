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
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/unicode.hpp"
#include "common/threads/thread_kept.hpp"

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

// How many of the eight bytes, in text order, are ASCII digits before the first that is
// not. Borrows and carries run from the first byte up, and the bytes before the first
// non-digit make none, so that byte's test is exact.
inline int leading_digits(std::uint64_t chunk) {
  const std::uint64_t non_digit = ((chunk + 0x4646464646464646) | (chunk - 0x3030303030303030)) & 0x8080808080808080;
  return non_digit == 0 ? 8 : std::countr_zero(non_digit) / 8;
}

// The value of the first `n` (1 to 8) digits of the chunk: shifted to its top with '0's
// in front.
inline std::uint32_t digits_value(std::uint64_t chunk, int n) {
  if (n < 8) chunk = (chunk << (8 * (8 - n))) | (0x3030303030303030 >> (8 * n));
  return eight_digit_value(chunk);
}

constexpr std::uint64_t kPow10U[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Up to 16 digits at `p`, eight at a time, appended to `value` and `count`; returns how
// many. The caller leaves room to read 16 bytes ahead.
[[gnu::always_inline]] inline int digit_chunks(const char*& p, std::uint64_t& value, int& count) {
  std::uint64_t chunk = 0;
  std::memcpy(&chunk, p, sizeof chunk);
  const int n = leading_digits(chunk);
  if (n == 0) return 0;
  value = value * kPow10U[n] + digits_value(chunk, n);
  p += n;
  count += n;
  if (n < 8) return n;
  std::memcpy(&chunk, p, sizeof chunk);
  const int more = leading_digits(chunk);
  if (more == 0) return n;
  value = value * kPow10U[more] + digits_value(chunk, more);
  p += more;
  count += more;
  return n + more;
}

// The digits of a number text whose whole part of `whole` (1 to 7) digits at `s` is
// followed by a point, read as if the point were not there: the bytes before it from one
// load, those after it from a second load a byte further on. No load waits for a count of
// digits. The end of the number, or null for a point without a digit after it or more
// than 19 digits. The caller leaves room to read 26 bytes ahead.
[[gnu::always_inline]] inline const char* dotless_digits(const char* s, int whole, std::uint64_t& value, int& count) {
  std::uint64_t at = 0;
  std::uint64_t after = 0;
  std::memcpy(&at, s, sizeof at);
  std::memcpy(&after, s + 1, sizeof after);
  const std::uint64_t before_point = (std::uint64_t{1} << (8 * whole)) - 1;
  const std::uint64_t head = (at & before_point) | (after & ~before_point);
  const int n = leading_digits(head);
  if (n == whole) return nullptr;
  if (n < 8) {
    value = digits_value(head, n);
    count = n;
    return s + n + 1;
  }
  value = eight_digit_value(head);
  std::uint64_t next = 0;
  std::memcpy(&next, s + 9, sizeof next);
  const int more = leading_digits(next);
  count = 8 + more;
  if (more == 0) return s + 9;
  value = value * kPow10U[more] + digits_value(next, more);
  if (more < 8) return s + 9 + more;
  std::memcpy(&next, s + 17, sizeof next);
  const int rest = leading_digits(next);
  if (rest > 3) return nullptr;
  for (int i = 0; i < rest; ++i) value = value * 10 + (((next >> (8 * i)) & 0xFF) - '0');
  count += rest;
  return s + 17 + rest;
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
  explicit KeyIndex(std::size_t members) : table_(table().lease()), slots_(*table_) {
    std::size_t size = 64;
    while (size < 2 * members) size *= 2;
    slots_.assign(size, 0);
    mask_ = size - 1;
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
  static ThreadKept<std::vector<std::size_t>>& table() {
    thread_local ThreadKept<std::vector<std::size_t>> t;
    return t;
  }
  ThreadKept<std::vector<std::size_t>>::Lease table_;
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

// 2^shift / 5^k rounded down, for k = 1 to 27, with shift chosen so that it has 128 bits.
struct Reciprocal {
  std::uint64_t high;
  std::uint64_t low;
  int shift;
};
constexpr Reciprocal kFifthPowers[] = {
    {0xCCCCCCCCCCCCCCCC, 0xCCCCCCCCCCCCCCCC, 130},
    {0xA3D70A3D70A3D70A, 0x3D70A3D70A3D70A3, 132},
    {0x83126E978D4FDF3B, 0x645A1CAC083126E9, 134},
    {0xD1B71758E219652B, 0xD3C36113404EA4A8, 137},
    {0xA7C5AC471B478423, 0x0FCF80DC33721D53, 139},
    {0x8637BD05AF6C69B5, 0xA63F9A49C2C1B10F, 141},
    {0xD6BF94D5E57A42BC, 0x3D32907604691B4C, 144},
    {0xABCC77118461CEFC, 0xFDC20D2B36BA7C3D, 146},
    {0x89705F4136B4A597, 0x31680A88F8953030, 148},
    {0xDBE6FECEBDEDD5BE, 0xB573440E5A884D1B, 151},
    {0xAFEBFF0BCB24AAFE, 0xF78F69A51539D748, 153},
    {0x8CBCCC096F5088CB, 0xF93F87B7442E45D3, 155},
    {0xE12E13424BB40E13, 0x2865A5F206B06FB9, 158},
    {0xB424DC35095CD80F, 0x538484C19EF38C94, 160},
    {0x901D7CF73AB0ACD9, 0x0F9D37014BF60A10, 162},
    {0xE69594BEC44DE15B, 0x4C2EBE687989A9B3, 165},
    {0xB877AA3236A4B449, 0x09BEFEB9FAD487C2, 167},
    {0x9392EE8E921D5D07, 0x3AFF322E62439FCF, 169},
    {0xEC1E4A7DB69561A5, 0x2B31E9E3D06C32E5, 172},
    {0xBCE5086492111AEA, 0x88F4BB1CA6BCF584, 174},
    {0x971DA05074DA7BEE, 0xD3F6FC16EBCA5E03, 176},
    {0xF1C90080BAF72CB1, 0x5324C68B12DD6338, 179},
    {0xC16D9A0095928A27, 0x75B7053C0F178293, 181},
    {0x9ABE14CD44753B52, 0xC4926A9672793542, 183},
    {0xF79687AED3EEC551, 0x3A83DDBD83F52204, 186},
    {0xC612062576589DDA, 0x95364AFE032A819D, 188},
    {0x9E74D1B791E07E48, 0x775EA264CF55347D, 190},
};

// value / 10^k for k = 1 to 27, correctly rounded, from the top 128 of the 192 bits of
// value * R with R = 2^shift / 5^k rounded down. R errs by less than one, so the exact
// product lies less than 2^64 above the computed one: the top 128 bits are exact or one
// too small. Brought to 128 significant bits, the 53 of the double are followed by 75
// that decide its rounding: clearly below or above half of their unit, whatever the
// error; within a few units of a tie (about one value in a thousand) the general
// conversion decides (false).
[[gnu::always_inline]] inline bool divided_by_power_of_ten(std::uint64_t value, long k, double& out) {
  using U128 = unsigned __int128;
  const Reciprocal& r = kFifthPowers[k - 1];
  const int lz = std::countl_zero(value);
  const std::uint64_t w = value << lz;
  const U128 low = static_cast<U128>(w) * r.low;
  U128 top = static_cast<U128>(w) * r.high + static_cast<std::uint64_t>(low >> 64);
  const int carry = static_cast<int>(top >> 127);  // the product has 192 bits, else 191
  // The top 64 of the 128 significant bits, without branches: which way the data goes is
  // as good as random.
  const auto high = static_cast<std::uint64_t>(top >> (63 + carry));
  const std::uint64_t round_bits = high & 0x7FF;  // the top 11 of the 75
  if (round_bits == 0x3FF || round_bits == 0x400) return false;
  std::uint64_t m = (high >> 11) + static_cast<std::uint64_t>(round_bits > 0x400);
  int exponent = 52 + 75 + 64 - 1 + carry - lz - r.shift - static_cast<int>(k) + 1023;  // biased
  if (m == std::uint64_t{1} << 53) {  // rounded up to the next power of two
    m >>= 1;
    ++exponent;
  }
  if (exponent < 1 || exponent > 2046) return false;
  const std::uint64_t bits = (static_cast<std::uint64_t>(exponent) << 52) | (m & ((std::uint64_t{1} << 52) - 1));
  std::memcpy(&out, &bits, sizeof out);
  return true;
}

// value * 10^power as one correctly rounded operation: short values (below 2^53, powers to
// 22) on exact doubles, longer ones of at most 19 digits over powers down to 10^-27 in
// integers. Everything else takes the general conversion (false).
[[gnu::always_inline]] inline bool quick_double(const Digits& digits, double& out) {
  constexpr long kMaxShortPower = 22;  // 5^22 < 2^53
  if (digits.value <= (std::uint64_t{1} << 53) && digits.power >= -kMaxShortPower && digits.power <= kMaxShortPower) {
    const auto m = static_cast<double>(digits.value);
    out = digits.power < 0 ? m / POW10_EXACT[-digits.power] : m * POW10_EXACT[digits.power];
    return true;
  }
  constexpr long kMaxPower = 27;
  if (digits.significant > 19 || digits.power >= 0 || digits.power < -kMaxPower) return false;
  if (digits.value == 0) {
    out = 0.0;
    return true;
  }
  return divided_by_power_of_ten(digits.value, -digits.power, out);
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
  // A whole number beyond 64 bits read so far: where its value stands (on the value stack
  // or, from the innermost out, in the lists and records closed over it) and its literal.
  struct Literal {
    std::size_t slot;
    std::vector<std::size_t> places;
    std::string_view text;
  };

  // With `literals`, the reader keeps the literal of each whole number beyond 64 bits.
  Reader(std::string_view text, Tokens tokens, std::vector<Literal>* literals = nullptr)
      : text_(text),
        tokens_(tokens),
        stacks_(stacks().lease()),
        values_(stacks_->values),
        keys_(stacks_->keys),
        open_(stacks_->open),
        literals_(literals) {}
  // The stacks keep their room for the thread's next text.
  ~Reader() {
    values_.clear();
    keys_.clear();
    open_.clear();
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
  static ThreadKept<Stacks>& stacks() {
    thread_local ThreadKept<Stacks> s;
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
    if (i < n && static_cast<unsigned char>(t[i]) > ' ') return;  // mostly no blank at all
    while (i < n && (t[i] == ' ' || t[i] == '\n' || t[i] == '\r' || t[i] == '\t')) ++i;
    pos_ = i;
  }

  bool open(char c);
  bool close_or_next();
  bool next_element();
  void close_list();
  void replace_top(std::size_t first, Json& done);
  void member_name();
  void scalar();
  void literal(const char* rest);
  std::string string_text();
  void escape(std::string& out);
  unsigned hex4(std::size_t escape_at);
  void utf8_sequence(std::string& out);
  [[gnu::always_inline]] inline void number();
  [[gnu::always_inline]] inline bool quick_number();
  [[gnu::noinline]] void general_number();
  std::size_t digit_run(Digits& digits);
  bool number_token(bool minus, double& out);
  Json integer(std::size_t start);
  Json floating(std::size_t start, bool minus);
  bool literals_from(std::size_t first) const {
    return literals_ != nullptr && !literals_->empty() && literals_->back().slot >= first;
  }
  void place_list_literals(std::size_t first);
  void place_record_literals(const Open& top);

  std::string_view text_;
  Tokens tokens_;
  std::size_t pos_ = 0;
  ThreadKept<Stacks>::Lease stacks_;
  std::vector<Json>& values_;
  std::vector<std::string>& keys_;
  std::vector<Open>& open_;
  std::vector<Literal>* literals_;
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
    if (!open_.back().object) {
      if (next_element()) return true;
      close_list();
      continue;
    }
    skip_blanks();
    if (consume(',')) {
      skip_blanks();
      member_name();
      return true;
    }
    if (!consume('}')) refuse(kMissCommaOrCurly, pos_);
    const Open top = open_.back();
    open_.pop_back();
    if (literals_from(top.first_value)) place_record_literals(top);
    Json done = build_object(keys_, values_, top.first_key, top.first_value);
    keys_.resize(top.first_key);
    replace_top(top.first_value, done);
  }
  return false;
}

// In a list after an element: reads on through the numbers that follow (lists of prices
// are most of what large texts hold) as scalar() would. True when an element of another
// kind follows a comma, false at the closing bracket.
bool Reader::next_element() {
  for (;;) {
    skip_blanks();
    if (!consume(',')) {
      if (!consume(']')) refuse(kMissCommaOrSquare, pos_);
      return false;
    }
    skip_blanks();
    const char c = peek();
    if (!is_digit(c) && c != '-') return true;
    number();
  }
}

// The open list's elements, taken off the value stack, as one list in their place.
void Reader::close_list() {
  const std::size_t first = open_.back().first_value;
  open_.pop_back();
  if (literals_from(first)) place_list_literals(first);
  const auto elements = values_.begin() + static_cast<std::ptrdiff_t>(first);
  Json done(Json::array_t(std::make_move_iterator(elements), std::make_move_iterator(values_.end())));
  replace_top(first, done);
}

// The literals read since the list opened at `first` (the last ones kept: everything read
// after it opened lies within it) now stand in that list, at their element's place.
void Reader::place_list_literals(std::size_t first) {
  for (auto it = literals_->rbegin(); it != literals_->rend() && it->slot >= first; ++it) {
    it->places.push_back(it->slot - first);
    it->slot = first;
  }
}

// As for a list, at the place its member takes in the record; a literal whose member a
// later one of the same key replaces is dropped with it.
void Reader::place_record_literals(const Open& top) {
  const std::size_t n = keys_.size() - top.first_key;
  std::vector<std::size_t> place(n);
  std::vector<bool> replaced(n, false);
  std::unordered_map<std::string_view, std::size_t> latest;
  std::size_t places = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto [it, fresh] = latest.try_emplace(keys_[top.first_key + i], i);
    if (fresh) {
      place[i] = places++;
    } else {
      place[i] = place[it->second];
      replaced[it->second] = true;
      it->second = i;
    }
  }
  auto from = literals_->end();
  while (from != literals_->begin() && std::prev(from)->slot >= top.first_value) --from;
  auto kept = from;
  for (auto it = from; it != literals_->end(); ++it) {
    const std::size_t member = it->slot - top.first_value;
    if (replaced[member]) continue;
    it->places.push_back(place[member]);
    it->slot = top.first_value;
    if (kept != it) *kept = std::move(*it);
    ++kept;
  }
  literals_->erase(kept, literals_->end());
}

// Puts `done` in the place of the values from `first` on (at least one, each moved out
// into `done`).
void Reader::replace_top(std::size_t first, Json& done) {
  values_.resize(first + 1);
  values_.back().swap(done);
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
  append_utf8(out, cp);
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
// The common forms take the quick path inline; the rest, out of line, the general one.
void Reader::number() {
  if (!quick_number()) general_number();
}

void Reader::general_number() {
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

// The common forms, [-] (0 | 1-9 and up to 15 digits) [. digits] with at most 19 digits
// (a whole part of 8 or more: at most 15 after the point) and no exponent, read eight
// digits at a time where the text has room to read ahead: the same values as the general
// path. False, with nothing read, for any other text.
bool Reader::quick_number() {
  constexpr std::size_t kRoom = 40;  // the sign, 16 + 16 digits, the point and the byte after
  if (text_.size() - pos_ < kRoom) return false;
  const char* const first = text_.data() + pos_;
  const bool minus = *first == '-';
  const char* const s = first + (minus ? 1 : 0);
  std::uint64_t chunk = 0;
  std::memcpy(&chunk, s, sizeof chunk);
  const int whole = leading_digits(chunk);
  if (whole == 0 || (*s == '0' && whole > 1)) return false;
  std::uint64_t value = 0;
  int count = 0;
  int fraction = 0;
  const char* p = s;
  if (whole < 8 && s[whole] == '.') {
    p = dotless_digits(s, whole, value, count);
    if (p == nullptr) return false;
    fraction = count - whole;
  } else if (whole < 8) {
    value = digits_value(chunk, whole);
    count = whole;
    p = s + whole;
  } else {
    if (digit_chunks(p, value, count) == 16) return false;
    if (*p == '.') {
      ++p;
      fraction = digit_chunks(p, value, count);
      if (fraction == 0 || fraction == 16 || count > 19) return false;
    }
  }
  if (*p == 'e' || *p == 'E') return false;
  const std::size_t start = pos_;
  pos_ = static_cast<std::size_t>(p - text_.data());
  if (fraction == 0) {
    const auto i = static_cast<std::int64_t>(value);
    values_.emplace_back(minus ? -i : i);
  } else if (double d = 0.0; quick_double(Digits{value, count, -fraction}, d)) {
    values_.emplace_back(minus ? -d : d);
  } else {
    values_.push_back(floating(start, minus));
  }
  return true;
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
  if (literals_ != nullptr) {
    literals_->push_back({values_.size(), {}, std::string_view(first, static_cast<std::size_t>(last - first))});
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

const std::string* NumberLiterals::find(const Json& number) const {
  const auto it = literals_.find(&number);
  return it == literals_.end() ? nullptr : &it->second;
}

void NumberLiterals::add(const Json& number, std::string literal) { literals_[&number] = std::move(literal); }

NumberLiterals parse_keeping_literals(std::string_view text, Json& into, Tokens tokens) {
  std::vector<Reader::Literal> read;
  into = Reader(text, tokens, &read).document();
  NumberLiterals literals;
  for (const Reader::Literal& literal : read) {
    const Json* value = &into;
    for (auto place = literal.places.rbegin(); place != literal.places.rend(); ++place) {
      value = value->is_array() ? &(*value)[*place]
                                : &(value->get_ref<const Json::object_t&>().begin() + static_cast<std::ptrdiff_t>(*place))->second;
    }
    literals.add(*value, std::string(literal.text));
  }
  return literals;
}

}  // namespace common
