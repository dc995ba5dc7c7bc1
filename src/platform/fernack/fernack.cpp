// Deribit's public API through the system's HTTP client, and its option names.
#include "platform/fernack/fernack.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/time/dates.hpp"
#include "common/net/http.hpp"
#include "common/json/json_text.hpp"
#include "common/numbers/numbers.hpp"
#include "common/setting.hpp"
#include "common/text/text.hpp"

namespace fernack {

namespace {

constexpr double kConnectTimeout = 10.0;
constexpr double kReadTimeout = 15.0;
constexpr double kWholeRequest = 30.0;
// Deribit lists expiries at 08:00 UTC.
constexpr std::int64_t kExpiryHour = 8 * 3600;
// A month's place in this list plus one is its number, so the order matters. The match is
// case-sensitive: "Dec" is not found.
constexpr std::array<std::string_view, 12> kMonths = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                      "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

const char* const kUnreachable = "Could not reach Deribit (crypto options). Check the internet.";

std::string trimmed(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

common::TextSetting& base_setting() {
  // Built on the first call, so the environment variable is read once; after that only
  // set_base_url changes the address. The object is never deleted, so it stays usable while the
  // process exits.
  static auto* setting = [] {
    const char* v = std::getenv("OSTREVANE_DERIBIT_URL");
    return new common::TextSetting(trimmed(v && *v ? v : "https://www.deribit.com"));
  }();
  return *setting;
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "27DEC24" or "5JAN25": 08:00 UTC of that day, or nullopt.
std::optional<double> expiry_of(std::string_view date) {
  // The month takes three characters and the year two, so the day is what remains: one digit in
  // "5JAN25" (6 long), two in "27DEC24" (7 long).
  if (date.size() != 6 && date.size() != 7) return std::nullopt;
  const std::size_t day_len = date.size() - 5;
  const std::string_view day = date.substr(0, day_len);
  const std::string_view month = date.substr(day_len, 3);
  const std::string_view year = date.substr(day_len + 3);
  if (!all_digits(day) || !all_digits(year)) return std::nullopt;
  const auto m = std::find(kMonths.begin(), kMonths.end(), month);
  if (m == kMonths.end()) return std::nullopt;
  // At most two digits reach each stoi, so it cannot throw. A day the calendar lacks, such as
  // 29FEB25, comes back empty.
  const std::optional<std::int64_t> day_no =
      common::day_number(2000 + std::stoi(std::string(year)), m - kMonths.begin() + 1, std::stoi(std::string(day)));
  if (!day_no) return std::nullopt;
  // For "27DEC24" the day number is 20084: 20084 * 86400 + 28800 = 1735286400.
  return static_cast<double>(*day_no * 86400 + kExpiryHour);
}

// Digits with at most one decimal point, above zero.
std::optional<double> strike_of(std::string_view text) {
  // Checked before parsing to keep out signs and exponents, so "1e5" is refused though it is a
  // number.
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos) return std::nullopt;
  const std::optional<double> k = common::parse_decimal(text);
  if (!k || !std::isfinite(*k) || !(*k > 0)) return std::nullopt;
  return k;
}

}  // namespace

bool has_options(std::string_view coin) {
  return std::find(CURRENCIES.begin(), CURRENCIES.end(), coin) != CURRENCIES.end();
}

std::string base_url() { return base_setting().get(); }

void set_base_url(std::string url) { base_setting().set(trimmed(std::move(url))); }

Json _get(const std::string& method, const Params& params) {
  common::http::Request request;
  // The base never ends in a slash, so exactly one stands before "api".
  request.url = base_url() + "/api/v2/public/" + method + "?" + common::query_string(params);
  request.headers = {{"User-Agent", "Ostrevane/2.0"}, {"Accept", "application/json"}};
  request.connect_timeout = kConnectTimeout;
  request.read_timeout = kReadTimeout;
  request.total_timeout = kWholeRequest;
  common::http::Response response;
  try {
    response = common::http::fetch(request);
  } catch (const common::http::NetworkError&) {
    throw DataError(kUnreachable);
  }
  // The status is judged before the body, so an error reply that carries JSON is reported by its
  // status code.
  if (response.status >= 400) {
    throw DataError("Deribit refused the request (" + std::to_string(response.status) +
                    "). Try again in a little while.");
  }
  Json answer;
  try {
    answer = common::parse(response.body);
  } catch (const common::ValueError&) {
    throw DataError(kUnreachable);
  }
  // Only the presence of "result" counts: a null result is a valid answer and is returned as null.
  if (!answer.is_object() || !answer.contains("result")) throw DataError(kUnreachable);
  return std::move(answer["result"]);
}

std::optional<OptionName> parse_name(std::string_view name) {
  const std::vector<std::string_view> parts = common::split(name, '-');
  // The coin only has to be non-empty; it is not looked up in CURRENCIES, so a caller that cares
  // asks has_options as well.
  if (parts.size() != 4 || parts[0].empty()) return std::nullopt;
  if (parts[3] != "C" && parts[3] != "P") return std::nullopt;
  const std::optional<double> expiry = expiry_of(parts[1]);
  const std::optional<double> strike = strike_of(parts[2]);
  if (!expiry || !strike) return std::nullopt;
  return OptionName{std::string(parts[1]), *expiry, *strike, std::string(parts[3])};
}

}  // namespace fernack
