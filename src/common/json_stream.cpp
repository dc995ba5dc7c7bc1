#include "common/json_stream.hpp"

#include <charconv>
#include <cmath>
#include <stdexcept>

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
