/*
 * Runs a background loop that in each pass loads the settings, prunes stored rows once a day,
 * starts the market-wide jobs and reads the option chains whose second has come. Control goes from
 * start() through run() to tick(), and pause_after() uses the plan that the last recording pass
 * left to choose the next wake-up. State text, last attempts, errors and plan are shared with
 * other threads under mutex_, while threads_mutex_ guards the thread slots. A failing pass or
 * chain reading does not end the loop: its text goes into the state or, under the job's name, into
 * the errors that status() returns.
 */
#include "option_data/recorder/recorder.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include "common/time/clock.hpp"
#include "common/time/dates.hpp"
#include "common/numbers/numbers.hpp"
#include "common/numbers/tolerant.hpp"
#include "option_data/store/calendar.hpp"
#include "option_data/snapshot/constants.hpp"
#include "option_data/history/job_record.hpp"
#include "option_data/recorder/maybe_record.hpp"
#include "option_data/recorder/outside_calls.hpp"
#include "option_data/store/settings.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace quendal {

namespace {

// Display text only: dunmere::market_open makes the decision, so the hours named here have no
// effect.
constexpr const char* CLOSED = "Market closed (09:15-15:30 IST)";
constexpr const char* OFF = "Option chain recording off";
constexpr const char* WITH_DHAN = "Recording (Dhan)";
constexpr const char* WITHOUT_DHAN = "Recording (NSE public data - SENSEX / BANKEX need Dhan)";
// Seconds from one start of a market-wide job to its next start, counted separately for the two
// jobs.
constexpr double JOB_SPACING = 180.0;
// next_due and read_entries must share this limit. If next_due reached further back, the loop
// would keep waking for an entry that the pass then skips.
constexpr double LATE = 2.0;
// pause_after wakes the loop 0.2 s ahead of an entry, so this must stay above 0.2 for that pass to
// wait for the entry instead of ending.
constexpr double EARLY = 0.5;

bool listed(const common::Json& list, const std::string& symbol) {
  if (!list.is_array()) return false;
  return std::any_of(list.begin(), list.end(), [&](const common::Json& s) { return s == symbol; });
}

bool bse_only(const std::string& symbol) {
  return std::find(BSE_ONLY.begin(), BSE_ONLY.end(), symbol) != BSE_ONLY.end();
}

// Slot-0 jobs of "symbols", then slot-1 jobs of "nextExpiry" that are also in "symbols".
std::vector<RecordJob> jobs_of(const common::Json& cfg, bool dhan) {
  const common::Json& symbols = common::get(cfg, "symbols");
  const common::Json& next = common::get(cfg, "nextExpiry");
  std::vector<RecordJob> jobs;
  // Elements that are not strings are dropped, and so are BSE_ONLY symbols while dhan is false,
  // for either slot.
  auto add = [&](const common::Json& s, std::int64_t slot) {
    if (!s.is_string()) return;
    const std::string sym = s.get<std::string>();
    if (dhan || !bse_only(sym)) jobs.push_back({sym, slot});
  };
  if (symbols.is_array()) {
    for (const auto& s : symbols) add(s, 0);
  }
  if (next.is_array()) {
    for (const auto& s : next) {
      if (s.is_string() && listed(symbols, s.get<std::string>())) add(s, 1);
    }
  }
  return jobs;
}

// Rounds down to a whole minute: 1736135756.0 gives floor(28935595.93) * 60 = 1736135700. last_
// keeps this integer, so "already tried in this minute" is an exact comparison.
std::int64_t minute_start(double now) {
  const auto whole = common::to_int64(now);
  // A NaN or infinite time skips this check and is caught by the empty result below, which has its
  // own message.
  if (std::isfinite(now) && !(whole && common::within_calendar(*whole))) throw common::ValueError("The time lies outside the years 1 to 9999.");
  auto m = common::to_int64(std::floor(now / 60.0));
  if (!m) throw common::ValueError("The clock does not give a finite time.");
  return *m * 60;
}

}  // namespace

Recorder::~Recorder() { stop(); }

void Recorder::stop() {
  // Joined outside the lock: a pass may be starting a job thread at this moment. The loop goes
  // first, so no job starts after the job slots are taken.
  std::jthread loop;
  {
    std::lock_guard guard(threads_mutex_);
    loop = std::move(thread_);
  }
  // Assigning an empty jthread requests a stop and joins, so this line blocks until run() has
  // returned.
  loop = std::jthread();
  // Declared outside the block so that both are joined at the end of the function, after the lock
  // is released.
  std::jthread market, oicross;
  {
    std::lock_guard guard(threads_mutex_);
    market = std::move(market_thread_);
    oicross = std::move(oicross_thread_);
  }
}

std::string Recorder::job_name(const std::string& symbol, std::int64_t slot) {
  return slot != 0 ? symbol + " next" : symbol;
}

