/*
 * Keeps option chain minutes and daily figures in one SQLite file. A write packs each snapshot
 * into a body and inserts it under its symbol, expiry and minute; day() reads a day's bodies back,
 * unpacks them and keeps the series in a small cache. The connection opens on first use and its
 * prepared statements are reused. One recursive lock guards the connection, the statements and the
 * cache, and day() and put_many release it or do not yet hold it while they unpack or pack.
 */
#include "option_data/store/store.hpp"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <sqlite3.h>

#include "common/time/clock.hpp"
#include "common/time/dates.hpp"
#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/threads/threads.hpp"
#include "option_data/store/calendar.hpp"
#include "option_data/snapshot/pack.hpp"
#include "platform/app_data/app_data.hpp"

namespace quendal {

namespace {

// How long a statement waits for another connection's lock on the file before it fails.
constexpr int BUSY_TIMEOUT_MS = 15000;

// Run on each open, hence the IF NOT EXISTS. The primary key of snaps allows one row per symbol,
// expiry and minute, and it is the conflict on this key that the replace or ignore of an insert
// settles. The write-ahead log lets other connections read while one writes.
constexpr const char* SCHEMA[] = {
    "PRAGMA journal_mode=WAL",
    "CREATE TABLE IF NOT EXISTS snaps (symbol TEXT, expiry TEXT, ts INTEGER, day TEXT, spot REAL, "
    "lot INTEGER, band INTEGER, source TEXT, body BLOB, PRIMARY KEY (symbol, expiry, ts))",
    "CREATE INDEX IF NOT EXISTS snaps_day ON snaps (symbol, day)",
    "CREATE TABLE IF NOT EXISTS daily (symbol TEXT, day TEXT, atm_iv REAL, close REAL, pcr REAL, "
    "max_pain REAL, PRIMARY KEY (symbol, day))",
};

// An empty day has no latest stamp; COALESCE makes it 0, so the signature of such a day is (0, 0).
constexpr const char* SIGNATURE_SQL =
    "SELECT COUNT(*), COALESCE(MAX(ts), 0) FROM snaps WHERE symbol=? AND expiry=? AND day=?";
constexpr const char* BODIES_SQL = "SELECT body FROM snaps WHERE symbol=? AND expiry=? AND day=? ORDER BY ts";
// The newest `limit` days first, then every expiry of those days: a day with many expiries
// never pushes another day's expiries out of the listing.
constexpr const char* DAYS_SQL =
    "SELECT day, expiry, COUNT(*), MAX(band), GROUP_CONCAT(DISTINCT source) FROM snaps "
    "WHERE symbol=? AND day IN (SELECT DISTINCT day FROM snaps WHERE symbol=? ORDER BY day DESC LIMIT ?) "
    "GROUP BY day, expiry ORDER BY day DESC, expiry";
constexpr const char* PUT_DAILY_SQL = "INSERT OR REPLACE INTO daily VALUES (?,?,?,?,?,?)";
constexpr const char* DAILY_SQL =
    "SELECT day, atm_iv, close, pcr, max_pain FROM daily WHERE symbol=? ORDER BY day DESC LIMIT ?";
// ISO day texts sort in date order, so comparing them as text is enough. The cutoff day itself is
// kept, and the daily table is not touched.
constexpr const char* PRUNE_SQL = "DELETE FROM snaps WHERE day < ?";
constexpr const char* STATS_SQL = "SELECT COUNT(*), COUNT(DISTINCT day) FROM snaps";
// This number changes when another connection commits to the file, but not for this connection's
// own writes.
constexpr const char* DATA_VERSION_SQL = "PRAGMA data_version";

// The nine placeholders follow the column order of snaps, which bind_row must match. With the
// ignore form, a minute already stored stays as it is.
std::string insert_sql(IfStored if_stored) {
  return std::string(if_stored == IfStored::kReplace ? "INSERT OR REPLACE" : "INSERT OR IGNORE") + " INTO snaps VALUES (?,?,?,?,?,?,?,?,?)";
}

// SQLite reports the latest error of the connection, so this has to be called before any other
// call on it.
[[noreturn]] void fail(sqlite3* db, std::string_view what) {
  throw StoreError(fmt::format("The minute store could not {}: {}.", what, db ? sqlite3_errmsg(db) : "out of memory"));
}

// Resets a cached statement whatever way the scope ends.
struct Use {
  // The reset ends the statement's hold on the database, and clearing the bindings drops the
  // pointer to a body bound without a copy.
  sqlite3_stmt* s;
  ~Use() {
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
};

// A stored body, bound without a copy: it outlives the statement's step.
struct Blob {
  const std::string& bytes;
};

void bind_one(sqlite3_stmt* s, int i, const std::string& v) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's string need not outlive
  // the call.
  sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

// A missing or null number is stored as SQL NULL.
void bind_one(sqlite3_stmt* s, int i, std::optional<double> v) {
  if (v && !is_null(*v)) {
    sqlite3_bind_double(s, i, *v);
  } else {
    sqlite3_bind_null(s, i);
  }
}

// Without this overload a plain double would go to the integer one, since a built-in conversion
// beats one to optional, and would lose its fraction.
void bind_one(sqlite3_stmt* s, int i, double v) { bind_one(s, i, std::optional<double>(v)); }

void bind_one(sqlite3_stmt* s, int i, std::int64_t v) { sqlite3_bind_int64(s, i, v); }

void bind_one(sqlite3_stmt* s, int i, Blob v) {
  sqlite3_bind_blob(s, i, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_STATIC);
}

// Binds the statement's parameters 1, 2, ... to `values`, in order.
template <class... Values>
void bind_all(sqlite3_stmt* s, const Values&... values) {
  // The fold over the comma operator runs from left to right, so the first value gets parameter 1.
  int i = 0;
  (bind_one(s, ++i, values), ...);
}

// One step; true while it yields a row.
bool step(sqlite3* db, sqlite3_stmt* s) {
  const int rc = sqlite3_step(s);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) fail(db, "run a statement");
  return false;
}

common::Json column_json(sqlite3_stmt* s, int i) {
  switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_column_int64(s, i));
    case SQLITE_FLOAT: return sqlite3_column_double(s, i);
    case SQLITE_NULL: return nullptr;
    default: {
      // The text is fetched before its length, because fetching may convert the value and the
      // length must be that of the converted text.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
      return std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
    }
  }
}

