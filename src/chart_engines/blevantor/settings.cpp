/*
 * Turns a loosely typed settings record into an OrderBlockConfig without rejecting bad values:
 * unreadable ones fall back to a default and numbers are clamped to their range. The average true
 * range and the grade of a score are separate calculations that keep no state.
 */
#include "chart_engines/blevantor/settings.hpp"

#include <algorithm>
#include <cmath>

#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"

namespace blevantor {

namespace {

// Needs a value that reads as a number, because the result is dereferenced unchecked; _num results
// qualify, their defaults and bounds being numbers.
double as_double(const common::Json& number) { return *common::number_of(number); }

// Case is ignored but blanks are not trimmed, so "WiCK" gives "wick" while " wick" gives "close".
std::string read_invalidation(const common::Json& value) {
  if (!common::truthy(value)) return "close";
  std::string text = common::ascii_lower(common::py_str(value));
  return text == "close" || text == "wick" ? text : "close";
}

}  // namespace

common::Json _num(const common::Json& value, const common::Json& def, const common::Json& low,
                  const common::Json& high) {
  return common::clamp_json(value, def, low, high);
}

OrderBlockConfig _settings(const common::Json& cfg_in) {
  // Static, so the reference below stays valid when the input is not a record.
  static const common::Json EMPTY = common::Json::object();
  const common::Json& cfg = cfg_in.is_object() ? cfg_in : EMPTY;
  OrderBlockConfig s;
  s.swing = common::whole_part(_num(common::get(cfg, "swing"), 5, 2, 30));
  s.minDispEcho = _num(common::get(cfg, "minDisplacement"), 1.0, 0, 10);
  s.minDisp = as_double(s.minDispEcho);
  s.perSide = common::whole_part(_num(common::get(cfg, "perSide"), 4, 1, 20));
  s.body = common::truthy(common::get(cfg, "bodyOnly"));
  s.invalidation = read_invalidation(common::get(cfg, "invalidation"));
  const common::Json& breakers = common::get(cfg, "breakers");
  // Just a JSON false switches breakers off; 0, null and the text "false" leave them on.
  s.breakers = !(breakers.is_boolean() && !breakers.get<bool>());
  s.keepBroken = common::whole_part(_num(common::get(cfg, "keepBroken"), 0, 0, 50));
  s.minScore = as_double(_num(common::get(cfg, "minScore"), 0, 0, 100));
  s.overlap = as_double(_num(common::get(cfg, "maxOverlap"), 0.6, 0.1, 1.0));
  return s;
}

std::vector<double> _atr(const std::vector<double>& h, const std::vector<double>& lo,
                         const std::vector<double>& c, int length) {
  std::vector<double> out;
  out.reserve(c.size());
  double sum = 0.0;
  double value = 0.0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    double tr = h[i] - lo[i];
    // A gap counts from the previous close, which the first bar lacks.
    if (i > 0) tr = std::max({tr, std::fabs(h[i] - c[i - 1]), std::fabs(lo[i] - c[i - 1])});
    if (i < static_cast<std::size_t>(length)) {
      sum += tr;
      value = sum / static_cast<double>(i + 1);
    } else {
      // With length 14 this starts at the 15th bar.
      value = value + (tr - value) / length;
    }
    out.push_back(value);
  }
  return out;
}

const char* _grade(double score) {
  if (score >= 80) return "A+";
  if (score >= 65) return "A";
  if (score >= 50) return "B";
  return "C";
}

}  // namespace blevantor