// Searches this minute and then the next, in plan order, for the first entry that is neither too
// late nor already tried. With a single entry at 56.0 that was tried in this minute, the answer is
// minute + 60 + 56.0. The result is the earliest time only while the plan is sorted by second.
std::optional<double> Recorder::next_due(double now) const {
  const std::int64_t minute = minute_start(now);
  std::shared_ptr<const Plan> plan = current_plan();
  for (std::int64_t base : {minute, minute + 60}) {
    for (const PlanEntry& e : *plan) {
      const double at = static_cast<double>(base) + e.second;
      if (at >= now - LATE && last_of(job_name(e.symbol, e.slot)) != base) return at;
    }
  }
  return std::nullopt;
}

void Recorder::start() {
  std::lock_guard guard(threads_mutex_);
  if (thread_.joinable()) return;
  thread_ = outside().start_thread(NAME, [this](std::stop_token stop) { run(stop); });
}

void Recorder::run(std::stop_token stop) {
  if (!common::sleep_for(20.0, stop)) return;
  try {
    OutsideCalls calls = outside();
    if (calls.dhan_connected()) (void)calls.instrument_master();
  } catch (...) {
    // Only a warm-up: the first pass that needs the master asks again.
  }
  while (!stop.stop_requested()) {
    // Used when pause_after throws, so that a failing pass cannot turn into a loop without a wait.
    double pause = 5.0;
    try {
      tick(stop);
    } catch (...) {
      set_state("Error: " + failure_text());
    }
    // A failure here would otherwise end the thread with the state left as it was.
    try {
      pause = pause_after(common::now());
    } catch (...) {
      set_state("Error: " + failure_text());
    }
    if (!common::sleep_for(pause, stop)) return;
  }
}

double Recorder::pause_after(double now) const {
  if (current_plan()->empty() || !dunmere::market_open(now)) return 5.0;
  std::optional<double> due = next_due(now);
  if (!due) return 5.0;
  // Waking 0.2 s early lets the next pass wait for the exact second. An entry 3 s ahead gives 2.8,
  // one 10 s ahead is capped at 5.0 so that settings are read again, and one already due gives
  // 0.05 instead of a negative pause.
  return std::max(0.05, std::min(5.0, *due - now - 0.2));
}

void Recorder::tick(std::stop_token stop) {
  const LoadedSettings loaded = load_settings();
  const common::Json& cfg = loaded.settings;
  const double now = common::now();
  // Comes before the market check, so the prune also happens while the market is closed.
  prune_daily(loaded, now);
  if (!dunmere::market_open(now)) {
    set_state(CLOSED);
    return;
  }
  start_market(cfg, now);
  if (common::truthy(common::get(cfg, "recordOiCross"))) oicross_now(now);
  if (!common::truthy(common::get(cfg, "record"))) {
    set_state(OFF);
    return;
  }
  const bool dhan = outside().dhan_connected();
  const std::int64_t minute = minute_start(now);
  auto plan = std::make_shared<const Plan>(record_plan(jobs_of(cfg, dhan)));
  {
    std::lock_guard guard(mutex_);
    // The plan is replaced as a whole and never edited, so a reader holding the old pointer can go
    // on using it without the lock.
    plan_ = plan;
  }
  set_state(dhan ? WITH_DHAN : WITHOUT_DHAN);
  read_entries(*plan, minute, dhan, stop);
}

void Recorder::prune_daily(const LoadedSettings& loaded, double now) {
  const std::string today = ist_day(now);
  if (pruned_ == today) return;
  // Defaults standing in for an unreadable file could keep fewer days than the user set:
  // no prune until the file reads again.
  if (loaded.source == SettingsSource::kUnreadableFile) return;
  // The day is marked before the prune runs. A prune that throws is therefore not repeated in each
  // pass but waits for the next IST day.
  pruned_ = today;
  auto keep = common::number_of(common::get(loaded.settings, "retentionDays"));
  target_store().prune(keep ? common::to_int64(*keep).value_or(60) : 60);
}

void Recorder::start_market(const common::Json& cfg, double now) {
  if (!common::truthy(common::get(cfg, "recordMarket")) || now - last_market_ < JOB_SPACING) return;
  // A job still running is left alone; the next pass after it ends starts another.
  if (market_busy_.load()) return;
  // Noted before the launch, so a job whose thread cannot start also waits out the spacing.
  last_market_ = now;
  launch(market_thread_, "varnholt-market", MARKET_JOB, market_busy_, &Recorder::market, now);
}

// `force` skips only the spacing; a running sweep or a closed market still refuses.
bool Recorder::oicross_now(double now, bool force) {
  if (oicross_busy_.load()) return false;
  {
    std::lock_guard guard(mutex_);
    if (!force && now - last_oicross_ < JOB_SPACING) return false;
  }
  if (!dunmere::market_open(now)) return false;
  // Two callers can both get past the first check. The exchange lets just one of them go on to the
  // launch.
  if (oicross_busy_.exchange(true)) return false;
  {
    std::lock_guard guard(mutex_);
    last_oicross_ = now;
  }
  return launch(oicross_thread_, "varnholt-oicross", OICROSS_JOB, oicross_busy_, &Recorder::sweep, now);
}

