// The background filler of a store: holes newest first, then older trades, a finished UTC
// day from the daily archive where it can; the back-off after an HTTP error and the cap.
#include <algorithm>
#include <cmath>

#include "common/time/clock.hpp"
#include "common/time/dates.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/threads/threads.hpp"
#include "common/numbers/tolerant.hpp"
#include "order_flow/pellum/pellum.hpp"

namespace pellum {

namespace {

constexpr double kWaitStep = 5.0;
constexpr std::size_t kErrorChars = 160;
constexpr double kLongestBackoff = 3600.0;
constexpr int kRefusalsForGood = 10;
constexpr double kDailyTimeout = 40.0;
constexpr std::int64_t kDayMs = 86400000;

// A row that is no object is read as null. An id that cannot be read throws, and nothing catches
// that before _work, so one bad row ends the run and nothing of its page is stored.
std::int64_t row_id(const common::Json& row, std::size_t i) {
  const std::optional<std::int64_t> id = common::py_int(row.is_object() ? common::get(row, "a") : common::null_json());
  if (!id) throw common::ValueError("Trade row " + std::to_string(i) + " has no whole \"a\".");
  return *id;
}

// The rows whose id satisfies `keep`, in their order.
template <class Keep>
common::Json rows_where(const common::Json& rows, Keep keep) {
  if (!rows.is_array()) throw common::ValueError("A trade page must be a list of rows.");
  common::Json out = common::Json::array();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (keep(row_id(rows[i], i))) out.push_back(rows[i]);
  }
  return out;
}

// Called with `lock` held. Each chunk needs at least one row, since front() is read, and the
// oldest must come first: fill_pass and _trim look for the oldest trades at the start of the
// vector.
void sort_by_first_id(std::vector<TradeArrays>& chunks) {
  std::sort(chunks.begin(), chunks.end(),
            [](const TradeArrays& a, const TradeArrays& b) { return a.id.front() < b.id.front(); });
}

template <class T>
Column<T> picked(const Column<T>& c, const std::vector<std::size_t>& rows) {
  return Column<T>::build(rows.size(), [&](std::span<T> out) {
    for (std::size_t k = 0; k < rows.size(); ++k) out[k] = c[rows[k]];
  });
}

}  // namespace

// Joins under filler_lock_ and not under `lock`: the worker takes `lock` in its passes and before
// it ends, so a caller that held it here would wait for ever.
void TradeStore::stop_filler() {
  std::lock_guard guard(filler_lock_);
  if (filler_.joinable()) {
    filler_.request_stop();
    filler_.join();
  }
}

// The thread's function captures `this`, so it must have ended before the members go.
TradeStore::~TradeStore() { stop_filler(); }

// A want_from of 0 means that no start was asked for. A start is first raised to cutoff_ms() and
// can then only move back; when it does, done_back is cleared, because the earlier finish was for
// a later start.
void TradeStore::want(std::int64_t from_ms) {
  from_ms = std::max(from_ms, cutoff_ms());
  {
    std::lock_guard guard(lock);
    if (want_from == 0 || from_ms < want_from) {
      want_from = from_ms;
      done_back = false;
    }
  }
  _wake();
}

void TradeStore::_wake() {
  {
    std::lock_guard guard(lock);
    // filling is tested here and set below under one hold of `lock`, so two wakes at the same time
    // cannot both start a run.
    if (filling.load() || chunks.empty()) return;
    const bool older = !done_back && want_from != 0 && chunks.front().t.front() > want_from;
    if (_holes().empty() && !older) return;
    filling = true;
  }
  start_filler();
}

void TradeStore::start_filler() {
  std::lock_guard guard(filler_lock_);
  try {
    // The run before has cleared `filling`; at most its forced save is left to wait for.
    filler_ = common::start_thread("pellum-fill", [this](std::stop_token stop) { _work(stop); });
  } catch (const std::exception& e) {
    {
      std::lock_guard hold(lock);
      filling = false;
    }
    error.set(common::utf8_prefix(std::string("The back-fill could not start: ") + e.what(), kErrorChars));
  }
}

