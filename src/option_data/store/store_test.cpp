/*
 * Tests the minute store against a real SQLite file, checking both what its calls return and what
 * reaches the disk. The fixture gives every test a new store, builds snapshots at a chosen minute
 * of 2025-01-06, and runs SQL on a second connection. That connection reads rows without going
 * through the store's own decoding or cache, and it also damages or adds rows behind the store's
 * back. Cache tests compare the shared pointers that day() returns: an equal pointer means the
 * cached list was served, a different one that the day was read again. Such a test keeps the old
 * pointer alive, so a new list cannot reuse its address.
 */
#include "option_data/store/store.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>
#include <limits>

#include "common/errors.hpp"
#include "option_data/snapshot/aggregate.hpp"
#include "option_data/sources/broker_chain.hpp"
#include "option_data/store/calendar.hpp"
#include "option_data/snapshot/enrich.hpp"
#include "option_data/snapshot/pack.hpp"
#include "option_data/test_fixtures.hpp"
#include "testing/fake_clock.hpp"
#include "testing/sentences.hpp"

namespace quendal {
namespace {

using common::Json;

// 2025-01-06 09:15 IST.
constexpr double OPEN = 1736135100.0;

// Base of the tests in this file. The store is only constructed in SetUp, not opened, so a test
// can still observe the state before the first use.
class StoreTest : public fixtures::DataDirTest {
 protected:
  void SetUp() override {
    // The base class comes first because the store's path is built from dir().
    DataDirTest::SetUp();
    store_ = std::make_unique<Store>(dir() / "sub" / "varnholt.sqlite");
  }
  void TearDown() override {
    // The store is destroyed before the base fixture is torn down, so it does not outlive the data
    // directory set-up it was built on.
    store_.reset();
    DataDirTest::TearDown();
  }

  // A minute of NIFTY 2025-01-09 read `second` seconds into session minute `i`.
  static ChainSnapshot minute(int i, double second = 56.0, const std::string& expiry = "2025-01-09") {
    Json chain = fixtures::broker_chain(5);
    chain["expiry"] = expiry;
    // The reading time is OPEN + 60 * i + second, while the row is filed under the start of the
    // minute: minute(1) is read at 1736135216 and stored under ts 1736135160. A negative i goes
    // back in time, so minute(-1440) falls at 09:15 on 2025-01-05.
    ChainSnapshot s = from_broker(chain, OPEN + 60 * i + second);
    enrich(s, 0.065);
    aggregate(s);
    return s;
  }

  // Runs a query on a second connection to the file.
  std::vector<std::vector<std::string>> query(const std::string& sql) {
    // The store should have been used before this is called: sqlite3_open creates a missing file
    // but not a missing folder. Outside an explicit transaction each statement commits by itself,
    // so an UPDATE or INSERT passed here is visible to the store's next read.
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(store_->path().c_str(), &db), SQLITE_OK);
    std::vector<std::vector<std::string>> rows;
    sqlite3_exec(
        db, sql.c_str(),
        [](void* out, int n, char** values, char**) {
          // The callback is a plain C function pointer, so the lambda cannot capture anything and
          // the result vector travels through the void pointer. SQL NULL arrives as a null char
          // pointer and is turned into the text "NULL". Returning 0 tells SQLite to go on with the
          // next row.
          std::vector<std::string> row;
          for (int i = 0; i < n; ++i) row.emplace_back(values[i] ? values[i] : "NULL");
          static_cast<std::vector<std::vector<std::string>>*>(out)->push_back(row);
          return 0;
        },
        &rows, nullptr);
    sqlite3_close(db);
    return rows;
  }

