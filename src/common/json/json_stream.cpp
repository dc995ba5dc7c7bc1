#include "common/json/json_stream.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"

namespace common {

namespace {

// Whether a key needs no escape.
bool plain_text(std::string_view s) {
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
  }
  return true;
}

constexpr double POW10[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
constexpr std::size_t SHORT_DECIMAL_MAX = 48;

// k / 10^D as its short decimal: the digits of k with the point set and trailing zeros of
// the fraction dropped (one kept). D is a constant, so the divisions by 10^D and 10 are
// multiplications.
template <int D>
char* put_units_of(char* out, std::int64_t k) {
  constexpr std::uint64_t unit = D == 0 ? 1 : D == 1 ? 10 : D == 2 ? 100 : D == 3 ? 1000 : 10000;
  const std::uint64_t digits = k < 0 ? 0 - static_cast<std::uint64_t>(k) : static_cast<std::uint64_t>(k);
  char* p = out;
  if (k < 0) *p++ = '-';
  p = std::to_chars(p, out + SHORT_DECIMAL_MAX, digits / unit).ptr;
  *p++ = '.';
  if constexpr (D == 0) {
    *p++ = '0';
    return p;
  } else {
    std::uint64_t frac = digits % unit;
    for (int i = D - 1; i >= 0; --i) {
      p[i] = static_cast<char>('0' + frac % 10);
      frac /= 10;
    }
    int width = D;
    while (width > 1 && p[width - 1] == '0') --width;
    return p + width;
  }
}

char* put_units(char* out, std::int64_t k, int decimals) {
  switch (decimals) {
    case 0: return put_units_of<0>(out, k);
    case 1: return put_units_of<1>(out, k);
    case 2: return put_units_of<2>(out, k);
    case 3: return put_units_of<3>(out, k);
    default: return put_units_of<4>(out, k);
  }
}

// Writes y, a value rounded to `decimals` places, when it is the double nearest to k / 10^d
// for a whole k: below 2^50 / 10^d the floats are far denser than such decimals, so no
// shorter decimal lies within half a unit of y and those digits with trailing zeros dropped
// are y's shortest text, written at `out` (room for SHORT_DECIMAL_MAX characters) with
// `end` set past them. False when that does not hold.
bool put_short_decimal(char* out, char*& end, double y, int decimals) {
  const double scale = POW10[decimals];
  if (!(std::fabs(y) < 1125899906842624.0 / scale) || y == 0.0) return false;
  const double scaled = std::nearbyint(y * scale);
  const auto k = static_cast<std::int64_t>(scaled);
  if (static_cast<double>(k) / scale != y) return false;
  end = put_units(out, k, decimals);
  return true;
}

}  // namespace

JsonStream::JsonStream(const WriteOptions& options) : o_(options) {
  if (options.indent >= 0) throw std::invalid_argument("JsonStream writes one-line text only.");
  short_sep_ = options.item_sep.size() <= sizeof sep_;
  if (short_sep_) {
    sep_size_ = options.item_sep.size();
    std::copy_n(options.item_sep.data(), sep_size_, sep_);
  }
}

void JsonStream::reserve(std::size_t bytes) { out_.reserve(bytes); }

// The written room is opened a piece at a time, so reserved room never written is never
// touched; past the capacity the text grows as a string does.
void JsonStream::grow(std::size_t n) { out_.resize(std::max(used_ + n, out_.size() + (64U << 10))); }

std::string JsonStream::take() {
  out_.resize(used_);
  used_ = 0;
  return std::move(out_);
}

void JsonStream::begin_record() {
  item();
  put('{');
  first_.push_back(true);
}

void JsonStream::end_record() {
  first_.pop_back();
  put('}');
}

void JsonStream::begin_list() {
  item();
  put('[');
  first_.push_back(true);
}

void JsonStream::end_list() {
  first_.pop_back();
  put(']');
}

// A key that needs no escape is written as it stands; others go through dump().
void JsonStream::key(std::string_view name) {
  item();
  if (plain_text(name)) {
    put('"');
    put(name);
    put('"');
  } else {
    put(dump(Json(std::string(name)), o_));
  }
  put(o_.key_sep);
  after_key_ = true;
}

void JsonStream::real(double x) {
  item();
  put_real(x);
}

void JsonStream::put_real(double x) {
  if (std::isfinite(x)) {
    char* at = room(FLOAT_REPR_MAX);
    used_ = static_cast<std::size_t>(write_float_repr(at, x) - out_.data());
  } else {
    put(dump(Json(x), o_));
  }
}

void JsonStream::rounded(double x, int decimals) {
  check_decimals(decimals);
  item();
  put_rounded(x, decimals);
}

void JsonStream::check_decimals(int decimals) {
  if (decimals < 0 || decimals > 4) throw std::invalid_argument("JsonStream rounds to 0 to 4 decimals.");
}

void JsonStream::put_rounded(double x, int decimals) {
  // Where rounding's quick path gives the units, a value of fewer than 2^50 of them is
  // written from them (the same digits put_short_decimal finds from the rounded double).
  if (const auto k = round_units(x, decimals); k && *k != 0 && *k > -(1LL << 50) && *k < (1LL << 50)) {
    char* at = room(SHORT_DECIMAL_MAX);
    used_ = static_cast<std::size_t>(put_units(at, *k, decimals) - out_.data());
    return;
  }
  const double y = round_to(x, decimals);
  if (!std::isfinite(y)) return put_real(y);
  char* at = room(std::max(SHORT_DECIMAL_MAX, FLOAT_REPR_MAX));
  char* end = nullptr;
  if (!put_short_decimal(at, end, y, decimals)) end = write_float_repr(at, y);
  used_ = static_cast<std::size_t>(end - out_.data());
}

// A whole list: each element through `put_one`, the separators between them written here.
template <class Element, class PutOne>
void JsonStream::put_list(std::span<const Element> xs, PutOne&& put_one) {
  begin_list();
  for (std::size_t i = 0; i < xs.size(); ++i) {
    if (i > 0) put_separator();
    put_one(xs[i]);
  }
  if (!xs.empty()) first_.back() = false;
  end_list();
}

void JsonStream::real_list(std::span<const std::optional<double>> xs) {
  put_list(xs, [this](const std::optional<double>& x) { x ? put_real(*x) : put("null"); });
}

void JsonStream::rounded_list(std::span<const std::optional<double>> xs, int decimals) {
  check_decimals(decimals);
  put_list(xs, [this, decimals](const std::optional<double>& x) { x ? put_rounded(*x, decimals) : put("null"); });
}

void JsonStream::integer_list(std::span<const int> xs) {
  put_list(xs, [this](int x) { put_integer(x); });
}

void JsonStream::integer(std::int64_t i) {
  item();
  put_integer(i);
}

void JsonStream::put_integer(std::int64_t i) {
  char* at = room(24);
  used_ = static_cast<std::size_t>(std::to_chars(at, at + 24, i).ptr - out_.data());
}

void JsonStream::null() {
  item();
  put("null");
}

void JsonStream::value(const Json& v) {
  item();
  put(dump(v, o_));
}

ListsWritten::ListsWritten(std::vector<std::string> parts, std::size_t stretches)
    : parts_(std::move(parts)), stretches_(stretches) {}

std::size_t ListsWritten::bytes() const {
  std::size_t n = 0;
  for (const std::string& p : parts_) n += p.size();
  return n;
}

void ListsWritten::put(JsonStream& w, std::size_t which) const {
  w.begin_list();
  for (std::size_t k = which * stretches_; k < (which + 1) * stretches_; ++k) {
    const std::string& p = parts_[k];
    // The part's inside: its items, the separator before them but the first.
    if (p.size() > 2) w.written(std::string_view(p).substr(1, p.size() - 2));
  }
  w.end_list();
}

ListsWritten lists_apart(const ListsApart& shape, const WriteOptions& options, const WriteStretch& write) {
  const std::size_t cuts = std::max<std::size_t>(shape.stretches, 1);
  std::vector<std::string> parts(shape.lists * cuts);
  const auto write_part = [&](std::size_t task) {
    const std::size_t which = task / cuts, k = task % cuts;
    JsonStream part(options);
    write(part, which, shape.size * k / cuts, shape.size * (k + 1) / cuts);
    parts[task] = part.take();
    return true;
  };
  if (OrderedPool* const pool = part_workers()) {
    pool->map<bool>(parts.size(), write_part);
  } else {
    for (std::size_t task = 0; task < parts.size(); ++task) write_part(task);
  }
  return ListsWritten(std::move(parts), cuts);
}

}  // namespace common