void TradeStore::_work(std::stop_token stop) {
  const double pause = kind == "futures" ? 0.2 : 0.04;
  refused_start_ = -1;
  refusals_ = 0;
  try {
    while (!stop.stop_requested() && fill_pass(stop, pause)) {
    }
  } catch (const std::exception& e) {
    error.set(common::utf8_prefix(e.what(), kErrorChars));
  }
  {
    // Cleared before the save, so filling can read false while this thread is still saving.
    std::lock_guard guard(lock);
    filling = false;
  }
  save(SaveMode::kForce);
}

// Does one step and returns true to be called again. The state is copied under `lock` and the lock
// let go, so sleeps and requests do not hold up other users of the store.
bool TradeStore::fill_pass(std::stop_token stop, double pause) {
  std::vector<Hole> holes;
  std::int64_t first_id = 0, first_t = 0, target = 0;
  std::size_t held = 0;
  {
    std::lock_guard guard(lock);
    if (chunks.empty()) return false;
    holes = _holes();
    first_id = chunks.front().id.front();
    first_t = chunks.front().t.front();
    held = _count();
    target = want_from;
  }
  if (now() < cooldown.load()) {
    return common::sleep_for(std::min(kWaitStep, cooldown.load() - now()), stop);
  }
  if (!holes.empty()) return fill_hole(holes.back(), pause, stop);
  if (target == 0 || first_t <= target || held >= MAX_TRADES || first_id <= 0) {
    // want_from is read again because a want() that arrives while filling is true starts no thread
    // of its own.
    std::lock_guard guard(lock);
    // A start lowered while this run was stopping is served by going on.
    if (want_from != target && want_from != 0 && first_t > want_from && held < MAX_TRADES && first_id > 0) {
      return true;
    }
    done_back = held >= MAX_TRADES || first_id <= 0 || (target != 0 && first_t <= target);
    return false;
  }
  if (_daily(first_id, first_t, target, held)) return true;
  return fill_older(first_id, pause, stop);
}

// Only an HttpError becomes a result without a page; go_on then says whether to try again after
// the cooldown. Other exceptions pass through to _work and end the run.
TradeStore::PageFetch TradeStore::fetch_page(std::int64_t start) {
  PageFetch got;
  try {
    got.page = fetch(pair, kind, {{"fromId", start}});
  } catch (const HttpError& e) {
    _backoff(e);
    got.go_on = !refused_for_good(e, start);
    return got;
  }
  refusals_ = 0;
  return got;
}

bool TradeStore::fill_hole(const Hole& hole, double pause, std::stop_token stop) {
  // Aims the page just under the hole's upper id, but not below its first missing one. With a PAGE
  // of 1000, a hole between 5000 and 9001 is asked from 8001, one between 100 and 104 from 101.
  const PageFetch got = fetch_page(std::max(hole.before + 1, hole.after - PAGE));
  if (!got.page) return got.go_on;
  const common::Json rows = rows_where(*got.page, [&](std::int64_t id) { return id > hole.before && id < hole.after; });
  {
    std::lock_guard guard(lock);
    if (rows.empty()) {
      // Remembered, or the next pass would find the same hole and ask for it again.
      dead_holes.insert({hole.before, hole.after});
    } else {
      chunks.push_back(_chunk(rows));
      sort_by_first_id(chunks);
      merged.reset();
    }
  }
  dirty = true;
  return common::sleep_for(pause, stop);
}

bool TradeStore::fill_older(std::int64_t first_id, double pause, std::stop_token stop) {
  const PageFetch got = fetch_page(std::max<std::int64_t>(0, first_id - PAGE));
  if (!got.page) return got.go_on;
  const common::Json rows = rows_where(*got.page, [&](std::int64_t id) { return id < first_id; });
  {
    std::lock_guard guard(lock);
    if (rows.empty()) {
      done_back = true;  // the exchange has nothing older
      return false;
    }
    // The kept ids are all below first_id, so the front is their place and no sort is needed.
    chunks.insert(chunks.begin(), _chunk(rows));
    merged.reset();
  }
  dirty = true;
  return common::sleep_for(pause, stop);
}

bool TradeStore::refused_for_good(const HttpError& e, std::int64_t start) {
  const bool refusal = e.code() >= 400 && e.code() < 500 && e.code() != 418 && e.code() != 429;
  if (!refusal) {
    refusals_ = 0;
    return false;
  }
  // Only refusals of the same start in a row add up; another start begins again at 1.
  refusals_ = start == refused_start_ ? refusals_ + 1 : 1;
  refused_start_ = start;
  return refusals_ >= kRefusalsForGood;
}

