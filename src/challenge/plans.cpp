/*
 * Looks plans up in the constant table, turns that table and the sizes into JSON, and maps
 * instants to day numbers. Both day functions share one calculation: the double form reports
 * failure as nullopt, and the JSON form turns it into a ValueError that quotes the value.
 */
#include "challenge/plans.hpp"

#include <cmath>

#include "challenge/kestrov.hpp"
#include "common/errors.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"

namespace kestrov {

using common::Json;

// The fallback is whichever plan stands first, so reordering PLANS would change it.
const ChallengePlan& plan_named(std::string_view key) {
  for (const ChallengePlan& plan : PLANS) {
    if (plan.key == key) return plan;
  }
  return PLANS[0];
}

Json plan_json(const ChallengePlan& plan) {
  Json phases = Json::array();
  for (double target : plan.phases) phases.push_back(target);
  return Json{{"name", std::string(plan.name)},       {"phases", std::move(phases)},     {"daily", plan.daily},
              {"maxLoss", plan.max_loss}, {"trailing", plan.trailing},      {"minDays", plan.min_days},
              {"bestDay", plan.best_day}, {"slRequired", plan.sl_required}, {"riskWarn", plan.risk_warn}};
}

Json plans() {
  Json table = Json::object();
  for (const ChallengePlan& plan : PLANS) table[std::string(plan.key)] = plan_json(plan);
  Json usd = Json::array();
  for (std::int64_t size : USD_SIZES) usd.push_back(size);
  return Json{{"plans", std::move(table)}, {"sizes", Json{{"USD", std::move(usd)}}}};
}

std::optional<std::int64_t> day_key(double t, bool inr) {
  // floor rather than a plain cast keeps times before 1970 in their own day: t = -1 gives -1,
  // where truncation would give 0.
  const double day = std::floor((t + (inr ? INR_OFFSET : 0.0)) / 86400.0);
  // Both bounds are exact doubles; the upper one, 2^63, is itself out of range.
  if (!(day >= -9223372036854775808.0 && day < 9223372036854775808.0)) return std::nullopt;
  // NaN fails the comparisons above too, so the cast only meets values it can represent.
  return static_cast<std::int64_t>(day);
}

std::int64_t _day_key(const Json& t, const Json& cur) {
  const std::optional<double> time = common::py_float(t);
  if (!time) throw common::ValueError("The time " + common::py_str(t) + " is not a number.");
  const std::optional<std::int64_t> day = day_key(*time, cur.is_string() && cur.get_ref<const std::string&>() == "INR");
  if (!day) throw common::ValueError("The time " + common::py_str(t) + " has no trading day.");
  return *day;
}

}  // namespace kestrov