// A NULL column reads as an empty text.
std::string column_text(sqlite3_stmt* s, int i) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
  return std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
}

void require_stored(const ChainSnapshot& snap, Key k) { require(snap, k, "The snapshot to store"); }

// The minute start of a reading: whole seconds, floored to a multiple of 60.
std::int64_t minute_of(const ChainSnapshot& snap) {
  require_stored(snap, Key::ts);
  auto whole = common::to_int64(snap.ts);
  if (!whole) throw common::ValueError("The snapshot's reading time is not a finite number.");
  if (!common::within_calendar(*whole)) {
    throw common::ValueError("The snapshot's reading time lies outside the years 1 to 9999.");
  }
  // Floors to the minute's start: 1736310659 becomes 1736310600. Readings of the same minute
  // therefore share one key.
  return common::floor_div(*whole, std::int64_t{60}) * 60;
}

// The local calendar date `keep_days` before today, as ISO text.
std::string local_cutoff(std::int64_t keep_days) {
  if (keep_days < 0 || keep_days > 1000000) throw common::ValueError("The days to keep must be a whole number from 0.");
  const auto now = static_cast<std::time_t>(common::now());
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, hence the two corrections. Keeping 0 days gives
  // today as the cutoff.
  const auto today = common::day_number(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return common::iso_day(*today - keep_days);
}

// Compressing and decoding bodies is the bulk of a batch write or a day read; it runs on
// a few threads started for the call, never under the store's lock.
// Packing and unpacking threads: at most 8, one per 16 minutes (below that a thread costs
// more than it saves).
constexpr common::Parallelism PACKING{8, 16};

// Recent commits may still sit in the "-wal" file beside the database, so its size is added. A
// missing log adds nothing, and a size that cannot be read makes the total 0 instead of raising an
// error.
std::int64_t file_bytes(const std::filesystem::path& path) {
  std::error_code ec;
  std::uintmax_t bytes = std::filesystem::file_size(path, ec);
  if (ec) return 0;
  auto wal = path;
  wal += "-wal";
  if (std::filesystem::exists(wal, ec)) {
    const std::uintmax_t more = std::filesystem::file_size(wal, ec);
    if (ec) return 0;
    bytes += more;
  }
  if (ec) return 0;
  return static_cast<std::int64_t>(bytes);
}

}  // namespace

