// The synthetic market's service: whole days, one minute's chain, daily closes and IV.
#include <cmath>

#include <fmt/format.h>

#include "common/time/clock.hpp"
#include "common/time/dates.hpp"
#include "common/errors.hpp"
#include "option_data/store/calendar.hpp"
#include "option_data/snapshot/constants.hpp"
#include "option_data/mock/mock_market.hpp"

namespace quendal {

namespace {

// Whole days kept at once; beyond this the least recently used is dropped.
constexpr std::size_t kDayLimit = 10;

// A history length the calendar can hold: a century of days at most.
void check_days(std::int64_t days) {
  if (days < 0 || days > 36500) throw common::ValueError("days must be a whole number from 0 to 36500.");
}

// Today's IST day number: the data layer's days are IST days.
std::int64_t ist_today() { return *common::parse_iso_day(ist_day(common::now())); }

}  // namespace

// Looks up under the lock, builds the minutes without holding it, then locks again to store. Two
// threads may therefore build the same day.
DayPtr MockMarket::day(const std::string& symbol, const std::string& expiry, const std::string& day) {
  const DayKey key{symbol, expiry, day};
  {
    std::lock_guard g(lock);
    auto it = _days.find(key);
    if (it != _days.end()) {
      // splice moves the node without invalidating the iterator stored in the map, so a hit
      // becomes the newest key at constant cost.
      days_order_.splice(days_order_.end(), days_order_, it->second.second);
      return it->second.first;
    }
  }
  auto list = std::make_shared<MinuteSeries>();
  // A weekend or an expired contract has no setup; the list stays empty and is cached like any
  // other.
  if (SetupPtr setup = _setup(symbol, expiry, day)) {
    list->reserve(SESSION_MINUTES);
    for (std::int64_t m = 0; m < SESSION_MINUTES; ++m) list->push_back(_minute(*setup, m));
  }
  DayPtr result = list;
  std::lock_guard g(lock);
  auto it = _days.find(key);
  if (it != _days.end()) {
    it->second.first = result;  // a racing build: the later store wins, the key keeps its place
  } else {
    days_order_.push_back(key);
    // The entry keeps an iterator to its own node in the order list, so the list and the map must
    // change together.
    _days.emplace(key, std::make_pair(result, std::prev(days_order_.end())));
  }
  while (_days.size() > kDayLimit) {
    // Erase first: the key is read from the front node, which pop_front destroys.
    _days.erase(days_order_.front());
    days_order_.pop_front();
  }
  return result;
}

SnapshotPtr MockMarket::chain(const std::string& symbol, const std::string& expiry, double ts) {
  // Must precede the date and minute arithmetic, which has no meaning for NaN or infinity.
  if (!std::isfinite(ts)) throw common::ValueError("A time must be a finite number of epoch seconds.");
  std::string d = ist_day(ts);
  if (common::weekday(*common::parse_iso_day(d)) >= 5 || ts < static_cast<double>(session_start(d))) {
    // Takes the original ts, so it has to run before ts is overwritten with the last minute.
    d = last_session_day(ts);
    ts = static_cast<double>(session_start(d) + (SESSION_MINUTES - 1) * 60);
  }
  const double minutes = std::floor((ts - static_cast<double>(session_start(d))) / 60.0);
  const std::int64_t m = static_cast<std::int64_t>(std::clamp(minutes, 0.0, static_cast<double>(SESSION_MINUTES - 1)));
  DayPtr cached;
  {
    std::lock_guard g(lock);
    auto it = _days.find(DayKey{symbol, expiry, d});
    // Copies the pointer, which keeps the day alive after the lock is released, and leaves the
    // eviction order alone.
    if (it != _days.end()) cached = it->second.first;
  }
  // An empty day falls through to _setup, whose null result raises the error below.
  if (cached && !cached->empty()) return (*cached)[static_cast<std::size_t>(m)];
  SetupPtr setup = _setup(symbol, expiry, d);
  if (!setup) throw common::DataError("MOCK: " + expiry + " expiry " + d + " has expired.");
  // A miss builds this one minute and does not fill the day cache.
  return _minute(*setup, m);
}

common::Json MockMarket::closes(std::string_view symbol, std::int64_t days) {
  check_days(days);
  common::Json out = common::Json::array();
  for (std::int64_t d = ist_today() - days; d <= ist_today(); ++d) {
    if (common::weekday(d) >= 5) continue;
    // 36000 seconds after midnight UTC is 10:00 UTC, or 15:30 IST.
    out.push_back(common::Json{{"time", d * 86400 + 36000}, {"close", level(symbol, common::iso_day(d))}});
  }
  return out;
}

common::Json MockMarket::daily_iv(std::string_view symbol, std::int64_t days) {
  check_days(days);
  common::Json out = common::Json::array();
  const std::int64_t today = ist_today();
  // Stops before today, unlike closes().
  for (std::int64_t d = today - days; d < today; ++d) {
    if (common::weekday(d) >= 5) continue;
    std::string text = common::iso_day(d);
    out.push_back(common::Json{{"day", text}, {"atmIv", _atm_iv(symbol, text)}});
  }
  return out;
}

}  // namespace quendal
