#include "common/json_stream.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "common/numbers.hpp"
#include "common/text.hpp"

namespace common {

namespace {

// A key or text that needs no escape is written as it stands; others go through dump().
bool plain_text(std::string_view s) {
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
  }
  return true;
}

void put_text(std::string& out, std::string_view s, const WriteOptions& o) {
  if (plain_text(s)) {
    out += '"';
    out += s;
    out += '"';
  } else {
    out += dump(Json(std::string(s)), o);
  }
}

constexpr double POW10[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};

// Writes y, a value rounded to `decimals` places, when it is the double nearest to k / 10^d
// for a whole k: below 2^50 / 10^d the floats are far denser than such decimals, so no
// shorter decimal lies within half a unit of y and those digits with trailing zeros dropped
// are y's shortest text. False when that does not hold.
bool put_short_decimal(std::string& out, double y, int decimals) {
  const double scale = POW10[decimals];
  if (!(std::fabs(y) < 1125899906842624.0 / scale) || y == 0.0) return false;
  const double scaled = std::nearbyint(y * scale);
  const auto k = static_cast<std::int64_t>(scaled);
  if (static_cast<double>(k) / scale != y) return false;
  std::uint64_t digits = k < 0 ? static_cast<std::uint64_t>(-k) : static_cast<std::uint64_t>(k);
  const auto unit = static_cast<std::uint64_t>(scale);
  std::uint64_t frac = digits % unit;
  int places = decimals;
  while (places > 1 && frac % 10 == 0) {
    frac /= 10;
    --places;
  }
  char buf[48];
  char* p = buf;
  if (k < 0) *p++ = '-';
  p = std::to_chars(p, buf + sizeof buf, digits / unit).ptr;
  *p++ = '.';
  char tail[8];
  char* t = std::to_chars(tail, tail + sizeof tail, frac).ptr;
  const int width = decimals == 0 ? 1 : places;
  for (auto pad = width - static_cast<int>(t - tail); pad > 0; --pad) *p++ = '0';
  p = std::copy(tail, t, p);
  out.append(buf, p);
  return true;
}

}  // namespace

JsonStream::JsonStream(const WriteOptions& options) : o_(options) {
  if (options.indent >= 0) throw std::invalid_argument("JsonStream writes one-line text only.");
}

void JsonStream::item() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (first_.empty()) return;
  if (!first_.back()) out_ += o_.item_sep;
  first_.back() = false;
}

void JsonStream::begin_record() {
  item();
  out_ += '{';
  first_.push_back(true);
}

void JsonStream::end_record() {
  first_.pop_back();
  out_ += '}';
}

void JsonStream::begin_list() {
  item();
  out_ += '[';
  first_.push_back(true);
}

void JsonStream::end_list() {
  first_.pop_back();
  out_ += ']';
}

void JsonStream::key(std::string_view name) {
  item();
  put_text(out_, name, o_);
  out_ += o_.key_sep;
  after_key_ = true;
}

void JsonStream::real(double x) {
  item();
  if (std::isfinite(x)) {
    append_float_repr(out_, x);
  } else {
    out_ += dump(Json(x), o_);
  }
}

void JsonStream::rounded(double x, int decimals) {
  if (decimals < 0 || decimals > 4) throw std::invalid_argument("JsonStream rounds to 0 to 4 decimals.");
  const double y = round_to(x, decimals);
  if (!std::isfinite(y)) return real(y);
  item();
  if (!put_short_decimal(out_, y, decimals)) append_float_repr(out_, y);
}

void JsonStream::integer(std::int64_t i) {
  item();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out_.append(buf, r.ptr);
}

void JsonStream::null() {
  item();
  out_ += "null";
}

void JsonStream::value(const Json& v) {
  item();
  out_ += dump(v, o_);
}

}  // namespace common
