#include <gtest/gtest.h>

#include "common/json/json_text.hpp"
#include "feeds/hallix/hallix.hpp"
#include "feeds/hallix/test_fixtures.hpp"

namespace hallix {
namespace {

// 2024-01-08: New York's regular session 14:30 to 21:00 UTC.
constexpr std::int64_t kNyStart = 1704724200;
constexpr std::int64_t kNyEnd = 1704747600;

Json ny_meta(Json stamp) {
  return {{"exchangeName", "NMS"},
          {"gmtoffset", -18000},
          {"exchangeTimezoneName", "America/New_York"},
          {"currentTradingPeriod", {{"regular", {{"start", kNyStart}, {"end", kNyEnd}}}}},
          {"regularMarketTime", stamp}};
}

TEST(HallixSession, ReadsTheRegularPeriod) {
  EXPECT_EQ(common::dump(session_json(_session(Json::object()))),
            "{\"start\": 0, \"end\": 0, \"tz\": \"\", \"gmtoffset\": 0}");
  EXPECT_EQ(common::dump(session_json(_session(ny_meta(nullptr)))),
            "{\"start\": 1704724200, \"end\": 1704747600, \"tz\": \"America/New_York\", "
            "\"gmtoffset\": -18000}");
  Json odd = {{"currentTradingPeriod", {{"regular", {{"start", 1704724200.9}, {"end", "x"}}}}},
              {"gmtoffset", 19800.5}};
  ExchangeSession s = _session(odd);
  EXPECT_EQ(s.start, 1704724200);
  EXPECT_EQ(s.end, 0);
  EXPECT_EQ(s.gmtoffset, 19800);
  EXPECT_EQ(_session(Json{{"currentTradingPeriod", "closed"}}).start, 0);
}

TEST(HallixOffset, ReadsTheGridAfreshAtEveryCall) {
  detail::clear_state();
  Offset offset = offset_for({{"symbol", "reliance.ns"}});
  EXPECT_EQ(offset(60), 0);
  EXPECT_EQ(offset(86400), 0);
  Json nse = {{"gmtoffset", 19800},
              {"currentTradingPeriod", {{"regular", {{"start", 1704685500}, {"end", 1704708000}}}}}};
  GridPair pair = _remember("RELIANCE.NS", nse);
  EXPECT_EQ(pair.gmtoffset, 19800);
  EXPECT_EQ(pair.opening, 13500);
  struct {
    std::int64_t seconds, want;
  } cases[] = {{300, -13500}, {3600, -13500}, {86400, 19800}, {604800, 19800}};
  for (const auto& c : cases) EXPECT_EQ(offset(c.seconds), c.want) << c.seconds;

  _remember("AAPL", ny_meta(nullptr));
  Offset ny = offset_for({{"symbol", "AAPL"}});
  EXPECT_EQ(ny(300), -(kNyStart % 86400));
  EXPECT_EQ(ny(86400), -18000);
  EXPECT_EQ(_remember("EMPTY", Json::object()).opening, 0);
  EXPECT_EQ(fixtures::error_of([] { offset_for({{"symbol", "BRK B"}}); }),
            "'BRK B' does not look like a stock symbol (e.g. AAPL, RELIANCE.NS, ^NSEI).");
  detail::clear_state();
}

TEST(HallixDelayOf, KnownRowOrMeasuredInTheOpenSession) {
  EXPECT_EQ(delay_of({{"exchangeName", "bse"}}, 0.0), 900);
  EXPECT_EQ(delay_of({{"exchangeName", "BSE"}}), 900);
  struct {
    double now;
    Json stamp;
    std::int64_t want;
  } cases[] = {
      {kNyStart + 599.0, kNyStart, 0},
      {kNyStart + 600.0, kNyStart, 600},
      {kNyStart + 1200.0, kNyStart + 1200 - 630, 600},
      {kNyStart + 1200.0, kNyStart + 1200 - 690, 720},
      {kNyStart + 1200.0, kNyStart + 1200 - 599, 0},
      {kNyEnd, kNyEnd - 900, 900},
      {kNyEnd + 1.0, kNyEnd - 900, 0},
      {kNyStart + 1200.0, nullptr, 0},
      {kNyStart + 1200.0, "later", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(delay_of(ny_meta(c.stamp), c.now), c.want) << c.now << " " << c.stamp.dump();
  }
  Json no_start = ny_meta(kNyStart);
  no_start["currentTradingPeriod"]["regular"]["start"] = 0;
  EXPECT_EQ(delay_of(no_start, kNyStart + 5000.0), 0);
}

}  // namespace
}  // namespace hallix
