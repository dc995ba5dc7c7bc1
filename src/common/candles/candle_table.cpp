#include "common/candles/candle_table.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include <simdjson.h>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "common/json/simdjson_take.hpp"
#include "common/threads/threads.hpp"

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

// What an argument reader does with an argument: reads it itself into the caller's result
// (its place in the argument array stays null) or leaves it to the general reader.
enum class Taken : std::uint8_t { kRead, kGeneral };

// The opening every reader shares: the text (its pieces one after the other) in the
// thread's padded buffer, each argument of the array handed to `take_arg(index, value)` in
// turn, nothing after the array. Gives the argument array; throws Decline.
template <class TakeArg>
Json read_arguments(std::initializer_list<std::string_view> pieces, TakeArg&& take_arg) {
  PaddedReading reading(pieces);
  od::document& doc = reading.document();
  Json args = Json::array();
  for (auto item : take(doc.get_array())) {
    od::value v = take(std::move(item));
    if (take_arg(args.size(), v) == Taken::kRead) {
      args.push_back(nullptr);
    } else {
      args.push_back(general_value(v));
    }
  }
  if (!at_end(doc)) throw Decline{};
  return args;
}

// A call whose leading arguments `take_arg(call, index, value)` reads into `call` and whose
// others are read in general; nullopt when fewer than `least_args` arguments came or the
// text is declined.
template <class Call, class TakeArg>
std::optional<Call> read_call(std::string_view text, std::size_t least_args, TakeArg&& take_arg) {
  try {
    Call call;
    call.args = read_arguments({text}, [&](std::size_t at, od::value v) { return take_arg(call, at, v); });
    if (call.args.size() < least_args) return std::nullopt;
    return call;
  } catch (const Decline&) {
    return std::nullopt;
  }
}

// Room for each of `lists` number lists in `text_bytes` of text: a number takes some 8
// bytes of text or more.
std::size_t numbers_guess(std::size_t text_bytes, std::size_t lists) {
  return std::min<std::size_t>(text_bytes / (8 * std::max<std::size_t>(lists, 1)), 1U << 24);
}

// A list of numbers and nulls, each number given by `value_of(number)` and a null read as
// NaN; anything else is declined.
template <class ValueOf>
std::vector<double> read_number_list(od::value v, std::size_t guess, ValueOf&& value_of) {
  std::vector<double> out;
  out.reserve(guess);
  for (auto item : take(v.get_array())) {
    od::value e = take(std::move(item));
    od::number n;
    if (e.get_number().get(n) == simdjson::SUCCESS) {
      out.push_back(value_of(n));
    } else if (take(e.type()) == od::json_type::null && take(e.is_null())) {
      out.push_back(std::numeric_limits<double>::quiet_NaN());
    } else {
      throw Decline{};
    }
  }
  return out;
}

// A candle list of this much text or more is read in parts on several threads; a smaller
// one costs less to read whole than to hand out.
constexpr std::size_t kPartBytes = 128 * 1024;

}  // namespace

CandleTable::CandleTable(Shape shape, CandleFields fields) : shape_(shape) {
  for (std::size_t k = 0; k < CANDLE_KEYS; ++k) {
    column_[k] = fields.has(static_cast<CandleKey>(k)) ? static_cast<std::int8_t>(width_++) : std::int8_t{-1};
  }
}

// The cells of rows added here moved (they grew): every row's pointer anew.
void CandleTable::point_rows() {
  rows_.resize(cells_.size() / std::max<std::size_t>(width_, 1));
  for (std::size_t row = 0; row < rows_.size(); ++row) rows_[row] = cells_.data() + row * width_;
}

// Each part's cells are freed on a worker: the values freed one by one, a long table takes
// a good part of its reading time to free on one thread. Inline once the workers are gone
// (at exit) or cannot take the work.
CandleTable::~CandleTable() {
  if (appended_.empty() || !part_workers_alive()) return;
  try {
    part_workers()->map<bool>(appended_.size() + 1, [this](std::size_t k) {
      std::vector<Json>().swap(k == 0 ? cells_ : appended_[k - 1]);
      return true;
    });
  } catch (...) {
    // the members free what is left
  }
}

void CandleTable::add_row(bool record) {
  if (!appended_.empty()) throw std::logic_error("No row is added to a table that others were appended to.");
  record_.push_back(record ? 1 : 0);
  const Json* const before = cells_.data();
  cells_.resize(cells_.size() + width_);
  if (width_ == 0) {
    rows_.push_back(nullptr);  // never read: the table keeps no field
  } else if (cells_.data() == before) {
    rows_.push_back(cells_.data() + cells_.size() - width_);
  } else {
    point_rows();
  }
}

