// The breadth, the movers and the sector table of one poll's rows.
#include <algorithm>
#include <vector>

#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "screener/service/service.hpp"

namespace screener::detail {

namespace {

// A field that finite_float cannot read counts as 0.0. The row still counts in a mean's divisor,
// so it pulls that mean towards 0.
double number(const Json& row, const char* key) { return common::finite_float(common::get(row, key)).value_or(0.0); }

// Only a trend stored as a JSON integer is taken. A missing one, or one stored as the float 1.0,
// reads as 0.
std::int64_t trend_of(const Json& row) {
  const Json& t = common::get(row, "trend");
  return t.is_number_integer() ? t.get<std::int64_t>() : 0;
}

// The order of the names becomes the order of the table. SECTOR_ORDER is split at spaces, so its
// names cannot contain one; names such as "NIFTY BANK" come whole from INDIA_SECTORS. A market
// found in neither place gives no names and thus an empty table.
std::vector<std::string> sector_names(const std::string& market) {
  if (market == "INDIA SECTORS") return INDIA_SECTORS;
  std::vector<std::string> out;
  for (const auto& [name, order] : SECTOR_ORDER) {
    if (name != market) continue;
    for (const auto part : common::split(order, ' ')) {
      if (!part.empty()) out.emplace_back(part);
    }
  }
  return out;
}

// The match is exact. A row whose "sectors" is not an array belongs to no sector, and entries that
// are not strings are passed over.
bool member_of(const Json& row, const std::string& name) {
  const Json& sectors = common::get(row, "sectors");
  if (!sectors.is_array()) return false;
  return std::any_of(sectors.begin(), sectors.end(),
                     [&](const Json& s) { return s.is_string() && s.get_ref<const std::string&>() == name; });
}

// The mean over the members that have at least k values in `list` of their k-th value from
// the end; 0 when none has.
double trail_mean(const std::vector<const Json*>& members, const char* list, std::size_t k) {
  common::NeumaierSum sum;
  std::size_t n = 0;
  for (const Json* row : members) {
    const Json& values = common::get(*row, list);
    // This test also keeps the unsigned size() - k below from wrapping. With six values and k = 5
    // the index is 1, the second value.
    if (!values.is_array() || values.size() < k) continue;
    sum.add(common::finite_float(values[values.size() - k]).value_or(0.0));
    ++n;
  }
  // With no contributing member this divides 0 by 1, so the result is 0 and not NaN.
  return sum.value() / static_cast<double>(std::max<std::size_t>(n, 1));
}

// Expects at least one member, as the means divide by the count; sector_table calls it only for a
// sector that has one.
Json sector_entry(const std::string& name, const std::vector<const Json*>& members) {
  std::int64_t bull = 0, bear = 0, side = 0;
  common::NeumaierSum strength, chg;
  for (const Json* row : members) {
    const std::int64_t t = trend_of(*row);
    bull += t == 1;
    bear += t == -1;
    side += t == 0;
    strength.add(number(*row, "strength"));
    chg.add(number(*row, "chg"));
  }
  const auto count = static_cast<double>(members.size());
  Json trail = Json::array();
  // Runs from the fifth value from the end to the second, so the trail keeps the order of the
  // lists and leaves out their last value.
  for (std::size_t k : {5, 4, 3, 2}) {
    trail.push_back(Json{{"strength", trail_mean(members, "spark", k)}, {"chg", trail_mean(members, "hist", k)}});
  }
  return Json{{"name", name},          {"count", members.size()},       {"bull", bull},
              {"bear", bear},          {"side", side},                  {"strength", strength.value() / count},
              {"chg", chg.value() / count}, {"trail", std::move(trail)}};
}

}  // namespace

Json breadth(const Json& rows) {
  std::int64_t bull = 0, bear = 0, adv = 0, dec = 0;
  common::NeumaierSum strength;
  for (const auto& row : rows) {
    const std::int64_t t = trend_of(row);
    bull += t == 1;
    bear += t == -1;
    const double chg = number(row, "chg");
    adv += chg > 0;
    dec += chg < 0;
    strength.add(number(row, "strength"));
  }
  const auto n = static_cast<std::int64_t>(rows.size());
  Json out = Json::object();
  out["bull"] = bull;
  out["bear"] = bear;
  // Side is the remainder, so the three counts always add up to the number of rows.
  out["side"] = n - bull - bear;
  out["adv"] = adv;
  out["dec"] = dec;
  out["bias"] = bull > bear ? 1 : bear > bull ? -1 : 0;
  // A tie counts as risk on, and so does an empty list, where both counts are 0.
  out["riskOn"] = adv >= dec;
  out["avgStrength"] = n > 0 ? Json(strength.value() / static_cast<double>(n)) : Json();
  return out;
}

// The side is the trend value to match, 1 or -1. Rows of equal strength keep their incoming order,
// and at most three are copied out of the borrowed pointers.
Json movers(const Json& rows, int side) {
  std::vector<const Json*> picked;
  for (const auto& row : rows) {
    if (trend_of(row) == side) picked.push_back(&row);
  }
  std::stable_sort(picked.begin(), picked.end(),
                   [](const Json* a, const Json* b) { return number(*a, "strength") > number(*b, "strength"); });
  Json out = Json::array();
  for (std::size_t i = 0; i < picked.size() && i < 3; ++i) {
    Json m = Json::object();
    for (const char* k : {"symbol", "key", "sector", "strength", "chg"}) m[k] = common::get(*picked[i], k);
    out.push_back(std::move(m));
  }
  return out;
}

// A row with several sectors is counted in each of them, and a sector without rows gets no entry.
Json sector_table(const std::string& market, const Json& rows) {
  Json out = Json::array();
  for (const auto& name : sector_names(market)) {
    std::vector<const Json*> members;
    for (const auto& row : rows) {
      if (member_of(row, name)) members.push_back(&row);
    }
    if (!members.empty()) out.push_back(sector_entry(name, members));
  }
  return out;
}

}  // namespace screener::detail