// One minute, checked and packed, ready to be bound. It owns its texts and body, so write_rows can
// bind the body without a copy.
struct Store::Row {
  std::string symbol, expiry;
  std::int64_t minute;
  std::string day;
  double spot;
  std::int64_t lot, band;
  std::string source, body;
};

namespace {

// Binds one row in the column order of `snaps`.
void bind_row(sqlite3_stmt* s, const std::string& symbol, const std::string& expiry, std::int64_t minute,
              const std::string& day, double spot, std::int64_t lot, std::int64_t band,
              const std::string& source, const std::string& body) {
  // The body is bound by pointer: the caller must keep it alive until the statement is reset.
  bind_all(s, symbol, expiry, minute, day, spot, lot, band, source, Blob{body});
}

}  // namespace

// Touches no file; the database is opened by the first call that needs it.
Store::Store(std::filesystem::path path) : path_(std::move(path)) {}

Store::~Store() {
  // Statements go first, as SQLite refuses to close a connection that still has some.
  for (auto& [sql, s] : statements_) sqlite3_finalize(s);
  if (db_) sqlite3_close(db_);
}

// Only reports the state and does not open the database.
bool Store::connected() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return db_ != nullptr;
}

// Callers hold the lock. db_ is set only after the whole schema has run, so a failed open leaves
// no half-prepared connection behind and the next call tries again.
sqlite3* Store::db() {
  if (db_) return db_;
  std::filesystem::create_directories(path_.parent_path().empty() ? "." : path_.parent_path());
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(path_.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    // SQLite can hand out a handle even when the open fails. Its message is copied first, because
    // closing the handle frees it.
    const std::string why = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw StoreError(fmt::format("The minute store {} could not be opened: {}.", path_.string(), why));
  }
  // Set before the schema runs, so that the wait covers its statements too.
  sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
  for (const char* sql : SCHEMA) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      const std::string why = sqlite3_errmsg(db);
      sqlite3_close(db);
      throw StoreError(fmt::format("The minute store {} could not be prepared: {}.", path_.string(), why));
    }
  }
  db_ = db;
  return db_;
}

// Prepares each SQL text once and hands out the same statement afterwards. The store keeps
// ownership until its destructor, so callers only reset it, through Use, and do so before the same
// text is needed again.
sqlite3_stmt* Store::statement(const std::string& sql) {
  sqlite3* conn = db();
  auto it = statements_.find(sql);
  if (it != statements_.end()) return it->second;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(conn, sql.c_str(), static_cast<int>(sql.size()), &s, nullptr) != SQLITE_OK) {
    fail(conn, "prepare a statement");
  }
  statements_.emplace(sql, s);
  return s;
}

