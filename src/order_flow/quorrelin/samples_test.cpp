/*
 * Checks how ticks, JSON records and minute candles become Samples, and how Samples become JSON
 * and text. Small hand-made inputs are compared with whole arrays or rows, or with the sentence of
 * the error, which makes the wording part of what is tested. The minute tests build their candles
 * through a few helpers and vary one field at a time. The last tests hold the direct text writer
 * against the dump of the JSON record.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "common/numbers/rng.hpp"
#include "order_flow/quorrelin/quorrelin.hpp"
#include "testing/sentences.hpp"

namespace quorrelin {
namespace {

using common::Json;
using testing_support::throws_sentence;

TEST(SamplesFromTicks, SortsStablyByTimeAndCountsEachTickOnce) {
  // The first argument names its vector type, which picks the overload for vectors; with bare
  // braces alone the JSON overload would fit too. The two ticks at time 3 keep their order, 30
  // before 31.
  const Samples s = samples_from_ticks(std::vector<std::int64_t>{3, 1, 3, 2}, {30.0, 10.0, 31.0, 20.0},
                                       {1.0, 2.0, 3.0, 4.0}, {1, -1, 0, 5});
  EXPECT_EQ(s.t, (std::vector<std::int64_t>{1, 2, 3, 3}));
  EXPECT_EQ(s.p, (std::vector<double>{10.0, 20.0, 30.0, 31.0}));
  EXPECT_EQ(s.v, (std::vector<double>{2.0, 4.0, 1.0, 3.0}));
  EXPECT_EQ(s.s, (std::vector<std::int8_t>{-1, 5, 1, 0}));
  EXPECT_EQ(s.n, (std::vector<double>{1.0, 1.0, 1.0, 1.0}));
}

TEST(SamplesFromTicks, EdgeListsCutFractionsAndPassOddValuesThrough) {
  const Samples s = samples_from_ticks(Json::array({2.9, -1.5}), Json::array({nullptr, 5}), Json::array({-2, 0}),
                                       Json::array({0, -1.0}));
  // The times are cut to 2 and -1 and then sorted, so the second tick comes first and the null
  // price, read as NaN, ends up at index 1.
  EXPECT_EQ(s.t, (std::vector<std::int64_t>{-1, 2}));
  EXPECT_EQ(s.p[0], 5.0);
  EXPECT_TRUE(std::isnan(s.p[1]));
  EXPECT_EQ(s.v, (std::vector<double>{0.0, -2.0}));
  EXPECT_EQ(s.s, (std::vector<std::int8_t>{-1, 0}));
}

TEST(SamplesFromTicks, RefusesWhatCannotBeRead) {
  // Each row has one fault, so the sentence points to one check. 1e19 is above the 64-bit limit of
  // about 9.22e18, and a side of 300 is a whole number that fails only the narrower 8-bit range.
  struct {
    const char* name;
    Json times, prices, volumes, sides;
    const char* want;
  } cases[] = {
      {"unequal lengths", Json::array({1, 2}), Json::array({1}), Json::array({1, 2}), Json::array({1, 1}),
       "The tick arrays differ in length: times 2, prices 1, volumes 2, sides 2."},
      {"infinite time", Json::array({std::numeric_limits<double>::infinity()}), Json::array({1}), Json::array({1}),
       Json::array({1}), "The time at position 0 is not a whole number of the 64-bit range."},
      {"time past 64 bits", Json::array({1, 1e19}), Json::array({1, 1}), Json::array({1, 1}), Json::array({1, 1}),
       "The time at position 1 is not a whole number of the 64-bit range."},
      {"null time", Json::array({nullptr}), Json::array({1}), Json::array({1}), Json::array({1}),
       "The time at position 0 is not a whole number of the 64-bit range."},
      {"text price", Json::array({1}), Json::array({"1"}), Json::array({1}), Json::array({1}),
       "The price at position 0 is not a number."},
      {"side past 8 bits", Json::array({1}), Json::array({1}), Json::array({1}), Json::array({300}),
       "The side at position 0 lies outside -128 to 127."},
      {"not a list", Json::object(), Json::array({1}), Json::array({1}), Json::array({1}),
       "The tick times must be a list."},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(throws_sentence<common::ValueError>(
        [&] { samples_from_ticks(c.times, c.prices, c.volumes, c.sides); }, c.want))
        << c.name;
  }
}

TEST(SamplesJson, RoundTripsAndNamesWhatIsMissing) {
  const Samples s = samples_from_ticks(std::vector<std::int64_t>{1, 2}, {10.0, 11.0}, {1.0, 2.0}, {1, -1});
  const Json j = to_json(s);
  EXPECT_EQ(j.dump(), R"({"t":[1,2],"p":[10.0,11.0],"v":[1.0,2.0],"s":[1,-1],"n":[1.0,1.0]})");
  const Samples back = samples_from_json(j, SampleKeys::kAll);
  EXPECT_EQ(back.t, s.t);
  EXPECT_EQ(back.s, s.s);
  EXPECT_TRUE(throws_sentence<common::ValueError>(
      [] { samples_from_json(Json{{"t", {1}}, {"p", {1}}}, SampleKeys::kPriceVolume); },
      "The samples lack the key \"v\"."));
  EXPECT_TRUE(throws_sentence<common::ValueError>(
      [] { samples_from_json(Json{{"t", {1}}, {"p", {1}}, {"v", {1}}}, SampleKeys::kAll); },
      "The samples lack the key \"s\"."));
  EXPECT_TRUE(throws_sentence<common::ValueError>(
      [] { samples_from_json(Json{{"t", {1, 2}}, {"p", {1}}, {"v", {1, 2}}}, SampleKeys::kPriceVolume); },
      "The samples' arrays differ in length: t 2, p 1, v 2."));
  // With all five arrays present the message lists five lengths, where the case above, without s
  // and n, lists three.
  EXPECT_TRUE(throws_sentence<common::ValueError>(
      [] {
        samples_from_json(Json{{"t", {1}}, {"p", {1}}, {"v", {1}}, {"s", {1, 1}}, {"n", {1}}}, SampleKeys::kAll);
      },
      "The samples' arrays differ in length: t 1, p 1, v 1, s 2, n 1."));
  EXPECT_TRUE(throws_sentence<common::ValueError>([] { samples_from_json(Json::array(), SampleKeys::kAll); },
                                                  "The samples must be a record of arrays."));
}

// ---- minutes ------------------------------------------------------------------------------

Json minute(Json time, Json open, Json close, Json volume) {
  return {{"time", std::move(time)}, {"open", std::move(open)}, {"close", std::move(close)},
          {"volume", std::move(volume)}};
}

// Open 10 and close 10.5 are fixed, so samples of these minutes are priced 10.5. A null `trades`
// leaves the key out, while an empty text is stored, which lets the tests tell the two apart.
Json taker_minute(std::int64_t time, double volume, Json buy, Json trades = nullptr) {
  Json m = minute(time, 10.0, 10.5, volume);
  m["buy"] = std::move(buy);
  if (!trades.is_null()) m["trades"] = std::move(trades);
  return m;
}

// `with_buy` of `total` minutes carry `buy`, the newest ones.
Json minutes_with_buy(int total, int with_buy) {
  Json out = Json::array();
  for (int i = 0; i < total; ++i) {
    // With 80 minutes and 26 to carry buy, those from i = 54 on get it. Times rise by 60, so the
    // last in the list are the newest.
    out.push_back(i >= total - with_buy ? taker_minute(i * 60, 10.0, 4.0) : minute(i * 60, 10.0, 10.5, 10.0));
  }
  return out;
}

// The threshold stays at more than 25 even when fewer than fifty minutes are kept: 25 out of 25
// still gives the estimate, 26 out of 26 the taker label.
TEST(SamplesFromMinutes, TakerModeNeedsMoreThanHalfOfTheNewestFifty) {
  struct {
    const char* name;
    Json candles;
    const char* want;
  } cases[] = {
      {"26 of the last 50", minutes_with_buy(80, 26), TAKER_LABEL},
      {"25 of the last 50", minutes_with_buy(80, 25), ESTIMATE_LABEL},
      {"25 kept, all with buy", minutes_with_buy(25, 25), ESTIMATE_LABEL},
      {"26 kept, all with buy", minutes_with_buy(26, 26), TAKER_LABEL},
      {"nothing kept", Json::array({nullptr, "x", minute(0, 1, 1, nullptr)}), ESTIMATE_LABEL},
  };
  for (const auto& c : cases) EXPECT_EQ(samples_from_minutes(c.candles, 60).label, c.want) << c.name;
}

TEST(SamplesFromMinutes, NumericTextBuyDoesNotCountForTakerMode) {
  Json candles = Json::array();
  // Thirty minutes would be enough for taker mode if the text "4" were counted as a buy volume.
  for (int i = 0; i < 30; ++i) candles.push_back(taker_minute(i * 60, 10.0, "4"));
  EXPECT_EQ(samples_from_minutes(candles, 60).label, ESTIMATE_LABEL);
}

// One sample as a row, for comparing and printing. `s` is an int because a std::int8_t would be
// streamed as a character. Equality is exact, so a row with a NaN would not equal itself.
struct Sample {
  std::int64_t t;
  double p, v;
  int s;
  double n;
  bool operator==(const Sample&) const = default;
};

std::vector<Sample> rows_of(const Samples& s) {
  std::vector<Sample> out;
  for (std::size_t i = 0; i < s.size(); ++i) out.push_back({s.t[i], s.p[i], s.v[i], s.s[i], s.n[i]});
  return out;
}

std::ostream& operator<<(std::ostream& os, const Sample& s) {
  return os << "(" << s.t << ", " << s.p << ", " << s.v << ", " << s.s << ", " << s.n << ")";
}

// The newest minute sits behind 30 plain taker minutes, so taker mode holds.
std::vector<Sample> taker_samples_of(const Json& last) {
  // Each of the thirty minutes, volume 10 with buy 4, gives two samples, so the first 60 rows are
  // theirs. `last` must not be earlier than 1740, the time of the thirtieth, or the sort would mix
  // it among them.
  Json candles = minutes_with_buy(30, 30);
  candles.push_back(last);
  const Samples s = samples_from_minutes(candles, 60).samples;
  std::vector<Sample> rows = rows_of(s);
  return {rows.begin() + 60, rows.end()};
}

TEST(SamplesFromMinutes, TakerMinutesSplitIntoRealBuyAndSell) {
  // The trade count is shared by volume: with volume 10, buy 4 and 20 trades, the buy gets 20 x 4
  // / 10 = 8 and the sell 12. Buy is held between 0 and the volume, so 12 becomes 10 and -3
  // becomes 0, and a side left with no volume gives no sample. Without a trade count each sample
  // counts 1.
  struct {
    const char* name;
    Json candle;
    std::vector<Sample> want;
  } cases[] = {
      {"volume 10, buy 4, trades 20", taker_minute(6000, 10.0, 4.0, 20),
       {{6000, 10.5, 4.0, 1, 8.0}, {6000, 10.5, 6.0, -1, 12.0}}},
      {"buy above the volume", taker_minute(6000, 10.0, 12.0), {{6000, 10.5, 10.0, 1, 1.0}}},
      {"negative buy", taker_minute(6000, 10.0, -3.0), {{6000, 10.5, 10.0, -1, 1.0}}},
      {"no trades", taker_minute(6000, 10.0, 4.0), {{6000, 10.5, 4.0, 1, 1.0}, {6000, 10.5, 6.0, -1, 1.0}}},
      {"empty trades text", taker_minute(6000, 10.0, 4.0, ""),
       {{6000, 10.5, 4.0, 1, 1.0}, {6000, 10.5, 6.0, -1, 1.0}}},
      {"numeric text trades", taker_minute(6000, 10.0, 4.0, "10"),
       {{6000, 10.5, 4.0, 1, 4.0}, {6000, 10.5, 6.0, -1, 6.0}}},
      {"volume 0 gives nothing", taker_minute(6000, 0.0, 4.0), {}},
      {"boolean buy counts as 1", taker_minute(6000, 10.0, true), {{6000, 10.5, 1.0, 1, 1.0}, {6000, 10.5, 9.0, -1, 1.0}}},
      {"no buy: estimated under the taker label", minute(6000, 10.0, 9.0, 10.0), {{6000, 9.0, 10.0, -1, 1.0}}},
  };
  for (const auto& c : cases) EXPECT_EQ(taker_samples_of(c.candle), c.want) << c.name;
}

// One unreadable count fails the whole call despite thirty good minutes, unlike a text buy, which
// is merely not counted. Text appears quoted in the message, a list as its JSON.
TEST(SamplesFromMinutes, TradesThatAreNoNumberFailTheCall) {
  Json candles = minutes_with_buy(30, 30);
  candles.push_back(taker_minute(6000, 10.0, 4.0, "many"));
  EXPECT_TRUE(throws_sentence<common::ValueError>([&] { samples_from_minutes(candles, 60); },
                                                  "The minute trade count 'many' is not a number."));
  candles.back()["trades"] = Json::array({1});
  EXPECT_TRUE(throws_sentence<common::ValueError>([&] { samples_from_minutes(candles, 60); },
                                                  "The minute trade count [1] is not a number."));
}

TEST(SamplesFromMinutes, EstimateComparesWithThePreviousCloseInsideOneBar) {
  const Json candles = Json::array({minute(0, 10, 11, 1), minute(60, 11, 11, 1), minute(120, 11, 10, 1),
                                    minute(300, 12, 12.5, 1), minute(360, 14, 12.4, 1)});
  const Samples s = samples_from_minutes(candles, 300).samples;
  // With an interval of 300 the first three minutes share a bar and the last two the next. The
  // first of a bar is compared with its own open, 11 against 10; later ones with the close before,
  // 10 against 11 for the sell at 120. The equal close at 60 gives 1.
  EXPECT_EQ(s.s, (std::vector<std::int8_t>{1, 1, -1, 1, -1}));
  // The minute at 300 opens a new bar: 12.5 against its own open 12, not the close 10.
  const Samples offset = samples_from_minutes(candles, 300, 60).samples;
  // The offset is added to the time before it is cut into bars: 120 + 60 = 180 and 300 + 60 = 360
  // still fall on either side of 300, so the bars stay as they were.
  EXPECT_EQ(offset.s, (std::vector<std::int8_t>{1, 1, -1, 1, -1}));
  // Here 60 + 240 = 300 reaches the next bar, while 0 + 240 does not.
  const Samples shifted = samples_from_minutes(Json::array({minute(0, 10, 11, 1), minute(60, 20, 10.5, 1)}), 300, 240)
                              .samples;
  // With the offset 240 the minute at 60 starts a bar: 10.5 against its own open 20.
  EXPECT_EQ(shifted.s, (std::vector<std::int8_t>{1, -1}));
}

TEST(SamplesFromMinutes, SkipsUnusableCandlesAndFloorsVolume) {
  // A null volume, a text time, a bare number and a list drop the candle. A negative or NaN volume
  // is kept as 0, and booleans read as 1 and 0. An estimated minute of volume 0 still gives a
  // sample, unlike a taker minute of volume 0.
  const Json candles = Json::array({minute(0, 10, 11, nullptr), minute("60", 10, 11, 1), minute(120, 10, 11, -5),
                                    minute(180, 10, 11, std::nan("")), 7, Json::array({1, 2}),
                                    minute(240.7, true, 11, false)});
  const std::vector<Sample> want = {{120, 11.0, 0.0, 1, 1.0}, {180, 11.0, 0.0, 1, 1.0}, {240, 11.0, 0.0, 1, 1.0}};
  EXPECT_EQ(rows_of(samples_from_minutes(candles, 60).samples), want);
}

TEST(SamplesFromMinutes, UnsignedFieldsReadAsTheirReals) {
  const Json candles = Json::array({minute(Json(std::uint64_t{600}), 10, Json(UINT64_MAX), Json(std::uint64_t{3})),
                                    minute(Json(std::int64_t{-60}), 10, 9, Json(std::int64_t{2}))});
  // UINT64_MAX is accepted as a close, since a real can hold it after rounding, though it is
  // refused as a time. The literal rounds to the same double, 2^64.
  const std::vector<Sample> want = {{-60, 9.0, 2.0, -1, 1.0}, {600, 18446744073709551615.0, 3.0, 1, 1.0}};
  EXPECT_EQ(rows_of(samples_from_minutes(candles, 60).samples), want);
}

TEST(SamplesFromMinutes, SortsByTimeStablyAndMergesNothing) {
  const Json candles = Json::array({minute(120, 10, 13, 3), minute(60, 10, 12, 2), minute(60.5, 10, 14, 4),
                                    minute(60, 10, 11, 1)});
  const Samples s = samples_from_minutes(candles, 60).samples;
  EXPECT_EQ(s.t, (std::vector<std::int64_t>{60, 60, 60, 120}));
  // The sort sees 60.5 uncut, so close 14 goes behind both minutes at 60, and the time is cut only
  // for the result. Cutting first would leave the input order 12, 14, 11.
  EXPECT_EQ(s.p, (std::vector<double>{12.0, 11.0, 14.0, 13.0}));
}

TEST(SamplesFromMinutes, EmptyResultCarriesTheEstimateLabel) {
  const MinuteSamples got = samples_from_minutes(Json::array(), 60);
  EXPECT_EQ(got.samples.size(), 0U);
  EXPECT_EQ(got.label, ESTIMATE_LABEL);
  EXPECT_EQ(to_json(got.samples).dump(), R"({"t":[],"p":[],"v":[],"s":[],"n":[]})");
}

// The interval is judged only once a usable minute needs it, so 0 and -60 pass here; the next test
// gives one usable minute and is refused.
TEST(SamplesFromMinutes, AnIntervalOfZeroWithNoKeptMinuteGivesEmptySamples) {
  const Json unusable = Json::array({nullptr, "x", minute(0, 1, 1, nullptr), minute("60", 1, 1, 1)});
  for (const Json& candles : {Json::array(), unusable}) {
    for (const std::int64_t interval : {std::int64_t{0}, std::int64_t{-60}}) {
      const MinuteSamples got = samples_from_minutes(candles, interval);
      EXPECT_EQ(got.label, ESTIMATE_LABEL) << candles.dump() << " " << interval;
      EXPECT_EQ(to_json(got.samples).dump(), R"({"t":[],"p":[],"v":[],"s":[],"n":[]})") << interval;
    }
  }
}

TEST(SamplesFromMinutes, RefusesBadIntervalsAndTimes) {
  const Json one = Json::array({minute(0, 1, 1, 1)});
  struct {
    const char* name;
    Json candles;
    // INT64_MAX is a valid time by itself; the offset of 1 is what takes it out of range.
    std::int64_t interval, offset;
    const char* want;
  } cases[] = {
      {"interval 0", one, 0, 0, "The bar interval must be a positive whole number, not 0."},
      {"negative interval", one, -60, 0, "The bar interval must be a positive whole number, not -60."},
      {"NaN time", Json::array({minute(std::nan(""), 1, 1, 1)}), 60, 0,
       "The minute time nan is not a whole number of the 64-bit range."},
      {"time past 64 bits", Json::array({minute(1e300, 1, 1, 1)}), 60, 0,
       "The minute time 1e+300 is not a whole number of the 64-bit range."},
      {"unsigned time past 64 bits", Json::array({minute(Json(UINT64_MAX), 1, 1, 1)}), 60, 0,
       "The minute time 18446744073709551615 is not a whole number of the 64-bit range."},
      {"offset past 64 bits", Json::array({minute(INT64_MAX, 1, 1, 1)}), 60, 1,
       "The time 9223372036854775807 with the offset 1 leaves the 64-bit range."},
      {"not a list", Json::object(), 60, 0, "The minute candles must be a list."},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(throws_sentence<common::ValueError>([&] { samples_from_minutes(c.candles, c.interval, c.offset); },
                                                    c.want))
        << c.name;
  }
}

// Random samples with the values a writer can trip on: non-finite, negative zero, long
// fractions, exponent forms, the ends of the time and side ranges.
MinuteSamples random_samples(common::Mt19937& g, std::size_t m) {
  static constexpr double kOdd[] = {std::numeric_limits<double>::quiet_NaN(), INFINITY, -INFINITY, -0.0, 0.0,
                                    1e-7,  1e16, 1e22, 5e-324, 1.7976931348623157e308, 0.1, 20.0};
  const auto real = [&] {
    if (g.random() < 0.15) return kOdd[static_cast<std::size_t>(g.randint(0, std::size(kOdd) - 1))];
    // Eighths such as 0.625 are exact in binary and print short; the uniform draws bring long
    // fractions.
    return g.random() < 0.5 ? g.uniform(-1e6, 1e6) : static_cast<double>(g.randint(-5000, 5000)) / 8.0;
  };
  MinuteSamples got{{}, g.random() < 0.5 ? TAKER_LABEL : ESTIMATE_LABEL};
  for (std::size_t i = 0; i < m; ++i) {
    const double pick = g.random();
    got.samples.t.push_back(pick < 0.05 ? INT64_MIN : pick < 0.1 ? INT64_MAX : g.randint(-4000000000, 4000000000));
    // Runs of one price, as a taker minute's buy and sell have, also of 0.0 beside -0.0.
    const bool repeat = i > 0 && g.random() < 0.4;
    got.samples.p.push_back(repeat ? got.samples.p.back() : real());
    got.samples.v.push_back(real());
    got.samples.s.push_back(static_cast<std::int8_t>(g.randint(-128, 127)));
    got.samples.n.push_back(real());
  }
  return got;
}

TEST(MinuteSamplesText, IsTheDumpOfTheRecordForEveryWriteOption) {
  std::vector<common::WriteOptions> options = {common::default_text(), common::compact_text(),
                                               common::indented_text()};
  common::WriteOptions nulls = common::default_text();
  nulls.non_finite = common::NonFinite::kNull;
  nulls.ensure_ascii = false;
  common::WriteOptions sorted = common::compact_text();
  sorted.key_order = common::KeyOrder::kSorted;
  options.push_back(nulls);
  options.push_back(sorted);
  common::Mt19937 g(40);
  // 20,000 samples write their lists apart.
  for (std::size_t m : {0, 1, 2, 7, 300, 5000, 20000}) {
    const MinuteSamples got = random_samples(g, m);
    for (std::size_t k = 0; k < options.size(); ++k) {
      // to_text has two paths: indented or key-sorted options go through the record, the others
      // are written straight from the arrays. A change to the record's form must reach both.
      EXPECT_EQ(to_text(got, options[k]), common::dump(to_json(got), options[k])) << m << " samples, options " << k;
    }
  }
}

TEST(MinuteSamplesText, RefusesNonFiniteValuesAsTheRecordsDumpDoes) {
  common::WriteOptions refuse = common::default_text();
  refuse.non_finite = common::NonFinite::kRefuse;
  for (std::size_t m : {2, 20000}) {
    MinuteSamples got{{std::vector<std::int64_t>(m, 0), std::vector<double>(m, 1.5), std::vector<double>(m, 1.0),
                       std::vector<std::int8_t>(m, 1), std::vector<double>(m, 1.0)},
                      ESTIMATE_LABEL};
    // The infinity in v comes first in key order, though the NaN in n has the lower index, so
    // lists written apart must still report what the record's dump meets first.
    got.samples.v[1] = INFINITY;
    got.samples.n[0] = std::nan("");
    std::string want;
    try {
      common::dump(to_json(got), refuse);
    } catch (const common::ValueError& e) {
      want = e.what();
    }
    // Ends the test if the dump threw nothing, since there would be no sentence to hold to_text
    // to.
    ASSERT_FALSE(want.empty());
    EXPECT_TRUE(throws_sentence<common::ValueError>([&] { to_text(got, refuse); }, want.c_str())) << m;
  }
}

}  // namespace
}  // namespace quorrelin
