/*
 * Runs trade stores against a throwaway directory and a hand-set clock, and checks how they save
 * their last 24 hours of trades as a ZIP of five NPY arrays and read them back. One path goes from
 * a store to the file and into a second store; the other builds archives byte by byte, so that
 * damaged or unusual input can be fed to load. The stores find the directory through a
 * process-wide setting, not an argument, so the temporary directory must exist before a store
 * touches the disk. Tests fill chunks directly, under the store's lock.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "order_flow/pellum/npz.hpp"
#include "order_flow/pellum/pellum.hpp"
#include "order_flow/pellum/test_support.hpp"

namespace {

using pellum::SaveMode;
using pellum::TradeStore;
using pellum_test::ManualNow;
using pellum_test::TempDiskDir;

constexpr double kNow = 1'700'000'000.0;
// Trade times are in milliseconds while the clock is in seconds, hence the factor: (1,700,000,000
// - 86,400) * 1000 = 1,699,913,600,000. A trade at exactly this time still counts as recent.
constexpr std::int64_t kCutoff = static_cast<std::int64_t>((kNow - 24 * 3600.0) * 1000.0);

// One NPY member of any element type, with the header numpy writes.
struct Member {
  std::string name;
  std::string descr;
  std::string shape;
  std::string data;
};

template <class T>
Member member(std::string name, std::string descr, const std::vector<T>& values) {
  // The byte count comes from T and not from descr, so a caller must pass a descr that matches T
  // unless the mismatch is what it wants to test. The memcpy is skipped for no values, since an
  // empty vector may hand out a null pointer.
  std::string data(values.size() * sizeof(T), '\0');
  if (!values.empty()) std::memcpy(data.data(), values.data(), data.size());
  return {std::move(name), std::move(descr), "(" + std::to_string(values.size()) + ",)", std::move(data)};
}

std::string npy_bytes(const Member& m) {
  // The header is padded with spaces so that the 10 leading bytes, the dict and its newline fill a
  // multiple of 64. For '<i8' and shape (3,) the dict is 57 characters, 10 + 57 + 1 = 68, so 60
  // spaces bring the total to 128 and the stored length to 118.
  std::string dict = "{'descr': '" + m.descr + "', 'fortran_order': False, 'shape': " + m.shape + ", }";
  while ((10 + dict.size() + 1) % 64) dict += ' ';
  dict += '\n';
  std::string out = "\x93NUMPY\x01";
  // The zero byte of the version is appended by itself because a string built from a literal stops
  // at the first NUL. The two length bytes then follow, low byte first.
  out += '\0';
  out += static_cast<char>(dict.size() & 0xff);
  out += static_cast<char>(dict.size() >> 8);
  return out + dict + m.data;
}

// Writes the members to `path` as a ZIP (stored or deflated), as numpy's savez would.
void write_zip(const std::filesystem::path& path, const std::vector<Member>& members, bool deflate = false) {
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  // A failed ASSERT returns from this helper alone; the calling test goes on with whatever file is
  // there.
  ASSERT_NE(z, nullptr);
  std::vector<std::string> bodies;
  // libzip keeps a pointer to each body and reads it no earlier than zip_close. The bodies
  // therefore have to outlive the loop, and the reserve keeps push_back from moving the earlier
  // ones.
  bodies.reserve(members.size());
  for (const Member& m : members) {
    bodies.push_back(npy_bytes(m));
    zip_source_t* src = zip_source_buffer(z, bodies.back().data(), bodies.back().size(), 0);
    const zip_int64_t i = zip_file_add(z, (m.name + ".npy").c_str(), src, ZIP_FL_OVERWRITE);
    ASSERT_GE(i, 0);
    zip_set_file_compression(z, static_cast<zip_uint64_t>(i), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
  }
  ASSERT_EQ(zip_close(z), 0);
}

// The standard five members for these ids and times.
std::vector<Member> five(const std::vector<std::int64_t>& ids, const std::vector<std::int64_t>& times) {
  // 100.5 and 0.25 are exact in binary floating point, even at 32 bits, so tests may compare them
  // with plain equality. The lengths of p, q and s follow ids.
  std::vector<double> p(ids.size(), 100.5), q(ids.size(), 0.25);
  std::vector<std::int8_t> s(ids.size(), -1);
  return {member("a", "<i8", ids), member("t", "<i8", times), member("p", "<f8", p), member("q", "<f8", q),
          member("s", "|i1", s)};
}

struct Archive : ::testing::Test {
  TempDiskDir dir;
  ManualNow clock;
  // Winds the shared clock back to kNow, also for stores made earlier in the test, so a test that
  // needs a later time must set the clock after this call. A second store made here finds what the
  // first one saved.
  std::unique_ptr<TradeStore> fresh() {
    clock.set(kNow);
    return std::make_unique<TradeStore>("BTCUSDT", "spot", pellum::Fetch{}, clock.fn());
  }
  std::filesystem::path file() const { return dir.path() / "trades-spot-BTCUSDT.npz"; }
};

// Pair and kind enter the name as given, with their case kept, and letters outside ASCII are
// accepted. A dot, slash, space or malformed UTF-8 byte in either one means no file at all, not a
// cleaned-up name, so two different pairs cannot fall together on one file.
TEST_F(Archive, FileNamesKindAndPairAndRefusesOtherCharacters) {
  struct {
    const char* pair;
    const char* kind;
    const char* want;  // "" for no file
  } cases[] = {
      {"BTCUSDT", "spot", "trades-spot-BTCUSDT.npz"},
      {"btcusdt", "Futures", "trades-Futures-btcusdt.npz"},
      {"ÄPFEL1", "spot", "trades-spot-ÄPFEL1.npz"},
      {"../../etc", "spot", ""},
      {"BTC", "spot/../x", ""},
      {"BTC USDT", "spot", ""},
      {"BTC\xff", "spot", ""},
  };
  for (const auto& c : cases) {
    TradeStore s(c.pair, c.kind);
    const auto f = s._file();
    if (*c.want) {
      ASSERT_TRUE(f.has_value()) << c.pair;
      EXPECT_EQ(*f, dir.path() / c.want);
    } else {
      EXPECT_FALSE(f.has_value()) << c.pair << " " << c.kind;
    }
  }
}

TEST(ArchiveOff, WithoutADirectoryNothingIsReadOrWritten) {
  // The directory setting outlives this test, so the old value is put back at the end. The checks
  // in between are all EXPECT, which lets a failing one still reach that last line.
  const std::string previous = pellum::DISK_DIR().get();
  pellum::DISK_DIR().set("");
  TradeStore s("BTCUSDT");
  {
    std::lock_guard guard(s.lock);
    s.chunks = {pellum_test::run(1, 3, 0)};
  }
  s.dirty = true;
  EXPECT_FALSE(s._file().has_value());
  EXPECT_FALSE(s.load());
  s.save(SaveMode::kForce);
  // Without a directory even a forced save is no attempt: dirty stays set and saved_at stays 0.
  // With a directory but no trades, the save does stamp the time and clear dirty.
  EXPECT_TRUE(s.dirty.load());
  EXPECT_EQ(s.saved_at.load(), 0.0);
  pellum::DISK_DIR().set(previous);
}

TEST_F(Archive, SaveThenLoadGivesTheSameTradesInOneChunk) {
  auto s = fresh();
  {
    std::lock_guard guard(s->lock);
    // Two chunks with a gap between ids 5 and 8: the archive has no notion of chunks, so they come
    // back as one, and the gap must survive.
    s->chunks = {pellum_test::run(1, 5, kCutoff + 10), pellum_test::run(8, 9, kCutoff + 50)};
  }
  s->save(SaveMode::kForce);
  ASSERT_TRUE(std::filesystem::exists(file()));
  // The archive is first written under this neighbouring name, which must be gone once the save
  // has succeeded.
  EXPECT_FALSE(std::filesystem::exists(file().string() + ".part.npz"));
  auto back = fresh();
  ASSERT_TRUE(back->load());
  ASSERT_EQ(back->chunks.size(), 1u);
  // Loading counts neither as a change nor as a save attempt, so dirty is false and saved_at is
  // still 0 afterwards.
  EXPECT_FALSE(back->merged.has_value());
  EXPECT_FALSE(back->dirty.load());
  EXPECT_EQ(back->saved_at.load(), 0.0);
  const pellum::TradeArrays a = back->arrays(), b = s->arrays();
  EXPECT_EQ(std::vector<std::int64_t>(a.id.begin(), a.id.end()), std::vector<std::int64_t>(b.id.begin(), b.id.end()));
  EXPECT_EQ(std::vector<std::int64_t>(a.t.begin(), a.t.end()), std::vector<std::int64_t>(b.t.begin(), b.t.end()));
  EXPECT_EQ(std::vector<double>(a.p.begin(), a.p.end()), std::vector<double>(b.p.begin(), b.p.end()));
  // Widened to int so that a failure prints numbers; 8-bit values would be printed as characters.
  EXPECT_EQ(std::vector<int>(a.side.begin(), a.side.end()), std::vector<int>(b.side.begin(), b.side.end()));
}

TEST_F(Archive, UnforcedSavesWaitForDirtyTradesAndTheFullInterval) {
  // An unforced save needs both dirty trades and at least 600 seconds since the last attempt. The
  // limit is inclusive: 599.9 does not write, 600.0 does.
  struct {
    const char* name;
    bool dirty;
    double after;  // seconds since the last attempt
    bool writes;
  } cases[] = {
      {"clean, long ago", false, 1e6, false},
      {"dirty at 599.9 s", true, 599.9, false},
      {"dirty at 600.0 s", true, 600.0, true},
  };
  for (const auto& c : cases) {
    // An archive left by an earlier case would make the existence check pass for the wrong reason.
    std::filesystem::remove(file());
    auto s = fresh();
    {
      std::lock_guard guard(s->lock);
      s->chunks = {pellum_test::run(1, 3, kCutoff + 5)};
    }
    s->saved_at = kNow;
    s->dirty = c.dirty;
    clock.set(kNow + c.after);
    s->save();
    EXPECT_EQ(std::filesystem::exists(file()), c.writes) << c.name;
    // A save that is not due leaves saved_at alone; otherwise frequent calls would keep pushing
    // the next write away.
    EXPECT_EQ(s->saved_at.load(), c.writes ? kNow + c.after : kNow) << c.name;
  }
}

TEST_F(Archive, ForcedSaveWritesAClean) {
  auto s = fresh();
  {
    std::lock_guard guard(s->lock);
    s->chunks = {pellum_test::run(1, 3, kCutoff)};
  }
  // Nothing is dirty and the last attempt is zero seconds old, so both conditions of an unforced
  // save fail and the file can only come from kForce.
  s->saved_at = kNow;
  s->save(SaveMode::kForce);
  EXPECT_TRUE(std::filesystem::exists(file()));
}

TEST_F(Archive, SaveWithNoTradesWritesNothingButCountsAsAnAttempt) {
  auto s = fresh();
  s->dirty = true;
  s->save(SaveMode::kForce);
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_EQ(s->saved_at.load(), kNow);
  EXPECT_FALSE(s->dirty.load());
}

TEST_F(Archive, AllTradesTooOldWritesFiveEmptyArraysThatDoNotLoad) {
  auto s = fresh();
  {
    std::lock_guard guard(s->lock);
    // These trades lie before the cut-off and are dropped during the save, yet an archive with
    // five zero-length members is still written. It is read with read_npz first, because load
    // answers false both for such a file and for a missing one.
    s->chunks = {pellum_test::run(1, 3, kCutoff - 100)};
  }
  s->save(SaveMode::kForce);
  ASSERT_TRUE(std::filesystem::exists(file()));
  const auto read = pellum::detail::read_npz(file());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->id.size(), 0u);
  EXPECT_EQ(read->side.size(), 0u);
  EXPECT_FALSE(fresh()->load());
}

TEST_F(Archive, FailedSaveKeepsThePreviousArchiveAndMarksDirty) {
  auto s = fresh();
  {
    std::lock_guard guard(s->lock);
    s->chunks = {pellum_test::run(1, 3, kCutoff + 1)};
  }
  s->save(SaveMode::kForce);
  const auto before = std::filesystem::file_size(file());
  // A directory in the temporary file's place makes the write fail.
  std::filesystem::create_directory(file().string() + ".part.npz");
  // The entry inside makes the directory non-empty, so a plain remove cannot clear it out of the
  // way either.
  std::filesystem::create_directory(file().string() + ".part.npz/x");
  {
    std::lock_guard guard(s->lock);
    // chunks and merged change together under one lock, so that no join of the older chunks
    // outlives the new one.
    s->chunks.push_back(pellum_test::run(4, 9, kCutoff + 10));
    s->merged.reset();
  }
  s->save(SaveMode::kForce);
  EXPECT_TRUE(s->dirty.load());
  EXPECT_EQ(std::filesystem::file_size(file()), before);
  // The failed attempt also stamped saved_at with kNow. At 599 seconds the next one is not yet
  // due; had it run, saved_at would read kNow + 599.
  clock.set(kNow + 599);
  s->save();
  EXPECT_EQ(s->saved_at.load(), kNow);  // the unforced retry waits the full interval
}

TEST_F(Archive, FirstUseRemovesTheTemporariesThatKilledSavesLeft) {
  const auto touch = [](const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  };
  // A name is swept if it reads trades-, a kind, a hyphen, a pair, then .npz.part.npz, with kind
  // and pair non-empty and free of hyphens and spaces. It may end in one more dot and exactly six
  // lower-case letters or digits: a1z9k0 matches, while A1Z9K0, a1z9k and a1z9k0q do not.
  struct {
    const char* name;
    bool removed;
  } cases[] = {
      {"trades-spot-BTCUSDT.npz.part.npz", true},
      {"trades-futures-ETHUSDT.npz.part.npz", true},
      {"trades-Futures-btcusdt.npz.part.npz", true},
      {"trades-spot-ÄPFEL1.npz.part.npz", true},
      {"trades-spot-BTCUSDT.npz", false},  // the archive itself
      {"trades-spot-BTC-USDT.npz.part.npz", false},
      {"trades-spot-.npz.part.npz", false},
      {"trades--BTCUSDT.npz.part.npz", false},
      {"trades-spot-BTCUSDT.part.npz", false},
      {"trades-spot-BTC USDT.npz.part.npz", false},
      {"other.npz.part.npz", false},
      {"trades-spot-BTCUSDT.npz.part.npz.bak", false},
      // libzip's own temporary of a part file, left by a kill while it closed the archive.
      {"trades-spot-BTCUSDT.npz.part.npz.a1z9k0", true},
      {"trades-futures-ETHUSDT.npz.part.npz.000000", true},
      {"trades-spot-BTCUSDT.npz.part.npz.A1Z9K0", false},
      {"trades-spot-BTCUSDT.npz.part.npz.a1z9k", false},
      {"trades-spot-BTCUSDT.npz.part.npz.a1z9k0q", false},
      {"trades-spot-BTCUSDT.npz.part.npz.a1-9k0", false},
      {"trades-spot-BTCUSDT.npz.part.npz_a1z9k0", false},
      {"trades-spot-BTCUSDT.npz.a1z9k0", false},
      {"trades-spot-BTC-USDT.npz.part.npz.a1z9k0", false},
      {"other.npz.part.npz.a1z9k0", false},
  };
  // The bytes of a real archive are taken from the fixture's own directory, so the later directory
  // is still unused when its files are laid out.
  const std::string archive_bytes = [&] {
    auto s = fresh();
    {
      std::lock_guard guard(s->lock);
      s->chunks = {pellum_test::run(1, 3, kCutoff + 1)};
    }
    s->save(SaveMode::kForce);  // the directory's first use: nothing to remove yet
    std::ifstream in(file(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  // A fresh directory stands for a later start, whose first use is a store's load.
  TempDiskDir later;
  for (const auto& c : cases) {
    // The archive gets loadable bytes, since the load that triggers the sweep must afterwards
    // still succeed. The other files need nothing but their names.
    touch(later.path() / c.name, c.name == std::string("trades-spot-BTCUSDT.npz") ? archive_bytes : "PK\x03\x04half");
  }
  // The sweep does not descend: this name matches, but it lies one level down and must stay.
  touch(later.path() / "deeper" / "trades-spot-BTCUSDT.npz.part.npz", "x");
  // These directories and links have matching names, so it is their file type alone that spares
  // them.
  std::filesystem::create_directory(later.path() / "trades-spot-DIR.npz.part.npz");
  std::filesystem::create_directory(later.path() / "trades-spot-DIR.npz.part.npz.abc123");
  std::filesystem::create_symlink(later.path() / "trades-spot-BTCUSDT.npz",
                                  later.path() / "trades-spot-LINK.npz.part.npz");
  std::filesystem::create_symlink(later.path() / "trades-spot-BTCUSDT.npz",
                                  later.path() / "trades-spot-LINK.npz.part.npz.abc123");
  auto loaded = fresh();
  EXPECT_TRUE(loaded->load());
  EXPECT_EQ(pellum_test::ids_of(*loaded), (std::vector<std::int64_t>{1, 2, 3}));
  for (const auto& c : cases) EXPECT_EQ(std::filesystem::exists(later.path() / c.name), !c.removed) << c.name;
  EXPECT_TRUE(std::filesystem::exists(later.path() / "deeper" / "trades-spot-BTCUSDT.npz.part.npz"));
  EXPECT_TRUE(std::filesystem::is_directory(later.path() / "trades-spot-DIR.npz.part.npz"));
  // is_symlink looks at the link itself, where exists would follow it to the archive and miss that
  // the link had gone.
  EXPECT_TRUE(std::filesystem::is_symlink(later.path() / "trades-spot-LINK.npz.part.npz"));
  EXPECT_TRUE(std::filesystem::is_directory(later.path() / "trades-spot-DIR.npz.part.npz.abc123"));
  EXPECT_TRUE(std::filesystem::is_symlink(later.path() / "trades-spot-LINK.npz.part.npz.abc123"));
  // Only the first use sweeps: a temporary made since then is another save's, still running.
  touch(later.path() / "trades-spot-SOLUSDT.npz.part.npz", "running");
  // This is a new store on a directory already in use, so the sweep is tied to the first use of
  // the directory and not of the store. The load is false because this pair has no archive.
  EXPECT_FALSE(TradeStore("SOLUSDT", "spot", pellum::Fetch{}, clock.fn()).load());
  EXPECT_TRUE(std::filesystem::exists(later.path() / "trades-spot-SOLUSDT.npz.part.npz"));
}

TEST(ArchiveSweep, AForcedSaveIsAFirstUseToo) {
  TempDiskDir dir;
  // The leftover belongs to another pair than the store's, which shows that the sweep covers the
  // whole directory and not just the store's own file.
  const auto stale = dir.path() / "trades-spot-ETHUSDT.npz.part.npz";
  std::ofstream(stale, std::ios::binary) << "PK";
  ManualNow clock;
  clock.set(kNow);
  TradeStore s("BTCUSDT", "spot", pellum::Fetch{}, clock.fn());
  {
    std::lock_guard guard(s.lock);
    s.chunks = {pellum_test::run(1, 3, kCutoff + 1)};
  }
  s.save(SaveMode::kWhenDue);  // not due: nothing written, nothing swept
  EXPECT_TRUE(std::filesystem::exists(stale));
  s.save(SaveMode::kForce);
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "trades-spot-BTCUSDT.npz"));
}

TEST_F(Archive, LoadRefusesUnusableArchives) {
  // Each set below starts as a loadable one, just inside the cut-off, and is spoilt in one place,
  // so the refusal can be pinned on that change.
  const std::int64_t t = kCutoff + 1;
  auto unequal = five({1, 2, 3}, {t, t, t});
  unequal[3] = member("q", "<f8", std::vector<double>{1.0, 2.0});
  auto object = five({1, 2}, {t, t});
  object[2].descr = "|O";
  auto two_d = five({1, 2}, {t, t});
  // Still the same 16 bytes of data: the number of dimensions alone is what is refused.
  two_d[0].shape = "(1, 2)";
  auto lying = five({1, 2}, {t, t});
  // The header claims a billion 8-byte times, 8,000,000,000 bytes, over 16 bytes of data.
  lying[1].shape = "(1000000000,)";
  auto missing = five({1, 2}, {t, t});
  missing.pop_back();
  auto too_big_side = five({1, 2}, {t, t});
  too_big_side[4] = member("s", "<i8", std::vector<std::int64_t>{1, 300});
  auto nan_id = five({1, 2}, {t, t});
  nan_id[0] = member("a", "<f8", std::vector<double>{1.0, std::nan("")});
  // Ids must strictly rise, so 1, 2, 2 is refused as well as 1, 3, 2. An archive whose times all
  // lie before the cut-off is refused too, as nothing of it would remain.
  struct {
    const char* name;
    std::vector<Member> members;
  } cases[] = {
      {"unequal lengths", unequal},
      {"empty arrays", five({}, {})},
      {"equal neighbouring ids", five({1, 2, 2}, {t, t, t})},
      {"falling id", five({1, 3, 2}, {t, t, t})},
      {"all older than the cut-off", five({1, 2}, {kCutoff - 2, kCutoff - 1})},
      {"object array", object},
      {"2-D array", two_d},
      {"shape larger than the data", lying},
      {"missing member", missing},
      {"side out of the 8-bit range", too_big_side},
      {"NaN id", nan_id},
  };
  for (const auto& c : cases) {
    write_zip(file(), c.members);
    auto s = fresh();
    EXPECT_FALSE(s->load()) << c.name;
    // A refused archive must leave the store empty, not half filled.
    EXPECT_TRUE(s->chunks.empty()) << c.name;
  }
  std::filesystem::remove(file());
  EXPECT_FALSE(fresh()->load()) << "no archive";
}

TEST_F(Archive, LoadRefusesTruncatedAndCorruptFiles) {
  auto s = fresh();
  {
    std::lock_guard guard(s->lock);
    // At 33 bytes per trade, 2000 trades give 66,000 bytes of data, so the middle byte of the file
    // falls inside a member's values and not in a header.
    s->chunks = {pellum_test::run(1, 2000, kCutoff + 1)};
  }
  s->save(SaveMode::kForce);
  std::ifstream in(file(), std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  const std::string whole = buf.str();
  auto write = [&](const std::string& bytes) {
    std::ofstream out(file(), std::ios::binary | std::ios::trunc);
    out << bytes;
  };
  std::string flipped = whole;
  flipped[whole.size() / 2] ^= 0x5a;  // inside a member: the CRC no longer matches
  std::string lying_size = whole;
  // The central directory's size of the first member, made huge.
  const std::size_t central = whole.rfind(std::string("PK\x01\x02", 4), whole.rfind(std::string("PK\x05\x06", 4)));
  // Walks the central directory entries up to the last one before the end record. The signatures
  // are built with an explicit length of 4.
  for (std::size_t at = whole.find(std::string("PK\x01\x02", 4)); at != std::string::npos && at <= central;
       at = whole.find(std::string("PK\x01\x02", 4), at + 4)) {
    // The uncompressed size sits 24 bytes into an entry, low byte first: ff ff ff 7f reads as
    // 2,147,483,647.
    lying_size[at + 24] = '\xff';
    lying_size[at + 25] = '\xff';
    lying_size[at + 26] = '\xff';
    lying_size[at + 27] = '\x7f';
  }
  // Losing one byte already matters because the ZIP end record, from which a reader finds the
  // directory, lies at the very end.
  struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"truncated to half", whole.substr(0, whole.size() / 2)},
      {"truncated by one byte", whole.substr(0, whole.size() - 1)},
      {"one byte flipped", flipped},
      {"sizes that lie", lying_size},
      {"not a zip", "hello"},
      {"empty file", ""},
  };
  for (const auto& c : cases) {
    write(c.bytes);
    EXPECT_FALSE(fresh()->load()) << c.name;
  }
  // The undamaged bytes load again, so the refusals above come from the damage and not from how
  // the file was rewritten.
  write(whole);
  EXPECT_TRUE(fresh()->load());
}

TEST_F(Archive, LoadTakesOtherTypesOrdersAndExtraMembers) {
  const std::int64_t t = kCutoff + 1;
  auto float_ids = five({1, 2, 3}, {t, t, t});
  float_ids[0] = member("a", "<f8", std::vector<double>{1.0, 2.0, 3.0});
  auto wide_sides = five({1, 2, 3}, {t, t, t});
  wide_sides[4] = member("s", "<i8", std::vector<std::int64_t>{1, -1, 1});
  auto extra = five({1, 2, 3}, {t, t, t});
  // The extra member holds one value against three in the others and sits between t and p, so a
  // member that is not asked for must affect neither the length check nor the lookup by name.
  extra.insert(extra.begin() + 2, member("x", "<f4", std::vector<float>{9.0f}));
  auto reversed = five({1, 2, 3}, {t, t, t});
  std::reverse(reversed.begin(), reversed.end());
  auto big_endian = five({1, 2, 3}, {t, t, t});
  std::vector<std::int64_t> swapped;
  // Swapping the bytes on a little-endian machine lays them out as '>i8' promises. If the loader
  // ignored the descr, id 1 would read as 2 to the power 56.
  for (std::int64_t v : {std::int64_t{1}, std::int64_t{2}, std::int64_t{3}}) swapped.push_back(__builtin_bswap64(v));
  big_endian[0] = member("a", ">i8", swapped);
  auto narrow = five({1, 2, 3}, {t, t, t});
  narrow[0] = member("a", "<u2", std::vector<std::uint16_t>{1, 2, 3});
  narrow[2] = member("p", "<f4", std::vector<float>{100.5f, 100.5f, 100.5f});
  struct {
    const char* name;
    std::vector<Member> members;
    bool deflate;
  } cases[] = {
      {"ids as floats", float_ids, false}, {"sides as int64", wide_sides, false}, {"an extra member", extra, false},
      {"members in reverse", reversed, false}, {"big-endian ids", big_endian, false},
      {"narrow types", narrow, false}, {"compressed members", five({1, 2, 3}, {t, t, t}), true},
  };
  for (const auto& c : cases) {
    write_zip(file(), c.members, c.deflate);
    auto s = fresh();
    ASSERT_TRUE(s->load()) << c.name;
    const pellum::TradeArrays a = s->arrays();
    EXPECT_EQ(std::vector<std::int64_t>(a.id.begin(), a.id.end()), (std::vector<std::int64_t>{1, 2, 3})) << c.name;
    EXPECT_EQ(a.p[0], 100.5) << c.name;
    EXPECT_EQ(a.side[0], c.members.size() && std::string(c.name) == "sides as int64" ? 1 : -1) << c.name;
  }
}

TEST_F(Archive, LoadKeepsTheTradesAtOrAfterTheCutoffWhereverTheyLie) {
  // Times need not rise with the ids, so each row is judged by itself: id 3 is old and goes
  // although id 2 before it stays. Cutting at the first recent row would wrongly keep id 3. Id 2
  // lies exactly on the cut-off and is kept.
  write_zip(file(), five({1, 2, 3, 4, 5}, {kCutoff - 1, kCutoff, kCutoff - 5, kCutoff + 3, kCutoff + 4}));
  auto s = fresh();
  ASSERT_TRUE(s->load());
  const pellum::TradeArrays a = s->arrays();
  EXPECT_EQ(std::vector<std::int64_t>(a.id.begin(), a.id.end()), (std::vector<std::int64_t>{2, 4, 5}));
  EXPECT_EQ(a.t[0], kCutoff);
}

TEST_F(Archive, WrittenArchiveIsNumpysForm) {
  auto s = fresh();
  {
    std::lock_guard guard(s->lock);
    s->chunks = {pellum_test::run(7, 9, kCutoff + 1)};
  }
  s->save(SaveMode::kForce);
  int code = 0;
  zip_t* z = zip_open(file().c_str(), ZIP_RDONLY, &code);
  ASSERT_NE(z, nullptr);
  ASSERT_EQ(zip_get_num_entries(z, 0), 5);
  const char* want[] = {"a.npy", "t.npy", "p.npy", "q.npy", "s.npy"};
  const char* descr[] = {"'<i8'", "'<i8'", "'<f8'", "'<f8'", "'|i1'"};
  for (zip_uint64_t i = 0; i < 5; ++i) {
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(z, i, 0, &st), 0);
    EXPECT_STREQ(st.name, want[i]);
    EXPECT_EQ(st.comp_method, ZIP_CM_STORE);
    std::string body(st.size, '\0');
    zip_file_t* f = zip_fopen_index(z, i, 0);
    ASSERT_EQ(zip_fread(f, body.data(), st.size), static_cast<zip_int64_t>(st.size));
    zip_fclose(f);
    EXPECT_EQ(body.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
    // The casts to unsigned char keep a length byte of 128 or more from turning negative before
    // the two are joined.
    const std::size_t header = static_cast<unsigned char>(body[8]) | static_cast<unsigned char>(body[9]) << 8;
    EXPECT_EQ((10 + header) % 64, 0u);
    const std::string dict = body.substr(10, header);
    const std::string start = std::string("{'descr': ") + descr[i] + ", 'fortran_order': False, 'shape': (3,), }";
    EXPECT_EQ(dict.substr(0, start.size()), start);
    // What follows the dict must be nothing but spaces and one closing newline, here 118 - 57 - 1
    // = 60 spaces.
    EXPECT_EQ(dict.substr(start.size()), std::string(dict.size() - start.size() - 1, ' ') + "\n");
  }
  zip_discard(z);
}

}  // namespace
