// The perpetual premium and dated-futures basis table, and the quarterly basis history.
#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "common/time/clock.hpp"
#include "common/time/dates.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "crypto/zephrin.hpp"

namespace zephrin {

namespace {

// Stands for a figure that could not be read or found; the rounded cell made from it comes out as
// null.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDay = 86400;
// Seconds from midnight UTC to 08:00, the moment a dated contract settles, and not a count of
// hours: _expiry_of adds it to a day's seconds.
constexpr double kSettleHour = 8 * 3600;

// A row's symbol as text: the empty text when missing, null or empty.
std::string symbol_text(const Json& row) {
  const Json& symbol = common::get(row, "symbol");
  if (common::is_empty(symbol)) return "";
  return symbol.is_string() ? symbol.get<std::string>() : common::py_str(symbol);
}

// A later row of a symbol replaces an earlier one.
std::unordered_map<std::string, double> funding_map(const Json& rows) {
  std::unordered_map<std::string, double> out;
  for (const Json& row : rows) {
    const std::string symbol = symbol_text(row);
    if (!symbol.empty()) out[symbol] = _num(common::get(row, "lastFundingRate"));
  }
  return out;
}

// "BTCUSDT_261225": the part before the first "_" names a USDT contract.
bool is_dated(std::string_view symbol) {
  const std::size_t cut = symbol.find('_');
  return cut != std::string_view::npos && symbol.substr(0, cut).ends_with("USDT");
}

// A row and its sort key, the rounded figure the table shows.
struct Keyed {
  Json row;
  std::string coin;
  // Sorted ascending in both tables: days to settlement for a dated row, the negated size of the
  // premium for a perpetual.
  double key;
};

// A figure rounded to null sorts as 0.0, so the sorts always have a number to compare.
double key_of(const Json& rounded) { return rounded.is_number() ? rounded.get<double>() : 0.0; }

struct Prices {
  double mark;
  double index;
  double premium;  // percent of the index
};

// Gives no row when the symbol names no real day or the contract has settled; the very second of
// settlement already counts as settled. The caller must have passed the symbol through is_dated:
// cutting four characters off the coin below relies on the "USDT" ending.
std::optional<Keyed> dated_row(const std::string& symbol, const Prices& p, double now) {
  const std::optional<double> exp = _expiry_of(symbol);
  if (!exp || *exp == 0 || *exp <= now) return std::nullopt;
  const double days = (*exp - now) / kDay;
  const std::string coin = symbol.substr(0, symbol.find('_'));
  // _expiry_of names a day of the years 1991 to 2099, so the cast is safe.
  const std::int64_t day_no = common::floor_div(static_cast<std::int64_t>(*exp), std::int64_t{86400});
  // The rounded days are both shown and sorted on, so the order agrees with what the table shows.
  const Json shown_days = _r(Json(days), 1);
  // The yearly figure scales the premium by the unrounded days: 0.3 percent with 1.5 days left
  // gives 0.3 * 365 / 1.5 = 73.0. At half a day or less it is null, because dividing by so short a
  // time would blow it up.
  Json row{{"symbol", symbol},
           {"coin", coin.substr(0, coin.size() - 4)},
           {"expiry", common::iso_day(day_no)},
           {"days", shown_days},
           {"price", _r(Json(p.mark), 2)},
           {"index", _r(Json(p.index), 2)},
           {"basis", _r(Json(p.premium), 3)},
           {"ann", days > 0.5 ? _r(Json(p.premium * 365 / days), 2) : Json(nullptr)}};
  // Copied out before the row is moved: the braces below are evaluated left to right, so the row
  // is gone by the time the second member is set.
  std::string sort_coin = row["coin"].get<std::string>();
  return Keyed{std::move(row), std::move(sort_coin), key_of(shown_days)};
}

Keyed perp_row(const std::string& coin, const Prices& p, double rate) {
  const Json shown = _r(Json(p.premium), 4);
  Json row{{"coin", coin},
           {"mark", _r(Json(p.mark), 6)},
           {"index", _r(Json(p.index), 6)},
           {"premium", shown},
           {"funding", _r(Json(rate * 100), 5)}};
  // Negating the absolute premium puts the widest gap first in an ascending sort, whichever its
  // sign: -0.5 gets the key -0.5 and comes before 0.3 with the key -0.3.
  return Keyed{std::move(row), coin, -std::fabs(key_of(shown))};
}

// Moves the rows out, so the list must already be sorted and its rows are not to be read
// afterwards.
Json rows_of(std::vector<Keyed>& keyed) {
  Json out = Json::array();
  for (Keyed& k : keyed) out.push_back(std::move(k.row));
  return out;
}

// One contract type's series; a row without a readable time is dropped.
Json basis_series(const Json& answer) {
  Json t = Json::array(), ann = Json::array(), basis = Json::array();
  if (!common::is_empty(answer)) {
    // Thrown as a ValueError, which the DataError handler in basis_history does not catch, so it
    // reaches the caller instead of becoming an empty series.
    if (!answer.is_array()) throw common::ValueError("Binance sent a basis history that is not a list.");
    for (const Json& row : answer) {
      // Milliseconds become whole seconds: 1700000000123 gives 1700000000.
      const std::optional<std::int64_t> ts = common::to_int64(_num(common::get(row, "timestamp")) / 1000);
      if (!ts) continue;
      t.push_back(*ts);
      // Fractions become percent, 0.0456 to 4.56. An unreadable rate is stored as null and not
      // skipped, which keeps the three lists the same length and index k on the same row.
      ann.push_back(_r(Json(_num(common::get(row, "annualizedBasisRate")) * 100), 3));
      basis.push_back(_r(Json(_num(common::get(row, "basisRate")) * 100), 4));
    }
  }
  return Json{{"t", std::move(t)}, {"ann", std::move(ann)}, {"basis", std::move(basis)}};
}

}  // namespace

// Reads two-digit year, month and day after the first "_" and answers 08:00 UTC of that day in
// epoch seconds: "BTCUSDT_261225" gives day 20812, so 20812 * 86400 + 28800 = 1798185600.
std::optional<double> _expiry_of(std::string_view symbol) {
  const std::size_t cut = symbol.find('_');
  if (cut == std::string_view::npos) return std::nullopt;
  std::string_view date = symbol.substr(cut + 1);
  date = date.substr(0, date.find('_'));
  std::optional<std::int64_t> group[3];
  for (std::size_t k = 0; k < 3; ++k) {
    // The start is capped at the text's length because substr throws when it begins past the end;
    // a short date then gives an empty group, which is refused.
    group[k] = common::parse_integer(date.substr(std::min(date.size(), 2 * k), 2));
    if (!group[k]) return std::nullopt;
  }
  const std::optional<std::int64_t> day = common::day_number(2000 + *group[0], *group[1], *group[2]);
  if (!day) return std::nullopt;
  return static_cast<double>(*day) * kDay + kSettleHour;
}

// Prices are read before the top coins, so when no venue has prices the coin ranking is not
// requested. Failures of either read are passed on to the caller.
Json basis_table() {
  const auto [rows, source] = mark_index();
  const std::vector<std::string> top = top_coins();
  const std::unordered_set<std::string> coins(top.begin(), top.end());
  const std::unordered_map<std::string, double> funding = funding_map(*rows);
  std::vector<Keyed> perps, dated;
  // Taken once, so the days left in all rows are measured from the same moment.
  const double now = common::now();
  for (const Json& row : *rows) {
    const std::string symbol = symbol_text(row);
    const double mark = _num(common::get(row, "markPrice"));
    const double index = _num(common::get(row, "indexPrice"));
    // Written as a negated comparison on the index, since a zero index cannot be divided by and a
    // negative one has no meaningful premium.
    if (!std::isfinite(mark) || !std::isfinite(index) || !(index > 0)) continue;
    const Prices prices{mark, index, (mark / index - 1) * 100};
    // Dated contracts are listed for any coin, not just the top ones. The loop moves on even when
    // dated_row gives nothing, so a settled or malformed contract is not taken for a perpetual.
    if (is_dated(symbol)) {
      if (auto keyed = dated_row(symbol, prices, now)) dated.push_back(std::move(*keyed));
      continue;
    }
    const Json coin = coin_of(Json(symbol));
    if (!coin.is_string() || !coins.contains(coin.get_ref<const std::string&>())) continue;
    auto rate = funding.find(symbol);
    perps.push_back(perp_row(coin.get<std::string>(), prices, rate == funding.end() ? kNaN : rate->second));
  }
  // The stable sort keeps the venue's row order among equal rounded premiums.
  std::stable_sort(perps.begin(), perps.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  std::stable_sort(dated.begin(), dated.end(),
                   [](const Keyed& a, const Keyed& b) { return std::tie(a.coin, a.key) < std::tie(b.coin, b.key); });
  return Json{{"perps", rows_of(perps)}, {"dated", rows_of(dated)}, {"source", source}};
}

// The coin and period are percent-encoded where they enter the path, so no request text can
// change the address.
Json basis_history(const std::string& coin, const std::string& period) {
  Json out = Json::object();
  for (const char* contract : {"CURRENT_QUARTER", "NEXT_QUARTER"}) {
    Shared answer;
    // Each quarter is read under its own guard, so a failure of one leaves its three lists empty
    // and the other is still read.
    try {
      answer = _bn("/futures/data/basis?pair=" + common::percent_encode(coin) + "USDT&contractType=" + contract +
                       "&period=" + common::percent_encode(period) + "&limit=200",
                   120);
    } catch (const DataError&) {
      answer = nullptr;
    }
    out[contract] = basis_series(answer ? *answer : Json(nullptr));
  }
  return out;
}

}  // namespace zephrin
