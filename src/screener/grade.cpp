// The two scores the screener adds to a finished scan row: its grade and its move power.
#include <cmath>
#include <string>

#include "common/errors.hpp"
#include "common/numbers/tolerant.hpp"
#include "screener/scan/scan.hpp"

namespace screener {

namespace {

// A number of the row, 0 when null, missing or no number.
double number_or_zero(const Json& v) { return common::number_of(v).value_or(0.0); }

const Json& record_or_empty(const Json& v) {
  static const Json EMPTY = Json::object();
  return v.is_object() ? v : EMPTY;
}

double needed(const Json& row, const char* key, bool null_is_zero) {
  if (!common::has(row, key)) {
    throw common::ValueError(std::string("Move power needs the row's \"") + key + "\".");
  }
  const Json& v = common::get(row, key);
  if (null_is_zero && v.is_null()) return 0.0;
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  auto x = common::number_of(v);
  if (!x) throw common::ValueError(std::string("The row's \"") + key + "\" must be a number.");
  return *x;
}

}  // namespace

std::string grade(const Json& row) {
  if (common::is_empty(common::get(row, "trend"))) return "";
  const Json& signal = record_or_empty(common::get(row, "signal"));
  int points = 0;
  if (number_or_zero(common::get(row, "strength")) >= 60) ++points;
  if (common::truthy(common::get(record_or_empty(common::get(row, "loskin")), "aligned"))) ++points;
  if (number_or_zero(common::get(signal, "rvol")) >= 1.0) ++points;
  if (points == 3) return "A";
  if (points == 2) return "B";
  return "C";
}

double move_power(const Json& row, std::string_view sensitivity) {
  const double mult = sensitivity == "High" ? 1.18 : sensitivity == "Low" ? 0.82 : 1.0;
  const double net = needed(row, "net", false);
  const double chg = needed(row, "chg", false);
  const double adx = needed(row, "adx", true);
  const double confluence = std::fabs(net) / 9.0 * 30.0;
  const double change_part = detail::py_min(std::fabs(chg) * 55.0, 35.0);
  const double adx_part = detail::py_min(adx * 1.05, 35.0);
  // A NaN sum lands on the cap: min(100.0, NaN) keeps 100.0.
  return detail::py_min(100.0, mult * ((change_part + adx_part) + confluence));
}

}  // namespace screener