  // Held by pointer so that TearDown can destroy it early and a test can replace it with a second
  // store on the same file.
  std::unique_ptr<Store> store_;
};

// Construction, connected() and path() must leave the disk untouched; the first call that needs
// data opens the connection and creates the schema.
TEST_F(StoreTest, OpensLazilyWithTheSchema) {
  EXPECT_FALSE(store_->connected());
  EXPECT_FALSE(std::filesystem::exists(store_->path()));
  // Any check of the unopened state has to stand above this line, since stats() opens the
  // database.
  EXPECT_EQ(store_->stats()["minutes"], 0);
  EXPECT_TRUE(store_->connected());
  const auto schema = query("SELECT name, sql FROM sqlite_master ORDER BY name");
  ASSERT_EQ(schema.size(), 5u);  // two tables, their key indexes and snaps_day
  EXPECT_EQ(query("SELECT sql FROM sqlite_master WHERE name='snaps_day'")[0][0],
            "CREATE INDEX snaps_day ON snaps (symbol, day)");
  // WAL mode is recorded in the database file itself, which is why a separate connection can see
  // it.
  EXPECT_EQ(query("PRAGMA journal_mode")[0][0], "wal");
}

// Checks the row's key columns through SQL and the body through day(), because the two hold
// different times: the row has the minute's start, the body the exact reading.
TEST_F(StoreTest, PutAndDayRoundTripRoundsTheColumns) {
  ChainSnapshot s = minute(1);
  s.ts = OPEN + 60 + 59.5;
  s.ce.ltp[0] = 101.255;
  s.ce.oi[0] = 2.5;
  s.ce.volume[0] = 3.5;
  s.pe.bdelta = Column(5, 0.1234449);
  s.pe.bvega = Column(5, 12.3456);
  s.set<Key::spotPrev>(24100.0);
  store_->put(s);
  const auto rows = query("SELECT symbol, expiry, ts, day, spot, lot, band, source FROM snaps");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"NIFTY", "2025-01-09", "1736135160", "2025-01-06", "24210.0",
                                               "75", "0", "Dhan"}));
  const auto series = store_->day("NIFTY", "2025-01-09", "2025-01-06");
  ASSERT_EQ(series->size(), 1u);
  const ChainSnapshot& back = *series->front();
  EXPECT_EQ(back.ts, OPEN + 60 + 59.5);  // the body keeps the reading's own time
  // Prices come back with two decimals, and open interest and volume as whole numbers. Ties go to
  // the even neighbour: 2.5 becomes 2 and 3.5 becomes 4, where rounding halves up would give 3 and
  // 4.
  EXPECT_EQ(back.ce.ltp[0], 101.25);
  EXPECT_EQ(back.ce.oi[0], 2.0);
  EXPECT_EQ(back.ce.volume[0], 4.0);
  EXPECT_EQ(back.ce.iv[0], s.ce.iv[0]);
  // The two Greeks keep different precision: bdelta four decimals (0.1234449 to 0.1234), bvega
  // three (12.3456 to 12.346).
  EXPECT_EQ((*back.pe.bdelta)[0], 0.1234);
  EXPECT_EQ((*back.pe.bvega)[0], 12.346);
  EXPECT_EQ(*back.spotPrev, 24100.0);
  EXPECT_EQ(back.agg->pcr, s.agg->pcr);
  EXPECT_TRUE(*back.ivSolved);
  EXPECT_FALSE(back.mock || back.expiries || back.ceSid || back.oiFeedUnit);
}

// All three snapshots fall in the 09:15 minute, at 10, 50 and 55 seconds, so they compete for one
// row. The default put replaces the 10 by the 50; kKeep then leaves the 50 in place.
TEST_F(StoreTest, ReplaceOrKeepAndTheDayCache) {
  ChainSnapshot first = minute(0, 10.0);
  store_->put(first);
  const auto cached = store_->day("NIFTY", "2025-01-09", "2025-01-06");
  EXPECT_EQ(store_->day("NIFTY", "2025-01-09", "2025-01-06"), cached);  // the same list until a write

  ChainSnapshot second = minute(0, 50.0);
  store_->put(second);
  const auto replaced = store_->day("NIFTY", "2025-01-09", "2025-01-06");
  EXPECT_NE(replaced, cached);
  ASSERT_EQ(replaced->size(), 1u);
  EXPECT_EQ(replaced->front()->ts, OPEN + 50.0);

  ChainSnapshot third = minute(0, 55.0);
  store_->put(third, IfStored::kKeep);
  const auto kept = store_->day("NIFTY", "2025-01-09", "2025-01-06");
  EXPECT_NE(kept, replaced);  // the entry is dropped even when nothing changed
  EXPECT_EQ(kept->front()->ts, OPEN + 50.0);
}

