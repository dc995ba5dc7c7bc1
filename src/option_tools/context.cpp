// The request context: the one place where a request's symbol, source, mode, day, expiry
// and replay time are cleaned and defaulted.
#include <algorithm>

#include "common/time/clock.hpp"
#include "common/text/text.hpp"
#include "option_tools/request.hpp"
#include "option_tools/tolvex.hpp"

namespace tolvex {

namespace {

using detail::text_or;

// The recorded days the store lists for a symbol (at most this many).
constexpr std::int64_t kRecordedDays = 90;

bool is_one_of(std::string_view s, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), s) != names.end();
}

// Matching is case-sensitive because nothing lower-cases the mode: "Hist" finds no match and
// becomes "live".
std::string mode_of(const Json& body) {
  std::string mode = text_or(body, "mode", "live");
  return is_one_of(mode, {"live", "hist", "prev"}) ? mode : "live";
}

// The newest recorded day before today, else the weekday before today.
std::string previous_day(const Json& stored, double now) {
  const std::string today = quendal::ist_day(now);
  for (const Json& d : stored) {
    const Json& day = common::get(d, "day");
    // Days compare as text, which follows the calendar for year-month-day strings: "2025-01-10" <
    // "2025-01-13". The first hit is the newest only while the store lists its days newest first.
    // A day that is not a string is skipped.
    if (day.is_string() && day.get_ref<const std::string&>() < today) return day.get<std::string>();
  }
  return quendal::prev_weekday(today);
}

// Reads the context's source, mode and now, so those must be set first. Live mode ignores the
// body's day. For a mock request on Monday 2025-01-13 at 09:14 the last session day is 2025-01-10,
// so "prev" gives 2025-01-09.
std::string day_by_mode(const ToolContext& c, const Json& stored, const std::string& body_day) {
  const bool mock = c.source == "mock";
  if (c.mode == "prev") {
    return mock ? quendal::prev_weekday(quendal::last_session_day(c.now)) : previous_day(stored, c.now);
  }
  if (c.mode == "hist") return body_day.empty() ? quendal::last_session_day(c.now) : body_day;
  return mock ? quendal::last_session_day(c.now) : quendal::ist_day(c.now);
}

// The stored day's expiries in stored order; none when the day is not recorded.
std::vector<std::string> stored_expiries(const Json& stored, const std::string& day) {
  std::vector<std::string> out;
  for (const Json& d : stored) {
    if (common::get(d, "day") != day) continue;
    for (const Json& e : common::get(d, "expiries")) {
      const Json& x = common::get(e, "expiry");
      out.push_back(x.is_string() ? x.get<std::string>() : common::py_str(x));
    }
    break;
  }
  return out;
}

std::vector<std::string> expiries_by_source(const ToolContext& c, const Json& stored) {
  if (c.source == "mock") return quendal::MOCK().expiries(c.symbol, c.day);
  // The empty list makes context() leave the body's expiry as it came.
  if (c.mode == "live") return {};
  return stored_expiries(stored, c.day);
}

std::vector<std::string> day_texts(const Json& stored) {
  std::vector<std::string> out;
  for (const Json& d : stored) {
    if (static_cast<std::int64_t>(out.size()) == kRecordedDays) break;
    const Json& day = common::get(d, "day");
    out.push_back(day.is_string() ? day.get<std::string>() : common::py_str(day));
  }
  return out;
}

}  // namespace

ToolContext context(const Json& body) {
  ToolContext c;
  c.symbol = detail::clean_symbol(body);
  const std::string source_text = common::ascii_lower(text_or(body, "source", "auto"));
  c.source = data().resolve_source(source_text, c.symbol);
  c.mode = mode_of(body);
  // Read once, so that the day chosen below and the reply's "now" come from the same instant.
  c.now = common::now();
  const std::string body_day = text_or(body, "day", "");
  const Json stored = c.source == "mock" ? Json::array() : quendal::STORE().days(c.symbol, kRecordedDays);
  // The order matters: the day depends on source, mode and now, and the expiry list further down
  // depends on the day.
  c.day = day_by_mode(c, stored, body_day);
  c.expiry = text_or(body, "expiry", "");
  c.expiries = expiries_by_source(c, stored);
  // With a list to choose from, an absent or unlisted expiry gives way to the first entry. With an
  // empty list the body's text stands, even when it is empty.
  if (!c.expiries.empty() && std::find(c.expiries.begin(), c.expiries.end(), c.expiry) == c.expiries.end()) {
    c.expiry = c.expiries.front();
  }
  if (c.mode != "live") c.ts = _f(common::get(body, "ts"));
  // Judged on the requested text, not on the resolved source: "auto" or an unknown name counts as
  // automatic whatever it resolves to.
  c.automatic = !is_one_of(source_text, {"dhan", "mock", "nse"});
  c.days = day_texts(stored);
  return c;
}

Json to_json(const ToolContext& c) {
  Json out = {{"symbol", c.symbol}, {"source", c.source},   {"auto", c.automatic},
              {"mode", c.mode},     {"day", c.day},         {"expiry", c.expiry},
              {"expiries", c.expiries}, {"ts", common::or_null(c.ts)},
              {"days", c.days},     {"now", c.now}};
  // These three keys are left out when unset, whereas an unset ts is written as null.
  if (c.fill) out["fill"] = *c.fill;
  if (c.historyFrom) out["historyFrom"] = *c.historyFrom;
  if (c.morning) out["morning"] = *c.morning;
  return out;
}

}  // namespace tolvex
