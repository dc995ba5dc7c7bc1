/*
 * Pins the "pcr" page: its rounding, band and totals, the day series, the compare expiry's line
 * and the interval conversion. Tests set up `shown` and `day`, or fill the day with `minutes`,
 * while `others` and `malformed` decide what the data source answers for another expiry; the call
 * then runs the page on that state. A recurring rule is that an absent figure is null and a
 * recorded zero stays 0.0.
 */
#include <limits>

#include "option_tools/chain/chain_fixture.hpp"

namespace tolvex {
namespace {

using namespace chain_tests;

class Pcr : public fixtures::ChainPage {};

TEST_F(Pcr, RoundingBandAndTables) {
  quendal::Agg a = totals(1000.0, 873.456, 5.0, 6.0);
  // Chosen so that the two roundings differ: the series keeps four decimals, 0.8735, and the
  // headline three, 0.873.
  a.pcr = 0.873456;
  set_agg(*shown, a);
  day = {chain_snap(kShown - 60.0), shown};
  const Json r = call("pcr");
  EXPECT_EQ(keys_of(r), (std::vector<std::string>{"series", "compare", "pcr", "band", "totals", "bands", "meta"}));
  EXPECT_EQ(keys_of(r["series"]), (std::vector<std::string>{"ts", "pcr", "ceOi", "peOi", "ceChg", "peChg", "spot"}));
  EXPECT_EQ(common::dump(r["series"]["pcr"]), "[null, 0.8735]") << "a minute without totals is null";
  EXPECT_EQ(common::dump(r["series"]["ceOi"]), "[null, 1000.0]");
  EXPECT_EQ(common::dump(r["series"]["spot"]), "[24010.0, 24010.0]");
  EXPECT_EQ(r["pcr"], 0.873);
  EXPECT_EQ(r["band"], "Mildly bearish") << "the band of the unrounded 0.873456";
  EXPECT_EQ(common::dump(r["totals"]),
            R"({"ceOi": 1000.0, "peOi": 873.456, "ceChg": 10.0, "peChg": 30.0, "ceVol": 5.0, "peVol": 6.0})");
  // The last band has no finite upper limit, which the page writes as null.
  EXPECT_EQ(common::dump(r["bands"]), R"([[0.7, "Bearish", "bear"], [0.9, "Mildly bearish", "bear"], )"
                                      R"([1.1, "Neutral", "neutral"], [1.3, "Mildly bullish", "bull"], )"
                                      R"([null, "Bullish", "bull"]])");
  EXPECT_TRUE(r["compare"].is_null());
}

TEST_F(Pcr, NoTotalsAndNonFinitePcr) {
  Json r = call("pcr");
  EXPECT_EQ(common::dump(r["totals"]),
            R"({"ceOi": null, "peOi": null, "ceChg": null, "peChg": null, "ceVol": null, "peVol": null})");
  EXPECT_TRUE(r["pcr"].is_null() && r["band"].is_null());
  EXPECT_EQ(r["series"]["ts"], Json::array()) << "an empty day";
  quendal::Agg a = totals(0.0, 5.0);
  // An infinite ratio must not reach the reply: the series, the headline and the band all give
  // null, just as when no ratio is recorded.
  a.pcr = std::numeric_limits<double>::infinity();
  set_agg(*shown, a);
  day = {shown};
  r = call("pcr");
  EXPECT_EQ(common::dump(r["series"]["pcr"]), "[null]");
  EXPECT_TRUE(r["pcr"].is_null() && r["band"].is_null());
}

// A record of totals that lacks keys gives null for them, never 0.
TEST_F(Pcr, MissingTotalsAreNull) {
  quendal::Agg a;
  a.ceOi = 0.0;
  a.peVol = 12.0;
  set_agg(*shown, a);
  day = {shown};
  const Json r = call("pcr");
  EXPECT_EQ(common::dump(r["totals"]),
            R"({"ceOi": 0.0, "peOi": null, "ceChg": null, "peChg": null, "ceVol": null, "peVol": 12.0})");
  // The ratio is read from the record and not worked out from the OI totals, so without its own
  // entry both it and the band are null.
  EXPECT_TRUE(r["pcr"].is_null() && r["band"].is_null());
  EXPECT_EQ(common::dump(r["series"]["pcr"]), "[null]");
  EXPECT_EQ(common::dump(r["series"]["ceOi"]), "[0.0]");
  EXPECT_EQ(common::dump(r["series"]["peOi"]), "[null]");
  EXPECT_EQ(common::dump(r["series"]["peChg"]), "[null]");
}

TEST_F(Pcr, CompareLineCutAtTheMinuteShown) {
  // Six snapshots, from five minutes back to the minute shown, form the page's own series. They
  // are independent of the compare expiry's times below.
  minutes(kShown - 300.0);
  Series next;
  // The entries at +30 and +31 seconds straddle the cut: up to 30 seconds past the minute shown is
  // still included, anything later is dropped. Each ratio is 1234.5 / 1000 = 1.2345.
  for (double t : {kShown - 240.0, kShown - 120.0, kShown + 30.0, kShown + 31.0, kShown + 600.0}) {
    auto s = chain_snap(t, 5, 23900.0, {{"expiry", "2025-01-16"}});
    set_agg(*s, totals(1000.0, 1234.5));
    next.push_back(s);
  }
  others["2025-01-16"] = next;
  // A missing or empty value and the expiry already shown are answered with null before any data
  // is requested; an expiry without data gets its null from the caught DataError.
  const struct {
    const char* name;
    Json compare;
    std::string want;
  } cases[] = {
      {"missing", nullptr, "null"},
      {"empty", "", "null"},
      {"the shown expiry", "2025-01-09", "null"},
      {"an expiry without data", "2025-13-99", "null"},
      {"the next expiry", "2025-01-16",
       R"({"expiry": "2025-01-16", "ts": [1736138460, 1736138580, 1736138730], "pcr": [1.2345, 1.2345, 1.2345]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(common::dump(call("pcr", {{"compare", c.compare}})["compare"]), c.want) << c.name;
  // The interval thins both lines. The compare entries 240 and 120 seconds back share a bucket and
  // the one at +30 starts the next, so two remain; the page's own six minutes also split into two.
  const Json r = call("pcr", {{"compare", "2025-01-16"}, {"interval", "5"}});
  EXPECT_EQ(common::dump(r["compare"]["ts"]), "[1736138580, 1736138730]") << "the last of each 5-minute bucket";
  EXPECT_EQ(r["series"]["ts"].size(), 2u);
}

// Only the data layer's "no data" keeps the page; a refused expiry text is the caller's
// mistake and reaches the caller with the data layer's own sentence.
TEST_F(Pcr, CompareKeepsThePageOnlyForMissingData) {
  minutes(kShown - 120.0);
  EXPECT_TRUE(call("pcr", {{"compare", "2025-01-23"}})["compare"].is_null()) << "nothing recorded: DataError";
  // Makes the source refuse this text with a ValueError. The page catches only DataError, so the
  // sentence must arrive unchanged.
  malformed["abc"] = "Invalid expiry date: abc.";
  EXPECT_TRUE(throws_sentence<common::ValueError>([&] { call("pcr", {{"compare", "abc"}}); },
                                                   "Invalid expiry date: abc."));
  // The expiry is known but its series is empty, so no exception is raised and the object is built
  // with empty arrays.
  others["2025-01-16"] = {};
  EXPECT_EQ(common::dump(call("pcr", {{"compare", "2025-01-16"}})["compare"]),
            R"({"expiry": "2025-01-16", "ts": [], "pcr": []})")
      << "an expiry with nothing that day is an empty line, not null";
}

TEST_F(Pcr, IntervalConversion) {
  minutes(fixtures::kMondayOpen);
  // A fractional number is cut, so 7.9 means 7 minutes and 61 snapshots fall into 9 buckets.
  // Zero-like and negative values keep one point a minute, and a huge interval collapses the day
  // into one bucket.
  const struct {
    Json interval;
    std::size_t points;
  } cases[] = {{nullptr, 61}, {false, 61}, {1, 61}, {-5, 61}, {7.9, 9}, {"15", 5},
               {3e9, 1}, {1e20, 1}, {"99999999999999999999", 1}, {-1e20, 61}};
  for (const auto& c : cases) {
    EXPECT_EQ(call("pcr", {{"interval", c.interval}})["series"]["ts"].size(), c.points) << common::dump(c.interval);
  }
  EXPECT_EQ(common::dump(call("pcr", {{"interval", "99999999999999999999"}})["series"]["ts"]), "[1736138700]")
      << "one bucket, its last snapshot";
  // Unlike the number 7.9 above, fractional or exponent text is refused, not cut.
  EXPECT_TRUE(throws_sentence<common::ValueError>([&] { call("pcr", {{"interval", "7.5"}}); },
                                                   "The interval must be a whole number, not '7.5'."));
  EXPECT_TRUE(throws_sentence<common::ValueError>([&] { call("pcr", {{"interval", "1e20"}}); },
                                                   "The interval must be a whole number, not '1e20'."));
}

}  // namespace
}  // namespace tolvex
