/*
 * Runs hand-made candle lists through the scan engine and checks the row, the refusal messages and
 * the single series against known values. The lists come from the test_scans helpers. Some tests
 * pass them with settings from params to engine and look at the JSON row, others take the filled
 * Scan from scan_of and look at its series by bar index, and a few call the functions in detail
 * directly. A value that does not exist yet is an empty optional, so the tests pin down the first
 * bar where each series starts as well as its numbers.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "screener/scan/test_scans.hpp"
#include "testing/sentences.hpp"

namespace screener {
namespace {

using namespace test_scans;
constexpr auto N = std::nullopt;
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Equal to four places where both hold values.
void expect_near4(const Series& got, std::size_t count, const Series& want, const char* name) {
  // The caller must see to it that both series hold at least count entries, as nothing here checks
  // the sizes. Only got is rounded, so want has to be written with no more than four places.
  for (std::size_t i = 0; i < count; ++i) {
    // A failed ASSERT leaves this helper but not the test that called it. It also guards the reads
    // below: past this line both sides hold a value or neither does.
    ASSERT_EQ(got[i].has_value(), want[i].has_value()) << name << " at " << i;
    if (got[i]) {
      EXPECT_EQ(common::round_to(*got[i], 4), *want[i]) << name << " at " << i;
    }
  }
}

TEST(ScanEntry, ThirtyUsableCandlesGiveARow) {
  const Json p = params(Json::object());
  Json candles = walk(29);
  // One candle short of the 30 needed: the engine answers null and does not throw.
  EXPECT_TRUE(engine(candles, p).is_null());
  // Unusable records do not count, whatever their number.
  Json with_bad = candles;
  // Each of these four records fails for one reason of its own: a close given as text, a null
  // open, a NaN open, no open at all. The list now holds 33 records, but still 29 usable ones, so
  // the answer stays null.
  with_bad.push_back(Json{{"time", 1}, {"open", 1}, {"high", 2}, {"low", 0}, {"close", "3"}});
  with_bad.push_back(Json{{"time", 1}, {"open", nullptr}, {"high", 2}, {"low", 0}, {"close", 1}});
  with_bad.push_back(Json{{"time", 1}, {"open", NaN}, {"high", 2}, {"low", 0}, {"close", 1}});
  with_bad.push_back(Json{{"time", 1}, {"high", 2}, {"low", 0}, {"close", 1}});
  EXPECT_TRUE(engine(with_bad, p).is_null());
  candles = walk(30);
  const Json row = engine(candles, p);
  ASSERT_TRUE(row.is_object());
  EXPECT_EQ(row["bars"], 30);
  EXPECT_EQ(row["spark"].size(), 30u);
  EXPECT_EQ(row["hist"].size(), 5u);
}

TEST(ScanEntry, DroppedCandlesMoveTheRestUp) {
  const Json p = params(Json::object());
  Json candles = walk(40);
  Json gapped = Json::array();
  for (std::size_t k = 0; k < candles.size(); ++k) {
    gapped.push_back(candles[k]);
    // The true in high would pass as 1; the text in close is what drops this record. The list has
    // 41 records and 40 usable bars.
    if (k == 10) gapped.push_back(Json{{"time", 5}, {"open", 1}, {"high", true}, {"low", 0}, {"close", "x"}});
  }
  EXPECT_EQ(engine(gapped, p), engine(candles, p));
  // Booleans are numbers for the prices.
  const Json booleans = Json::array({Json{{"open", true}, {"high", true}, {"low", false}, {"close", 1}}});
  // The record has no time and no volume either. Neither decides whether a bar is usable; the four
  // prices alone do.
  const common::CandleTable t = common::candle_table(booleans);
  EXPECT_EQ(detail::usable_bars(t).rows.size(), 1u);
}

TEST(ScanEntry, BadInputIsRefusedWithASentence) {
  const Json p = params(Json::object());
  using testing_support::throws_sentence;
  using common::ValueError;
  Json candles = walk(35);
  EXPECT_TRUE(throws_sentence<ValueError>([&] { engine(Json("x"), p); }, "The candles must be a list."));
  Json not_record = candles;
  not_record[3] = 5;
  EXPECT_TRUE(throws_sentence<ValueError>([&] { engine(not_record, p); }, "The candle at index 3 is not a record."));
  // An item that is no record fails even in a short history.
  Json short_bad = walk(5);
  // usable_bars throws while it walks the list, so a wrong item is reported before the count of
  // usable bars can matter.
  short_bad.push_back(Json::array());
  EXPECT_TRUE(throws_sentence<ValueError>([&] { engine(short_bad, p); }, "The candle at index 5 is not a record."));
  Json bad_volume = candles;
  bad_volume[7]["volume"] = "lots";
  EXPECT_TRUE(throws_sentence<ValueError>([&] { engine(bad_volume, p); }, "The volume of the candle at index 7 is not a number."));
  // A list with an item in it is refused, while an empty list reads as volume 0.0 in
  // VolumesAreRead.
  bad_volume[7]["volume"] = Json::array({1});
  EXPECT_TRUE(throws_sentence<ValueError>([&] { engine(bad_volume, p); }, "The volume of the candle at index 7 is not a number."));
  struct {
    Json time;
    const char* want;
  } times[] = {
      {"soon", "The time of the candle at index 34 is not a whole number."},
      {NaN, "The time of the candle at index 34 is not a whole number."},
      {1e30, "The time of the candle at index 34 is out of range."},
      {1e300, "The time of the candle at index 34 is out of range."},
      {Json::array({1}), "The time of the candle at index 34 must be a number."},
  };
  for (const auto& c : times) {
    Json bad_time = candles;
    // Index 34 is the newest of the 35 candles. NaN and text are not whole numbers; 1e30 is whole
    // but does not fit 64 bits, hence the other sentence.
    bad_time[34]["time"] = c.time;
    // dump writes NaN as null, so a failure of the NaN case shows null here.
    EXPECT_TRUE(throws_sentence<ValueError>([&] { engine(bad_time, p); }, c.want)) << c.time.dump();
  }
}

TEST(ScanEntry, SettingsLackingAKeyAreRefused) {
  using testing_support::throws_sentence;
  using common::ValueError;
  const Json candles = walk(35);
  const Json p = params(Json::object());
  // These keys have no fallback in scan_settings. The keys logic and atrMult are not in the list
  // because they may be missing.
  for (const char* key : {"dmiLen", "adxSmooth", "emaLen", "rsiLen", "momLen", "adxThreshold", "weights", "divLookback",
                          "volSpikeMult"}) {
    Json q = p;
    q.erase(key);
    EXPECT_TRUE(throws_sentence<ValueError>([&] { engine(candles, q); },
                                            std::string("The scan settings lack \"") + key + "\"; build them with params."))
        << key;
  }
  Json q = p;
  q["weights"].erase("conf");
  EXPECT_TRUE(throws_sentence<ValueError>([&] { engine(candles, q); }, "The scan weights lack \"conf\"."));
  q = p;
  q["weights"]["o"] = "heavy";
  EXPECT_TRUE(throws_sentence<ValueError>([&] { engine(candles, q); }, "The scan weight \"o\" must be a number."));
  q = p;
  q["dmiLen"] = 0;
  EXPECT_TRUE(throws_sentence<ValueError>([&] { engine(candles, q); },
                                          "The scan setting \"dmiLen\" must be a whole number of at least 1."));
  // A float passes when cutting off its fraction changes nothing: 2.5 becomes 2 and is refused,
  // 14.0 stays 14 and is taken at the end of this test.
  q["dmiLen"] = 2.5;
  EXPECT_TRUE(throws_sentence<ValueError>([&] { engine(candles, q); },
                                          "The scan setting \"dmiLen\" must be a whole number of at least 1."));
  q = p;
  // Settings do not take numbers written as text, unlike volumes, where "1500" is read as 1500.
  q["adxThreshold"] = "20";
  EXPECT_TRUE(throws_sentence<ValueError>([&] { engine(candles, q); }, "The scan setting \"adxThreshold\" must be a number."));
  EXPECT_TRUE(throws_sentence<ValueError>([&] { engine(candles, Json::array()); }, "The scan settings must be a record."));
  // Without logic or atrMult the defaults hold; a whole float counts as a length.
  q = p;
  q.erase("logic");
  q.erase("atrMult");
  q["dmiLen"] = 14.0;
  EXPECT_EQ(engine(candles, q), engine(candles, p));
}

TEST(ScanEntry, HugeLengthsLeaveTheirSeriesEmpty) {
  Json p = params(Json::object());
  // The largest length the settings accept. Adding even 1 to it overflows, so arithmetic on
  // lengths has to hold up here.
  const std::int64_t top = std::numeric_limits<std::int64_t>::max();
  for (const char* key : {"dmiLen", "adxSmooth", "emaLen", "rsiLen", "momLen", "divLookback"}) p[key] = top;
  const Json row = engine(walk(40), p);
  for (const char* key : {"rsi", "mom", "adx", "diPlus", "diMinus", "ema"}) EXPECT_TRUE(row[key].is_null()) << key;
  // Divergence is reported as 0, not null, when there is nothing to compare.
  EXPECT_EQ(row["div"], 0);
}

TEST(ScanEntry, VolumesAreRead) {
  const double Inf = std::numeric_limits<double>::infinity();
  // Numbers are taken as they are, with negative ones and NaN turned into 0.0. Empty values count
  // as no volume. The rest is parsed, so "nan" ends as 0.0 because NaN is not above 0, while "inf"
  // is kept.
  struct {
    Json volume;
    double want;
  } cases[] = {
      {nullptr, 0.0}, {0, 0.0}, {false, 0.0}, {"", 0.0}, {-5, 0.0}, {NaN, 0.0}, {"1500", 1500.0}, {" 2.5 ", 2.5},
      {"nan", 0.0}, {"inf", Inf}, {true, 1.0}, {Json::array(), 0.0}, {12, 12.0},
  };
  for (const auto& c : cases) {
    const Json candles = Json::array({candle(0, 2, 1, 1.5, c.volume)});
    const common::CandleTable t = common::candle_table(candles);
    // Bars holds pointers to the volume and time values, not copies, so the candles and the table
    // must outlive it.
    const detail::Bars b = detail::usable_bars(t);
    EXPECT_EQ(detail::volumes(t, b)[0], c.want) << c.volume.dump();
  }
  Json missing = Json::array({Json{{"open", 1}, {"high", 2}, {"low", 1}, {"close", 1.5}}});
  const common::CandleTable t = common::candle_table(missing);
  EXPECT_EQ(detail::volumes(t, detail::usable_bars(t))[0], 0.0);
}

TEST(ScanDirectional, FourBarExample) {
  Json candles = Json::array({candle(T0, 10, 8, 9), candle(T0 + STEP, 12, 9, 11), candle(T0 + 2 * STEP, 15, 14, 14.5),
                              candle(T0 + 3 * STEP, 14, 12, 12.5)});
  const Json tail = walk(30, 3, 12.5);
  for (std::size_t k = 0; k < tail.size(); ++k) {
    Json bar = tail[k];
    bar["time"] = T0 + STEP * static_cast<std::int64_t>(k + 4);
    candles.push_back(bar);
  }
  Json cfg = Json::object({{"dmiLen", 2}, {"adxSmooth", 2}});
  const detail::Scan s = scan_of(candles, params(cfg));
  // True range takes the previous close into account, so bar 0 has none. Bar 2 gives max(15 - 14,
  // 15 - 11, 11 - 14) = 4 and bar 3 gives 14.5 - 12 = 2.5.
  expect_near4(s.tr, 4, {N, 3, 4, 2.5}, "tr");
  // Upward moves are 2, 3 and 0. Bar 2 starts with plain means: 2.5 / 3.5 = 71.4286 percent. Bar 3
  // smooths with one half: 1.25 / 3 = 41.6667 percent.
  expect_near4(s.di_p, 4, {N, N, 71.4286, 41.6667}, "di_p");
  expect_near4(s.di_m, 4, {N, N, 0, 33.3333}, "di_m");
  // The spread of the two indexes over their sum is 100 at bar 2 and 8.3333 / 75 = 11.1111 at bar
  // 3; their mean is 55.5556.
  expect_near4(s.adx, 4, {N, N, N, 55.5556}, "adx");
  // The four bars are the newest of the history whose indexes the row reports.
  const Json row = engine(Json(candles.begin(), candles.begin() + 30), params(cfg));
  // The engine gets candles 0 to 29 and the Scan all 34, so this also shows that later bars do not
  // change the value at bar 29.
  EXPECT_EQ(common::round_to(row["adx"].get<double>(), 4), common::round_to(*s.adx[29], 4));
}

TEST(ScanDirectional, EqualMovesAndFlatHistories) {
  // Bar 2's high rises by exactly as much as its low falls: no movement on either side.
  Json candles = Json::array({candle(T0, 10, 8, 9), candle(T0 + STEP, 12, 9, 11), candle(T0 + 2 * STEP, 13, 8, 10)});
  const Json tail = walk(30, 4, 10.0);
  for (std::size_t k = 0; k < tail.size(); ++k) {
    Json bar = tail[k];
    bar["time"] = T0 + STEP * static_cast<std::int64_t>(k + 3);
    candles.push_back(bar);
  }
  detail::Scan s = scan_of(candles, params(Json::object({{"dmiLen", 2}, {"adxSmooth", 2}})));
  EXPECT_EQ(*s.di_p[2], 25.0);  // (2 + 0) / 2 over (3 + 5) / 2
  EXPECT_EQ(*s.di_m[2], 0.0);

  const Json p = params(Json::object());
  s = scan_of(flat(40, 50.0), p);
  for (std::size_t i = 0; i < s.n; ++i) {
    // An optional counts as true when it holds a value, even 0.0, so this demands absence. With a
    // smoothed range of 0 there is nothing to divide by.
    EXPECT_FALSE(s.di_p[i] || s.di_m[i] || s.adx[i]) << "flat at " << i;
    if (i >= 1) {
      EXPECT_EQ(*s.tr[i], 0.0);
    }
  }
  // Flat for 20 bars, then moving: the indexes start where the smoothed range turns positive.
  Json late = flat(20, 50.0);
  const Json moving = walk(20, 5, 50.0);
  for (std::size_t k = 0; k < moving.size(); ++k) {
    Json bar = moving[k];
    bar["time"] = T0 + STEP * static_cast<std::int64_t>(k + 20);
    late.push_back(bar);
  }
  s = scan_of(late, p);
  // Bar 19 is well past the warm-up of 14 bars, so the value is missing because of the zero range
  // alone.
  EXPECT_FALSE(s.di_p[19].has_value());
  EXPECT_TRUE(s.di_p[20].has_value());
  // A history that moves from the start: indexes from bar 14, ADX from bar 27.
  s = scan_of(walk(40), p);
  // Bar 14 is the first with 14 changes behind it. ADX then needs 14 index pairs, bars 14 to 27.
  EXPECT_FALSE(s.di_p[13].has_value());
  EXPECT_TRUE(s.di_p[14].has_value());
  EXPECT_FALSE(s.adx[26].has_value());
  EXPECT_TRUE(s.adx[27].has_value());
  // Lengths beyond the history leave their series empty.
  s = scan_of(walk(30), params(Json::object({{"dmiLen", 40}, {"emaLen", 50}})));
  for (std::size_t i = 0; i < s.n; ++i) EXPECT_FALSE(s.di_p[i] || s.adx[i] || s.ema_t[i]) << i;
}

TEST(ScanOscillators, RsiStochasticAndCci) {
  const Json p = params(Json::object());
  detail::Scan s = scan_of(flat(40, 100.0), p);
  EXPECT_FALSE(s.rsi[13].has_value());
  // Neither gains nor losses: the test for a zero average loss comes first, so the answer is 100,
  // not 0 or 50.
  EXPECT_EQ(*s.rsi[14], 100.0);
  EXPECT_EQ(*s.mom[10], 0.0);
  EXPECT_EQ(*s.obv[39], 0.0);
  EXPECT_EQ(*s.cci[19], 0.0);
  for (std::size_t i = 0; i < s.n; ++i) EXPECT_FALSE(s.stoch[i].has_value()) << i;

  Json rising = Json::array(), falling = Json::array();
  for (int k = 0; k < 40; ++k) {
    rising.push_back(candle(T0 + STEP * k, 101 + k, 99 + k, 100 + k));
    falling.push_back(candle(T0 + STEP * k, 201 - k, 199 - k, 200 - k));
  }
  EXPECT_EQ(*scan_of(rising, p).rsi[39], 100.0);
  EXPECT_EQ(*scan_of(falling, p).rsi[39], 0.0);

  // The compensated 20-bar mean of 14.69 lands one unit above it; of 2.3 exactly on it.
  s = scan_of(flat(30, 14.69), p);
  // Each close lies one unit below the mean and the mean deviation is that same unit, so the unit
  // cancels out: -1 / 0.015 = -66.67.
  EXPECT_EQ(common::round_to(*s.cci[19], 2), -66.67);
  EXPECT_EQ(*scan_of(flat(30, 2.3), p).cci[19], 0.0);
}

// RSI as written out: gains and losses from bar 1, each smoothed by rma (the compensated
// mean of the first len values, then alpha * x + (1 - alpha) * previous), the ratio where
// both averages exist.
Series rsi_by_hand(const std::vector<double>& c, std::int64_t len) {
  Series out(c.size());
  const double alpha = 1.0 / static_cast<double>(len);
  common::NeumaierSum up_seed, down_seed;
  double up = 0.0, down = 0.0;
  for (std::size_t i = 1; i < c.size(); ++i) {
    // max(x, 0.0) as Python takes it: x unless 0.0 is above it.
    const double rise = c[i] - c[i - 1], fall = c[i - 1] - c[i];
    const double gain = 0.0 > rise ? 0.0 : rise;
    const double loss = 0.0 > fall ? 0.0 : fall;
    // The number of changes seen so far, which equals the bar index since bar 0 has none.
    const auto count = static_cast<std::int64_t>(i);
    if (count < len) {
      up_seed.add(gain);
      down_seed.add(loss);
      continue;
    }
    if (count == len) {
      up_seed.add(gain);
      down_seed.add(loss);
      up = up_seed.value() / static_cast<double>(len);
      down = down_seed.value() / static_cast<double>(len);
    } else {
      // The result is compared to the bit, so products and sum must round here as they do in
      // detail::rsi. A fused multiply-add on one side alone could change the last bit.
      const double ua = alpha * gain, ub = (1.0 - alpha) * up;
      up = ua + ub;
      const double da = alpha * loss, db = (1.0 - alpha) * down;
      down = da + db;
    }
    // The order of the tests matters when both averages are 0. For closes 7.5 and 7.0 with len 1
    // the gain is 0 and the loss 0.5, which gives 0.0.
    out[i] = down == 0 ? 100.0 : up == 0 ? 0.0 : 100 - 100 / (1 + up / down);
  }
  return out;
}

TEST(ScanOscillators, RsiMatchesTheStepsWrittenOutToTheBit) {
  std::vector<double> walk_closes, steps;
  std::uint64_t seed = 3;
  double price = 100.0;
  for (int k = 0; k < 2000; ++k) {
    // Unsigned overflow wraps, so the sequence is the same on each run. The top 53 bits divided by
    // 2^53 lie in [0, 1), which makes steps from -0.5 to just under 0.5.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    price += static_cast<double>(seed >> 11) / 9007199254740992.0 - 0.5;
    walk_closes.push_back(price);
    // Few distinct prices with some equal neighbours: bars 8 and 9 are both 50.0, so that change
    // is 0.
    steps.push_back(k % 9 == 0 ? 50.0 : 50.0 + (k % 4) * 0.1);
  }
  const struct {
    const char* name;
    std::vector<double> c;
  } rows[] = {
      {"walk", walk_closes},
      {"steps", steps},
      {"flat", std::vector<double>(100, 7.5)},
      {"one bar", {7.5}},
      {"two bars", {7.5, 7.0}},
      {"none", {}},
  };
  for (const auto& row : rows) {
    // Of 2000 bars, length 1999 leaves one value, at the last bar; 2000 and 5000 leave none. At
    // length 1 the previous average has no weight.
    for (std::int64_t len : {1, 2, 14, 50, 1999, 2000, 5000}) {
      detail::Scan s = blank(row.c.size());
      s.c = row.c;
      s.rsi.assign(3, 42.0);  // a reused scan: nothing of the last call stays
      detail::rsi(s, len);
      const Series want = rsi_by_hand(row.c, len);
      ASSERT_EQ(s.rsi.size(), want.size()) << row.name << " len " << len;
      for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(s.rsi[i].has_value(), want[i].has_value()) << row.name << " len " << len << " at " << i;
        if (want[i]) {
          // Comparing the bits also tells 0.0 from -0.0, which == would not.
          EXPECT_EQ(std::bit_cast<std::uint64_t>(*s.rsi[i]), std::bit_cast<std::uint64_t>(*want[i]))
              << row.name << " len " << len << " at " << i;
        }
      }
    }
  }
}

TEST(ScanOscillators, StochasticWindowWithoutRange) {
  Json candles = walk(40);
  // Bars 0 to 20 without any range: %K needs a window with one.
  for (int k = 0; k <= 20; ++k) candles[k] = candle(T0 + STEP * k, 80, 80, 80);
  const detail::Scan s = scan_of(candles, params(Json::object()));
  EXPECT_FALSE(s.stoch[22].has_value());
  // Bar 21 is the first with a range, and the series begins two bars later, at 23.
  EXPECT_TRUE(s.stoch[23].has_value());
}

TEST(ScanOscillators, NoVolumeAndShortHistories) {
  const Json p = params(Json::object());
  Json candles = walk(34);
  for (auto& c : candles) c["volume"] = 0;
  detail::Scan s = scan_of(candles, p);
  for (std::size_t i = 0; i < s.n; ++i) {
    EXPECT_EQ(*s.obv[i], 0.0);
    EXPECT_FALSE(s.vw_macd[i].has_value());
    // Without volume the flow is 0.0 rather than missing. It starts at bar 20, one bar after the
    // 20-bar volume mean.
    EXPECT_EQ(s.cmf[i].has_value(), i >= 20);
    if (s.cmf[i]) {
      EXPECT_EQ(*s.cmf[i], 0.0);
    }
    EXPECT_EQ(s.vol_avg[i].has_value(), i >= 19);
  }
  // The slow average of 26 bars starts at bar 25 and the signal takes 9 values from there, so 34
  // bars is the shortest history with a histogram.
  EXPECT_TRUE(s.hist[33].has_value());
  EXPECT_FALSE(s.hist[32].has_value());
  s = scan_of(walk(30), p);
  for (std::size_t i = 0; i < s.n; ++i) EXPECT_FALSE(s.macd_sig[i] || s.hist[i]) << i;
  // A mean volume below 1: the money flow is not scaled up.
  candles = walk(30);
  for (auto& c : candles) c["volume"] = 0.5;
  s = scan_of(candles, p);
  ASSERT_TRUE(s.cmf[29].has_value());
  // The bound is the volume itself plus room for rounding. Dividing by a mean volume of 0.5 would
  // double the flow.
  EXPECT_LT(std::fabs(*s.cmf[29]), 0.5 + 1e-12);
}

TEST(ScanOscillators, ZeroRangeBarsAndAZeroClose) {
  const Json p = params(Json::object());
  Json candles = flat(30, 10.0);
  // Zero is a finite price, so the candle stays usable and the history keeps the 30 bars a row
  // needs.
  candles[29] = candle(T0 + 29 * STEP, 0, 0, 0);
  const detail::Scan s = scan_of(candles, p);
  // The newest close 0 gives the smallest tick; equal high, low and close give no flow.
  EXPECT_EQ(*s.cmf[29], 0.0);
  // From 10 to 0 is (0 - 10) / 10, or -100 percent.
  EXPECT_EQ(engine(candles, p)["chg"], -100.0);
}

}  // namespace
}  // namespace screener
