/*
 * Turns candles and settings into the opening range reply. Candles are filtered and timed first,
 * then the bar step is checked, the settings are read and the sessions are built, so an unusable
 * chart is refused before bad settings are. Statistics and status use all the sessions built,
 * while the reply lists just the newest ones.
 */
#include "chart_engines/orb/orb.hpp"

#include "chart_engines/orb/stages.hpp"
#include "common/errors.hpp"

namespace orb {

namespace {

using detail::Settings;

// Echoes the values in use after defaults and clamping, which can differ from what the caller
// sent.
common::Json settings_echo(const Settings& s) {
  common::Json out = common::Json::object();
  out["tzMinutes"] = s.tz;
  out["sessionStart"] = detail::clock_text(s.start);
  out["rangeMinutes"] = s.length;
  out["breakout"] = s.on_wick ? "wick" : "close";
  out["days"] = s.keep;
  out["t1"] = detail::num_json(s.multiples[0]);
  out["t2"] = detail::num_json(s.multiples[1]);
  out["t3"] = detail::num_json(s.multiples[2]);
  return out;
}

// Never returns an empty list, which is what lets analyse call sessions.back().
std::vector<detail::Session> all_sessions(const std::vector<detail::Bar>& bars, const Settings& s,
                                          std::int64_t step) {
  std::vector<detail::Session> sessions;
  for (const auto& day : detail::_session_days(bars, s.tz)) {
    if (auto session = detail::build_session(bars, day, s, step)) sessions.push_back(std::move(*session));
  }
  if (sessions.empty()) {
    throw common::ValueError("No " + detail::clock_text(s.start) +
                             " session on this chart. Try another session time or time zone.");
  }
  return sessions;
}

}  // namespace

common::Json analyse(const common::Json& candles, const common::Json& cfg) {
  // The bars point at time values read through the table, and this table lives until the inner
  // call returns.
  return analyse(common::candle_table(candles), cfg);
}

common::Json analyse(const common::CandleTable& candles, const common::Json& cfg) {
  auto bars = detail::accepted_bars(candles);
  if (bars.size() < 10) throw common::ValueError("Open Range needs at least 10 candles.");
  // Must come before bar_step, which subtracts these times.
  detail::set_whole_seconds(bars);
  std::int64_t step = detail::bar_step(bars);
  if (step <= 0 || step >= detail::DAY) {
    throw common::ValueError("Open Range works on intraday charts (1m to 4h), not on daily or bigger ones.");
  }
  Settings s = detail::read_settings(cfg);
  auto sessions = all_sessions(bars, s, step);

  detail::Stats stats = detail::stats_of(sessions, s.multiples);
  common::Json status = detail::status_json(sessions.back(), bars.back().c, stats);

  common::Json listed = common::Json::array();
  std::size_t keep = static_cast<std::size_t>(s.keep);
  // The sizes are unsigned, so the comparison guards the subtraction. With 12 sessions and days at
  // 10, the listing starts at index 2.
  std::size_t from = sessions.size() > keep ? sessions.size() - keep : 0;
  for (std::size_t i = from; i < sessions.size(); ++i) listed.push_back(detail::session_json(sessions[i]));

  common::Json out = common::Json::object();
  out["sessions"] = std::move(listed);
  out["status"] = std::move(status);
  out["stats"] = detail::stats_json(stats);
  out["bars"] = static_cast<std::int64_t>(bars.size());
  out["step"] = step;
  out["settings"] = settings_echo(s);
  return out;
}

}  // namespace orb