bool TradeStore::_daily(std::int64_t first_id, std::int64_t first_t, std::int64_t target, std::size_t held) {
  // The UTC day of the millisecond before the oldest trade: a first_t of exactly 86400000 gives
  // day 0, not day 1.
  const std::int64_t day = common::floor_div(first_t - 1, kDayMs);
  const double now_s = now();
  const std::int64_t today = static_cast<std::int64_t>(std::floor(now_s / 86400.0));
  if (day >= today) return false;
  const std::string key = common::iso_day(day);
  if (daily_tried.contains(key) || first_t - 1 < target) return false;
  // Marked before the download, so a day that fails is left to the REST pages and not downloaded
  // again.
  daily_tried.insert(key);
  // A day that ends before the oldest trade a store keeps can give nothing: not downloaded.
  if ((day + 1) * kDayMs <= std::max(target, cutoff_ms())) return false;
  const std::string path = kind == "futures" ? "futures/um" : "spot";
  const std::string name = common::percent_encode(pair);
  const std::string url = exchange_settings().archive + "/data/" + path + "/daily/aggTrades/" + name + "/" + name +
                          "-aggTrades-" + key + ".zip";
  TradeArrays file;
  try {
    const std::optional<std::string> body = detail::plain_get(url, kDailyTimeout, DAILY_MAX_BYTES);
    if (!body) return false;
    file = _daily_rows(*body);
  } catch (const std::exception&) {
    return false;
  }
  const std::int64_t start = std::max(target, cutoff_ms());
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < file.size(); ++i) {
    // The id test keeps out trades already held, since the file covers a whole day and the oldest
    // held trade may lie inside it.
    if (file.id[i] < first_id && file.t[i] >= start) rows.push_back(i);
  }
  if (held >= MAX_TRADES) return false;
  const std::size_t room = MAX_TRADES - held;
  // Cut from the front, which keeps the end of the file next to the trades already held: with room
  // for 3 of 5 rows, the last 3 stay.
  if (rows.size() > room) rows.erase(rows.begin(), rows.end() - static_cast<std::ptrdiff_t>(room));
  if (rows.empty()) return false;
  TradeArrays chunk{picked(file.id, rows), picked(file.t, rows), picked(file.p, rows), picked(file.q, rows),
                    picked(file.side, rows)};
  {
    std::lock_guard guard(lock);
    chunks.push_back(std::move(chunk));
    sort_by_first_id(chunks);
    merged.reset();
  }
  dirty = true;
  return true;
}

// Retry-After can lengthen the base wait but not shorten it: on a 429, "30" still waits 60 s and
// "120" waits 120 s. A missing or unreadable value leaves the base.
void TradeStore::_backoff(const HttpError& exc) {
  const double base = exc.code() == 418 || exc.code() == 429 ? 60.0 : 10.0;
  const std::string asked = std::string(common::strip(exc.header("Retry-After").value_or("")));
  double wait = base;
  if (std::optional<double> seconds = asked.empty() ? std::nullopt : common::parse_decimal(asked)) {
    if (!std::isnan(*seconds)) wait = std::max(base, *seconds);
  }
  // A huge or endless Retry-After would silence the store for the life of the process.
  wait = std::min(wait, kLongestBackoff);
  cooldown = now() + wait;
  error.set("Binance " + std::to_string(exc.code()) + ": waiting a little before trying again");
}

void TradeStore::_trim() {
  std::lock_guard guard(lock);
  // Counted once and cut in one erase: the same chunks go as dropping them one by one.
  std::size_t held = _count();
  // drop is the index of the first chunk to keep, and held the count from there on. A chunk goes
  // only if the rest still reaches MAX_TRADES, so trimming never takes the store below the cap,
  // and the last chunk stays.
  std::size_t drop = 0;
  while (chunks.size() - drop > 1 && held - chunks[drop].size() >= MAX_TRADES) held -= chunks[drop++].size();
  if (drop == 0) return;
  chunks.erase(chunks.begin(), chunks.begin() + static_cast<std::ptrdiff_t>(drop));
  merged.reset();
}

}  // namespace pellum
