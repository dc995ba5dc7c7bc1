#include "common/candle_table.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include <simdjson.h>

#include "common/errors.hpp"
#include "common/json_text.hpp"
#include "common/simdjson_take.hpp"

namespace common {

namespace {

namespace od = simdjson::ondemand;

using Decline = TextDecline;

CandleTable::Shape shape_of(const Json& candles) {
  if (candles.is_array()) return CandleTable::Shape::list;
  if (candles.is_object()) return CandleTable::Shape::record;
  if (candles.is_string()) return CandleTable::Shape::text;
  return CandleTable::Shape::other;
}

// A number as the general reader types it: integers that fit 64 bits signed stay signed,
// larger ones unsigned, everything else a float.
inline Json number_value(od::number n) {
  if (n.is_double()) return Json(n.get_double());
  if (n.is_int64()) return Json(n.get_int64());
  const std::uint64_t u = n.get_uint64();
  if (u <= static_cast<std::uint64_t>(INT64_MAX)) return Json(static_cast<std::int64_t>(u));
  return Json(u);
}

// A scalar value other than a number; a list or a record is left to the general reader.
// A field no engine reads is checked the same way (Keep::kCheckOnly) but not kept.
enum class Keep : std::uint8_t { kValue, kCheckOnly };

Json other_scalar(od::value v, Keep keep) {
  switch (take(v.type())) {
    case od::json_type::string: {
      const std::string_view s = take(v.get_string());
      return keep == Keep::kValue ? Json(std::string(s)) : Json();
    }
    case od::json_type::boolean:
      return keep == Keep::kValue ? Json(take(v.get_bool())) : (take(v.get_bool()), Json());
    case od::json_type::null:
      if (!take(v.is_null())) throw Decline{};
      return Json(nullptr);
    default:  // a malformed or too long number, a list, a record
      throw Decline{};
  }
}

// Numbers, by far the most common, are tried first: a failed number read leaves the value
// unread.
Json scalar_value(od::value v, Keep keep = Keep::kValue) {
  od::number n;
  if (v.get_number().get(n) == simdjson::SUCCESS) return number_value(n);
  return other_scalar(v, keep);
}

// Sets a field of a fresh row. A fresh field is null, which owns nothing, so the value is
// built in its place; a repeated key replaces the earlier value.
inline void put(Json& cell, od::value v) {
  od::number n;
  const bool number = v.get_number().get(n) == simdjson::SUCCESS;
  if (cell.is_null()) {
    if (number) {
      ::new (static_cast<void*>(&cell)) Json(number_value(n));
    } else {
      ::new (static_cast<void*>(&cell)) Json(other_scalar(v, Keep::kValue));
    }
  } else {
    cell = number ? number_value(n) : other_scalar(v, Keep::kValue);
  }
}

// The key as written; a key with an escape is left to the general reader.
std::string_view plain_key(od::field& f) {
  const char* raw = f.key().raw();
  std::size_t n = 0;
  while (raw[n] != '"') {
    if (raw[n] == '\\') throw Decline{};
    ++n;
  }
  return {raw, n};
}

// Fields read later replace earlier ones of the same key, as in the general reader.
void read_record(od::object record, CandleTable& table) {
  table.add_row(true);
  for (auto item : record) {
    od::field f = take(std::move(item));
    const auto key = candle_key(plain_key(f));
    if (key && table.keeps(*key)) {
      put(table.cell(*key), f.value());
    } else {
      scalar_value(f.value(), Keep::kCheckOnly);
    }
  }
}

void read_list(od::value v, CandleTable& table) {
  od::array list = take(v.get_array());
  for (auto item : list) {
    od::value entry = take(std::move(item));
    if (take(entry.type()) == od::json_type::object) {
      read_record(take(entry.get_object()), table);
    } else {
      scalar_value(entry, Keep::kCheckOnly);
      table.add_row(false);
    }
  }
}

// The text of a value: a list or a record whole, a scalar as its token.
std::string_view raw_text(od::value v) {
  switch (take(v.type())) {
    case od::json_type::array: return take(take(v.get_array()).raw_json());
    case od::json_type::object: return take(take(v.get_object()).raw_json());
    default: return v.raw_json_token();
  }
}

// Nothing may follow the argument list: every token of the text has been read.
bool at_end(od::document& doc) {
  const char* at = nullptr;
  return doc.current_location().get(at) == simdjson::OUT_OF_BOUNDS;
}

// The other arguments go through the general reader, on their own text.
Json general_value(od::value v) {
  const std::string_view raw = raw_text(v);
  try {
    return parse(raw);
  } catch (const ValueError&) {
    throw Decline{};
  }
}

// Room for the rows up front: a table grown step by step touches twice the memory. A
// candle record takes some 50 bytes of text or more.
std::size_t rows_guess(std::size_t text_bytes) { return std::min<std::size_t>(text_bytes / 48, 1U << 20); }

// One parser and one padded copy of the text per thread, reused across calls.
struct ThreadBuffers {
  od::parser parser;
  std::string padded;
};

ThreadBuffers& buffers() {
  thread_local ThreadBuffers b;
  return b;
}

}  // namespace

CandleTable::CandleTable(Shape shape, CandleFields fields) : shape_(shape) {
  for (std::size_t k = 0; k < CANDLE_KEYS; ++k) {
    column_[k] = fields.has(static_cast<CandleKey>(k)) ? static_cast<std::int8_t>(width_++) : std::int8_t{-1};
  }
}

void CandleTable::add_row(bool record) {
  record_.push_back(record ? 1 : 0);
  cells_.resize(cells_.size() + width_);
}

void CandleTable::reserve(std::size_t rows) {
  record_.reserve(rows);
  cells_.reserve(rows * width_);
}

std::optional<CandleKey> candle_key(std::string_view name) {
  switch (name.size()) {
    case 3:
      if (name == "low") return CandleKey::low;
      if (name == "buy") return CandleKey::buy;
      break;
    case 4:
      if (name == "open") return CandleKey::open;
      if (name == "high") return CandleKey::high;
      if (name == "time") return CandleKey::time;
      if (name == "real") return CandleKey::real;
      break;
    case 5:
      if (name == "close") return CandleKey::close;
      if (name == "delta") return CandleKey::delta;
      break;
    case 6:
      if (name == "volume") return CandleKey::volume;
      if (name == "trades") return CandleKey::trades;
      break;
    case 7:
      if (name == "flowVol") return CandleKey::flowVol;
      break;
    default:
      break;
  }
  return std::nullopt;
}

CandleTable candle_table(const Json& candles) {
  CandleTable table(shape_of(candles));
  if (!candles.is_array()) return table;
  table.view_ = true;
  table.record_.reserve(candles.size());
  table.views_.assign(candles.size() * CANDLE_KEYS, &null_json());
  const Json** row = table.views_.data();
  for (const Json& entry : candles) {
    table.record_.push_back(entry.is_object() ? 1 : 0);
    if (entry.is_object()) {
      for (auto it = entry.begin(); it != entry.end(); ++it) {
        if (auto key = candle_key(it.key())) row[static_cast<std::size_t>(*key)] = &*it;
      }
    }
    row += CANDLE_KEYS;
  }
  return table;
}

namespace {

// A list of numbers and nulls, a null read as NaN; anything else is declined.
std::vector<double> read_numbers(od::value v, std::size_t guess) {
  std::vector<double> out;
  out.reserve(guess);
  for (auto item : take(v.get_array())) {
    od::value e = take(std::move(item));
    od::number n;
    if (e.get_number().get(n) == simdjson::SUCCESS) {
      out.push_back(n.is_double() ? n.get_double()
                    : n.is_int64() ? static_cast<double>(n.get_int64())
                                   : static_cast<double>(n.get_uint64()));
    } else if (take(e.type()) == od::json_type::null && take(e.is_null())) {
      out.push_back(std::numeric_limits<double>::quiet_NaN());
    } else {
      throw Decline{};
    }
  }
  return out;
}

}  // namespace

std::optional<NumberListsCall> read_number_lists_call(std::string_view text, std::size_t lists) {
  ThreadBuffers& b = buffers();
  b.padded.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  b.padded.assign(text);
  try {
    od::document doc = take(b.parser.iterate(b.padded.data(), b.padded.size(), b.padded.capacity()));
    NumberListsCall call;
    call.args = Json::array();
    for (auto item : take(doc.get_array())) {
      od::value v = take(std::move(item));
      if (call.args.size() < lists) {
        if (take(v.type()) != od::json_type::array) return std::nullopt;
        // A number takes some 8 bytes of text or more.
        call.lists.push_back(read_numbers(v, std::min<std::size_t>(text.size() / (8 * lists), 1U << 24)));
        call.args.push_back(nullptr);
      } else {
        call.args.push_back(general_value(v));
      }
    }
    if (call.args.size() < lists || !at_end(doc)) return std::nullopt;
    return call;
  } catch (const Decline&) {
    return std::nullopt;
  }
}

std::optional<CandleCall> read_candle_call(std::string_view text, CandleFields fields) {
  ThreadBuffers& b = buffers();
  b.padded.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  b.padded.assign(text);
  try {
    od::document doc = take(b.parser.iterate(b.padded.data(), b.padded.size(), b.padded.capacity()));
    od::array top = take(doc.get_array());
    CandleCall call{CandleTable(CandleTable::Shape::list, fields), Json::array()};
    for (auto item : top) {
      od::value v = take(std::move(item));
      if (call.args.empty()) {
        if (take(v.type()) != od::json_type::array) return std::nullopt;
        call.candles.reserve(rows_guess(text.size()));
        read_list(v, call.candles);
        call.args.push_back(nullptr);
      } else {
        call.args.push_back(general_value(v));
      }
    }
    if (call.args.empty() || !at_end(doc)) return std::nullopt;
    return call;
  } catch (const Decline&) {
    return std::nullopt;
  }
}

namespace {

constexpr std::int64_t kExactIntegers = std::int64_t{1} << 53;

// A list of numbers and nulls whose every integer a double holds exactly.
std::vector<double> read_exact_numbers(od::value v, std::size_t guess) {
  std::vector<double> out;
  out.reserve(guess);
  for (auto item : take(v.get_array())) {
    od::value e = take(std::move(item));
    od::number n;
    if (e.get_number().get(n) == simdjson::SUCCESS) {
      double x = 0.0;
      if (n.is_double()) {
        x = n.get_double();
      } else if (n.is_int64()) {
        const std::int64_t i = n.get_int64();
        if (i > kExactIntegers || i < -kExactIntegers) throw Decline{};
        x = static_cast<double>(i);
      } else {
        throw Decline{};
      }
      out.push_back(x);
    } else if (take(e.type()) == od::json_type::null && take(e.is_null())) {
      out.push_back(std::numeric_limits<double>::quiet_NaN());
    } else {
      throw Decline{};
    }
  }
  return out;
}

void read_lists_record(od::value v, const std::vector<std::string_view>& keys, std::size_t guess,
                       ListsRecordCandleCall& call) {
  call.lists.assign(keys.size(), std::nullopt);
  for (auto item : take(v.get_object())) {
    od::field f = take(std::move(item));
    const std::string_view key = plain_key(f);
    const auto at = std::find(keys.begin(), keys.end(), key);
    od::value value = f.value();
    if (at == keys.end()) {
      raw_text(value);  // read past it, malformed text declined
      continue;
    }
    call.lists[static_cast<std::size_t>(at - keys.begin())] = read_exact_numbers(value, guess);
  }
}

}  // namespace

std::optional<ListsRecordCandleCall> read_lists_record_candle_call(std::string_view text,
                                                                   const std::vector<std::string_view>& keys) {
  ThreadBuffers& b = buffers();
  b.padded.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  b.padded.assign(text);
  try {
    od::document doc = take(b.parser.iterate(b.padded.data(), b.padded.size(), b.padded.capacity()));
    ListsRecordCandleCall call;
    call.args = Json::array();
    for (auto item : take(doc.get_array())) {
      od::value v = take(std::move(item));
      const std::size_t at = call.args.size();
      if (at == 0) {
        if (take(v.type()) != od::json_type::object) return std::nullopt;
        // A number takes some 8 bytes of text or more.
        read_lists_record(v, keys, std::min<std::size_t>(text.size() / (8 * std::max<std::size_t>(keys.size(), 1)),
                                                         1U << 24), call);
        call.args.push_back(nullptr);
      } else if (at == 1) {
        if (take(v.type()) != od::json_type::array) return std::nullopt;
        read_list(v, call.candles);
        call.args.push_back(nullptr);
      } else {
        call.args.push_back(general_value(v));
      }
    }
    if (call.args.size() < 2 || !at_end(doc)) return std::nullopt;
    return call;
  } catch (const Decline&) {
    return std::nullopt;
  }
}

}  // namespace common
