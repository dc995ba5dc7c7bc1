// The market breadth long view: about a year of the exchange's daily bhavcopy closes
// condensed into a per-session breadth summary (advances and declines, new 52-week closing
// highs and lows, shares above the 20, 50 and 200-day averages, traded values, McClellan),
// built in the background for the page's polls, kept on disk and extended with today's
// figures from live prices.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "common/value/json.hpp"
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
// Ready summaries held in memory at most: the most recently asked or finished. The others
// are read back from their summary files when next asked (a MOCK one is built again).
inline constexpr std::size_t KEPT_SUMMARIES = 8;
// Builds of one mode and host key that run at once: a page switching its date back and
// forth keeps both days' builds; a build for a third day stops the oldest.
inline constexpr std::size_t BUILDS_PER_KEY = 2;
// Builds that run at once over every mode and key. Each holds a thread (a real one four
// readers more) and a year of sessions in memory; the others wait their turn in the order
// they were asked, holding neither, and answer as a build at its start ("building", done 0)
// until it comes.
inline constexpr std::size_t BUILDS_AT_ONCE = 4;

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
// progress(i, NEED) at every 20th session. A requested `stop` ends the drawing early.
Sessions _load_mock(const std::string& base_day, const Progress& progress, std::stop_token stop = {});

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

// ---- The page's entry and its background build ----

enum class Mode { kReal, kMock };
enum class Phase { kQueued, kBuilding, kReady, kError };

// What `get` answers: a copy, made in one step, of the record that a build thread goes on
// updating. The summary itself is shared and never changed.
struct BuildState {
  // A record made for a new build, or loaded from the summary file: their keys differ.
  enum class Form { kBuild, kFile };
  Form form = Form::kBuild;
  Phase phase = Phase::kBuilding;
  int done = 0;
  int total = NEED;
  double at = 0.0;
  std::shared_ptr<const Json> data;  // the BreadthSummary once ready
  std::string error;                 // empty until a failure

  // {"state", "done", "total", "at", "data", "error"} for a build,
  // {"state", "data", "at", "done", "total"} from the file.
  Json to_json() const;
};

// The host's group map (group name -> member symbols), asked once per build on the build
// thread, after the sessions are read.
using GroupsFn = std::function<Json()>;

// The breadth summary of host key `key` (1 to 64 of A-Z a-z 0-9 _ -) for the ISO day
// `base_day`: from memory, from its summary file "breadth_<base_day>_<key>.json" (real mode
// only), or the progress of a background build (thread "fendrel") that this call starts; while
// BUILDS_AT_ONCE others run, the build waits its turn and answers "building" with done 0.
// At most one build runs or waits per mode, key and day, and BUILDS_PER_KEY per mode and key:
// a build for another day drops that key's other records but keeps its newest unfinished
// builds, and stops the older ones (one still waiting never starts). A failed build is
// answered for 300 s. `source` "bse" reads BSE's bhavcopy, anything else NSE's; it shares
// the record and the file of NSE's. ValueError for a bad key or day.
BuildState get(const std::string& key, const std::string& base_day, Mode mode, GroupsFn groups,
               const std::string& source = "nse");

// Asks every build thread to stop and joins them, and drops the builds still waiting; the
// host does this before it exits.
void stop_builds();

// ---- Today's figures ----

// Today's new 52-week closing highs and lows and the shares above the averages, from live
// rows ({"symbol", "price"}) against the summary `base`; {} when base is null or empty.
Json live_stats(const Json& rows, const Json& base);

// Today's McClellan {"osc", "sum"}, one step on from the summary's "ema" with today's
// advances and declines so far; null without a base, its state, or any advance or decline.
Json mcclellan_now(const Json& base, double adv, double dec);

namespace detail {

// The bhavcopy readers of real builds (ellswin's cm_bhav and bse_bhav unless replaced); an
// empty reader puts ellswin's back.
struct Readers {
  ellswin::BhavReader nse;
  ellswin::BhavReader bse;
};
void set_readers(Readers readers);

// A fresh module state, as after a restart: running builds are stopped and joined first.
void reset_state();

// Builds started since the process began (a build waiting its turn is not yet started).
std::size_t builds_started();
// Builds running now (build threads that have ended are joined first).
std::size_t builds_running();
// Builds waiting their turn.
std::size_t builds_waiting();
// Ready summaries held in memory, and records of every state.
std::size_t summaries_held();
std::size_t records_held();

}  // namespace detail

}  // namespace fendrel