// The live minutes are 0, 3, 6 up to 297, which is 100 of the 375 rebuilt ones. put_many defaults
// to kKeep, so it inserts the other 275 and returns that number, not the size of the batch.
TEST_F(StoreTest, PutManyLeavesRecordedMinutesAlone) {
  std::vector<ChainSnapshot> live;
  for (int i = 0; i < 100; ++i) live.push_back(minute(i * 3, 56.0));
  for (const auto& s : live) store_->put(s);
  const auto before = store_->day("NIFTY", "2025-01-09", "2025-01-06");
  std::vector<ChainSnapshot> rebuilt;
  for (int i = 0; i < 375; ++i) {
    ChainSnapshot s = minute(i, 0.0);
    s.source = "Dhan history";
    rebuilt.push_back(std::move(s));
  }
  EXPECT_EQ(store_->put_many(rebuilt), 275);
  EXPECT_EQ(query("SELECT COUNT(*) FROM snaps WHERE source='Dhan'")[0][0], "100");
  EXPECT_EQ(query("SELECT COUNT(*) FROM snaps WHERE source='Dhan history'")[0][0], "275");
  const auto after = store_->day("NIFTY", "2025-01-09", "2025-01-06");
  ASSERT_EQ(after->size(), 375u);
  // Live readings sit at second 56 and rebuilt ones at second 0, so the times still rise strictly
  // where the two sources meet.
  for (std::size_t i = 1; i < after->size(); ++i) EXPECT_LT((*after)[i - 1]->ts, (*after)[i]->ts);
  // A list already handed out is not changed by later writes; the caller keeps the 100 minutes it
  // read.
  EXPECT_EQ(before->size(), 100u);
  EXPECT_EQ(store_->put_many(std::vector<ChainSnapshot>{}), 0);
}

