/*
 * Turns a loosely typed request into a candle data set and a settings record, and cuts a bar count
 * into learn, check and unseen parts. Small readers each handle one kind of setting: they give the
 * default for an empty value, convert what can be read and throw a ValueError naming the key for
 * the rest. The segment is settled first, because both the data set and the default cost depend on
 * it.
 */
#include "evolution/backtest/prepare.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "evolution/data/constants.hpp"
#include "evolution/genome/genes.hpp"

namespace marnix {

namespace {

using common::Json;

// Bar length in seconds, that is fifteen minutes.
constexpr std::int64_t DEFAULT_TF = 900;
// A request cannot ask for seed 0, since whole_or takes 0 as missing and returns this value.
constexpr std::int64_t DEFAULT_SEED = 20261108;
constexpr std::int64_t MAX_TRIES = 12;

// A real number: a finite number, true as 1.0, decimal text. `what` names the value.
double real_of(const Json& v, std::string_view what) {
  const auto x = common::finite_float(v);
  if (!x) throw common::ValueError(fmt::format("The {} must be a number, not {}.", what, common::py_repr(v)));
  return *x;
}

// Zero counts as empty, so a lot or point value of 0 becomes the default and not an error.
double real_or(const Json& body, std::string_view key, double def) {
  const Json& v = common::get(body, key);
  if (common::is_empty(v)) return def;
  return real_of(v, fmt::format("request's \"{}\"", key));
}

// The segment's default unless the request names a cost; 0 is a cost of its own.
double cost_of(const Json& body, std::string_view segment) {
  const Json& v = common::get(body, "cost");
  const bool automatic = v.is_null() || (v.is_string() && (v.get<std::string>().empty() || v.get<std::string>() == "auto"));
  // The lookup result is dereferenced unchecked, so the segment must be a known one; prepare
  // replaces unknown names before it calls this.
  if (automatic) return segment_of(segment)->cost;
  return real_of(v, "request's \"cost\"");
}

// The pass rules with the request's overrides; an override is always a float.
Json rules_of(const Json& body) {
  Json rules = PASS_DEFAULTS();
  const Json& over = common::get(body, "rules");
  if (!common::is_empty(over)) {
    if (!over.is_object()) throw common::ValueError("The request's \"rules\" must be a record of pass rules.");
    for (const auto& [key, value] : over.items()) {
      // Keys that are not among the defaults are skipped before their value is read, so {"speed":
      // "x"} raises nothing. An override of 50 for "trades" is stored as 50.0, while the default
      // stays the integer 40.
      if (rules.contains(key)) rules[key] = real_of(value, fmt::format("rule \"{}\"", key));
    }
  }
  // The fitness divides by it.
  const double max_dd = rules["maxDD"].get<double>();
  if (!(max_dd > 0)) throw common::ValueError(fmt::format("The rule \"maxDD\" must be above 0, not {}.", common::py_str(rules["maxDD"])));
  return rules;
}

// Only the kind of the value is checked: the entries of a given list pass through as they are, and
// an empty list means all families.
Json blocks_of(const Json& body) {
  const Json& v = common::get(body, "blocks");
  if (common::is_empty(v)) {
    Json all = Json::array();
    for (std::string_view b : BLOCKS) all.push_back(std::string(b));
    return all;
  }
  if (!v.is_array()) throw common::ValueError("The request's \"blocks\" must be a list of idea families.");
  return v;
}

}  // namespace

// Emptiness is tested before conversion, so false and 0 give the default while true gives 1. A
// real is cut, 3.7 to 3, but the text "2.5" is refused.
std::int64_t whole_or(const Json& body, std::string_view key, std::int64_t def) {
  const Json& v = common::get(body, key);
  if (common::is_empty(v)) return def;
  const auto x = common::py_int(v);
  if (!x) throw common::ValueError(fmt::format("The request's \"{}\" must be a whole number, not {}.", key, common::py_repr(v)));
  return *x;
}

Prepared prepare(const Json& body) {
  if (!body.is_null() && !body.is_object()) throw common::ValueError("The request must be a record.");
  std::string segment = common::text_or(common::get(body, "segment"), "crypto");
  // Must come before the data set and cost_of, which both use the name.
  if (!segment_of(segment)) segment = "crypto";
  const std::int64_t tf = whole_or(body, "tf", DEFAULT_TF);
  const Json& candles = common::get(body, "candles");
  Data data(common::is_empty(candles) ? Json::array() : candles, segment, Json(tf));

  Json cfg = Json::object();
  cfg["segment"] = segment;
  cfg["tf"] = tf;
  cfg["cost"] = cost_of(body, segment);
  cfg["rules"] = rules_of(body);
  cfg["side"] = common::text_or(common::get(body, "side"), "both");
  cfg["blocks"] = blocks_of(body);
  cfg["maxRules"] = whole_or(body, "maxRules", 4);
  cfg["seed"] = whole_or(body, "seed", DEFAULT_SEED);
  cfg["lot"] = real_or(body, "lot", 1.0);
  const std::string market = common::text_or(common::get(body, "market"), "");
  cfg["market"] = market;
  cfg["marketName"] = common::text_or(common::get(body, "marketName"), market);
  cfg["pointValue"] = real_or(body, "pointValue", 1.0);
  // The clamp works on the converted number: 30 becomes 12 and -3 becomes 1.
  cfg["tries"] = std::clamp<std::int64_t>(whole_or(body, "tries", 1), 1, MAX_TRIES);
  return {std::move(data), std::move(cfg)};
}

Splits splits(std::int64_t n) {
  // Bar counts stay far below 2^53, where the products are exact enough to cut.
  const double usable = static_cast<double>(n) - static_cast<double>(WARMUP);
  // With fewer bars than the warm-up the usable count is negative and the cuts land below WARMUP:
  // 100 bars give -120 usable, cuts of -72 and -96, and so 148 and 124. A product that does not
  // convert counts as 0.
  const auto cut = [](double x) { return common::to_int64(x).value_or(0); };
  return {WARMUP + cut(usable * 0.6), WARMUP + cut(usable * 0.8), n};
}

}  // namespace marnix
