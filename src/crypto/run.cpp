// The workbench's entry: the request is normalised, one of seven tools runs, and the reply
// gets its "meta" record last.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "common/time/clock.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "crypto/zephrin.hpp"

namespace zephrin {

namespace {

constexpr std::int64_t kDefaultWindow = 3600;
constexpr std::int64_t kMinWindow = 600;
// Follows LIQ_KEEP, so a report cannot be asked for a longer span than that constant.
constexpr std::int64_t kMaxWindow = static_cast<std::int64_t>(LIQ_KEEP);

// Holds body by reference, so it is good only while run's argument lives. The tools read their own
// extra keys, such as window and expiry, from it; the other fields are already normalised.
struct Request {
  const Json& body;
  std::string tool;
  std::string coin;
  std::string period;
};

// A text of more digits than an integer holds still spells a whole number: like a large
// number it keeps its sign, so the clamp places it.
std::optional<std::int64_t> saturated_whole(std::string_view text) {
  std::string_view t = common::strip(text);
  // The sign is noted before it is removed. Only one is removed, so "--5" leaves "-5", which fails
  // the digit test.
  const bool negative = !t.empty() && t.front() == '-';
  if (!t.empty() && (t.front() == '+' || negative)) t.remove_prefix(1);
  // all_of is true for an empty range, so a lone sign or blank text needs the separate check.
  if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  // The true value does not fit, so the bound on its side is returned: "99999999999999999999"
  // gives kMaxWindow.
  return negative ? kMinWindow : kMaxWindow;
}

// The whole seconds a window value spells, before clamping; a finite number too large for
// an integer keeps its sign so the clamp still places it.
std::int64_t window_seconds(const Json& value) {
  static const std::string kNotWhole = "The window must be a whole number of seconds.";
  // Must come before the signed test, which is also true for unsigned numbers. There
  // 18446744073709551615 would turn into -1 and be clamped to the minimum instead of the maximum.
  if (value.is_number_unsigned()) {
    return value.get<std::uint64_t>() > static_cast<std::uint64_t>(kMaxWindow) ? kMaxWindow
                                                                                 : value.get<std::int64_t>();
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_float()) {
    const double x = value.get<double>();
    // NaN and the infinities are refused, whereas 1e300 is finite and goes on to become
    // kMaxWindow.
    if (!std::isfinite(x)) throw common::ValueError(kNotWhole);
    if (std::optional<std::int64_t> whole = common::to_int64(x)) return *whole;
    return x > 0 ? kMaxWindow : kMinWindow;
  }
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    // Text has to spell a whole number, so "7200.9" is refused while the number 7200.9 is cut to
    // 7200.
    if (std::optional<std::int64_t> whole = common::parse_integer(text)) return *whole;
    if (std::optional<std::int64_t> whole = saturated_whole(text)) return *whole;
  }
  throw common::ValueError(kNotWhole);
}

// A failing table ends the request, but a failing history only adds its sentence to the table's
// errors.
Json funding_tool(const Request& r) {
  Json out = funding_table();
  try {
    // The right side is evaluated first, so when it throws no empty "history" key is left in the
    // reply.
    out["history"] = funding_history(r.coin);
  } catch (const DataError& e) {
    if (!out["errors"].is_array()) out["errors"] = Json::array();
    out["errors"].push_back(e.what());
  }
  return out;
}

// The history comes first and is not caught, so when it fails nothing else is asked. Failing
// movers become an empty list, with their sentence placed in now's errors.
Json oi_tool(const Request& r) {
  Json history = oi_history(r.coin, r.period);
  Json now = oi_now(r.coin);
  Json movers;
  try {
    movers = oi_movers();
  } catch (const DataError& e) {
    movers = Json::array();
    if (!now["errors"].is_array()) now["errors"] = Json::array();
    now["errors"].push_back(e.what());
  }
  return Json{{"history", std::move(history)}, {"now", std::move(now)}, {"movers", std::move(movers)}};
}

Json liquidations_tool(const Request& r) {
  // The window is read before the start, so a bad one throws without starting anything.
  const std::int64_t window = _window(common::get(r.body, "window"));
  LIQ().start();
  return LIQ().report(window);
}

// BTC's quarterly history stands in for every coin without quarterly futures.
Json basis_tool(const Request& r) {
  Json out = basis_table();
  out["history"] = basis_history(r.coin == "BTC" || r.coin == "ETH" ? r.coin : "BTC", r.period);
  return out;
}

using Tool = Json (*)(const Request&);
// Names are matched exactly. The count must follow the entries: too few would leave blank pairs
// with a null function at the end.
const std::array<std::pair<std::string_view, Tool>, 7> kTools = {{
    {"overview", [](const Request&) { return overview(); }},
    {"funding", funding_tool},
    {"oi", oi_tool},
    {"longshort", [](const Request& r) { return longshort(r.coin, r.period); }},
    {"liquidations", liquidations_tool},
    {"basis", basis_tool},
    {"options", [](const Request& r) { return options(r.coin, common::text_or(common::get(r.body, "expiry"), "")); }},
}};

}  // namespace

std::int64_t _window(const Json& value) {
  // Empty is decided before the clamp: the number 0 gives 3600, but the text "0" is a value and
  // gives 600.
  if (common::is_empty(value)) return kDefaultWindow;
  return std::clamp(window_seconds(value), kMinWindow, kMaxWindow);
}

Json run(const Json& body) {
  // Null passes as a request with no keys and so gets every default.
  if (!body.is_null() && !body.is_object()) throw common::ValueError("The workbench request must be a JSON object.");
  const Request request{body, common::text_or(common::get(body, "tool"), "overview"), _coin(common::get(body, "coin")),
                        _period(common::get(body, "period"))};
  Tool tool = nullptr;
  for (const auto& [name, fn] : kTools) {
    if (name == request.tool) {
      tool = fn;
      break;
    }
  }
  // Thrown before any tool runs, so an unknown name causes no request.
  if (!tool) throw DataError("Unknown Zephrin tool.");
  Json out = tool(request);
  // Assigning to an existing key would leave it where it stood; erasing it first puts the new
  // record at the end.
  out.erase("meta");
  out["meta"] = Json{{"tool", request.tool},
                     {"coin", request.coin},
                     {"period", request.period},
                     {"ts", common::to_int64(common::now()).value_or(0)}};
  return out;
}

}  // namespace zephrin