// Hex of a body as SQLite's hex() writes it.
std::string hex_of(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // The byte must be unsigned: with a signed char, values from 0x80 up would shift to a negative
  // index. 0x9C gives digits[9] and digits[12], hence "9C".
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Compares every stored body with _pack() of the snapshot at the same position, so a body filed
// under a neighbouring minute would show up. The index check needs the rows sorted by ts, which
// matches the order of the batch.
TEST_F(StoreTest, PutManyStoresEachBodyInOrder) {
  std::vector<ChainSnapshot> batch;
  for (int i = 0; i < 70; ++i) {
    ChainSnapshot s = minute(i, i % 7);
    s.ce.ltp[0] += 0.01 * i;  // every body differs
    batch.push_back(std::move(s));
  }
  EXPECT_EQ(store_->put_many(batch), 70);
  const auto rows = query("SELECT ts, hex(body) FROM snaps ORDER BY ts");
  ASSERT_EQ(rows.size(), batch.size());
  for (std::size_t i = 0; i < batch.size(); ++i) {
    EXPECT_EQ(rows[i][0], std::to_string(static_cast<std::int64_t>(OPEN) + 60 * static_cast<std::int64_t>(i)));
    EXPECT_EQ(rows[i][1], hex_of(_pack(batch[i]))) << "minute " << i;
  }
}

// Whatever the kind of fault, the error reported is that of the lowest position in the batch. With
// an infinite value at 20 and a missing time at 41, the complaint is about the value; with the
// time at 7 and the value at 60, it is about the time.
TEST_F(StoreTest, PutManyRaisesTheFirstBadMinutesError) {
  enum Fault { infinite_oi, no_time, missing };
  const struct {
    const char* name;
    std::vector<std::pair<std::size_t, Fault>> faults;
    std::string want;
  } cases[] = {
      {"a body before a time", {{20, infinite_oi}, {41, no_time}}, "A stored \"oi\" value must be a finite number."},
      {"a time before a body", {{7, no_time}, {60, infinite_oi}}, "The snapshot's reading time is not a finite number."},
      {"a missing minute first", {{3, missing}, {50, infinite_oi}, {51, no_time}}, "A minute to store is missing."},
      {"the last minute", {{63, infinite_oi}}, "A stored \"oi\" value must be a finite number."},
  };
  for (const auto& c : cases) {
    std::vector<SnapshotPtr> batch;
    for (int i = 0; i < 64; ++i) batch.push_back(std::make_shared<const ChainSnapshot>(minute(i)));
    for (const auto& [at, fault] : c.faults) {
      if (fault == missing) {
        batch[at] = nullptr;
        continue;
      }
      // The batch holds pointers to const snapshots, so a fault is put into a copy that then takes
      // the original's place.
      auto bad = std::make_shared<ChainSnapshot>(*batch[at]);
      if (fault == infinite_oi) bad->ce.oi[1] = std::numeric_limits<double>::infinity();
      if (fault == no_time) bad->ts = std::numeric_limits<double>::quiet_NaN();
      batch[at] = bad;
    }
    try {
      store_->put_many(std::span<const SnapshotPtr>(batch));
      ADD_FAILURE() << c.name << ": no error";
    } catch (const common::ValueError& e) {
      EXPECT_EQ(std::string(e.what()), c.want) << c.name;
    }
    // One bad minute rejects the whole batch: the valid ones before it are not stored either. This
    // also leaves the store empty for the next case.
    EXPECT_EQ(store_->stats()["minutes"], 0) << c.name;
  }
}

// The later minute is damaged first, so the test shows that the error follows time order and not
// the order of damage. Minutes are counted from 1, so offset 10 is reported as minute 11, ahead of
// offset 50.
TEST_F(StoreTest, DayNamesTheFirstDamagedMinuteOfMany) {
  std::vector<ChainSnapshot> batch;
  for (int i = 0; i < 64; ++i) batch.push_back(minute(i));
  store_->put_many(batch);
  query("UPDATE snaps SET body = x'789C00' WHERE ts = " + std::to_string(static_cast<std::int64_t>(OPEN) + 60 * 50));
  query("UPDATE snaps SET body = x'00' WHERE ts = " + std::to_string(static_cast<std::int64_t>(OPEN) + 60 * 10));
  try {
    store_->day("NIFTY", "2025-01-09", "2025-01-06");
    FAIL() << "a damaged body must raise";
  } catch (const common::DataError& e) {
    // rfind with start position 0 matches at the beginning only, which makes this a prefix test;
    // the detail after the colon is left open.
    EXPECT_EQ(std::string(e.what()).rfind("Stored minute 11 of NIFTY 2025-01-09 on 2025-01-06 cannot be read: ", 0), 0u)
        << e.what();
  }
}

TEST_F(StoreTest, MissingKeysWriteNothingAndFreeTheLock) {
  ChainSnapshot no_lot = from_json(Json{{"symbol", "NIFTY"}, {"expiry", "2025-01-09"}, {"ts", OPEN},
                                        {"spot", 1.0}, {"strikes", Json::array()}, {"ce", Json::object()},
                                        {"pe", Json::object()}});
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { store_->put(no_lot); }, "The snapshot to store has no \"lot\"."));
  // This snapshot lacks the expiry and the lot as well, yet the error names "ts", so the order in
  // which the keys are checked matters here.
  ChainSnapshot no_ts = from_json(Json{{"symbol", "NIFTY"}});
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { store_->put(no_ts); }, "The snapshot to store has no \"ts\"."));
  // The store's mutex is recursive, so this thread could take it again even if the failed put had
  // left it locked. Only another thread can tell; with the lock still held, join() would never
  // return.
  std::thread other([&] { EXPECT_EQ(store_->stats()["minutes"], 0); });
  other.join();

  // The lot is required, but band and source are not: without them the row gets 0 and an empty
  // string.
  ChainSnapshot bare = no_lot;
  bare.set<Key::lot>(50);
  store_->put(bare);
  EXPECT_EQ(query("SELECT band, source FROM snaps")[0], (std::vector<std::string>{"0", ""}));
}

// Days without any minutes are cached too, so no rows are needed. After the hit on 2025-01-10, the
// least recently used day is 2025-01-11, and the thirteenth day pushes that one out.
TEST_F(StoreTest, CacheKeepsTwelveDaysLeastRecentlyUsedOut) {
  std::vector<std::shared_ptr<const MinuteSeries>> first;
  for (int d = 0; d < 12; ++d) first.push_back(store_->day("NIFTY", "2025-01-09", "2025-01-" + std::to_string(10 + d)));
  EXPECT_EQ(store_->day("NIFTY", "2025-01-09", "2025-01-10"), first[0]);  // a hit makes it most recent
  store_->day("NIFTY", "2025-01-09", "2025-02-01");                      // evicts 2025-01-11
  EXPECT_EQ(store_->day("NIFTY", "2025-01-09", "2025-01-10"), first[0]);
  EXPECT_NE(store_->day("NIFTY", "2025-01-09", "2025-01-11"), first[1]);
  EXPECT_TRUE(first[0]->empty());
}

