/*
 * Checks TimedCache with times passed in as plain numbers, so ages are exact and no test waits.
 * The cases cover the strict age limit, restamping, several keys stored at once, eviction by
 * insertion order and use from several threads.
 */
#include "common/threads/timed_cache.hpp"

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(TimedCache, ServesOnlyWhatIsYoungerThanTheAge) {
  TimedCache<std::string, int> cache;
  cache.put("a", 1, 100.0);
  struct {
    const char* key;
    double now;
    double max_age;
    std::optional<int> want;
  } cases[] = {
      {"a", 100.0, 5.0, 1},          {"a", 104.9, 5.0, 1},
      {"a", 105.0, 5.0, std::nullopt},  // exactly the age is too old
      {"a", 200.0, 5.0, std::nullopt}, {"b", 100.0, 5.0, std::nullopt},
      {"a", 100.0, 0.0, std::nullopt}, {"a", 100.0, std::nan(""), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cache.get(c.key, c.now, c.max_age), c.want) << c.key << " at " << c.now << " within " << c.max_age;
  }
}

TEST(TimedCache, FindGivesTheStampAndPutReplacesIt) {
  TimedCache<std::string, int> cache;
  EXPECT_FALSE(cache.find("a"));
  cache.put("a", 1, 10.0);
  cache.put("a", 2, 20.0);
  auto entry = cache.find("a");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->stamp, 20.0);
  EXPECT_EQ(entry->value, 2);
  EXPECT_EQ(cache.size(), 1u);
}

TEST(TimedCache, PutAllStoresOneValueUnderEveryKey) {
  TimedCache<std::string, int> cache;
  cache.put_all({"#0", "2025-01-30"}, 7, 50.0);
  EXPECT_EQ(cache.get("#0", 50.0, 1.0), 7);
  EXPECT_EQ(cache.find("2025-01-30")->stamp, 50.0);
  // The shared value is a separate entry under each key, so erasing one key leaves the other.
  cache.erase("#0");
  EXPECT_FALSE(cache.find("#0"));
  EXPECT_EQ(cache.size(), 1u);
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
}

TEST(TimedCache, BoundPushesOutTheEarliestInsertedKey) {
  TimedCache<std::string, int> cache(2);
  cache.put("a", 1, 0.0);
  cache.put("b", 2, 0.0);
  cache.put("a", 3, 1.0);  // stored again: keeps its place, so it still goes first
  cache.put("c", 4, 2.0);
  EXPECT_FALSE(cache.find("a"));
  EXPECT_TRUE(cache.find("b"));
  EXPECT_TRUE(cache.find("c"));

  cache.erase("b");  // an erased key leaves the order too
  cache.put("d", 5, 3.0);
  // The order is now c, d, e, which is one over the bound, so c goes. Had b stayed in the order,
  // its turn would come first, removing nothing and leaving three entries.
  cache.put("e", 6, 4.0);
  EXPECT_FALSE(cache.find("c"));
  EXPECT_EQ(cache.size(), 2u);

  cache.clear();
  cache.put("f", 7, 5.0);
  cache.put("g", 8, 6.0);
  EXPECT_EQ(cache.size(), 2u);
}

TEST(TimedCache, SharedAcrossThreads) {
  TimedCache<int, int> cache(64);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&cache, t] {
      for (int i = 0; i < 500; ++i) {
        cache.put(i % 100, t, static_cast<double>(i));
        (void)cache.get((i + 1) % 100, static_cast<double>(i), 10.0);
      }
    });
  }
  for (auto& th : threads) th.join();
  // The threads store 100 distinct keys, and a store evicts just when the size passes 64, so the
  // cache fills to 64 and stays there whatever the interleaving.
  EXPECT_EQ(cache.size(), 64u);
}

}  // namespace
}  // namespace common
