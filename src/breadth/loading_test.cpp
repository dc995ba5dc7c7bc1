/*
 * Checks which days the two loaders ask for, how many sessions they keep and what progress they
 * report. The real loader runs with fake readers that record each request, then once against a
 * local HTTP server through the default reader. The expected counts follow from the loader's
 * batches of 8, its limit of 430 candidate weekdays and NEED, which is 312.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "breadth/fendrel.hpp"
#include "testing/data_dir.hpp"
#include "testing/http_server.hpp"
#include "testing/sentences.hpp"

namespace {

using common::Json;
using fendrel::NEED;

TEST(WeekdaysBack, CountsMondayToFridayBackwards) {
  struct {
    const char* until;
    std::int64_t count;
    std::vector<std::string> want;
  } cases[] = {
      {"2025-01-04", 2, {"2025-01-03", "2025-01-02"}},  // a Saturday starts at the Friday before
      {"2025-01-06", 2, {"2025-01-06", "2025-01-03"}},  // a Monday, then the Friday before
      {"2025-01-06", 0, {}},
      {"2025-01-05", 1, {"2025-01-03"}},
  };
  for (const auto& c : cases) EXPECT_EQ(fendrel::_weekdays_back(c.until, c.count), c.want) << c.until << " " << c.count;
  // 430 is the real loader's whole candidate list: 312 * 5 / 4 + 40.
  EXPECT_EQ(fendrel::_weekdays_back("2025-01-06", 430).size(), 430u);
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>([] { fendrel::_weekdays_back("2025-1-6", 2); },
                                                                   "'2025-1-6' is not a day (YYYY-MM-DD)."));
}

// A bhavcopy reader for the tests: every weekday has a bhavcopy except the listed days;
// it records what was asked, from any of the pool's workers.
class FakeReader {
 public:
  // The holidays do not change after construction, so the workers may read them without the lock;
  // only the list of requests needs it.
  explicit FakeReader(std::set<std::string> holidays = {}) : holidays_(std::move(holidays)) {}

  // The returned function keeps a pointer to this object, so the FakeReader must outlive each load
  // that uses it.
  ellswin::BhavReader reader() {
    return [this](const std::string& day) -> Json {
      {
        std::lock_guard guard(lock_);
        asked_.push_back(day);
      }
      // A null bhavcopy is an empty value to the loader, which leaves the day out of its sessions.
      if (holidays_.count(day)) return nullptr;
      return {{"stocks", {{"A", {1.0, 1.0, 0.0, 0}}}}, {"adv", 0}, {"dec", 0}, {"unch", 1}};
    };
  }
  std::vector<std::string> asked() {
    std::lock_guard guard(lock_);
    return asked_;
  }

 private:
  std::set<std::string> holidays_;
  std::mutex lock_;
  std::vector<std::string> asked_;
};

std::vector<std::string> days_of(const fendrel::Sessions& s) {
  std::vector<std::string> out;
  for (const auto& x : s) out.push_back(x.day);
  return out;
}

TEST(LoadReal, EveryWeekdayReadGivesThirtyNineBatches) {
  FakeReader fake;
  std::vector<std::pair<int, int>> progress;
  const auto got = fendrel::_load_real("2025-06-30", [&](int d, int t) { progress.emplace_back(d, t); }, fake.reader());
  ASSERT_EQ(progress.size(), 39u);
  // The batch size divides the need evenly: 39 * 8 = 312, so the last report is exactly NEED and
  // no further batch starts.
  for (int i = 0; i < 39; ++i) EXPECT_EQ(progress[i], std::make_pair(8 * (i + 1), NEED)) << "batch " << i;
  std::vector<std::string> want = fendrel::_weekdays_back("2025-06-30", NEED);
  std::reverse(want.begin(), want.end());
  EXPECT_EQ(days_of(got), want);
  auto asked = fake.asked();
  // Workers record days in whatever order they run, so the requests are sorted before the
  // comparison.
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, want);
  EXPECT_EQ(got.back().bhav["unch"], 1);
}

TEST(LoadReal, HolidaysAmongTheNewestReadTheLastBatchWholeAndTrimTheOldest) {
  // 2025-06-30 is a Monday: the base day and two more of the newest weekdays have none.
  FakeReader fake({"2025-06-30", "2025-06-26", "2025-06-19"});
  std::vector<int> done;
  const auto got = fendrel::_load_real("2025-06-30", [&](int d, int) { done.push_back(d); }, fake.reader());
  EXPECT_EQ(fake.asked().size(), 320u);  // 40 batches
  ASSERT_EQ(done.size(), 40u);
  // 39 batches read 312 days, 3 of them holidays, which leaves 309 and forces one more batch. That
  // brings the total to 317, but the reported count is capped at NEED.
  EXPECT_EQ(done[38], 309);
  EXPECT_EQ(done[39], NEED);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(NEED));
  EXPECT_EQ(got.back().day, "2025-06-27");  // the latest earlier weekday with a bhavcopy
  const auto candidates = fendrel::_weekdays_back("2025-06-30", 320);
  EXPECT_EQ(got.front().day, candidates[320 - 1 - 5]);  // 317 found, the oldest 5 cut off
}

TEST(LoadReal, FewerThanNeededComeBackWithTheLastCount) {
  std::set<std::string> holidays;
  // Marks each candidate as a holiday, so the loader runs through its whole list: 53 full batches
  // make 424 days and the 54th holds the last 6.
  for (const auto& d : fendrel::_weekdays_back("2025-06-30", 430)) holidays.insert(d);
  FakeReader fake(holidays);
  int calls = 0, last = -1;
  const auto got = fendrel::_load_real("2025-06-30", [&](int d, int) { ++calls, last = d; }, fake.reader());
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(calls, 54);  // the 54th batch holds 6 dates
  EXPECT_EQ(last, 0);
  EXPECT_EQ(fake.asked().size(), 430u);
}

TEST(LoadReal, ReaderErrorsAreDaysWithoutBhavcopyAndStopEndsBetweenBatches) {
  // Atomic because the reader runs on pool workers; the batch counter below is a plain int because
  // progress runs on the loading thread.
  std::atomic<int> calls{0};
  auto failing = [&](const std::string&) -> Json {
    ++calls;
    throw ellswin::NseError("down");
  };
  // The stop is requested from the second progress call. The loop tests it before starting a
  // batch, so two whole batches, 16 reads, are done and the third never begins.
  std::stop_source stop;
  int batches = 0;
  const auto got = fendrel::_load_real(
      "2025-06-30", [&](int, int) { ++batches == 2 ? (void)stop.request_stop() : (void)0; }, failing, stop.get_token());
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(batches, 2);
  EXPECT_EQ(calls.load(), 16);
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [] { fendrel::_load_real("30-06-2025", [](int, int) {}); }, "'30-06-2025' is not a day (YYYY-MM-DD)."));
}

TEST(LoadReal, ReadsNseBhavcopyWithoutAReader) {
  testing_support::ScopedDataDir data("fendrel-test");
  testing_support::HttpServer server;  // every day 404: no bhavcopy anywhere
  // Days cached by an earlier test could be answered without a request and upset the counts below.
  // The second clearing keeps this server's results from later tests.
  ellswin::detail::clear_caches();
  ellswin::set_archive_base(server.base_url());
  const auto got = fendrel::_load_real("2025-06-30", [](int, int) {});
  ellswin::set_archive_base(std::string(ellswin::DEFAULT_ARCHIVE_BASE));
  ellswin::detail::clear_caches();
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(server.count("/content/cm/BhavCopy_NSE_CM_0_0_0_20250630_F_0000.csv.zip"), 1u);
  // One request for each candidate: a 404 is neither retried nor allowed to end the search.
  EXPECT_EQ(server.requests().size(), 430u);
}

TEST(LoadMock, NeedSessionsWithProgressEveryTwentieth) {
  std::vector<std::pair<int, int>> progress;
  const auto got = fendrel::_load_mock("2025-01-05", [&](int d, int t) { progress.emplace_back(d, t); });
  ASSERT_EQ(got.size(), static_cast<std::size_t>(NEED));
  ASSERT_EQ(progress.size(), 16u);
  // Reports come at index 0, 20 and so on up to 300. The mock loader sends no closing report of
  // 312 of 312.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(progress[i], std::make_pair(20 * i, NEED)) << i;
  EXPECT_EQ(got.back().day, "2025-01-03");
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), [](const auto& a, const auto& b) { return a.day < b.day; }));
  // The loader uses the market's typed rows; comparing with the record form shows that both draw
  // the same numbers, in the order price, prev, value, volume.
  const Json drawn = ellswin::MOCKWIDE().stocks("2025-01-03");
  const Json& bhav = got.back().bhav;
  EXPECT_EQ(bhav["adv"], drawn["adv"]);
  EXPECT_EQ(bhav["unch"], drawn["unch"]);
  const auto first = drawn["stocks"].begin();
  const Json& row = first.value();
  EXPECT_EQ(bhav["stocks"][first.key()], Json::array({row["price"], row["prev"], row["value"], row["volume"]}));
  EXPECT_EQ(bhav["stocks"].size(), drawn["stocks"].size());
}

}  // namespace