// Starts a market-wide job; a thread that cannot start clears `busy` and records why.
bool Recorder::launch(std::jthread& slot, const char* thread_name, const char* job, std::atomic<bool>& busy,
                      void (Recorder::*body)(double), double at) {
  // Must be set before the thread starts: the body clears the flag at its end, and a quick job
  // could otherwise finish first and leave it set for good.
  busy.store(true);
  try {
    std::lock_guard guard(threads_mutex_);
    // The assignment joins the slot's previous thread. That thread has already cleared `busy`, so
    // the wait under the lock is short.
    slot = outside().start_thread(thread_name, [this, body, at](std::stop_token) { (this->*body)(at); });
    return true;
  } catch (...) {
    busy.store(false);
    set_error(job, "The job could not start: " + failure_text());
    return false;
  }
}

void Recorder::market(double at) {
  try {
    outside().record_market(at);
    clear_error(MARKET_JOB);
  } catch (...) {
    set_error(MARKET_JOB, failure_text());
  }
  market_busy_.store(false);
}

void Recorder::sweep(double at) {
  try {
    outside().record_oicross(at);
    clear_error(OICROSS_JOB);
  } catch (...) {
    try {
      set_error(OICROSS_JOB, failure_text());
    } catch (...) {
    }
  }
  oicross_busy_.store(false);
}

// Relies on ascending seconds: the first entry too far ahead ends the pass. `minute` stays fixed,
// so if a slow reading runs on, the entries it delayed by more than LATE are skipped, not moved.
void Recorder::read_entries(const Plan& plan, std::int64_t minute, bool dhan, std::stop_token stop) {
  for (const PlanEntry& e : plan) {
    const std::string name = job_name(e.symbol, e.slot);
    const double at = static_cast<double>(minute) + e.second;
    if (last_of(name) == minute || at < common::now() - LATE) continue;
    if (at > common::now() + EARLY) return;
    if (!common::sleep_for(std::max(0.0, at - common::now()), stop)) return;
    read_one(e, dhan);
    std::lock_guard guard(mutex_);
    // read_one keeps its failures to itself, so a failed reading is marked too and is not tried
    // again before the next minute.
    last_[name] = minute;
  }
}

void Recorder::read_one(const PlanEntry& e, bool dhan) {
  const std::string name = job_name(e.symbol, e.slot);
  try {
    OutsideCalls calls = outside();
    SnapshotPtr snap = dhan ? calls.live_chain(e.symbol, "", e.slot, "NSE", Freshness::kFresh)
                            : calls.nse_live_chain(e.symbol, "", e.slot);
    // An empty result is turned into an error so that it shows up under the job's name like other
    // failures.
    if (!snap) throw common::DataError(name + ": no chain was read.");
    maybe_record(snap, true);
    clear_error(name);
  } catch (...) {
    set_error(name, failure_text());
  }
}

common::Json Recorder::status() const {
  // One lock for all three values, so the reply never mixes the state of one moment with the
  // errors of another.
  std::lock_guard guard(mutex_);
  return {{"state", state_}, {"last", last_}, {"errors", errors_}};
}

bool Recorder::alive() const {
  std::lock_guard guard(threads_mutex_);
  return thread_.joinable();
}

std::string Recorder::state() const {
  std::lock_guard guard(mutex_);
  return state_;
}

common::Json Recorder::plan() const { return plan_json(*current_plan()); }

std::shared_ptr<const Plan> Recorder::current_plan() const {
  std::lock_guard guard(mutex_);
  return plan_;
}

void Recorder::set_state(std::string text) {
  std::lock_guard guard(mutex_);
  state_ = std::move(text);
}

void Recorder::set_error(const std::string& key, const std::string& text) {
  std::lock_guard guard(mutex_);
  errors_[key] = text;
}

void Recorder::clear_error(const std::string& key) {
  std::lock_guard guard(mutex_);
  errors_.erase(key);
}

std::optional<std::int64_t> Recorder::last_of(const std::string& name) const {
  std::lock_guard guard(mutex_);
  const common::Json& v = common::get(last_, name);
  // A job never tried has no integer here. The empty result differs from every minute, so the job
  // counts as due.
  if (!v.is_number_integer()) return std::nullopt;
  return v.get<std::int64_t>();
}

Recorder& RECORDER() {
  // The store, the outside calls and the memory of stored minutes are made first so they
  // outlive the recorder's threads (statics are destroyed in reverse order of construction).
  static Recorder& recorder = [] () -> Recorder& {
    (void)STORE();
    (void)outside();
    forget_recorded();  // builds the (still empty) memory of stored minutes
    static Recorder r;
    return r;
  }();
  return recorder;
}

}  // namespace quendal
