/*
 * Drives the registry through pellum::store and the hooks in pellum::detail, comparing store
 * addresses to tell a shared store from a fresh one. The fixture empties the process-wide registry
 * around each of its tests, so keys and the eviction count start from nothing. The eviction tests
 * fill the four places with short market names and then open one more, which pushes out the market
 * opened first.
 */
#include <gtest/gtest.h>

#include "common/time/clock.hpp"
#include "order_flow/pellum/pellum.hpp"
#include "order_flow/pellum/test_support.hpp"

namespace {

using pellum::detail::registered_keys;

struct Registry : ::testing::Test {
  pellum_test::TempDiskDir dir;
  void SetUp() override { pellum::detail::reset_registry(); }
  void TearDown() override { pellum::detail::reset_registry(); }
};

TEST(RegistryNames, PairsAreUpperCasedLettersAndNumbersCutTo20) {
  struct {
    const char* given;
    const char* want;
  } cases[] = {
      {" btc-usdt ", "BTCUSDT"},
      {"eth/usdt", "ETHUSDT"},
      {"straße", "STRASSE"},
      {"ббб-usdt", "БББUSDT"},
      {"١٢٣abc", "١٢٣ABC"},
      {"abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRST"},
      {"!!!", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pellum::normalise_pair(c.given), c.want) << c.given;
  EXPECT_EQ(pellum::normalise_kind("futures"), "futures");
  for (const char* kind : {"FUTURES", "future", "", "spot", "Futures"}) {
    EXPECT_EQ(pellum::normalise_kind(kind), "spot") << kind;
  }
}

TEST_F(Registry, OneMarketSharesOneStore) {
  auto a = pellum::store(" btc-usdt ", "futures");
  auto b = pellum::store("BTCUSDT", "futures");
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(a->pair, "BTCUSDT");
  EXPECT_EQ(a->kind, "futures");
  EXPECT_EQ(registered_keys(), (std::vector<std::string>{"futures:BTCUSDT"}));
  auto spot = pellum::store("BTCUSDT", "FUTURES");
  EXPECT_NE(spot.get(), a.get());
  EXPECT_EQ(spot->kind, "spot");
  EXPECT_EQ(pellum::store("BTCUSDT").get(), spot.get());
  // Both names run to 22 characters and differ in the last two, so the cut to 20 gives them one
  // key.
  EXPECT_EQ(pellum::store("ABCDEFGHIJKLMNOPQRSTUV").get(), pellum::store("abcdefghijklmnopqrstXY").get());
}

TEST_F(Registry, EvictsInOpeningOrderNotByUse) {
  auto a = pellum::store("A");
  pellum::store("B");
  pellum::store("C");
  pellum::store("D");
  // Finding A again leaves it at the front of the opening order, so E still pushes it out.
  EXPECT_EQ(pellum::store("A").get(), a.get());
  EXPECT_EQ(pellum::detail::eviction_saves_started(), 0u);
  pellum::store("E");
  EXPECT_EQ(registered_keys(), (std::vector<std::string>{"spot:B", "spot:C", "spot:D", "spot:E"}));
  EXPECT_EQ(pellum::detail::eviction_saves_started(), 1u);
  pellum::store("F");
  EXPECT_EQ(registered_keys(), (std::vector<std::string>{"spot:C", "spot:D", "spot:E", "spot:F"}));
  EXPECT_EQ(pellum::detail::eviction_saves_started(), 2u);
  EXPECT_NE(pellum::store("A").get(), a.get());
}

TEST_F(Registry, AnEvictedMarketReopensFromItsSavedArchive) {
  const double now = common::now();
  auto a = pellum::store("A");
  {
    // The inner block lets go of the store's lock before the next pellum::store call, because the
    // registry lock may not be taken after a store's own.
    std::lock_guard guard(a->lock);
    a->chunks = {pellum_test::run(1, 50, static_cast<std::int64_t>(now * 1000) - 1000)};
  }
  a->dirty = true;
  // B, C and D fill the remaining places; E then evicts A and starts its forced save.
  for (const char* other : {"B", "C", "D", "E"}) pellum::store(other);
  // The fresh store waits for the eviction save of its market, so it finds every trade.
  auto again = pellum::store("A");
  EXPECT_NE(again.get(), a.get());
  EXPECT_EQ(again->arrays().size(), 50u);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "trades-spot-A.npz"));
}

}  // namespace
