/*
 * Checks how a chart reply's meta is turned into a session, a stored grid and a delay, without a
 * server: each test builds the meta by hand and passes the time in where it matters. Empty parts
 * must read as zero, while filled parts of the wrong shape must be refused by a sentence naming
 * the key. Grids live in state shared by the whole process, so tests that use _remember clear it
 * before and after. The delay tests work along the edges of the session and of the ten-minute
 * limit.
 */
#include <cmath>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "common/json/json_text.hpp"
#include "feeds/hallix/hallix.hpp"
#include "feeds/hallix/test_fixtures.hpp"

namespace hallix {
namespace {

// 2024-01-08: New York's regular session 14:30 to 21:00 UTC.
constexpr std::int64_t kNyStart = 1704724200;
constexpr std::int64_t kNyEnd = 1704747600;

// A null stamp stays in the record as a null value, which is read like a missing one.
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
  // Fractions are cut toward zero, and the absent end reads as 0.
  Json odd = {{"currentTradingPeriod", {{"regular", {{"start", 1704724200.9}}}}}, {"gmtoffset", 19800.5}};
  ExchangeSession s = _session(odd);
  EXPECT_EQ(s.start, 1704724200);
  EXPECT_EQ(s.end, 0);
  EXPECT_EQ(s.gmtoffset, 19800);
}

// Holds nothing but the regular period, so the offset to UTC reads as 0 unless a test adds it.
Json with_regular(Json regular) { return {{"currentTradingPeriod", {{"regular", std::move(regular)}}}}; }

// Emptiness counts as missing at each level, whatever the type: null, an empty list, empty text or
// false. The same places filled with a value of the wrong type are refused in the next test.
TEST(HallixSession, MissingOrEmptyPartsReadAsZero) {
  struct {
    Json meta;
    std::int64_t start, end, gmtoffset;
  } cases[] = {
      {nullptr, 0, 0, 0},
      {Json::array(), 0, 0, 0},
      {"", 0, 0, 0},
      {{{"currentTradingPeriod", nullptr}, {"gmtoffset", nullptr}}, 0, 0, 0},
      {{{"currentTradingPeriod", Json::array()}, {"gmtoffset", ""}}, 0, 0, 0},
      {{{"currentTradingPeriod", {{"regular", nullptr}}}}, 0, 0, 0},
      {{{"currentTradingPeriod", {{"regular", Json::array()}}}}, 0, 0, 0},
      {with_regular({{"start", 0}, {"end", false}}), 0, 0, 0},
      // What int() reads: whole-number text, a float cut toward zero, a bool.
      {with_regular({{"start", "1704724200"}, {"end", " 1704747600 "}}), 1704724200, 1704747600, 0},
      {{{"gmtoffset", -18000.7}}, 0, 0, -18000},
      {with_regular({{"start", true}}), 1, 0, 0},
  };
  for (const auto& c : cases) {
    const ExchangeSession s = _session(c.meta);
    EXPECT_EQ(s.start, c.start) << c.meta.dump();
    EXPECT_EQ(s.end, c.end) << c.meta.dump();
    EXPECT_EQ(s.gmtoffset, c.gmtoffset) << c.meta.dump();
  }
}

// Text must be a whole number as it stands: "1704724200" was read above, "1704724200.5" is
// refused, although a float with a fraction is simply cut. A number too large for 64 bits, 1e300,
// gets a sentence of its own about the range.
TEST(HallixSession, RefusesPartsOfTheWrongShape) {
  // Three bad values at once. _session takes start, then end, then gmtoffset, so only start is
  // reported.
  Json first_misfit = with_regular({{"start", "abc"}, {"end", "x"}});
  first_misfit["gmtoffset"] = "y";
  Json long_list = Json::array();
  // Long enough to be shortened in the message: three dots mark the cut and a fourth ends the
  // sentence.
  for (int i = 0; i < 100; ++i) long_list.push_back(i);
  struct {
    Json meta;
    const char* want;
  } cases[] = {
      {Json::array({1}), "The chart reply's \"meta\" is not a record: [1]."},
      {"x", "The chart reply's \"meta\" is not a record: 'x'."},
      {5, "The chart reply's \"meta\" is not a record: 5."},
      {{{"currentTradingPeriod", Json::array({1})}},
       "The chart reply's \"currentTradingPeriod\" is not a record: [1]."},
      {{{"currentTradingPeriod", "closed"}}, "The chart reply's \"currentTradingPeriod\" is not a record: 'closed'."},
      {with_regular("x"), "The chart reply's \"regular\" is not a record: 'x'."},
      {with_regular({{"start", "abc"}}), "The chart reply's \"start\" is not a whole number: 'abc'."},
      {with_regular({{"start", "1704724200.5"}}), "The chart reply's \"start\" is not a whole number: '1704724200.5'."},
      {with_regular({{"start", std::nan("")}}), "The chart reply's \"start\" is not a whole number: nan."},
      {with_regular({{"start", Json::array({1704724200})}}),
       "The chart reply's \"start\" is not a whole number: [1704724200]."},
      {with_regular({{"end", "x"}}), "The chart reply's \"end\" is not a whole number: 'x'."},
      {{{"gmtoffset", "abc"}}, "The chart reply's \"gmtoffset\" is not a whole number: 'abc'."},
      {{{"gmtoffset", 1e300}}, "The chart reply's \"gmtoffset\" is out of range: 1e+300."},
      // The first key taken is the one named; a long value is cut short.
      {first_misfit, "The chart reply's \"start\" is not a whole number: 'abc'."},
      {{{"currentTradingPeriod", long_list}},
       "The chart reply's \"currentTradingPeriod\" is not a record: "
       "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 1...."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fixtures::error_of([&] { _session(c.meta); }), c.want) << c.meta.dump();
  }
}

// _remember reads the whole session before it touches the stored grids, so a refused meta throws
// while the earlier entry is still in place.
TEST(HallixSession, ARefusedMetaLeavesTheGridAsItWas) {
  detail::clear_state();
  _remember("AAPL", ny_meta(nullptr));
  struct {
    Json meta;
    const char* want;
  } cases[] = {
      {{{"gmtoffset", "abc"}}, "The chart reply's \"gmtoffset\" is not a whole number: 'abc'."},
      {Json::array({1}), "The chart reply's \"meta\" is not a record: [1]."},
      {with_regular({{"start", "abc"}}), "The chart reply's \"start\" is not a whole number: 'abc'."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fixtures::error_of([&] { _remember("AAPL", c.meta); }), c.want) << c.meta.dump();
  }
  Offset ny = offset_for({{"symbol", "AAPL"}});
  // Both values are those of the first, good meta; a partly applied update would show up in one of
  // them.
  EXPECT_EQ(ny(300), -(kNyStart % 86400));
  EXPECT_EQ(ny(86400), -18000);
  detail::clear_state();
}

// offset_for keeps the symbol and not the grid. A function made before anything is remembered
// answers 0, then gives the stored values once they exist, so a caller can hold on to it across
// updates.
TEST(HallixOffset, ReadsTheGridAfreshAtEveryCall) {
  detail::clear_state();
  Offset offset = offset_for({{"symbol", "reliance.ns"}});
  EXPECT_EQ(offset(60), 0);
  EXPECT_EQ(offset(86400), 0);
  Json nse = {{"gmtoffset", 19800},
              {"currentTradingPeriod", {{"regular", {{"start", 1704685500}, {"end", 1704708000}}}}}};
  GridPair pair = _remember("RELIANCE.NS", nse);
  EXPECT_EQ(pair.gmtoffset, 19800);
  // 1704685500 leaves 13500 when divided by 86400, which is 03:45 UTC.
  EXPECT_EQ(pair.opening, 13500);
  struct {
    // Below 86400 seconds the answer is minus the opening, so intraday bars line up with the start
    // of the session; from one day up it is the gmtoffset.
    std::int64_t seconds, want;
  } cases[] = {{300, -13500}, {3600, -13500}, {86400, 19800}, {604800, 19800}};
  for (const auto& c : cases) EXPECT_EQ(offset(c.seconds), c.want) << c.seconds;

  _remember("AAPL", ny_meta(nullptr));
  Offset ny = offset_for({{"symbol", "AAPL"}});
  EXPECT_EQ(ny(300), -(kNyStart % 86400));
  EXPECT_EQ(ny(86400), -18000);
  // Without a start there is no opening to align to, and 0 is stored.
  EXPECT_EQ(_remember("EMPTY", Json::object()).opening, 0);
  // The symbol is checked when the function is made, not when it is first called.
  EXPECT_EQ(fixtures::error_of([] { offset_for({{"symbol", "BRK B"}}); }),
            "'BRK B' does not look like a stock symbol (e.g. AAPL, RELIANCE.NS, ^NSEI).");
  detail::clear_state();
}

TEST(HallixDelayOf, KnownRowOrMeasuredInTheOpenSession) {
  // An exchange found in KNOWN_DELAY answers from the table in either case of its letters, so
  // neither a clock nor a session is needed.
  EXPECT_EQ(delay_of({{"exchangeName", "bse"}}, 0.0), 900);
  EXPECT_EQ(delay_of({{"exchangeName", "BSE"}}), 900);
  // A delay is measured from start + 600 up to and including the end, and only if the price is at
  // least 600 seconds old. It is rounded to whole minutes with halves going to the even one: 630
  // seconds are 10.5 minutes and give 600, while 690 are 11.5 and give 720. A stamp given as text
  // is read like a number.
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
      {kNyStart + 1200.0, std::to_string(kNyStart + 1200 - 690), 720},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(delay_of(ny_meta(c.stamp), c.now), c.want) << c.now << " " << c.stamp.dump();
  }
  // A start of 0 means that no session is known, so the delay is 0 however old the price is.
  Json no_start = ny_meta(kNyStart);
  no_start["currentTradingPeriod"]["regular"]["start"] = 0;
  EXPECT_EQ(delay_of(no_start, kNyStart + 5000.0), 0);
}