void CandleTable::append(CandleTable&& more) {
  if (view_ || more.view_ || column_ != more.column_) {
    throw std::logic_error("Only tables read with the same fields are appended.");
  }
  record_.insert(record_.end(), more.record_.begin(), more.record_.end());
  rows_.insert(rows_.end(), more.rows_.begin(), more.rows_.end());
  // A vector moved keeps its buffer, so the rows still point at the cells.
  appended_.push_back(std::move(more.cells_));
  for (auto& cells : more.appended_) appended_.push_back(std::move(cells));
  more = CandleTable(more.shape_);
}

void CandleTable::reserve(std::size_t rows) {
  record_.reserve(rows);
  rows_.reserve(rows);
  const Json* const before = cells_.data();
  cells_.reserve(rows * width_);
  if (width_ != 0 && cells_.data() != before) point_rows();
}

namespace {

// `name`, whose length is already known to be that of `word`, spells it: a fixed-size
// comparison, which compiles to a load or two, where a general one would be a call per key.
template <std::size_t N>
bool spells(std::string_view name, const char (&word)[N]) {
  return std::memcmp(name.data(), word, N - 1) == 0;
}

}  // namespace

std::optional<CandleKey> candle_key(std::string_view name) {
  switch (name.size()) {
    case 3:
      if (spells(name, "low")) return CandleKey::low;
      if (spells(name, "buy")) return CandleKey::buy;
      break;
    case 4:
      if (spells(name, "open")) return CandleKey::open;
      if (spells(name, "high")) return CandleKey::high;
      if (spells(name, "time")) return CandleKey::time;
      if (spells(name, "real")) return CandleKey::real;
      break;
    case 5:
      if (spells(name, "close")) return CandleKey::close;
      if (spells(name, "delta")) return CandleKey::delta;
      break;
    case 6:
      if (spells(name, "volume")) return CandleKey::volume;
      if (spells(name, "trades")) return CandleKey::trades;
      break;
    case 7:
      if (spells(name, "flowVol")) return CandleKey::flowVol;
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
  return read_number_list(v, guess, [](od::number n) {
    return n.is_double() ? n.get_double()
           : n.is_int64() ? static_cast<double>(n.get_int64())
                          : static_cast<double>(n.get_uint64());
  });
}

}  // namespace

std::optional<NumberListsCall> read_number_lists_call(std::string_view text, std::size_t lists) {
  return read_call<NumberListsCall>(text, lists, [&](NumberListsCall& call, std::size_t at, od::value v) {
    if (at >= lists) return Taken::kGeneral;
    if (take(v.type()) != od::json_type::array) throw Decline{};
    call.lists.push_back(read_numbers(v, numbers_guess(text.size(), lists)));
    return Taken::kRead;
  });
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The comma of the first `},{` whose `}` lies in [from, to), with the blanks JSON allows
// around the comma, or npos.
std::size_t record_comma(std::string_view text, std::size_t from, std::size_t to) {
  for (std::size_t at = text.find('}', from); at < to; at = text.find('}', at + 1)) {
    std::size_t i = at + 1;
    while (i < text.size() && is_blank(text[i])) ++i;
    if (i == text.size() || text[i] != ',') continue;
    const std::size_t comma = i++;
    while (i < text.size() && is_blank(text[i])) ++i;
    if (i < text.size() && text[i] == '{') return comma;
  }
  return std::string_view::npos;
}

// The places the candle list may be cut: the first comma of `},{` in each step of the
// text but the first (a step without one gives no place). A place inside a text value, or
// anywhere but between two records of the candle list, leaves a part that does not read
// on its own, and the text is then read whole.
std::vector<std::size_t> cut_places(std::string_view text, std::size_t steps) {
  const std::size_t step = text.size() / steps;
  std::vector<std::size_t> cuts;
  for (std::size_t k = 1; k < steps; ++k) {
    const std::size_t at = record_comma(text, k * step, (k + 1) * step);
    if (at != std::string_view::npos) cuts.push_back(at);
  }
  return cuts;
}

// One part of a list read in parts, read as a request of its own: the first part is the
// text up to its cut, closed by `]]`; the others open with `[[`, and all but the last
// close with `]]` and must hold the list alone. Where every part reads, the whole text
// reads the same: each part is a complete run of list entries, and the cuts lie between
// entries of the candle list.
struct Part {
  std::string_view body;
  bool first = false;
  bool last = false;
};

struct PartRead {
  CandleTable candles;
  Json args;
};

// One part through simdjson; throws Decline.
PartRead simdjson_part(const Part& part, CandleFields fields) {
  PartRead out{CandleTable(CandleTable::Shape::list, fields), Json()};
  out.args = read_arguments({part.first ? "" : "[[", part.body, part.last ? "" : "]]"},
                            [&](std::size_t at, od::value v) {
                              if (at > 0) {
                                if (!part.last) throw Decline{};
                                return Taken::kGeneral;
                              }
                              if (take(v.type()) != od::json_type::array) throw Decline{};
                              out.candles.reserve(rows_guess(part.body.size()));
                              read_list(v, out.candles);
                              return Taken::kRead;
                            });
  return out;
}

std::optional<PartRead> read_part(const Part& part, CandleFields fields) {
  try {
    return simdjson_part(part, fields);
  } catch (const Decline&) {
    return std::nullopt;
  }
}

// The parts between the cuts: the first one from the text's start, the last one to its end.
std::vector<Part> parts_between(std::string_view text, const std::vector<std::size_t>& cuts) {
  std::vector<Part> parts;
  parts.reserve(cuts.size() + 1);
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    const std::string_view body = text.substr(from, cut - from);
    parts.push_back({body, from == 0, false});
    from = cut + 1;
  }
  parts.push_back({text.substr(from), false, true});
  return parts;
}

