// The header strip's context from the exchange's public pages, best effort.
#include <optional>
#include <tuple>

#include "common/time/clock.hpp"
#include "common/text/text.hpp"
#include "common/threads/timed_cache.hpp"
#include "option_data/sources/broker_chain.hpp"
#include "option_data/store/calendar.hpp"
#include "option_data/sources/context_fields.hpp"
#include "option_data/sources/nse_expiries.hpp"
#include "option_data/sources/nse_context.hpp"
#include "platform/ellswin/ellswin.hpp"

namespace quendal {

namespace {

using detail::member;

// Seconds for which a finished record is served again; kQuoteTtl is the longer time handed to
// nse_json for the derivatives quote.
constexpr double kReuse = 20.0;
constexpr double kQuoteTtl = 60.0;

// Built on first use and shared by nse_context and clear_nse_context_cache.
common::TimedCache<std::string, common::Json>& cache() {
  static common::TimedCache<std::string, common::Json> c;
  return c;
}

std::string text_of(const common::Json& v) {
  if (common::is_empty(v)) return "";
  return v.is_string() ? v.get<std::string>() : common::py_str(v);
}

// Group A: the previous close and India VIX from the exchange data module's tables.
void previous_and_vix(const std::string& symbol, common::Json& record) {
  const common::Json table = ellswin::_index_prev_close();
  const std::string index = ellswin::index_name(symbol);
  if (!index.empty()) {
    // Stored before the VIX is read, so trouble with the VIX does not cost the previous close.
    record["spotPrev"] = member(member(table, index), "prev");
  } else {
    const common::Json live = ellswin::stocks_live();
    const common::Json& stocks = member(live, "stocks");
    // This throw also skips the VIX part below, so a stock without a live list gets none of the
    // group's keys.
    if (!stocks.is_object()) throw common::ValueError("a live stock list without stocks");
    record["spotPrev"] = member(member(stocks, symbol), "prev");
  }
  const common::Json& vix = member(table, "INDIA VIX");
  // Both values are read before either is stored, so a failure here leaves out vix and vixChg
  // together.
  const common::Json& last = member(vix, "last");
  const common::Json& pct = member(vix, "pct");
  record["vix"] = last;
  record["vixChg"] = pct;
}

// Group B: the near-month future from the exchange's derivatives quote.
void near_future(const std::string& symbol, common::Json& record) {
  // Held in a local for the whole function, since the rows are read from the record it points to.
  const ellswin::Reply reply = ellswin::nse_json(
      "NextApi/apiClient/GetQuoteApi?functionName=getSymbolDerivativesData&symbol=" +
          common::percent_encode(symbol, "/"),
      kQuoteTtl);
  const std::string today = ist_day(common::now());
  const common::Json& rows = member(*reply, "data");
  // The earliest expiry, then the lower last price, then the lower previous close.
  std::optional<std::tuple<std::string, std::optional<double>, std::optional<double>>> pick;
  if (common::is_empty(rows)) return;
  for (const auto& row : rows) {
    // Nothing is stored until the loop is over, so one malformed row drops all three future keys.
    if (!row.is_object()) throw common::ValueError("a row that is no record");
    // Tests the start of the text only: any type beginning with FUT passes, options do not.
    if (text_of(common::get(row, "instrumentType")).rfind("FUT", 0) != 0) continue;
    std::string expiry;
    try {
      expiry = _nse_iso(text_of(common::get(row, "expiryDate")));
    } catch (const common::ValueError&) {
      continue;
    }
    // ISO days sort as text in date order; a future expiring today is still taken.
    if (expiry < today) continue;
    std::tuple<std::string, std::optional<double>, std::optional<double>> t{
        expiry, _f(common::get(row, "lastPrice")), _f(common::get(row, "prevClose"))};
    if (!pick || t < *pick) pick = std::move(t);
  }
  if (!pick) return;
  const auto& [expiry, last, prev] = *pick;
  record["fut"] = common::or_null(last);
  record["futExpiry"] = expiry;
  // 24300 against 24000 gives (1.0125 - 1) * 100 = 1.25 percent. A missing or zero price gives
  // null, which also keeps the division from a zero divisor.
  record["futChg"] = (last && prev && *last != 0.0 && *prev != 0.0) ? common::Json((*last / *prev - 1.0) * 100.0)
                                                                  : common::Json(nullptr);
}

}  // namespace

common::Json nse_context(const std::string& symbol) {
  if (auto hit = cache().get(symbol, common::now(), kReuse)) return *hit;
  common::Json record = common::Json::object();
  try {
    // The groups have separate try blocks, so a failure in this one still lets the future be read.
    // The record is filled in place and keeps what was stored before a throw.
    previous_and_vix(symbol, record);
  } catch (...) {
    // Best effort: the group's later keys are left out.
  }
  try {
    near_future(symbol, record);
  } catch (...) {
    // Best effort: no future keys.
  }
  // Stored even when both groups failed, so a page in trouble is not asked again on every call.
  // The clock is read anew, so the age counts from the end of the fetches.
  cache().put(symbol, record, common::now());
  return record;
}

namespace detail {

void clear_nse_context_cache() { cache().clear(); }

}  // namespace detail

}  // namespace quendal