// The limit counts days, not chains: a limit of 1 still returns all four expiries of 2025-01-06.
// Days come newest first, and expiries in ascending order although they were written out of order.
TEST_F(StoreTest, DaysListsEveryExpiryOfTheNewestDays) {
  for (const char* expiry : {"2025-01-30", "2025-01-09", "2025-01-16", "2025-01-23"}) {
    store_->put(minute(0, 56.0, expiry));
    store_->put(minute(1, 56.0, expiry));
  }
  ChainSnapshot older = minute(-1440, 56.0);  // the day before
  older.source = "Dhan history";
  older.band = 40;
  store_->put(older);
  store_->put(minute(-1439, 56.0));

  const Json one = store_->days("NIFTY", 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0]["day"], "2025-01-06");
  ASSERT_EQ(one[0]["expiries"].size(), 4u);  // not cut to three
  EXPECT_EQ(one[0]["expiries"][0], Json({{"expiry", "2025-01-09"}, {"minutes", 2}, {"band", 0}, {"sources", "Dhan"}}));
  EXPECT_EQ(one[0]["expiries"][3]["expiry"], "2025-01-30");

  const Json both = store_->days("NIFTY");
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1]["day"], "2025-01-05");
  // The older day has one minute with band 40 and one stored with band 0; the summary shows the
  // larger.
  EXPECT_EQ(both[1]["expiries"][0]["band"], 40);
  const std::string sources = both[1]["expiries"][0]["sources"];
  // The order in which the distinct sources are joined is not fixed, so both orders are accepted.
  EXPECT_TRUE(sources == "Dhan history,Dhan" || sources == "Dhan,Dhan history") << sources;
  EXPECT_EQ(store_->days("BANKNIFTY"), Json::array());
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { store_->days("NIFTY", 0); }, "The number of days to list must be a whole number from 1."));
}

TEST_F(StoreTest, DailyRowsReplaceAndComeOldestFirst) {
  for (int d = 1; d <= 5; ++d) store_->put_daily("NIFTY", "2025-01-0" + std::to_string(d), 0.1 * d, 24000.0, 1.1, 24000.0);
  // Writing a day again replaces the whole row: the missing values become null and do not leave
  // the earlier 0.5 and 1.1 in place.
  store_->put_daily("NIFTY", "2025-01-05", std::nullopt, 24100.0, std::nullopt, 23900.0);
  const Json rows = store_->daily("NIFTY", 2);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["day"], "2025-01-04");
  EXPECT_EQ(rows[1], Json({{"day", "2025-01-05"}, {"atmIv", nullptr}, {"close", 24100.0}, {"pcr", nullptr},
                           {"maxPain", 23900.0}}));
  EXPECT_EQ(store_->daily("BANKNIFTY"), Json::array());
}

TEST_F(StoreTest, PruneByLocalDateKeepsDailyRows) {
  EXPECT_EQ(store_->prune(0), 0);
  store_->put(minute(0));
  store_->put(minute(-1440));
  store_->put_daily("NIFTY", "2025-01-05", 0.1, 1.0, 1.0, 1.0);
  // The clock now stands at 2025-01-13. Keeping 30 days puts the limit at 2024-12-14 and deletes
  // nothing; keeping 0 puts it at the 13th and deletes the minutes of both the 5th and the 6th.
  testing_support::ScopedFakeClock clock(OPEN + 7 * 86400);
  const auto cached = store_->day("NIFTY", "2025-01-09", "2025-01-06");
  EXPECT_EQ(store_->prune(30), 0);
  EXPECT_EQ(store_->prune(0), 2);
  EXPECT_EQ(store_->daily("NIFTY").size(), 1u);
  // The day was cached before the prune, so an empty result shows that the old entry is no longer
  // served, while the list held by the caller stays intact.
  EXPECT_TRUE(store_->day("NIFTY", "2025-01-09", "2025-01-06")->empty());
  EXPECT_EQ(cached->size(), 1u);
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { store_->prune(-1); }, "The days to keep must be a whole number from 0."));
}

