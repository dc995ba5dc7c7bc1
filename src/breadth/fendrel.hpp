// The market breadth long view: about a year of the exchange's daily bhavcopy closes
// condensed into a per-session breadth summary (advances and declines, new 52-week closing
// highs and lows, shares above the 20, 50 and 200-day averages, traded values, McClellan).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "platform/ellswin/ellswin.hpp"

namespace fendrel {

using common::Json;

// Sessions of look-back for the 52-week closing highs and lows.
inline constexpr int LOOK = 252;
// Latest sessions for which the summary holds per-group rows.
inline constexpr int SHOW = 60;
// Sessions read per build.
inline constexpr int NEED = LOOK + SHOW;
// Lengths of the three moving averages, in the order of the reply keys.
inline constexpr std::array<int, 3> DMA{20, 50, 200};
// The summary format, stored under "v".
inline constexpr int VERSION = 1;

// One session read: its ISO date and its BhavDay
// ({"stocks": {symbol: [close, prevClose, value, volume]}, "adv", "dec", "unch"}).
struct Session {
  std::string day;
  Json bhav;
};
// Oldest first, each date once.
using Sessions = std::vector<Session>;

// progress(done, total), called on the loading thread.
using Progress = std::function<void(int done, int total)>;

// ---- Loading the sessions ----

// `count` weekdays (Monday to Friday) from `until` backwards, newest first; `until` comes
// first when it is a weekday. ValueError when `until` is not an ISO date.
std::vector<std::string> _weekdays_back(const std::string& until, std::int64_t count);

// The last NEED sessions up to `base_day` with a bhavcopy from `fetch` (ellswin::cm_bhav
// when empty), read on a pool of 4 workers in batches of 8 weekdays, newest first, until
// NEED are in. progress(found, NEED) after each batch. A requested `stop` ends the reading
// between batches with what was found.
Sessions _load_real(const std::string& base_day, const Progress& progress, ellswin::BhavReader fetch = {},
                    std::stop_token stop = {});

// NEED weekdays of ellswin's synthetic wide market up to `base_day`, oldest first;
// progress(i, NEED) at every 20th session.
Sessions _load_mock(const std::string& base_day, const Progress& progress);

// ---- The summary ----

// The BreadthSummary of `days` (oldest first) for `groups` (group name -> member symbols),
// with "all" after the host's groups:
//   {"v", "baseDay", "first", "sessions", "stock": {symbol: StockLevels},
//    "series": {group: [BreadthRow]}, "mcclellan": [{"day", "osc", "sum"}], "ema"}.
// ValueError naming the session for a bhavcopy of the wrong shape.
Json build(const Sessions& days, const Json& groups);
// The host's form: `days` a list of [date, BhavDay] pairs.
Json build(const Json& days, const Json& groups);

// v rounded half to even to `d` decimals on its exact value; null when not finite.
Json _r(double v, int d = 2);

// The exponential average with k = 2 / (n + 1), seeded with the first value, each step in
// the form e + k * (v - e).
std::vector<double> _ema(const std::vector<double>& values, int n);

}  // namespace fendrel
