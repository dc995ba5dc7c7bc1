// The Samples record, its edge form, and samples from real ticks.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "order_flow/quorrelin/buckets.hpp"
#include "order_flow/quorrelin/quorrelin.hpp"

namespace quorrelin {

namespace {

using common::Json;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const Json& list_named(const Json& v, const char* what) {
  if (!v.is_array()) throw common::ValueError(fmt::format("The {} must be a list.", what));
  return v;
}

// A whole number of the 64-bit range: integers as they are, booleans as 0 or 1, reals cut
// toward zero; anything else, or a real outside the range, is refused rather than cast.
std::int64_t whole_at(const Json& v, const char* what, std::size_t i) {
  std::optional<std::int64_t> out;
  if (v.is_boolean()) {
    out = v.get<bool>() ? 1 : 0;
  } else if (v.is_number_unsigned()) {
    // An unsigned value also passes is_number_integer, so this branch must come first; read as
    // signed, a number above INT64_MAX would wrap to a negative one.
    const auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(INT64_MAX)) out = static_cast<std::int64_t>(u);
  } else if (v.is_number_integer()) {
    out = v.get<std::int64_t>();
  } else if (v.is_number_float()) {
    out = common::to_int64(v.get<double>());
  }
  // Empty for null, text, lists and records, and for reals that to_int64 cannot hold, such as
  // infinity or 1e19.
  if (!out) {
    throw common::ValueError(
        fmt::format("The {} at position {} is not a whole number of the 64-bit range.", what, i));
  }
  return *out;
}

// A real: numbers and booleans; null stands for a non-finite value.
double real_at(const Json& v, const char* what, std::size_t i) {
  // A null is a value here, not an error, while whole_at refuses it: a price may be unknown, a
  // time or side may not.
  if (v.is_null()) return kNaN;
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (auto x = common::number_of(v)) return *x;
  throw common::ValueError(fmt::format("The {} at position {} is not a number.", what, i));
}

// Cuts first and checks the range after, so 127.9 passes as 127. Without the check the cast would
// turn 300 into 44. Values other than -1, 0 and 1 are kept.
std::int8_t side_at(const Json& v, const char* what, std::size_t i) {
  const std::int64_t s = whole_at(v, what, i);
  if (s < INT8_MIN || s > INT8_MAX) {
    throw common::ValueError(fmt::format("The {} at position {} lies outside -128 to 127.", what, i));
  }
  return static_cast<std::int8_t>(s);
}

// `list` names the whole list in errors and `item` one element of it. The first element that
// `read` refuses ends the call, so no partly read vector gets out.
template <class T, class Read>
std::vector<T> read_list(const Json& v, const char* list, const char* item, Read read) {
  list_named(v, list);
  std::vector<T> out;
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out.push_back(read(v[i], item, i));
  return out;
}

std::vector<std::int64_t> times_of(const Json& v, const char* list) {
  return read_list<std::int64_t>(v, list, "time", whole_at);
}
std::vector<double> reals_of(const Json& v, const char* list, const char* item) {
  return read_list<double>(v, list, item, real_at);
}
std::vector<std::int8_t> sides_of(const Json& v, const char* list) {
  return read_list<std::int8_t>(v, list, "side", side_at);
}

const Json& sample_key(const Json& record, const char* key) {
  const Json& v = common::get(record, key);
  if (!common::has(record, key)) throw common::ValueError(fmt::format("The samples lack the key \"{}\".", key));
  return v;
}

// `order` holds positions in `from`: {1, 0, 2} over {30, 10, 31} gives {10, 30, 31}. Positions are
// not checked, so each must be below from.size().
template <class T>
std::vector<T> gather(const std::vector<T>& from, const std::vector<std::size_t>& order) {
  std::vector<T> out(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) out[i] = from[order[i]];
  return out;
}

}  // namespace

// Leaves s and n out, so it can run before samples_from_json has filled in the ones a record
// lacks.
void detail::check_price_volume_lengths(const Samples& s) {
  if (s.p.size() != s.t.size() || s.v.size() != s.t.size()) {
    throw common::ValueError(
        fmt::format("The samples' arrays differ in length: t {}, p {}, v {}.", s.t.size(), s.p.size(), s.v.size()));
  }
}

