// The funding of the top coins on Binance, Bybit and OKX side by side with its yearly
// figures, and one coin's recent funding events.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/threads/threads.hpp"
#include "crypto/zephrin.hpp"

namespace zephrin {

namespace {

constexpr double kPercent = 100.0;
constexpr double kUsualHours = 8.0;
constexpr double kHourMs = 3600000.0;
constexpr unsigned kOkxWorkers = 4;

// One venue's funding of one coin as read, before any rounding.
struct VenueRate {
  double rate;  // percent per interval; NaN when the venue gave none
  double hours;
  std::optional<std::int64_t> next;  // whole epoch seconds
};

using VenueRates = std::unordered_map<std::string, VenueRate>;

struct CoinSet {
  std::unordered_set<std::string> members;
  bool holds(const Json& coin) const {
    return coin.is_string() && members.contains(coin.get_ref<const std::string&>());
  }
};

// A venue's next funding in whole seconds: null when the field is blank (the text "0" is
// not), and a sentence when it is there but no time.
std::optional<std::int64_t> next_funding(const Json& value, const char* venue, const Json& symbol) {
  if (common::is_empty(value)) return std::nullopt;
  const std::optional<std::int64_t> seconds = common::to_int64(_num(value) / 1000);
  if (!seconds) {
    throw common::ValueError(std::string("The next funding time of ") + common::py_str(symbol) + " on " + venue +
                             " is not a number: " + common::py_repr(value) + ".");
  }
  return seconds;
}

VenueRates binance_rates(const CoinSet& coins) {
  std::unordered_map<std::string, double> intervals;
  for (auto& [symbol, hours] : binance_intervals()) intervals.insert_or_assign(symbol, hours);
  VenueRates out;
  const Shared rows = premium_index();
  for (const Json& row : *rows) {
    const Json& symbol = common::get(row, "symbol");
    const Json coin = coin_of(symbol);
    if (!coins.holds(coin)) continue;
    auto it = intervals.find(symbol.get<std::string>());
    const VenueRate rate{_num(common::get(row, "lastFundingRate")) * kPercent,
                         it == intervals.end() ? kUsualHours : it->second,
                         next_funding(common::get(row, "nextFundingTime"), "Binance", symbol)};
    out.insert_or_assign(coin.get<std::string>(), rate);
  }
  return out;
}

// Hours between fundings by Bybit symbol, from the instruments' minutes.
std::unordered_map<std::string, double> bybit_hours(const Json& instruments) {
  std::unordered_map<std::string, double> out;
  for (const Json& record : instruments) {
    const Json& symbol = common::get(record, "symbol");
    if (!symbol.is_string()) continue;  // no ticker of a perpetual can name it
    out.insert_or_assign(symbol.get<std::string>(), _num(common::get(record, "fundingInterval")) / 60);
  }
  return out;
}

VenueRates bybit_rates(const CoinSet& coins, const Json& instruments, const Json& tickers) {
  const std::unordered_map<std::string, double> hours = bybit_hours(instruments);
  VenueRates out;
  for (const Json& ticker : tickers) {
    const Json& symbol = common::get(ticker, "symbol");
    const Json coin = coin_of(symbol);
    if (!coins.holds(coin)) continue;
    const Json& rate = common::get(ticker, "fundingRate");
    if (rate.is_null() || (rate.is_string() && rate.get_ref<const std::string&>().empty())) continue;
    auto it = hours.find(symbol.get<std::string>());
    const bool usable = it != hours.end() && std::isfinite(it->second) && it->second != 0;
    out.insert_or_assign(coin.get<std::string>(),
                         VenueRate{_num(rate) * kPercent, usable ? it->second : kUsualHours,
                                   next_funding(common::get(ticker, "nextFundingTime"), "Bybit", symbol)});
  }
  return out;
}

// Both Bybit reads under one guard: a failure leaves every Bybit cell empty and says why.
VenueRates bybit_rates_or_error(const CoinSet& coins, Json& errors) {
  Shared instruments;
  Shared tickers;
  try {
    instruments = bybit_rows("/v5/market/instruments-info", 3600, {{"category", "linear"}, {"limit", "1000"}});
    tickers = bybit_rows("/v5/market/tickers", 20, {{"category", "linear"}});
  } catch (const DataError& e) {
    errors.push_back(e.what());
    return {};
  }
  return bybit_rates(coins, *instruments, *tickers);
}

// The OKX reader of one coin; null when OKX cannot say. OKX's fundingTime is the
// settlement of the current rate, so it is the next funding shown; nextFundingTime only
// gives the interval.
std::optional<VenueRate> okx_one(const std::string& coin) {
  Json data;
  try {
    data = _okx("/api/v5/public/funding-rate", 120, {{"instId", coin + "-USDT-SWAP"}});
  } catch (const DataError&) {
    return std::nullopt;
  }
  if (data.empty()) return std::nullopt;
  const Json& record = data.front();
  const double at = _num(common::get(record, "fundingTime"));
  const double after = _num(common::get(record, "nextFundingTime"));
  const double hours = std::isfinite(at) && std::isfinite(after) && after > at ? (after - at) / kHourMs : kUsualHours;
  // A time past the 64-bit range is no time, as a non-finite one is.
  return VenueRate{_num(common::get(record, "fundingRate")) * kPercent, hours,
                   std::isfinite(at) ? common::to_int64(at / 1000) : std::nullopt};
}

VenueRates okx_rates(const std::vector<std::string>& coins, Json& errors) {
  const std::vector<std::optional<VenueRate>> found =
      common::ordered_map(coins.size(), kOkxWorkers, [&coins](std::size_t i) { return okx_one(coins[i]); });
  VenueRates out;
  for (std::size_t i = 0; i < coins.size(); ++i) {
    if (found[i]) out.insert_or_assign(coins[i], *found[i]);
  }
  if (out.empty()) errors.push_back("OKX: no funding rates came back.");
  return out;
}

const VenueRate* cell_of(const VenueRates& venue, const std::string& coin) {
  auto it = venue.find(coin);
  return it == venue.end() ? nullptr : &it->second;
}

Json venue_funding(const VenueRate* v) {
  if (v == nullptr) return nullptr;
  return Json{{"rate", _r(v->rate, 5)},
              {"hours", _r(v->hours, 2)},
              {"ann", _r(_ann(v->rate, v->hours), 2)},
              {"next", common::or_null(v->next)}};
}

// The largest minus the smallest yearly rate; NaN for fewer than two, and when one of them
// cannot be had (an interval of no length), since a NaN has no place in the order.
// The first of equal rates is taken at both ends, so equal zeros of either sign give 0.0.
double spread_of(const std::vector<double>& anns) {
  const bool unknown = std::any_of(anns.begin(), anns.end(), [](double a) { return std::isnan(a); });
  if (anns.size() < 2 || unknown) return std::numeric_limits<double>::quiet_NaN();
  return *std::max_element(anns.begin(), anns.end()) - *std::min_element(anns.begin(), anns.end());
}

// The coin's row, or null when no venue has a finite rate.
Json funding_row(const std::string& coin, const std::array<const VenueRate*, 3>& cells) {
  std::vector<double> anns;
  for (const VenueRate* v : cells) {
    if (v != nullptr && std::isfinite(v->rate)) anns.push_back(_ann(v->rate, v->hours));
  }
  if (anns.empty()) return nullptr;
  double sum = 0;
  for (double a : anns) sum += a;
  const double avg = sum / static_cast<double>(anns.size());
  const double spread = spread_of(anns);
  return Json{{"coin", coin},
              {"avgAnn", _r(avg, 2)},
              {"spreadAnn", _r(spread, 2)},
              {"binance", venue_funding(cells[0])},
              {"bybit", venue_funding(cells[1])},
              {"okx", venue_funding(cells[2])}};
}

enum class RowOrder { kOldestFirst, kNewestFirst };

struct Events {
  const Json* rows;
  RowOrder order;
  const char* time_field;
  const char* source;
};

// Milliseconds to whole seconds; a time is needed to place a rate.
std::int64_t event_seconds(const Json& value, const char* source) {
  const std::optional<std::int64_t> seconds = common::to_int64(_num(value) / 1000);
  if (!seconds) {
    throw common::ValueError(std::string(source) + " sent a funding event without a usable time: " +
                             common::py_repr(value) + ".");
  }
  return *seconds;
}

Json history_of(const Events& events) {
  Json t = Json::array();
  Json rate = Json::array();
  const std::size_t n = events.rows->is_array() ? events.rows->size() : 0;
  t.get_ref<Json::array_t&>().reserve(n);
  rate.get_ref<Json::array_t&>().reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    const Json& row = (*events.rows)[events.order == RowOrder::kNewestFirst ? n - 1 - k : k];
    t.push_back(event_seconds(common::get(row, events.time_field), events.source));
    rate.push_back(_r(_num(common::get(row, "fundingRate")) * kPercent, 5));
  }
  return Json{{"t", std::move(t)}, {"rate", std::move(rate)}, {"source", events.source}};
}

}  // namespace

