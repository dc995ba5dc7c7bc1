// The service calls: workbench status, the recorded-day calendar, the symbol list, the
// settings change and the start of a past day's backfill.
#include <algorithm>

#include "common/time/clock.hpp"
#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "option_tools/request.hpp"
#include "option_tools/service.hpp"
#include "option_tools/tolvex.hpp"
#include "platform/brokers/tables.hpp"

namespace tolvex {

namespace {

// How many jobs status asks the data layer for.
constexpr std::size_t kStatusJobs = 5;
constexpr std::int64_t kCalendarDays = 400;

Json index_symbols() {
  Json out = Json::array();
  for (std::string_view s : quendal::INDEX_SYMBOLS) out.push_back(s);
  return out;
}

// Strings come back without quotes and other values go through py_str, so a caller can search one
// text whatever type was stored.
std::string text_of(const Json& v) {
  if (common::is_empty(v)) return "";
  return v.is_string() ? v.get<std::string>() : common::py_str(v);
}

// The day's minutes are the sum of the counts of its expiries, not a count of distinct clock
// minutes: 3 for one expiry and 1 for another give 4.
Json calendar_day(const Json& stored) {
  std::int64_t minutes = 0;
  Json expiries = Json::array();
  bool history = false;
  for (const Json& e : common::get(stored, "expiries")) {
    const std::optional<double> n = common::number_of(common::get(e, "minutes"));
    // A count that is missing, not a number or outside the integer range adds 0 instead of failing
    // the whole calendar.
    minutes += n ? common::to_int64(*n).value_or(0) : 0;
    expiries.push_back(common::get(e, "expiry"));
    // One expiry with history among its sources marks the whole day, and later expiries cannot
    // clear the mark.
    if (!history && text_of(common::get(e, "sources")).find("history") != std::string::npos) history = true;
  }
  return {{"day", common::get(stored, "day")}, {"minutes", minutes}, {"expiries", expiries}, {"history", history}};
}

// 99 means "not an index" and lies above the six real positions. is_index_name tests for it, and
// in sort_rows it makes all other names tie so that the name decides.
std::int64_t index_position(std::string_view name) {
  const auto& names = quendal::INDEX_SYMBOLS;
  const auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? 99 : it - names.begin();
}

bool is_index_name(std::string_view name) { return index_position(name) != 99; }

// A lot of 0 or one that is no number becomes null. A usable lot is returned as the master holds
// it, not as the parsed number.
Json lot_of(const Json& entry) {
  const Json& lot = common::get(entry, "lot");
  const std::optional<double> n = common::number_of(lot);
  return n && *n != 0.0 ? lot : Json(nullptr);
}

Json symbol_row(const std::string& name, std::string_view kind, Json lot, const Json& exchange) {
  return {{"symbol", name}, {"kind", kind}, {"lot", std::move(lot)}, {"exchange", exchange}};
}

// The master's rows: listed commodities, the six indices and the NSE stocks.
Json master_rows(const Json& master) {
  Json rows = Json::array();
  for (const auto& [name, entry] : master.items()) {
    const Json& exchange = common::get(entry, "exchange");
    // The exchange decides first: an MCX entry is either a commodity row or nothing, and it never
    // reaches the index and stock rules below.
    if (exchange == "MCX") {
      if (brokers::is_mcx_option_underlying(name)) rows.push_back(symbol_row(name, "commodity", lot_of(entry), "MCX"));
      continue;
    }
    // Only stocks are held to NSE. An OPTIDX entry passes on any other exchange too, which lets
    // SENSEX in from BSE, but its name must be in INDEX_SYMBOLS.
    const bool index = common::get(entry, "instrument") == "OPTIDX";
    if (index && !is_index_name(name)) continue;
    if (!index && exchange != "NSE") continue;
    rows.push_back(symbol_row(name, index ? "index" : "stock", lot_of(entry), exchange));
  }
  return rows;
}

// Gives a row with a null lot to each index the master did not supply. With no rows at all it
// yields the full index list, which is what symbols shows while the master loads.
void add_missing_indices(Json& rows) {
  std::vector<std::string> present;
  for (const Json& r : rows) present.push_back(r["symbol"].get<std::string>());
  for (std::string_view name : quendal::INDEX_SYMBOLS) {
    if (std::find(present.begin(), present.end(), name) != present.end()) continue;
    // No master entry exists for these rows, so the exchange has to be told from the name.
    const bool bse = name == "SENSEX" || name == "BANKEX";
    rows.push_back(symbol_row(std::string(name), "index", nullptr, bse ? "BSE" : "NSE"));
  }
}

// Indices come first in INDEX_SYMBOLS order, then commodities, then stocks, the last two by name.
// This must run after add_missing_indices, which appends its rows at the end.
void sort_rows(Json& rows) {
  const auto kind_order = [](const Json& r) {
    const Json& k = r["kind"];
    return k == "index" ? 0 : k == "commodity" ? 1 : 2;
  };
  std::vector<Json> list(rows.begin(), rows.end());
  std::stable_sort(list.begin(), list.end(), [&](const Json& a, const Json& b) {
    const std::string& an = a["symbol"].get_ref<const std::string&>();
    const std::string& bn = b["symbol"].get_ref<const std::string&>();
    return std::make_tuple(kind_order(a), index_position(an), an) <
           std::make_tuple(kind_order(b), index_position(bn), bn);
  });
  rows = Json(std::move(list));
}

}  // namespace

Json status() {
  Json recorder = quendal::RECORDER().status();
  Json store = quendal::STORE().stats();
  Json config = quendal::load_config();
  const bool dhan = data().dhan_connected();
  return {{"recorder", std::move(recorder)}, {"store", std::move(store)}, {"config", std::move(config)},
          {"dhan", dhan},                    {"jobs", data().last_jobs(kStatusJobs)}, {"symbols", index_symbols()}};
}

// The symbol goes to the store as passed; trimming and upper-casing have to happen before this
// call.
Json calendar(const std::string& symbol) {
  const Json stored = quendal::STORE().days(symbol, kCalendarDays);
  Json days = Json::array();
  for (const Json& d : stored) days.push_back(calendar_day(d));
  // Today is the IST day of the clock, whether or not anything is stored for it.
  const std::string today = quendal::ist_day(common::now());
  return {{"symbol", symbol}, {"days", std::move(days)}, {"today", today}, {"dhan", data().dhan_connected()}};
}

Json symbols() {
  // A null master means it is still loading: the reply then holds the indices alone and sets
  // loading, so a page can ask again.
  const Json master = data().master_if_ready();
  Json rows = master.is_object() ? master_rows(master) : Json::array();
  add_missing_indices(rows);
  sort_rows(rows);
  return {{"symbols", std::move(rows)}, {"loading", master.is_null()}};
}

namespace detail {

Json config_call(const Json& body) { return {{"config", quendal::save_config(params_of(body))}}; }

Json backfill_call(const Json& body) {
  ToolContext ctx = context(body);
  const Json params = params_of(body);
  // The test is on the source in the context, and it comes before the expiry lookup and the start
  // of the job, so a refused call starts nothing.
  if (ctx.source != "dhan") {
    throw common::DataError("Filling a past day works on Dhan data only (MOCK does not need it).");
  }
  const std::string day = text_or(body, "day", ctx.day);
  std::string expiry = text_or(body, "expiry", ctx.expiry);
  if (expiry.empty()) {
    // With no expiry named, the first one listed for that day is taken. If none is listed, the
    // expiry goes on as empty text.
    const std::vector<std::string> listed = data().expiries_for(ctx.symbol, "dhan", day);
    if (!listed.empty()) expiry = listed.front();
  }
  // Default 12, bounds 4 and 25: a request for 40 is cut to 25. The next line drops a fraction, so
  // 7.5 becomes 7, and falls back to 12 for a value it cannot read.
  const Json each = _param(params, "each", 12, 4, 25);
  const std::int64_t each_side = common::to_int64(common::number_of(each).value_or(12.0)).value_or(12);
  return {{"job", data().start_backfill(ctx.symbol, expiry, day, each_side)}};
}

}  // namespace detail

}  // namespace tolvex