void Samples::check_lengths() const {
  const std::size_t m = t.size();
  if (p.size() != m || v.size() != m || s.size() != m || n.size() != m) {
    throw common::ValueError(fmt::format(
        "The samples' arrays differ in length: t {}, p {}, v {}, s {}, n {}.", m, p.size(), v.size(), s.size(),
        n.size()));
  }
}

Json to_json(const Samples& samples) {
  Json out = Json::object();
  out["t"] = samples.t;
  out["p"] = samples.p;
  out["v"] = samples.v;
  // Filled before "n" is added, since a new key may move the record's values and leave this
  // reference dangling.
  Json& s = out["s"] = Json::array();
  for (std::int8_t x : samples.s) s.push_back(static_cast<int>(x));
  out["n"] = samples.n;
  return out;
}

// to_text must give the same text as a dump of this pair.
Json to_json(const MinuteSamples& got) { return Json::array({to_json(got.samples), got.label}); }

Samples samples_from_json(const Json& record, SampleKeys need) {
  if (!record.is_object()) throw common::ValueError("The samples must be a record of arrays.");
  Samples out;
  out.t = times_of(sample_key(record, "t"), "samples' \"t\"");
  out.p = reals_of(sample_key(record, "p"), "samples' \"p\"", "price");
  out.v = reals_of(sample_key(record, "v"), "samples' \"v\"", "volume");
  const bool all = need == SampleKeys::kAll;
  // True under kAll even when the key is absent, which makes sample_key throw below instead of a
  // default being filled in.
  const bool sides = all || common::has(record, "s");
  const bool counts = all || common::has(record, "n");
  if (sides) out.s = sides_of(sample_key(record, "s"), "samples' \"s\"");
  if (counts) out.n = reals_of(sample_key(record, "n"), "samples' \"n\"", "count");
  if (sides && counts) {
    out.check_lengths();
    return out;
  }
  // Comes before the fills, which take their length from t; the error then speaks only of the
  // three arrays that are required in this mode.
  detail::check_price_volume_lengths(out);
  // Arrays the record leaves out and bars never read.
  if (!sides) out.s.assign(out.t.size(), 0);
  if (!counts) out.n.assign(out.t.size(), 1.0);
  // Still needed for a record with just one of s and n: with two times and one side, n is filled
  // to two and the side list is refused here.
  out.check_lengths();
  return out;
}

Samples samples_from_ticks(std::vector<std::int64_t> times, std::vector<double> prices, std::vector<double> volumes,
                           std::vector<std::int8_t> sides) {
  const std::size_t m = times.size();
  if (prices.size() != m || volumes.size() != m || sides.size() != m) {
    throw common::ValueError(
        fmt::format("The tick arrays differ in length: times {}, prices {}, volumes {}, sides {}.", m, prices.size(),
                    volumes.size(), sides.size()));
  }
  std::vector<std::size_t> order(m);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Sorts positions rather than the ticks, so one order moves all four arrays alike. Stability
  // keeps ticks of equal time in the order given.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return times[a] < times[b]; });
  Samples out;
  out.t = gather(times, order);
  out.p = gather(prices, order);
  out.v = gather(volumes, order);
  out.s = gather(sides, order);
  out.n.assign(m, 1.0);
  return out;
}

Samples samples_from_ticks(const Json& times, const Json& prices, const Json& volumes, const Json& sides) {
  // Read in argument order, so the first bad list is the one named.
  std::vector<std::int64_t> t = times_of(times, "tick times");
  std::vector<double> p = reals_of(prices, "tick prices", "price");
  std::vector<double> v = reals_of(volumes, "tick volumes", "volume");
  std::vector<std::int8_t> s = sides_of(sides, "tick sides");
  // Lengths are compared only in this call, so a bad element in any list is reported before a
  // mismatch in length.
  return samples_from_ticks(std::move(t), std::move(p), std::move(v), std::move(s));
}

}  // namespace quorrelin
