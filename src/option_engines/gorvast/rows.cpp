// WriterRow records: the reply's form of a book, and reading one back for the zone and
// ladder entries.
#include <cmath>
#include <span>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "option_engines/gorvast/gorvast.hpp"

namespace gorvast {

namespace {

// The test comes first because a const lookup can't add a missing key. The reference points into
// `record`, so it is good only while the caller's record lives.
const Json& field(const Json& record, const char* key) {
  if (!record.is_object() || !record.contains(key)) {
    throw common::ValueError(fmt::format("A writer row lacks \"{}\".", key));
  }
  return record[key];
}

// Being noreturn, it lets the readers below go straight on to use the value after a failed check.
[[noreturn]] void wrong(const char* key, const char* what) {
  throw common::ValueError(fmt::format("A writer row's \"{}\" must be {}.", key, what));
}

// Hands back the Json value rather than a double, so a strike sent as 22000 stays an integer and
// one sent as 22000.0 stays a float.
Json number_field(const Json& record, const char* key, bool nullable) {
  const Json& v = field(record, key);
  if (v.is_null() && nullable) return v;
  if (!common::number_of(v)) wrong(key, nullable ? "a number or null" : "a number");
  return v;
}

std::optional<double> optional_number(const Json& record, const char* key) {
  return common::number_of(number_field(record, key, true));
}

// The test is on the stored type, not the value: -5.0 is refused just as -5.5 is, while -5 passes.
std::int64_t whole_field(const Json& record, const char* key) {
  const Json& v = field(record, key);
  if (!v.is_number_integer()) wrong(key, "a whole number");
  return v.get<std::int64_t>();
}

std::optional<std::int64_t> optional_whole(const Json& record, const char* key) {
  const Json& v = field(record, key);
  if (v.is_null()) return std::nullopt;
  if (!v.is_number_integer()) wrong(key, "a whole number or null");
  return v.get<std::int64_t>();
}

// The keys each summary reads.
constexpr const char* kZoneKeys[] = {"side", "strike", "meaningful", "unrealised", "open", "peak", "cover"};
// These keys must be present, but presence is all the lists ask for: a null "breakEven" or "ltp"
// passes, a missing one does not.
constexpr const char* kLadderKeys[] = {"side", "strike", "meaningful", "breakEven", "ltp"};

}  // namespace

// Numbers without a value are written as null rather than left out, so a record made here has all
// the keys that row_of demands for either use.
Json to_json(const WriterRow& r) {
  Json out = Json::object();
  out["side"] = r.side;
  out["strike"] = r.strike;
  out["ltp"] = r.ltp;
  out["oi"] = r.oi;
  out["open"] = r.open;
  out["avg"] = common::or_null(r.avg);
  out["unrealised"] = r.unrealised;
  out["realised"] = r.realised;
  out["older"] = r.older;
  out["breakEven"] = common::or_null(r.breakEven);
  out["cover"] = common::or_null(r.cover);
  out["deltaBack"] = r.deltaBack;
  out["peak"] = r.peak;
  out["meaningful"] = r.meaningful;
  return out;
}

// Only the keys for `use` must be there, yet every known key that is present gets type-checked: a
// text in "oi" fails a ladder row too, though the ladder doesn't read it. Absent optional keys
// keep WriterRow's defaults, and unknown keys are ignored.
WriterRow row_of(const Json& record, RowUse use) {
  if (!record.is_object()) throw common::ValueError("A writer row must be a record.");
  const std::span<const char* const> needed = use == RowUse::zones ? std::span<const char* const>(kZoneKeys) : std::span<const char* const>(kLadderKeys);
  // Called only for its throw. It runs before any value is read, so a missing key is reported
  // ahead of a wrong type elsewhere in the record.
  for (const char* key : needed) field(record, key);
  const auto given = [&](const char* key) { return record.contains(key); };
  WriterRow r;
  if (given("side")) {
    const Json& side = record["side"];
    if (!side.is_string()) wrong("side", "a text");
    r.side = side.get<std::string>();
  }
  if (given("strike")) {
    r.strike = number_field(record, "strike", false);
    // number_field has already refused anything without a number, so the dereference has a value.
    // Zones sort and subtract strikes, which a NaN would upset.
    if (!std::isfinite(*common::number_of(r.strike))) wrong("strike", "a finite number");
  }
  if (given("ltp")) r.ltp = number_field(record, "ltp", true);
  if (given("oi")) r.oi = number_field(record, "oi", true);
  if (given("open")) r.open = whole_field(record, "open");
  if (given("avg")) r.avg = optional_number(record, "avg");
  if (given("unrealised")) r.unrealised = whole_field(record, "unrealised");
  if (given("realised")) r.realised = whole_field(record, "realised");
  if (given("older")) r.older = whole_field(record, "older");
  if (given("breakEven")) r.breakEven = optional_number(record, "breakEven");
  if (given("cover")) r.cover = optional_whole(record, "cover");
  if (given("deltaBack")) r.deltaBack = whole_field(record, "deltaBack");
  if (given("peak")) r.peak = whole_field(record, "peak");
  if (given("meaningful")) {
    const Json& m = record["meaningful"];
    if (!m.is_boolean()) wrong("meaningful", "true or false");
    r.meaningful = m.get<bool>();
  }
  return r;
}

}  // namespace gorvast