void Store::exec(const char* sql) {
  // db() opens the connection if need be, so db_ is set by the time fail reads it.
  if (sqlite3_exec(db(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(db_, "finish a transaction");
}

void Store::put(const ChainSnapshot& snap, IfStored if_stored) {
  const std::int64_t minute = minute_of(snap);
  const std::string sql = insert_sql(if_stored);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (Key k : {Key::symbol, Key::expiry, Key::spot, Key::lot}) require_stored(snap, k);
  const std::string day = ist_day(static_cast<double>(minute));
  const std::string body = _pack(snap);
  sqlite3_stmt* s = statement(sql);
  // Declared after the guard and so destroyed before it: the statement is reset while the lock is
  // still held.
  Use use{s};
  bind_row(s, snap.symbol, snap.expiry, minute, day, snap.spot, snap.lot, snap.has(Key::band) ? snap.band : 0,
           snap.has(Key::source) ? snap.source : std::string(), body);
  step(db_, s);
  // Replacing a minute leaves the day's count and latest stamp as they were, so the signature
  // alone would not show it; the cached series is dropped by its key.
  forget({snap.symbol, snap.expiry, day});
}

std::int64_t Store::put_many(std::span<const SnapshotPtr> snaps, IfStored if_stored) {
  // Sized in advance so that each thread fills only its own slot and needs no lock.
  std::vector<Row> rows(snaps.size());
  common::in_parallel(snaps.size(), "quendal-pack", PACKING, [&](std::size_t i) {
    if (!snaps[i]) throw common::ValueError("A minute to store is missing.");
    const ChainSnapshot& snap = *snaps[i];
    const std::int64_t minute = minute_of(snap);
    for (Key k : {Key::symbol, Key::expiry, Key::spot, Key::lot}) require_stored(snap, k);
    rows[i] = {snap.symbol, snap.expiry, minute, ist_day(static_cast<double>(minute)), snap.spot, snap.lot,
               snap.has(Key::band) ? snap.band : 0, snap.has(Key::source) ? snap.source : std::string(),
               _pack(snap)};
  });
  return write_rows(rows, if_stored);
}

// Wraps each snapshot in a pointer that owns nothing and hands the list to the other overload.
std::int64_t Store::put_many(std::span<const ChainSnapshot> snaps, IfStored if_stored) {
  std::vector<SnapshotPtr> ptrs;
  ptrs.reserve(snaps.size());
  // Aliasing pointers: no copy of the minutes, the caller keeps them alive for the call.
  for (const auto& snap : snaps) ptrs.emplace_back(std::shared_ptr<const ChainSnapshot>(), &snap);
  return put_many(std::span<const SnapshotPtr>(ptrs), if_stored);
}

// Writes all rows in one transaction, so a failure part way stores none of them. Returns the
// number of rows written: three rows, one of them already stored and ignored, give 2.
std::int64_t Store::write_rows(const std::vector<Row>& rows, IfStored if_stored) {
  if (rows.empty()) return 0;
  const std::string sql = insert_sql(if_stored);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Prepared before BEGIN, so that a failure here leaves no transaction open.
  sqlite3_stmt* s = statement(sql);
  exec("BEGIN");
  std::int64_t changed = 0;
  try {
    for (const Row& r : rows) {
      // Scoped to one row: the statement must be reset before it can be bound again, and before
      // the COMMIT.
      Use use{s};
      bind_row(s, r.symbol, r.expiry, r.minute, r.day, r.spot, r.lot, r.band, r.source, r.body);
      step(db_, s);
      changed += sqlite3_changes(db_);
    }
    exec("COMMIT");
  } catch (...) {
    // Called directly rather than through exec, which could throw and hide the error that led
    // here. A failed COMMIT is rolled back this way too.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  return changed;
}

// Pairs the counter for other connections' commits with the count of rows this connection has
// changed, as neither notices the other's writes. The caller holds the lock.
Store::Version Store::version() {
  sqlite3_stmt* s = statement(DATA_VERSION_SQL);
  Use use{s};
  step(db_, s);
  return {sqlite3_column_int64(s, 0), sqlite3_total_changes64(db_)};
}

// The cached series when nothing can have been written since its signature was read:
// the signature query would give the same pair again.
std::shared_ptr<const MinuteSeries> Store::unchanged(const DayKey& key, const Version& now) {
  auto it = std::find_if(days_.begin(), days_.end(), [&](const CachedDay& d) { return d.key == key; });
  if (it == days_.end() || it->checked != now) return nullptr;
  // Moves the hit to the back, which keeps days_ ordered from least to most recently used: a hit
  // on A turns A, B, C into B, C, A. remember evicts from the front.
  std::rotate(it, it + 1, days_.end());
  return days_.back().series;
}

// Used when something was written since the last check, perhaps to another day. If the signature
// still matches, the series is kept and stamped with the new version, so the next call can return
// from unchanged without the signature query.
std::shared_ptr<const MinuteSeries> Store::cached(const DayKey& key, const Signature& sig, const Version& now) {
  auto it = std::find_if(days_.begin(), days_.end(), [&](const CachedDay& d) { return d.key == key; });
  if (it == days_.end() || it->signature != sig) return nullptr;
  it->checked = now;
  std::rotate(it, it + 1, days_.end());
  return days_.back().series;
}

void Store::remember(const DayKey& key, const Signature& sig, const Version& checked,
                     std::shared_ptr<const MinuteSeries> series) {
  // The key may be present already, with an older signature or because another thread unpacked the
  // same day meanwhile. It is then updated in place, so a key has one entry.
  auto it = std::find_if(days_.begin(), days_.end(), [&](const CachedDay& d) { return d.key == key; });
  if (it != days_.end()) {
    it->signature = sig;
    it->series = std::move(series);
    it->checked = checked;
  } else {
    days_.push_back({key, sig, std::move(series), checked});
  }
  while (days_.size() > DAY_CACHE_SIZE) days_.erase(days_.begin());
}

void Store::forget(const DayKey& key) {
  std::erase_if(days_, [&](const CachedDay& d) { return d.key == key; });
}

// Tries the cache by version, then by signature, and only then reads the bodies. They are copied
// out under the lock and unpacked after it is released, so other calls need not wait for the
// decoding. A day without rows gives an empty series, which is cached like any other.
std::shared_ptr<const MinuteSeries> Store::day(const std::string& symbol, const std::string& expiry,
                                               const std::string& day) {
  const DayKey key{symbol, expiry, day};
  Signature sig;
  Version checked;
  std::vector<std::string> bodies;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Read before the signature and the bodies: a write that comes later changes the version, so
    // the next call checks the day again.
    checked = version();
    if (auto hit = unchanged(key, checked)) return hit;
    sqlite3_stmt* s = statement(SIGNATURE_SQL);
    {
      Use use{s};
      bind_all(s, symbol, expiry, day);
      step(db_, s);
      sig = {sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1)};
    }
    if (auto hit = cached(key, sig, checked)) return hit;
    sqlite3_stmt* b = statement(BODIES_SQL);
    Use use{b};
    bind_all(b, symbol, expiry, day);
    while (step(db_, b)) {
      const auto* data = static_cast<const char*>(sqlite3_column_blob(b, 0));
      // Copied at once, because SQLite's pointer is good only until the next step or reset.
      bodies.emplace_back(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(b, 0)));
    }
  }
  auto series = std::make_shared<MinuteSeries>(bodies.size());
  common::in_parallel(bodies.size(), "quendal-unpack", PACKING, [&](std::size_t i) {
    try {
      (*series)[i] = std::make_shared<const ChainSnapshot>(_unpack(bodies[i]));
    } catch (const common::ValueError& e) {
      throw common::DataError(fmt::format("Stored minute {} of {} {} on {} cannot be read: {}", i + 1, symbol,
                                          expiry, day, e.what()));
    }
  });
  // The cache and the callers share one read-only series. It lives on for those who hold it, even
  // after the cache has evicted it.
  std::shared_ptr<const MinuteSeries> shared = std::move(series);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  remember(key, sig, checked, shared);
  return shared;
}

common::Json Store::days(const std::string& symbol, std::int64_t limit) {
  if (limit < 1) throw common::ValueError("The number of days to list must be a whole number from 1.");
  struct Group {
    std::string day;
    common::Json entry;
  };
  std::vector<Group> groups;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    sqlite3_stmt* s = statement(DAYS_SQL);
    Use use{s};
    // The symbol is bound twice because the inner query that picks the newest days names it as
    // well.
    bind_all(s, symbol, symbol, limit);
    while (step(db_, s)) {
      common::Json e = common::Json::object();
      e["expiry"] = column_text(s, 1);
      e["minutes"] = static_cast<std::int64_t>(sqlite3_column_int64(s, 2));
      e["band"] = static_cast<std::int64_t>(sqlite3_column_int64(s, 3));
      e["sources"] = column_text(s, 4);
      groups.push_back({column_text(s, 0), std::move(e)});
    }
  }
  common::Json out = common::Json::array();
  for (auto& g : groups) {
    // Rows arrive sorted by day, so comparing with the last entry is enough to group them: two
    // expiries on the 8th and one on the 7th give two entries, holding two and one.
    if (out.empty() || out.back()["day"] != g.day) {
      out.push_back({{"day", g.day}, {"expiries", common::Json::array()}});
    }
    out.back()["expiries"].push_back(std::move(g.entry));
  }
  while (static_cast<std::int64_t>(out.size()) > limit) out.erase(out.size() - 1);
  return out;
}

