/*
 * Builds a small record of quotes around an underlying: its previous close, the volatility index
 * and, where one is known, its nearest future. market_context serves a record for up to 5 seconds;
 * otherwise gather works out which ids to ask for, sends them in one request and fills the record
 * field by field. An exception ends the gathering but not the call, so callers must expect fields
 * to be absent.
 */
#include "option_data/sources/market_context.hpp"

#include <optional>

#include "common/time/clock.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/threads/timed_cache.hpp"
#include "option_data/sources/broker_chain.hpp"
#include "option_data/sources/broker_session.hpp"
#include "option_data/store/calendar.hpp"
#include "option_data/sources/context_fields.hpp"

namespace quendal {

namespace {

using detail::member;

constexpr double kReuse = 5.0;
constexpr std::int64_t kVixId = 21;

common::TimedCache<std::string, common::Json>& cache() {
  static common::TimedCache<std::string, common::Json> c;
  return c;
}

std::int64_t whole_id(const common::Json& id) {
  // Ids arrive as numbers or as text, so both 13 and "13" are accepted.
  if (id.is_number_integer()) return id.get<std::int64_t>();
  if (id.is_string()) {
    if (auto v = common::parse_integer(id.get_ref<const std::string&>())) return *v;
  }
  throw common::ValueError("a security id that is no whole number");
}

std::optional<double> change_pct(std::optional<double> last, std::optional<double> prev) {
  // A zero on either side counts as no price, which also rules out a division by zero. With 24200
  // against 24150 the result is about 0.21.
  if (!last || !prev || *last == 0.0 || *prev == 0.0) return std::nullopt;
  return (*last / *prev - 1.0) * 100.0;
}

// The smallest futures expiry on or after today, or "".
std::string near_expiry(const common::Json& futures, const std::string& today) {
  std::string best;
  if (!futures.is_object()) return best;
  for (const auto& [expiry, id] : futures.items()) {
    // Expiries are compared as text in date order, and one that falls today still counts.
    if (expiry >= today && (best.empty() || expiry < best)) best = expiry;
  }
  return best;
}

void append_id(common::Json& request, const std::string& segment, std::int64_t id) {
  // An index shares its segment with the volatility index, so the list must be extended and not
  // replaced: NIFTY gives IDX_I with 21 and 13.
  if (!request.contains(segment)) request[segment] = common::Json::array();
  request[segment].push_back(id);
}

// Steps that may fail part-way: the record keeps what was set before the failure.
void gather(const std::string& symbol, common::Json& record) {
  // Does not wait for the master. While it is not ready, member yields null, no expiry is found
  // and the future's fields are left out, but the quotes are still asked for.
  const common::Json master = master_if_ready();
  const common::Json& m = member(master, symbol);
  const std::string today = ist_day(common::now());
  const std::string expiry = near_expiry(member(m, "futures"), today);
  const brokers::Instrument u = underlying_instrument(symbol);
  common::Json request = {{"IDX_I", common::Json::array({kVixId})}};
  const std::int64_t underlying_id = whole_id(u.security_id);
  append_id(request, u.segment, underlying_id);
  std::string fut_segment;
  std::int64_t fut_id = 0;
  if (!expiry.empty()) {
    const common::Json& seg = member(m, "segment");
    // Thrown before the request is sent, so the record stays empty.
    if (!seg.is_string()) throw common::ValueError("a master record without a segment");
    fut_segment = seg.get<std::string>();
    // The key exists, since near_expiry took it from this same record; a const lookup needs that.
    fut_id = whole_id(member(m, "futures")[expiry]);
    append_id(request, fut_segment, fut_id);
  }
  const common::Json reply = brokers::adapter_for(brokers::Dhan.name)->rest_ohlc(request);
  if (!reply.is_object()) throw common::ValueError("a quote reply that is no record");
  // The reply is keyed by segment and then by the id as text. A missing level reads as null, while
  // one of the wrong type throws.
  const common::Json& row = member(member(reply, u.segment), std::to_string(underlying_id));
  // Set first, so a malformed entry for the index or the future cannot cost the previous close
  // that spot_prev in the live chain reads.
  record["spotPrev"] = common::or_null(_f(member(member(row, "ohlc"), "close")));
  const common::Json& vix = member(member(reply, "IDX_I"), std::to_string(kVixId));
  const std::optional<double> vix_last = _f(member(vix, "last_price"));
  record["vix"] = common::or_null(vix_last);
  if (!expiry.empty()) {
    const common::Json& f = member(member(reply, fut_segment), std::to_string(fut_id));
    const auto last = _f(member(f, "last_price"));
    const auto prev = _f(member(member(f, "ohlc"), "close"));
    record["fut"] = common::or_null(last);
    record["futExpiry"] = expiry;
    record["futChg"] = common::or_null(change_pct(last, prev));
  }
  record["vixChg"] = common::or_null(change_pct(vix_last, _f(member(member(vix, "ohlc"), "close"))));
}

}  // namespace

common::Json market_context(const std::string& symbol) {
  if (auto hit = cache().get(symbol, common::now(), kReuse)) return *hit;
  common::Json record = common::Json::object();
  try {
    gather(symbol, record);
  } catch (...) {
    // Best effort: what was gathered before the failure stands.
  }
  // A partial or empty record is stored too, so a failing source is not asked again for this
  // symbol until the 5 seconds are over.
  cache().put(symbol, record, common::now());
  return record;
}

namespace detail {

void clear_market_context_cache() { cache().clear(); }

}  // namespace detail

}  // namespace quendal