// Three chains of two symbols share one date, so days is 1 while minutes is 3.
TEST_F(StoreTest, StatsCountDaysOnceAndSizeTheFiles) {
  store_->put(minute(0));
  store_->put(minute(0, 56.0, "2025-01-16"));
  Json chain = fixtures::broker_chain(3);
  chain["symbol"] = "BANKNIFTY";
  ChainSnapshot bank = from_broker(chain, OPEN + 5);
  store_->put(bank);
  const Json st = store_->stats();
  EXPECT_EQ(st["minutes"], 3);
  EXPECT_EQ(st["days"], 1);
  EXPECT_EQ(st["path"], store_->path().string());
  auto wal = store_->path();
  wal += "-wal";
  // The size covers the main file plus the write-ahead log, if there is one. Nothing is written
  // between stats() and these calls, so both see the same sizes.
  std::int64_t want = static_cast<std::int64_t>(std::filesystem::file_size(store_->path()));
  if (std::filesystem::exists(wal)) want += static_cast<std::int64_t>(std::filesystem::file_size(wal));
  EXPECT_EQ(st["bytes"], want);
}

TEST_F(StoreTest, DamagedBodyNamesTheMinuteAndCachesNothing) {
  store_->put(minute(0));
  store_->put(minute(1));
  const auto good = store_->day("NIFTY", "2025-01-09", "2025-01-06");
  sqlite3* db = nullptr;
  sqlite3_open(store_->path().c_str(), &db);
  sqlite3_exec(db, "UPDATE snaps SET body = x'00' WHERE ts = 1736135160", nullptr, nullptr, nullptr);
  // Overwriting a body leaves the row count and the last minute as they were, and the cached list
  // would still be served. The added third minute changes both, which forces the day to be read
  // again and the damaged second minute to be decoded.
  sqlite3_exec(db, "INSERT INTO snaps SELECT symbol, expiry, ts + 120, day, spot, lot, band, source, body FROM snaps "
                   "WHERE ts = 1736135100", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  try {
    store_->day("NIFTY", "2025-01-09", "2025-01-06");
    FAIL() << "a damaged body must raise";
  } catch (const common::DataError& e) {
    EXPECT_NE(std::string(e.what()).find("Stored minute 2 of NIFTY 2025-01-09 on 2025-01-06"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(store_->day("NIFTY", "2025-01-08", "2025-01-06")->size(), 0u);  // other chains still read
}

// A commit by another connection makes the store compare the day's row count and last minute with
// those of the cached list. An in-place edit changes neither and keeps the list; an added or
// deleted row causes a new read.
TEST_F(StoreTest, CacheSeesWritesOfOtherConnections) {
  store_->put(minute(0));
  const auto first = store_->day("NIFTY", "2025-01-09", "2025-01-06");
  query("UPDATE snaps SET band = 7");  // rewritten in place: same count and last minute
  EXPECT_EQ(store_->day("NIFTY", "2025-01-09", "2025-01-06"), first);
  query("INSERT INTO snaps SELECT symbol, expiry, ts + 60, day, spot, lot, band, source, body FROM snaps");
  const auto grown = store_->day("NIFTY", "2025-01-09", "2025-01-06");
  ASSERT_NE(grown, first);
  EXPECT_EQ(grown->size(), 2u);
  EXPECT_EQ(store_->day("NIFTY", "2025-01-09", "2025-01-06"), grown);
  query("DELETE FROM snaps WHERE ts > 1736135100");
  EXPECT_EQ(store_->day("NIFTY", "2025-01-09", "2025-01-06")->size(), 1u);
}

TEST_F(StoreTest, ReopenFindsTheData) {
  store_->put(minute(0));
  // The new store is built while the old one still exists, which works because the constructor
  // takes its own copy of the path and opens nothing. The assignment then destroys the old store,
  // and the new one has to read the minute from the file.
  store_ = std::make_unique<Store>(store_->path());
  EXPECT_EQ(store_->day("NIFTY", "2025-01-09", "2025-01-06")->size(), 1u);
}

}  // namespace
}  // namespace quendal