// The parts' tables one after the other in the first one's, and the last one's arguments.
CandleCall joined(std::vector<std::optional<PartRead>>& read) {
  CandleCall call{std::move(read.front()->candles), std::move(read.back()->args)};
  for (std::size_t k = 1; k < read.size(); ++k) call.candles.append(std::move(read[k]->candles));
  return call;
}

// The call read in parts on the kept workers; nullopt when the text is too small, has no
// places to cut, any part is declined, or no worker starts.
std::optional<CandleCall> read_candle_call_in_parts(std::string_view text, CandleFields fields) {
  if (text.size() < 2 * kPartBytes) return std::nullopt;
  const std::vector<std::size_t> cuts = cut_places(text, std::min(part_worker_count(), text.size() / kPartBytes));
  if (cuts.empty()) return std::nullopt;
  OrderedPool* const pool = part_workers();
  if (pool == nullptr) return std::nullopt;
  const std::vector<Part> parts = parts_between(text, cuts);
  std::vector<std::optional<PartRead>> read =
      pool->map<std::optional<PartRead>>(parts.size(), [&](std::size_t k) { return read_part(parts[k], fields); });
  if (!std::all_of(read.begin(), read.end(), [](const auto& r) { return r.has_value(); })) return std::nullopt;
  return joined(read);
}

}  // namespace

std::optional<CandleCall> read_candle_call(std::string_view text, CandleFields fields) {
  if (auto call = read_candle_call_in_parts(text, fields)) return call;
  auto whole = read_part({text, true, true}, fields);
  if (!whole || whole->args.empty()) return std::nullopt;
  return CandleCall{std::move(whole->candles), std::move(whole->args)};
}

namespace {

constexpr std::int64_t kExactIntegers = std::int64_t{1} << 53;

// A list of numbers and nulls whose every integer a double holds exactly.
std::vector<double> read_exact_numbers(od::value v, std::size_t guess) {
  return read_number_list(v, guess, [](od::number n) {
    if (n.is_double()) return n.get_double();
    if (!n.is_int64()) throw Decline{};
    const std::int64_t i = n.get_int64();
    if (i > kExactIntegers || i < -kExactIntegers) throw Decline{};
    return static_cast<double>(i);
  });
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
  return read_call<ListsRecordCandleCall>(text, 2, [&](ListsRecordCandleCall& call, std::size_t at, od::value v) {
    if (at == 0) {
      if (take(v.type()) != od::json_type::object) throw Decline{};
      read_lists_record(v, keys, numbers_guess(text.size(), keys.size()), call);
      return Taken::kRead;
    }
    if (at > 1) return Taken::kGeneral;
    if (take(v.type()) != od::json_type::array) throw Decline{};
    read_list(v, call.candles);
    return Taken::kRead;
  });
}

}  // namespace common