// A second call for the same symbol and day replaces the whole row, so a figure left out there
// becomes NULL even if it was stored before.
void Store::put_daily(const std::string& symbol, const std::string& day, std::optional<double> atm_iv,
                      std::optional<double> close, std::optional<double> pcr, std::optional<double> max_pain) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  sqlite3_stmt* s = statement(PUT_DAILY_SQL);
  Use use{s};
  bind_all(s, symbol, day, atm_iv, close, pcr, max_pain);
  step(db_, s);
}

common::Json Store::daily(const std::string& symbol, std::int64_t limit) {
  if (limit < 1) throw common::ValueError("The number of daily rows must be a whole number from 1.");
  common::Json rows = common::Json::array();
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    sqlite3_stmt* s = statement(DAILY_SQL);
    Use use{s};
    bind_all(s, symbol, limit);
    while (step(db_, s)) {
      rows.push_back({{"day", column_json(s, 0)}, {"atmIv", column_json(s, 1)}, {"close", column_json(s, 2)},
                      {"pcr", column_json(s, 3)}, {"maxPain", column_json(s, 4)}});
    }
  }
  // The query takes the newest rows first so that the limit cuts off the oldest; callers get them
  // in ascending order.
  std::reverse(rows.begin(), rows.end());
  return rows;
}

