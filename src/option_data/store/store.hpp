// The SQLite minute store varnholt.sqlite: one row per chain and minute holding the stored
// body, one daily summary row per symbol and day, and a small cache of decoded days.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "common/value/json.hpp"
#include "option_data/snapshot/snapshot.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace quendal {

// A failure of the database itself (busy past the time-out, a damaged file, a full disk).
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a write does with a minute the store already holds.
enum class IfStored { kReplace, kKeep };

class Store {
 public:
  // Records the path only; the connection opens on first use.
  explicit Store(std::filesystem::path path);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // True once the connection has been opened.
  bool connected() const;

  // Writes one minute. Drops the day's cache entry.
  void put(const ChainSnapshot& snap, IfStored if_stored = IfStored::kReplace);
  // Writes a batch in one transaction; returns the rows inserted or replaced.
  std::int64_t put_many(std::span<const ChainSnapshot> snaps, IfStored if_stored = IfStored::kKeep);
  std::int64_t put_many(std::span<const SnapshotPtr> snaps, IfStored if_stored = IfStored::kKeep);

  // The stored minutes of one chain and IST day, oldest first. An unchanged day returns
  // the same list object to every caller.
  std::shared_ptr<const MinuteSeries> day(const std::string& symbol, const std::string& expiry,
                                          const std::string& day);
  // The `limit` newest recorded days of a symbol with their expiries (StoredDay records).
  common::Json days(const std::string& symbol, std::int64_t limit = 90);
  void put_daily(const std::string& symbol, const std::string& day, std::optional<double> atm_iv,
                 std::optional<double> close, std::optional<double> pcr, std::optional<double> max_pain);
  // The newest `limit` daily summaries, oldest first.
  common::Json daily(const std::string& symbol, std::int64_t limit = 400);
  // Deletes minutes filed before the local date `keep_days` ago; returns how many.
  std::int64_t prune(std::int64_t keep_days);
  // {"minutes", "days", "bytes", "path"}.
  common::Json stats();

 private:
  using DayKey = std::tuple<std::string, std::string, std::string>;
  using Signature = std::pair<std::int64_t, std::int64_t>;
  // Changes whenever the tables may have changed: commits of other connections, rows this
  // connection wrote.
  using Version = std::pair<std::int64_t, std::int64_t>;
  struct CachedDay {
    DayKey key;
    Signature signature;
    std::shared_ptr<const MinuteSeries> series;
    Version checked;  // when the signature was last read
  };
  struct Row;

  sqlite3* db();
  sqlite3_stmt* statement(const std::string& sql);
  void exec(const char* sql);
  std::int64_t write_rows(const std::vector<Row>& rows, IfStored if_stored);
  Version version();
  std::shared_ptr<const MinuteSeries> unchanged(const DayKey& key, const Version& now);
  std::shared_ptr<const MinuteSeries> cached(const DayKey& key, const Signature& sig, const Version& now);
  void remember(const DayKey& key, const Signature& sig, const Version& checked,
                std::shared_ptr<const MinuteSeries> series);
  void forget(const DayKey& key);

  std::filesystem::path path_;
  mutable std::recursive_mutex lock_;
  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*> statements_;
  std::vector<CachedDay> days_;  // least recently used first
};

// Days the cache keeps decoded.
inline constexpr std::size_t DAY_CACHE_SIZE = 12;

// varnholt.sqlite in the local data directory.
std::filesystem::path db_path();

// The data layer's one store on db_path(), made on first use.
Store& STORE();

}  // namespace quendal
