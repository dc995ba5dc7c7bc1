/*
 * Runs TradeStore::_daily against a loopback HTTPS archive under a fake clock, so that the day
 * before is a fixed date with a known file path. The fixture points the process-wide settings at
 * that server and puts them back afterwards. The store tests register a reply, call _daily with
 * the oldest id, its time, the earliest time wanted and the number of trades held, then read the
 * store or the request log. The last test checks the size limit of plain_get without a store.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <fstream>
#include <sstream>

#include "common/time/dates.hpp"
#include "order_flow/pellum/fake_exchange.hpp"
#include "order_flow/pellum/pellum.hpp"
#include "testing/fake_clock.hpp"
#include "testing/http_server.hpp"

namespace {

using pellum::TradeStore;

const std::int64_t kMar10 = *common::day_number(2024, 3, 10) * 86400000;  // 2024-03-10 00:00 UTC, ms

std::string zip_of(const std::string& csv) {
  return pellum_test::zip_one("day.csv", csv, ::testing::TempDir() + "pellum-day-" + std::to_string(::getpid()) + ".zip");
}

// Trades first..last of 2024-03-09, one a second from 12:00 UTC.
std::string day_rows(std::int64_t first, std::int64_t last) {
  std::string csv;
  for (std::int64_t id = first; id <= last; ++id) {
    // The remainder is taken after the multiplication and keeps long runs short of midnight: the
    // 43,001st trade wraps back to 12:00:00, and the latest time reached is 23:56:39. Ids keep
    // rising through the wrap.
    csv += std::to_string(id) + ",100.5,0.25," + std::to_string(id) + "," + std::to_string(id) + "," +
           std::to_string(kMar10 - 43200000 + (id - first) * 1000 % 43000000) + ",false\n";
  }
  return csv;
}

// `saved` is filled at construction, before SetUp replaces the settings, so TearDown can hand the
// old ones to later tests.
struct Daily : ::testing::Test {
  testing_support::HttpServer archive{testing_support::HttpServer::Mode::kHttps};
  pellum::ExchangeSettings saved = pellum::exchange_settings();
  // 2024-03-10 12:00 UTC: the day before is over, and its second half lies within 24 h.
  testing_support::ScopedFakeClock clock{static_cast<double>(kMar10) / 1000.0 + 43200.0};
  void SetUp() override { pellum::configure({{"archive", archive.base_url()}, {"caFile", archive.ca_file()}}); }
  void TearDown() override { pellum::configure(pellum::settings_json(saved)); }
};

TEST_F(Daily, AFuturesStoreAsksTheDayBeforeItsOldestTrade) {
  const std::string path = "/data/futures/um/daily/aggTrades/BTCUSDT/BTCUSDT-aggTrades-2024-03-09.zip";
  archive.reply(path, testing_support::text_reply(zip_of(day_rows(1, 100)), 200, "application/zip"));
  TradeStore s("BTCUSDT", "futures");
  {
    std::lock_guard guard(s.lock);
    s.chunks = {pellum::make_trade_arrays({500}, {kMar10}, {1.0}, {1.0}, {1})};
  }
  // The oldest trade sits exactly on midnight of 10 March, so the file wanted is that of 9 March.
  // Its ids end at 100, and the gap up to 500 does not stop the chunk from being added in front.
  EXPECT_TRUE(s._daily(500, kMar10, 0, 1));
  ASSERT_EQ(archive.count(path), 1u);
  const auto sent = archive.requests()[0].headers;
  EXPECT_EQ(sent.at("User-Agent"), "Ostrevane/1.0");
  EXPECT_EQ(s.chunks.size(), 2u);
  EXPECT_EQ(s.chunks.front().id.front(), 1);
  EXPECT_FALSE(s.merged.has_value());
  EXPECT_TRUE(s.dirty.load());
  // Tried once per store, whatever came of it.
  EXPECT_FALSE(s._daily(500, kMar10, 0, 1));
  EXPECT_EQ(archive.count(path), 1u);
}

TEST_F(Daily, DaysThatCannotGiveTradesAreNotAsked) {
  // The day looked at is that of the millisecond before first_t. For kMar10 + 1 that is 10 March,
  // still running at the fake noon; for kMar10 - 86400000 it is 8 March, which ended 36 hours
  // earlier.
  struct {
    const char* name;
    std::int64_t first_t;
    std::int64_t target;
  } cases[] = {
      {"oldest trade today", kMar10 + 1, 0},
      {"nothing older wanted", kMar10, kMar10},
      {"the day lies wholly past 24 h", kMar10 - 86400000, 0},
  };
  archive.reply("/data/spot/daily/aggTrades/X/X-aggTrades-2024-03-09.zip", testing_support::text_reply("zip"));
  for (const auto& c : cases) {
    // A fresh store for each case, because a store tries its daily file once and a second call
    // would return false for that reason alone.
    TradeStore s("X");
    EXPECT_FALSE(s._daily(10, c.first_t, c.target, 1)) << c.name;
  }
  // A false result could also come from an unreadable file, as below; the empty log proves that
  // nothing was asked.
  EXPECT_TRUE(archive.requests().empty());
  TradeStore s("X");
  EXPECT_FALSE(s._daily(10, kMar10, kMar10 - 1, 1));  // target one before: asked (and no zip)
  EXPECT_EQ(archive.requests().size(), 1u);
}

TEST_F(Daily, OnlyTheNewestTradesThatFitAreKept) {
  archive.reply("/data/spot/daily/aggTrades/X/X-aggTrades-2024-03-09.zip",
                testing_support::text_reply(zip_of(day_rows(1, 50000)), 200, "application/zip"));
  TradeStore s("X");
  // Room is MAX_TRADES less the count passed in, here 10, although the store itself is empty. Of
  // ids 1..50000 the newest ten are 49991..50000.
  ASSERT_TRUE(s._daily(60000, kMar10, 0, pellum::MAX_TRADES - 10));
  ASSERT_EQ(s.chunks.size(), 1u);
  EXPECT_EQ(s.chunks[0].size(), 10u);
  EXPECT_EQ(s.chunks[0].id.front(), 49991);
  EXPECT_EQ(s.chunks[0].id.back(), 50000);
}

// Reading one byte past the limit is enough to tell a body of exactly DAILY_MAX_BYTES, which is
// returned whole, from a longer one, which gives nullopt.
TEST_F(Daily, TheBodyIsCutOneBytePastTheLimit) {
  archive.reply("/exact", testing_support::text_reply(std::string(pellum::DAILY_MAX_BYTES, 'x')));
  archive.reply("/over", testing_support::text_reply(std::string(pellum::DAILY_MAX_BYTES + 1, 'x')));
  const auto exact = pellum::detail::plain_get(archive.base_url() + "/exact", 40, pellum::DAILY_MAX_BYTES);
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(exact->size(), pellum::DAILY_MAX_BYTES);
  EXPECT_FALSE(pellum::detail::plain_get(archive.base_url() + "/over", 40, pellum::DAILY_MAX_BYTES).has_value());
  EXPECT_FALSE(pellum::detail::plain_get(archive.base_url() + "/missing", 40, pellum::DAILY_MAX_BYTES).has_value());
}

}  // namespace
