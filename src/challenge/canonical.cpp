#include "challenge/canonical.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "challenge/kestrov.hpp"
#include "common/digest.hpp"
#include "common/errors.hpp"
#include "common/json_text.hpp"
#include "common/text.hpp"
#include "common/utf8_check.hpp"

namespace kestrov {

using common::Json;
using common::ValueError;

namespace {

template <class Int>
void append_integer(std::string& out, Int i) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, i).ptr);
}

// A double: whole values below 1e15 as their integer digits (negative zero as "0"), the rest
// from the shortest round-trip digits in ECMAScript's layout.
void append_js_double(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
  } else if (d == std::trunc(d) && std::fabs(d) < 1e15) {
    append_integer(out, static_cast<std::int64_t>(d));
  } else {
    out += common::ecma_number(d);
  }
}

void append_js_string(std::string& out, const std::string& s) {
  if (!common::valid_utf8(s)) throw ValueError("A text of the ledger is not valid Unicode, so it cannot be sealed.");
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s, run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(s, run, s.size() - run);
  out += '"';
}

void append_js_json(std::string& out, const Json& v, int depth);

// A record's entries in their own order; `skip` leaves out the key "hash" (the top level of
// a record that is being sealed).
void append_js_object(std::string& out, const Json& v, int depth, bool skip_hash) {
  out += '{';
  bool first = true;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (skip_hash && it.key() == "hash") continue;
    if (!first) out += ',';
    first = false;
    append_js_string(out, it.key());
    out += ':';
    append_js_json(out, it.value(), depth + 1);
  }
  out += '}';
}

void append_js_json(std::string& out, const Json& v, int depth) {
  if (depth > common::kMaxJsonDepth) {
    throw ValueError("A ledger record nests deeper than " + std::to_string(common::kMaxJsonDepth) + " levels.");
  }
  switch (v.type()) {
    case Json::value_t::null:
      out += "null";
      return;
    case Json::value_t::string:
      append_js_string(out, v.get_ref<const std::string&>());
      return;
    case Json::value_t::array: {
      out += '[';
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (i > 0) out += ',';
        append_js_json(out, v[i], depth + 1);
      }
      out += ']';
      return;
    }
    case Json::value_t::object:
      append_js_object(out, v, depth, false);
      return;
    case Json::value_t::boolean:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      append_js_num(out, v);
      return;
    default:
      throw ValueError("A ledger value of this kind cannot be sealed.");
  }
}

// The seal of one record, its text written into `text` (kept by the caller between records).
std::string seal(const Json& rec, std::string& text) {
  if (!rec.is_object()) throw ValueError("A ledger record must be a JSON object.");
  text.clear();
  append_js_object(text, rec, 0, true);
  return common::sha256_hex(text);
}

}  // namespace

void append_js_num(std::string& out, const Json& x) {
  switch (x.type()) {
    case Json::value_t::boolean:
      out += x.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      append_integer(out, x.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      append_integer(out, x.get<std::uint64_t>());
      return;
    case Json::value_t::number_float:
      append_js_double(out, x.get<double>());
      return;
    default:
      throw ValueError("Only a boolean or a number has a number text, not " + common::py_str(x) + ".");
  }
}

std::string _js_num(const Json& x) {
  std::string out;
  append_js_num(out, x);
  return out;
}

std::string _js_json(const Json& v) {
  std::string out;
  append_js_json(out, v, 0);
  return out;
}

std::string record_hash(const Json& rec) {
  std::string text;
  return seal(rec, text);
}

Json check_chain(const Json& ledger) {
  if (!ledger.is_array()) throw ValueError("The ledger must be a list of records.");
  std::string prev(GENESIS);
  std::string text;
  for (std::size_t i = 0; i < ledger.size(); ++i) {
    const Json& rec = ledger[i];
    if (!rec.is_object()) throw ValueError(fmt::format("Ledger record {} is not a record.", i + 1));
    const Json& link = common::get(rec, "prev");
    if (!link.is_string() || link.get_ref<const std::string&>() != prev) {
      return Json{{"ok", false}, {"brokenAt", i}, {"why", "the record does not point to the one before it"}};
    }
    const Json& hash = common::get(rec, "hash");
    const std::string digest = seal(rec, text);
    if (!hash.is_string() || digest != hash.get_ref<const std::string&>()) {
      return Json{{"ok", false}, {"brokenAt", i}, {"why", "the record was changed after it was sealed"}};
    }
    prev = digest;
  }
  return Json{{"ok", true}, {"brokenAt", nullptr}, {"last", prev}};
}

}  // namespace kestrov
