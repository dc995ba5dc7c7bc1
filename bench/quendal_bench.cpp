// The data layer's hot paths, each beside the bare library work it cannot go below:
// enrich + aggregate beside the 500 implied volatilities alone, the stored body beside
// zlib alone on the same text, and the store beside bare SQLite statements on the same rows.
// The batch write and the cold day read spread their zlib work over threads, so they are
// timed by the wall clock.
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "common/json/json_text.hpp"
#include "option_data/quendal.hpp"
#include "option_data/snapshot/pack.hpp"
#include "broker_chain_fixture.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace {

using common::Json;
using quendal::ChainSnapshot;

using bench_fixture::OPEN;

// The default spot is the same 24210.0 that the volatility floor hands to the solver and that
// `BareDb::insert` binds, so a change here has to be made in those places too.
Json chain(int n, double spot = 24210.0) { return bench_fixture::broker_chain(n, spot); }

// Finishes a snapshot before any timing starts: `enrich` fills the per-strike values first, then
// `aggregate` totals them. Benchmarks that store or pack a snapshot start from this, so none of
// this work is in their figures.
ChainSnapshot minute_at(int n, double ts) {
  ChainSnapshot s = quendal::from_broker(chain(n), ts);
  quendal::enrich(s, 0.065);
  quendal::aggregate(s);
  return s;
}

std::filesystem::path temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quendal-bench-XXXXXX").string();
  // `mkdtemp` overwrites the trailing XXXXXX in place, which is why the pattern is a writable
  // string. On failure there is no directory to work in, so the run stops.
  if (!::mkdtemp(pattern.data())) std::abort();
  return pattern;
}

// --- enrich + aggregate ----------------------------------------------------------------

void BM_EnrichAggregate250(benchmark::State& state) {
  const ChainSnapshot fresh = quendal::from_broker(chain(250), OPEN + 3600);
  for (auto _ : state) {
    // Both calls below write into the snapshot, so each pass starts from an untouched copy. The
    // copy is inside the timed loop and is part of the figure.
    ChainSnapshot s = fresh;
    quendal::enrich(s, 0.065);
    benchmark::DoNotOptimize(quendal::aggregate(s));
  }
}
BENCHMARK(BM_EnrichAggregate250)->Unit(benchmark::kMicrosecond);

// Two solves for each of the 250 strikes, one call and one put, give the 500 in the name. The year
// fraction is worked out once outside the loop, so only the solver is timed.
void BM_Floor_ImpliedVol500(benchmark::State& state) {
  ChainSnapshot s = quendal::from_broker(chain(250), OPEN + 3600);
  const double T = dunmere::year_fraction("2025-01-30", s.ts);
  for (auto _ : state) {
    for (std::size_t i = 0; i < s.strikes.size(); ++i) {
      benchmark::DoNotOptimize(dunmere::implied_vol(s.ce.ltp[i], 24210.0, s.strikes[i], T, 0.065, dunmere::OptionType::kCall));
      benchmark::DoNotOptimize(dunmere::implied_vol(s.pe.ltp[i], 24210.0, s.strikes[i], T, 0.065, dunmere::OptionType::kPut));
    }
  }
}
BENCHMARK(BM_Floor_ImpliedVol500)->Unit(benchmark::kMicrosecond);

// The other fixed cost of aggregate: the option math's max pain over the whole chain.
void BM_Floor_MaxPain250(benchmark::State& state) {
  const ChainSnapshot s = quendal::from_broker(chain(250), OPEN + 3600);
  for (auto _ : state) benchmark::DoNotOptimize(dunmere::max_pain(s.strikes, s.ce.oi, s.pe.oi));
}
BENCHMARK(BM_Floor_MaxPain250)->Unit(benchmark::kMicrosecond);

// --- stored body -----------------------------------------------------------------------

void BM_PackUnpack81(benchmark::State& state) {
  const ChainSnapshot s = minute_at(81, OPEN + 56);
  for (auto _ : state) benchmark::DoNotOptimize(quendal::_unpack(quendal::_pack(s)));
  // This extra pack runs after the loop, so reading the size adds nothing to the timed work.
  state.counters["bodyBytes"] = static_cast<double>(quendal::_pack(s).size());
}
BENCHMARK(BM_PackUnpack81)->Unit(benchmark::kMicrosecond);

