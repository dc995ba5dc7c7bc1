/*
 * Checks the data layer through its umbrella header. One test makes the shared store, recorder and
 * mock market and finds that neither data file was created. The others compare the constant tables
 * with one another and catch a DataError by its base type.
 */
#include "option_data/quendal.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "option_data/test_fixtures.hpp"

namespace quendal {
namespace {

class Load : public fixtures::DataDirTest {};

TEST_F(Load, SingletonsStartIdleAndTouchNoFile) {
  EXPECT_FALSE(STORE().connected());
  EXPECT_EQ(STORE().path().filename(), "varnholt.sqlite");
  EXPECT_FALSE(RECORDER().alive());
  EXPECT_EQ(RECORDER().state(), "Starting");
  EXPECT_EQ(RECORDER().plan(), common::Json::array());
  EXPECT_STREQ(RECORDER().name(), "varnholt-recorder");
  (void)MOCK();
  EXPECT_FALSE(std::filesystem::exists(dir() / "varnholt.sqlite"));
  EXPECT_FALSE(std::filesystem::exists(dir() / "varnholt.json"));
}

TEST(Constants, TablesAgree) {
  for (std::size_t i = 0; i < ROUNDING.size(); ++i) {
    // ROUNDING and COLUMN_NAMES must both run through SIDE_FIELDS and then BROKER_GREEKS, so an
    // index past the first list reads the second from its start.
    const std::string_view want = i < SIDE_FIELDS.size() ? SIDE_FIELDS[i] : BROKER_GREEKS[i - SIDE_FIELDS.size()];
    EXPECT_EQ(ROUNDING[i].first, want);
    EXPECT_EQ(COLUMN_NAMES[i], want);
  }
  for (auto s : BSE_ONLY) {
    EXPECT_NE(std::find(INDEX_SYMBOLS.begin(), INDEX_SYMBOLS.end(), s), INDEX_SYMBOLS.end()) << s;
  }
  EXPECT_EQ(PUBLIC_DAILY.size(), INDEX_SYMBOLS.size() + 1);
  EXPECT_EQ(PUBLIC_DAILY.back().first, "INDIAVIX");
  for (std::size_t i = 1; i < RECORD_SECONDS.size(); ++i) {
    EXPECT_EQ(RECORD_SECONDS[i - 1].second - RECORD_SECONDS[i].second, 3.5);
  }
  // 5 h 30 min: 5 * 3600 + 1800.
  EXPECT_EQ(IST.seconds, 19800);
}

TEST(Constants, DataErrorIsAValueError) {
  try {
    throw DataError("NO_DATA");
  } catch (const common::ValueError& e) {
    EXPECT_STREQ(e.what(), "NO_DATA");
  }
}

}  // namespace
}  // namespace quendal
