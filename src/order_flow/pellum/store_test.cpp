/*
 * Checks how a TradeStore keeps its chunks and what it answers from them. The tests put ready
 * chunks straight into the store, then compare the merged arrays, time slices, coverage, id gaps
 * and JSON text with expected values. Chunks and the `merged` cache belong together behind `lock`,
 * so a test that changes the chunks also resets `merged`. `arrays`, `slice` and `coverage` are
 * called with the lock released, `_holes` and `_count` with it held.
 */
#include <gtest/gtest.h>

#include "order_flow/pellum/pellum.hpp"
#include "order_flow/pellum/test_support.hpp"
#include "testing/sentences.hpp"

namespace {

using pellum::Hole;
using pellum::TradeStore;
using pellum_test::run;
using pellum_test::trades;

// The cache has to go with the chunks: `arrays()` hands out the same storage until `merged` is
// reset, so keeping it would show the earlier trades. Takes the lock itself, so the tests call it
// before their own guard.
void hold(TradeStore& s, std::vector<pellum::TradeArrays> chunks) {
  std::lock_guard guard(s.lock);
  s.chunks = std::move(chunks);
  s.merged.reset();
}

TEST(TradeStore, NewStoreStartsEmptyWithItsArgumentsUnchanged) {
  TradeStore s("btcusdt", "Futures");
  EXPECT_EQ(s.pair, "btcusdt");
  EXPECT_EQ(s.kind, "Futures");
  EXPECT_TRUE(s.chunks.empty());
  EXPECT_FALSE(s.merged.has_value());
  EXPECT_EQ(s.want_from, 0);
  EXPECT_FALSE(s.filling.load());
  EXPECT_FALSE(s.done_back);
  EXPECT_EQ(s.error.get(), "");
  EXPECT_EQ(s.cooldown.load(), 0.0);
  EXPECT_EQ(s.saved_at.load(), 0.0);
  EXPECT_EQ(s.forward_at.load(), 0.0);
  EXPECT_FALSE(s.dirty.load());
  EXPECT_TRUE(s.daily_tried.empty());
  EXPECT_TRUE(s.dead_holes.empty());
}

// With no chunks both ends are null rather than 0, which is a valid time, and the `complete` and
// `hole` keys of a filled store are absent.
TEST(TradeStore, EmptyStoreAnswersEmptyFloatArraysAndFiveCoverageKeys) {
  TradeStore s("BTCUSDT");
  const pellum::TradeArrays all = s.arrays();
  EXPECT_TRUE(all.empty());
  EXPECT_EQ(all.types, pellum::TradeTypes::kEmptyFloats);
  EXPECT_TRUE(s.slice(0).empty());
  const common::Json c = s.coverage();
  EXPECT_EQ(testing_support::keys_of(c), (std::vector<std::string>{"from", "to", "trades", "filling", "error"}));
  EXPECT_TRUE(c["from"].is_null());
  EXPECT_TRUE(c["to"].is_null());
  EXPECT_EQ(c["trades"], 0);
  EXPECT_EQ(c["filling"], false);
  EXPECT_EQ(c["error"], "");
}

// A hole is the last id held below the gap, the first id held above it and the index of the chunk
// above. Chunks 1..10 and 20..30 give {10, 20, 1}; 100 and 101 are adjacent and give none. A dead
// hole is matched by its pair of ids and left out.
TEST(TradeStore, HolesListGapsBetweenChunksInChunkOrder) {
  struct {
    const char* name;
    std::vector<pellum::TradeArrays> chunks;
    std::set<std::pair<std::int64_t, std::int64_t>> dead;
    std::vector<Hole> want;
  } cases[] = {
      {"one chunk", {run(1, 100, 0)}, {}, {}},
      {"neighbours", {run(1, 100, 0), run(101, 120, 200)}, {}, {}},
      {"one missing id", {run(1, 100, 0), run(102, 120, 200)}, {}, {{100, 102, 1}}},
      {"two holes", {run(1, 10, 0), run(20, 30, 100), run(40, 50, 200)}, {}, {{10, 20, 1}, {30, 40, 2}}},
      {"dead newest hole", {run(1, 10, 0), run(20, 30, 100), run(40, 50, 200)}, {{30, 40}}, {{10, 20, 1}}},
  };
  for (auto& c : cases) {
    TradeStore s("X");
    hold(s, c.chunks);
    std::lock_guard guard(s.lock);
    s.dead_holes = c.dead;
    EXPECT_EQ(s._holes(), c.want) << c.name;
    EXPECT_EQ(s._count(), [&] {
      std::size_t n = 0;
      for (const auto& ch : c.chunks) n += ch.size();
      return n;
    }()) << c.name;
  }
}

// Coverage gives the hole in times, not ids: chunk 20..30 ends at 1010 ms and the next starts at
// 2000, hence {1010, 2000}. With both holes dead the key stays and holds null.
TEST(TradeStore, CoverageNamesTheNewestOpenHole) {
  struct {
    const char* name;
    std::set<std::pair<std::int64_t, std::int64_t>> dead;
    common::Json hole;
  } cases[] = {
      {"two open holes: the newer", {}, {1010, 2000}},
      {"newest dead: the older", {{30, 40}}, {9, 1000}},
      {"both dead", {{10, 20}, {30, 40}}, nullptr},
  };
  for (auto& c : cases) {
    TradeStore s("X");
    hold(s, {run(1, 10, 0), run(20, 30, 1000), run(40, 50, 2000)});
    {
      std::lock_guard guard(s.lock);
      s.dead_holes = c.dead;
      s.done_back = true;
    }
    s.error.set("Binance 429: waiting a little before trying again");
    const common::Json cov = s.coverage();
    EXPECT_EQ(testing_support::keys_of(cov),
              (std::vector<std::string>{"from", "to", "trades", "filling", "complete", "error", "hole"}))
        << c.name;
    EXPECT_EQ(cov["from"], 0) << c.name;
    EXPECT_EQ(cov["to"], 2010) << c.name;
    EXPECT_EQ(cov["trades"], 32) << c.name;
    EXPECT_EQ(cov["complete"], true) << c.name;
    EXPECT_EQ(cov["error"], "Binance 429: waiting a little before trying again") << c.name;
    EXPECT_EQ(cov["hole"], c.hole) << c.name;
  }
}

// Trades 2 and 3 share time 20, so a slice from 20 to 20 must return both. An end before the start
// gives an empty result, and no end reads up to the newest trade.
TEST(TradeStore, SliceTakesBothEndsInclusively) {
  TradeStore s("X");
  hold(s, {trades({1, 2, 3, 4}, {10, 20, 20, 30})});
  struct {
    std::int64_t from;
    std::optional<std::int64_t> to;
    std::vector<std::int64_t> ids;
  } cases[] = {
      {20, 20, {2, 3}}, {20, std::nullopt, {2, 3, 4}}, {31, std::nullopt, {}},
      {25, 15, {}},     {0, std::nullopt, {1, 2, 3, 4}}, {10, 10, {1}},
  };
  for (const auto& c : cases) {
    const pellum::TradeArrays got = s.slice(c.from, c.to);
    const std::vector<std::int64_t> ids(got.id.begin(), got.id.end());
    EXPECT_EQ(ids, c.ids) << "slice(" << c.from << ", " << (c.to ? std::to_string(*c.to) : "none") << ")";
    EXPECT_EQ(got.t.size(), ids.size());
    EXPECT_EQ(got.side.size(), ids.size());
  }
}

TEST(TradeStore, ArraysAreCachedAndSlicesShareThem) {
  TradeStore s("X");
  hold(s, {run(1, 3, 100), run(5, 6, 200)});
  const pellum::TradeArrays first = s.arrays();
  const pellum::TradeArrays again = s.arrays();
  EXPECT_TRUE(first.id.same_storage(again.id));
  EXPECT_TRUE(first.p.same_storage(again.p));
  EXPECT_EQ(std::vector<std::int64_t>(first.id.begin(), first.id.end()), (std::vector<std::int64_t>{1, 2, 3, 5, 6}));
  const pellum::TradeArrays part = s.slice(101, 200);
  // The times are 100, 101, 102, 200 and 201, so the slice covers ids 2, 3 and 5. A pointer one
  // past the start proves a view of the merged arrays, not a copy.
  EXPECT_EQ(part.id.data(), first.id.data() + 1);
  EXPECT_EQ(part.size(), 3u);
}

TEST(TradeStore, OldArraysKeepTheirValuesAfterAChange) {
  TradeStore s("X");
  hold(s, {run(1, 3, 100)});
  const pellum::TradeArrays before = s.arrays();
  {
    std::lock_guard guard(s.lock);
    s.chunks.push_back(run(4, 5, 200));
    s.merged.reset();
  }
  const pellum::TradeArrays after = s.arrays();
  EXPECT_EQ(before.size(), 3u);
  EXPECT_EQ(before.id.back(), 3);
  EXPECT_EQ(after.size(), 5u);
  EXPECT_EQ(after.t.back(), 201);
  EXPECT_FALSE(before.id.same_storage(after.id));
}

TEST(TradeArrays, MakeRefusesArraysOfUnequalLength) {
  EXPECT_THROW(pellum::make_trade_arrays({1, 2}, {1}, {1.0, 2.0}, {1.0, 2.0}, {1, 1}), std::invalid_argument);
}

}  // namespace

namespace {

// The direct writer must match the generic dump byte for byte, so the values cover spellings that
// easily differ: large and small exponents, a whole number held as a float, and negative zero. The
// view of no rows covers empty lists.
TEST(TradeArraysText, WritesTheBytesOfTheJsonRecord) {
  const pellum::TradeArrays a = pellum::make_trade_arrays({1, 2, 3}, {10, 20, 30}, {0.1, 20.0, 1e-05},
                                                          {1e22, 2.5, -0.0}, {1, -1, 1});
  for (const common::WriteOptions& out : {common::default_text(), common::compact_text()}) {
    EXPECT_EQ(pellum::trade_arrays_text(a, out), common::dump(pellum::trade_arrays_json(a), out));
    EXPECT_EQ(pellum::trade_arrays_text(a.view(0, 0), out), common::dump(pellum::trade_arrays_json(a.view(0, 0)), out));
  }
  // Indented output yields no value instead of text in another layout, so a caller has to test the
  // result.
  EXPECT_FALSE(pellum::trade_arrays_text(a, common::indented_text()).has_value());
}

}  // namespace
