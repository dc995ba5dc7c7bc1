// The exchange's regular session, its grid for the host's live bars, and the delay of
// the source behind the exchange.
#include "common/time/clock.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "feeds/hallix/hallix.hpp"
#include "feeds/hallix/state.hpp"
#include "feeds/yarvell/reply_parts.hpp"

namespace hallix {

namespace {

constexpr double kSettle = 600.0;  // the session must be this old, and the price this late

std::string text_of(const Json& v) { return common::is_empty(v) ? "" : common::py_str(v); }

// The chart reply's meta record; an empty one stands in when it is missing or empty.
const Json& meta_record(const Json& meta) {
  return yarvell::detail::record_value(meta, "The chart reply's \"meta\"");
}

}  // namespace

// Reads in the order the keys are taken, so the first misfit is the one named.
ExchangeSession _session(const Json& meta) {
  using yarvell::detail::record_part;
  using yarvell::detail::whole_part;
  const Json& m = meta_record(meta);
  const Json& regular = record_part(record_part(m, "currentTradingPeriod"), "regular");
  ExchangeSession s;
  s.start = whole_part(regular, "start");
  s.end = whole_part(regular, "end");
  s.tz = text_of(common::get(m, "exchangeTimezoneName"));
  s.gmtoffset = whole_part(m, "gmtoffset");
  return s;
}

Json session_json(const ExchangeSession& s) {
  Json j = Json::object();
  j["start"] = s.start;
  j["end"] = s.end;
  j["tz"] = s.tz;
  j["gmtoffset"] = s.gmtoffset;
  return j;
}

GridPair _remember(const std::string& symbol, const Json& meta) {
  const ExchangeSession s = _session(meta);
  const GridPair grid{s.gmtoffset, s.start != 0 ? common::floor_mod(s.start, std::int64_t{86400}) : 0};
  detail::State& st = detail::state();
  std::lock_guard guard(st.lock);
  st.grid.insert_or_assign(symbol, grid);
  return grid;
}

Offset offset_for(const Json& body) {
  return [symbol = symbol_of(body)](std::int64_t seconds) -> std::int64_t {
    GridPair grid;
    {
      detail::State& st = detail::state();
      std::lock_guard guard(st.lock);
      auto it = st.grid.find(symbol);
      if (it != st.grid.end()) grid = it->second;
    }
    return seconds >= 86400 ? grid.gmtoffset : -grid.opening;
  };
}

std::int64_t delay_of(const Json& meta, std::optional<double> now) {
  const Json& m = meta_record(meta);
  const std::string code = common::ascii_upper(text_of(common::get(m, "exchangeName")));
  if (const std::int64_t* known = yarvell::lookup(KNOWN_DELAY, code)) return *known;
  const double t = now ? *now : common::now();
  const ExchangeSession s = _session(m);
  const std::int64_t stamp = yarvell::detail::whole_part(m, "regularMarketTime");
  if (s.start == 0 || stamp == 0) return 0;
  if (!(static_cast<double>(s.start) + kSettle <= t && t <= static_cast<double>(s.end))) return 0;
  const double age = t - static_cast<double>(stamp);
  if (age < kSettle) return 0;
  return common::round_to_int(age / 60.0).value_or(0) * 60;
}

}  // namespace hallix