Json funding_table() {
  const std::vector<std::string> coins = top_coins();
  const CoinSet members{{coins.begin(), coins.end()}};
  Json errors = Json::array();
  const VenueRates binance = binance_rates(members);
  const VenueRates bybit = bybit_rates_or_error(members, errors);
  const VenueRates okx = okx_rates(coins, errors);
  Json rows = Json::array();
  for (const std::string& coin : coins) {
    Json row = funding_row(coin, {cell_of(binance, coin), cell_of(bybit, coin), cell_of(okx, coin)});
    if (!row.is_null()) rows.push_back(std::move(row));
  }
  return Json{{"rows", std::move(rows)}, {"errors", std::move(errors)}};
}

// The coin is percent-encoded where it enters the path, so no text can change the address.
Json funding_history(const std::string& coin) {
  Shared binance;
  try {
    binance = _bn("/fapi/v1/fundingRate?symbol=" + common::percent_encode(coin) + "USDT&limit=200", 300);
  } catch (const DataError&) {
    const Shared bybit = bybit_rows("/v5/market/funding/history", 300,
                                    {{"category", "linear"}, {"symbol", coin + "USDT"}, {"limit", "200"}});
    return history_of({bybit.get(), RowOrder::kNewestFirst, "fundingRateTimestamp", "Bybit"});
  }
  return history_of({binance.get(), RowOrder::kOldestFirst, "fundingTime", "Binance"});
}

}  // namespace zephrin