TEST(HallixDelayOf, RefusesAMetaOfTheWrongShape) {
  // 2025-01-06: New York's session 14:30 to 21:00 UTC, the last price 20 minutes old.
  const Json nyq = {{"exchangeName", "NYQ"},
                    {"currentTradingPeriod", {{"regular", {{"start", 1736173800}, {"end", 1736197200}}}}},
                    {"regularMarketTime", 1736173800}};
  // The unspoiled record gives 1736175000 - 1736173800 = 1200, so a refusal below comes from the
  // one value that was changed.
  ASSERT_EQ(delay_of(nyq, 1736175000.0), 1200);
  // Works on a copy, so the cases do not affect each other. "start" and "regular" sit inside the
  // trading period and need their own paths; other keys are set at the top level.
  auto with = [&](const char* key, Json value) {
    Json m = nyq;
    if (std::string_view(key) == "start") {
      m["currentTradingPeriod"]["regular"]["start"] = std::move(value);
    } else if (std::string_view(key) == "regular") {
      m["currentTradingPeriod"]["regular"] = std::move(value);
    } else {
      m[key] = std::move(value);
    }
    return m;
  };
  // 1736197201 is one second after the session's end; the other cases run inside the session.
  struct {
    Json meta;
    double now;
    const char* want;
  } cases[] = {
      {with("start", "abc"), 1736175000.0, "The chart reply's \"start\" is not a whole number: 'abc'."},
      {with("currentTradingPeriod", Json::array({1})), 1736175000.0,
       "The chart reply's \"currentTradingPeriod\" is not a record: [1]."},
      {with("regular", "x"), 1736175000.0, "The chart reply's \"regular\" is not a record: 'x'."},
      {with("regularMarketTime", "x"), 1736175000.0,
       "The chart reply's \"regularMarketTime\" is not a whole number: 'x'."},
      // Read before the clock is compared, so a closed session refuses it too.
      {with("regularMarketTime", "x"), 1736197201.0,
       "The chart reply's \"regularMarketTime\" is not a whole number: 'x'."},
      {Json::array({1}), 1736175000.0, "The chart reply's \"meta\" is not a record: [1]."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fixtures::error_of([&] { delay_of(c.meta, c.now); }), c.want) << c.meta.dump();
  }
  // The known row answers without reading the session or the last price.
  Json bse = with("start", "abc");
  // The exchange is looked up before any other part is read, so the two bad values are never
  // reached.
  bse["exchangeName"] = "BSE";
  bse["regularMarketTime"] = "x";
  EXPECT_EQ(delay_of(bse, 1736175000.0), 900);
}

}  // namespace
}  // namespace hallix