// Keeping 60 days on 2025-03-10 gives the cutoff 2025-01-09: that day stays and 2025-01-08 goes.
// The cache needs no clearing here, as the deletions change the version and a pruned day's
// signature no longer matches. Returns the number of minutes deleted.
std::int64_t Store::prune(std::int64_t keep_days) {
  const std::string cutoff = local_cutoff(keep_days);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  sqlite3_stmt* s = statement(PRUNE_SQL);
  Use use{s};
  bind_all(s, cutoff);
  step(db_, s);
  return sqlite3_changes(db_);
}

common::Json Store::stats() {
  std::int64_t minutes = 0;
  std::int64_t days = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    sqlite3_stmt* s = statement(STATS_SQL);
    Use use{s};
    step(db_, s);
    minutes = sqlite3_column_int64(s, 0);
    days = sqlite3_column_int64(s, 1);
  }
  // The sizes are read from the file system after the lock has been released.
  return {{"minutes", minutes}, {"days", days}, {"bytes", file_bytes(path_)}, {"path", path_.string()}};
}

std::filesystem::path db_path() { return app_data::app_data_dir(app_data::Scope::kLocal) / "varnholt.sqlite"; }

// Built once, on the first call, even if several threads make it together; the path is settled at
// that moment.
Store& STORE() {
  static Store store(db_path());
  return store;
}

}  // namespace quendal