void BM_Floor_Zlib81(benchmark::State& state) {
  const std::string blob = quendal::_pack(minute_at(81, OPEN + 56));
  // `uncompress` takes the buffer's capacity in `size` and returns the real length there. It never
  // grows the buffer, so the inflated text has to fit in this 1 MiB.
  std::string text(1 << 20, '\0');
  uLongf size = text.size();
  uncompress(reinterpret_cast<Bytef*>(text.data()), &size, reinterpret_cast<const Bytef*>(blob.data()), blob.size());
  text.resize(size);
  // `compressBound` gives the worst-case output length, so `compress2` cannot run out of room even
  // on text that does not shrink.
  std::string packed(compressBound(text.size()), '\0');
  std::string back(text.size(), '\0');
  for (auto _ : state) {
    // `compress2` replaces `psize` with the packed length, so the full capacity is set again on
    // every pass. Otherwise the second pass would be offered only the space that the first one
    // used.
    uLongf psize = packed.size();
    compress2(reinterpret_cast<Bytef*>(packed.data()), &psize, reinterpret_cast<const Bytef*>(text.data()),
              text.size(), 6);
    uLongf bsize = back.size();
    uncompress(reinterpret_cast<Bytef*>(back.data()), &bsize, reinterpret_cast<const Bytef*>(packed.data()), psize);
    benchmark::DoNotOptimize(back.data());
  }
  state.counters["textBytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_Floor_Zlib81)->Unit(benchmark::kMicrosecond);

// --- minute store ----------------------------------------------------------------------

struct StoreFixture {
  // Members are built in the order they are declared, so the directory must stay above the store,
  // whose path is made from it.
  std::filesystem::path dir = temp_dir();
  quendal::Store store{dir / "varnholt.sqlite"};
  ~StoreFixture() { std::filesystem::remove_all(dir); }
};

// Raw rows of a day (375 minutes of the 81-strike chain) for the bare SQLite floors.
std::vector<std::string> bodies(int count) {
  // Each minute is built and packed in full and carries its own stamp: `i` = 2 gives OPEN + 176.
  // It is costly, so callers run it before their timed loop.
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(quendal::_pack(minute_at(81, OPEN + 60 * i + 56)));
  return out;
}

struct BareDb {
  std::filesystem::path dir = temp_dir();
  sqlite3* db = nullptr;
  BareDb() {
    sqlite3_open((dir / "bare.sqlite").c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    // The nine columns stand in the order of the bind indexes 1 to 9 in `insert`. The primary key
    // decides what a duplicate is: the same symbol, expiry and `ts`, whatever the body.
    sqlite3_exec(db,
                 "CREATE TABLE snaps (symbol TEXT, expiry TEXT, ts INTEGER, day TEXT, spot REAL, lot INTEGER, "
                 "band INTEGER, source TEXT, body BLOB, PRIMARY KEY (symbol, expiry, ts))",
                 nullptr, nullptr, nullptr);
    // The second index makes every insert maintain one more tree, a cost that belongs in the
    // floor.
    sqlite3_exec(db, "CREATE INDEX snaps_day ON snaps (symbol, day)", nullptr, nullptr, nullptr);
  }
  ~BareDb() {
    // `sqlite3_close` refuses to close while a prepared statement is still open, so each benchmark
    // finalizes its statements before this object goes out of scope.
    sqlite3_close(db);
    std::filesystem::remove_all(dir);
  }
  // Writes one row through a prepared nine-parameter statement; only expiry, `ts` and body vary.
  // The body is bound without a copy, so the caller's string must stay alive and unchanged until
  // the step has run.
  void insert(sqlite3_stmt* s, const std::string& expiry, std::int64_t ts, const std::string& body) {
    sqlite3_bind_text(s, 1, "NIFTY", -1, SQLITE_STATIC);
    sqlite3_bind_text(s, 2, expiry.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 3, ts);
    sqlite3_bind_text(s, 4, "2025-01-06", -1, SQLITE_STATIC);
    sqlite3_bind_double(s, 5, 24210.0);
    sqlite3_bind_int64(s, 6, 75);
    sqlite3_bind_int64(s, 7, 40);
    sqlite3_bind_text(s, 8, "Dhan", -1, SQLITE_STATIC);
    sqlite3_bind_blob(s, 9, body.data(), static_cast<int>(body.size()), SQLITE_STATIC);
    sqlite3_step(s);
    // SQLite rejects new bindings on a statement that has been stepped and not reset, so this
    // makes it ready for the next row.
    sqlite3_reset(s);
  }
};

void BM_Put(benchmark::State& state) {
  StoreFixture f;
  // The recorder's minute: the band cut of a 250-strike chain.
  ChainSnapshot s = *quendal::trim(std::make_shared<const ChainSnapshot>(minute_at(250, OPEN + 56)));
  int i = 0;
  for (auto _ : state) {
    // The stamps wrap after 375 puts: the 376th has `i` = 375 and is back at OPEN + 56, so from
    // then on the same keys are written again.
    s.ts = OPEN + 60 * (i++ % 375) + 56;
    f.store.put(s);
  }
}
BENCHMARK(BM_Put)->Unit(benchmark::kMillisecond);

void BM_Floor_SqlitePut(benchmark::State& state) {
  BareDb b;
  const std::string body = bodies(1)[0];
  sqlite3_stmt* s = nullptr;
  // REPLACE is needed because the loop below repeats its 375 stamps; a plain INSERT would fail on
  // the primary key from the second round on.
  sqlite3_prepare_v2(b.db, "INSERT OR REPLACE INTO snaps VALUES (?,?,?,?,?,?,?,?,?)", -1, &s, nullptr);
  int i = 0;
  // There is no BEGIN, so every insert commits as its own transaction.
  for (auto _ : state) b.insert(s, "2025-01-30", static_cast<std::int64_t>(OPEN) + 60 * (i++ % 375), body);
  sqlite3_finalize(s);
}
BENCHMARK(BM_Floor_SqlitePut)->Unit(benchmark::kMillisecond);

// Computes one minute and copies it 375 times, changing only the stamp and the expiry. The stamps
// run from OPEN + 56 to OPEN + 22496.
std::vector<ChainSnapshot> day_of_minutes(const std::string& expiry) {
  std::vector<ChainSnapshot> out;
  const ChainSnapshot base = minute_at(81, OPEN + 56);
  for (int i = 0; i < 375; ++i) {
    ChainSnapshot s = base;
    s.ts = OPEN + 60 * i + 56;
    s.expiry = expiry;
    out.push_back(std::move(s));
  }
  return out;
}

void BM_PutMany375(benchmark::State& state) {
  StoreFixture f;
  int batch = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Every batch gets a new expiry label, so its 375 keys never meet those of an earlier batch.
    // Building the day is kept out of the timing.
    auto day = day_of_minutes("2025-01-" + std::to_string(batch++));
    state.ResumeTiming();
    benchmark::DoNotOptimize(f.store.put_many(std::span<const ChainSnapshot>(day)));
  }
}
// The fixed count makes the table grow to the same 7,500 rows here and in the two floors below, so
// the figures compare like with like.
BENCHMARK(BM_PutMany375)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_Floor_SqlitePutMany375(benchmark::State& state) {
  BareDb b;
  const auto rows = bodies(375);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(b.db, "INSERT OR IGNORE INTO snaps VALUES (?,?,?,?,?,?,?,?,?)", -1, &s, nullptr);
  int batch = 0;
  for (auto _ : state) {
    const std::string expiry = "2025-01-" + std::to_string(batch++);
    // One transaction holds the whole batch, so 375 rows cost one commit.
    sqlite3_exec(b.db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < 375; ++i) b.insert(s, expiry, static_cast<std::int64_t>(OPEN) + 60 * i, rows[i]);
    sqlite3_exec(b.db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(s);
}
BENCHMARK(BM_Floor_SqlitePutMany375)->Unit(benchmark::kMillisecond)->Iterations(20);

// The same batch with each body's text compressed first, as every writer must.
void BM_Floor_SqliteDeflatePutMany375(benchmark::State& state) {
  BareDb b;
  std::vector<std::string> texts;
  // The bodies are inflated ahead of the loop, so each timed pass starts from plain text, as a
  // writer does.
  for (const auto& body : bodies(375)) {
    std::string text(1 << 20, '\0');
    uLongf size = text.size();
    uncompress(reinterpret_cast<Bytef*>(text.data()), &size, reinterpret_cast<const Bytef*>(body.data()),
               body.size());
    text.resize(size);
    texts.push_back(std::move(text));
  }
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(b.db, "INSERT OR IGNORE INTO snaps VALUES (?,?,?,?,?,?,?,?,?)", -1, &s, nullptr);
  int batch = 0;
  for (auto _ : state) {
    const std::string expiry = "2025-01-" + std::to_string(batch++);
    std::vector<std::string> packed;
    for (const auto& text : texts) {
      std::string out(compressBound(text.size()), '\0');
      uLongf size = out.size();
      compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                text.size(), 6);
      // `insert` binds `body.size()` bytes, so the string is cut from its worst-case length to the
      // packed length.
      out.resize(size);
      packed.push_back(std::move(out));
    }
    sqlite3_exec(b.db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < 375; ++i) b.insert(s, expiry, static_cast<std::int64_t>(OPEN) + 60 * i, packed[i]);
    sqlite3_exec(b.db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(s);
}
BENCHMARK(BM_Floor_SqliteDeflatePutMany375)->Unit(benchmark::kMillisecond)->Iterations(20);

// Thirteen stored days read in turn: the twelve-day cache misses on every read.
void BM_DayCold375(benchmark::State& state) {
  StoreFixture f;
  for (int d = 0; d < 13; ++d) {
    auto day = day_of_minutes("E" + std::to_string(d));
    f.store.put_many(std::span<const ChainSnapshot>(day));
  }
  int d = 0;
  // Between two reads of one expiry the other twelve are read. Storing fewer days would let the
  // cache answer.
  for (auto _ : state) benchmark::DoNotOptimize(f.store.day("NIFTY", "E" + std::to_string(d++ % 13), "2025-01-06"));
}
BENCHMARK(BM_DayCold375)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DayWarm375(benchmark::State& state) {
  StoreFixture f;
  auto day = day_of_minutes("E0");
  f.store.put_many(std::span<const ChainSnapshot>(day));
  // This untimed read loads the day, so the loop times repeated reads only.
  f.store.day("NIFTY", "E0", "2025-01-06");
  for (auto _ : state) benchmark::DoNotOptimize(f.store.day("NIFTY", "E0", "2025-01-06"));
}
BENCHMARK(BM_DayWarm375)->Unit(benchmark::kMicrosecond);

void BM_Floor_SqliteReadInflate375(benchmark::State& state) {
  BareDb b;
  const auto rows = bodies(375);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(b.db, "INSERT INTO snaps VALUES (?,?,?,?,?,?,?,?,?)", -1, &ins, nullptr);
  sqlite3_exec(b.db, "BEGIN", nullptr, nullptr, nullptr);
  for (int i = 0; i < 375; ++i) b.insert(ins, "E0", static_cast<std::int64_t>(OPEN) + 60 * i, rows[i]);
  sqlite3_exec(b.db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(ins);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(b.db, "SELECT body FROM snaps WHERE symbol=? AND expiry=? AND day=? ORDER BY ts", -1, &s,
                     nullptr);
  std::string text(1 << 20, '\0');
  for (auto _ : state) {
    sqlite3_bind_text(s, 1, "NIFTY", -1, SQLITE_STATIC);
    sqlite3_bind_text(s, 2, "E0", -1, SQLITE_STATIC);
    sqlite3_bind_text(s, 3, "2025-01-06", -1, SQLITE_STATIC);
    // The blob pointer is valid only until the next step or reset, so each row is inflated before
    // moving on.
    while (sqlite3_step(s) == SQLITE_ROW) {
      // Set again for every row, because `uncompress` leaves the last row's length here and a
      // longer row would then not fit.
      uLongf size = text.size();
      uncompress(reinterpret_cast<Bytef*>(text.data()), &size,
                 static_cast<const Bytef*>(sqlite3_column_blob(s, 0)), sqlite3_column_bytes(s, 0));
      benchmark::DoNotOptimize(size);
    }
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
}
BENCHMARK(BM_Floor_SqliteReadInflate375)->Unit(benchmark::kMillisecond);

}  // namespace
