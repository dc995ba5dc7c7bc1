// The shared constants and the small value functions between raw venue values and tables.
#include <algorithm>
#include <cmath>
#include <limits>

#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "common/text/unicode.hpp"
#include "crypto/zephrin.hpp"

namespace zephrin {

// The transparent comparator std::less<> lets callers look up a string_view without building a
// string.
const std::map<std::string, std::int64_t, std::less<>> PERIOD_SECONDS = {
    {"5m", 300},    {"15m", 900},   {"30m", 1800},   {"1h", 3600},  {"2h", 7200},
    {"4h", 14400},  {"6h", 21600},  {"12h", 43200},  {"1d", 86400}};

const PeriodTexts BYBIT_KLINE = {{"5m", "5"},    {"15m", "15"},  {"30m", "30"},
                                 {"1h", "60"},   {"2h", "120"},  {"4h", "240"},
                                 {"6h", "360"},  {"12h", "720"}, {"1d", "D"}};

// 2h, 6h and 12h have no entry of their own here and take the next shorter one, so rows can be
// finer than the period asked for: 12h maps to 4h, three rows to a period.
const PeriodTexts BYBIT_OI = {{"5m", "5min"}, {"15m", "15min"}, {"30m", "30min"},
                              {"1h", "1h"},   {"2h", "1h"},     {"4h", "4h"},
                              {"6h", "4h"},   {"12h", "4h"},    {"1d", "1d"}};

// This copy must stay below BYBIT_OI, since globals in one source file are initialized in order of
// definition.
const PeriodTexts BYBIT_RATIO = BYBIT_OI;

const std::set<std::string, std::less<>> STABLES = {"USDC", "FDUSD", "TUSD", "BUSD",
                                                    "USDP", "DAI",   "EUR",  "USDE"};

// NaN is the single mark for "no number": null, lists, records, unreadable text and infinities all
// end there, so callers need one check.
double _num(const Json& value) {
  if (!value.is_number() && !value.is_boolean() && !value.is_string()) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  const std::optional<double> x = common::py_float(value);
  if (!x || !std::isfinite(*x)) return std::numeric_limits<double>::quiet_NaN();
  return *x;
}

// Integers pass unchanged whatever the digits, and booleans become 1 or 0. Numeric text gives null
// here, although _num would read it.
Json _r(const Json& value, int digits) {
  if (value.is_boolean()) return Json(value.get<bool>() ? 1 : 0);
  if (value.is_number_integer()) return value;
  if (!value.is_number_float()) return nullptr;
  const double x = value.get<double>();
  if (!std::isfinite(x)) return nullptr;
  return Json(common::round_to(x, digits));
}

Json coin_of(const Json& symbol) {
  if (!symbol.is_string()) return nullptr;
  std::optional<std::string> coin = coin_of_text(symbol.get_ref<const std::string&>());
  return coin ? Json(std::move(*coin)) : Json(nullptr);
}

std::optional<std::string> coin_of_text(std::string_view raw) {
  // Plain char may be signed, so without the cast bytes from 0x80 up would be negative and pass as
  // ASCII.
  const bool ascii = std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string base = ascii ? common::ascii_upper(raw) : common::unicode_upper(raw);
  if (!base.ends_with("USDT") || base.find('_') != std::string::npos) return std::nullopt;
  // The suffix check guarantees at least four characters. The bare text "USDT" leaves an empty
  // base, refused next.
  base.resize(base.size() - 4);
  if (base.empty() || STABLES.contains(base)) return std::nullopt;
  return base;
}

// The match is exact, so "4H" and " 4h" give the fallback. The fallback itself is not checked
// against PERIODS.
std::string _period(const Json& value, std::string_view fallback) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    for (std::string_view p : PERIODS) {
      if (p == text) return text;
    }
  }
  return std::string(fallback);
}

// Only ASCII letters and digits survive: the coin goes into request paths, where any other
// character would change the address.
std::string _coin(const Json& value) {
  const std::string raw = common::is_empty(value) ? std::string("BTC")
                          : value.is_string()     ? value.get<std::string>()
                                                  : common::py_str(value);
  std::string kept;
  for (char c : common::unicode_upper(raw)) {
    // The limit counts kept characters, so dropped ones do not use up room.
    if (kept.size() == 12) break;
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) kept += c;
  }
  return kept.empty() ? "BTC" : kept;
}

double _ann(double rate, double hours) {
  // Written as a negation so that NaN hours are caught too; hours <= 0 would be false for them.
  if (!std::isfinite(rate) || !(hours > 0)) return std::numeric_limits<double>::quiet_NaN();
  // A simple rate without compounding: 0.01 every 8 hours is 3 times a day, 0.03 a day and 10.95 a
  // year. Regrouping the products can change the last bit.
  const double per_day = 24 / hours;
  const double per_interval = rate * per_day;
  return per_interval * 365;
}

}  // namespace zephrin
