/*
 * Checks the small chain reads and the Option Score against values worked out by hand. Plain
 * numbers go in and the return value is compared, with separate cases for missing, zero and NaN
 * input and for side texts that must be refused. Where a result rests on a shared constant or
 * table, such as EM_FACTOR or BUILDUP_CLASSES, some checks refer to it directly. The tests share
 * no mutable state.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "platform/dunmere/dunmere.hpp"
#include "testing/sentences.hpp"

namespace dunmere {
namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr OptionType kCall = OptionType::kCall, kPut = OptionType::kPut;

TEST(Reads, StraddleAndExpectedMove) {
  EXPECT_DOUBLE_EQ(*straddle(120.0, 100.0), 220.0);
  EXPECT_FALSE(straddle(std::nullopt, 100.0).has_value());
  EXPECT_FALSE(straddle(120.0, 0.0).has_value());
  EXPECT_FALSE(straddle(NaN, 10.0).has_value());
  EXPECT_DOUBLE_EQ(*expected_move(200.0), 200.0 * EM_FACTOR);
  EXPECT_FALSE(expected_move(std::nullopt).has_value());
}

TEST(Reads, BreakevenAndReach) {
  EXPECT_DOUBLE_EQ(breakeven(kCall, 24000, 150), 24150);
  EXPECT_DOUBLE_EQ(breakeven(kPut, 24000, 150), 23850);
  EXPECT_DOUBLE_EQ(reach(kCall, 24000, 150, 23950, 100), 2.0);
  EXPECT_DOUBLE_EQ(reach(kPut, 24000, 150, 23950, 100), 1.0);
  // The break-even 23150 is already 800 behind the price, so the reach is 0 and not negative.
  EXPECT_DOUBLE_EQ(reach(kCall, 23000, 150, 23950, 100), 0.0);
  EXPECT_TRUE(std::isnan(reach(kCall, 24000, 150, 23950, NaN)));
  EXPECT_TRUE(std::isnan(reach(kCall, 24000, 150, 23950, 0)));
}

TEST(Reads, SideTextsReadInAnyCase) {
  const struct {
    const char* text;
    OptionType want;
  } cases[] = {{"CE", kCall}, {"ce", kCall}, {"Ce", kCall}, {"PE", kPut}, {"pe", kPut}};
  for (const auto& c : cases) EXPECT_EQ(option_type(c.text), c.want) << c.text;
  for (const char* bad : {"XX", "", "CALL", " CE"}) {
    EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>([&] { option_type(bad); },
                                                                     "The side must be CE or PE."))
        << bad;
  }
  EXPECT_EQ(side_name(kCall), "CE");
  EXPECT_EQ(side_name(kPut), "PE");
  EXPECT_EQ(sign(kCall), 1);
  EXPECT_EQ(sign(kPut), -1);
}

TEST(Reads, BuildupClasses) {
  const struct {
    double dp, doi;
    std::optional<double> eps;
    std::string_view want;
  } cases[] = {
      {5, 100, {}, "Long Buildup"},    {-5, 100, {}, "Short Buildup"},
      {5, -100, {}, "Short Covering"}, {-5, -100, {}, "Long Unwinding"},
      {0.01, 100, {}, "Neutral"},      {5, 0, {}, "Neutral"},
      {5, 100, 10.0, "Neutral"},       {NaN, 100, {}, "Neutral"},
      {-0.2, 100, 0.1, "Short Buildup"},
  };
  for (const auto& c : cases) {
    const auto got = buildup(c.dp, c.doi, c.eps);
    EXPECT_EQ(got, c.want) << c.dp << " " << c.doi;
    // Other code compares against the BUILDUP_CLASSES entries, so the text must come from that
    // table.
    EXPECT_NE(std::find(BUILDUP_CLASSES.begin(), BUILDUP_CLASSES.end(), got), BUILDUP_CLASSES.end());
  }
}

TEST(Reads, SentimentVolumeReadAndPcrBands) {
  EXPECT_DOUBLE_EQ(oi_sentiment(0, 0), 0.0);
  EXPECT_DOUBLE_EQ(oi_sentiment(100, 300), 50.0);
  // The upper extreme: 200 over a scale of 200.
  EXPECT_DOUBLE_EQ(oi_sentiment(-100, 100), 100.0);
  EXPECT_TRUE(std::isnan(oi_sentiment(NaN, 1)));
  EXPECT_EQ(volume_oi_read(2.0, 5.0), "Heavy volume with fresh positions");
  EXPECT_EQ(volume_oi_read(0.5, -5.0), "Positions being closed");
  EXPECT_EQ(volume_oi_read(2.0, 0.2), "Heavy volume, open interest flat (intraday churn)");
  EXPECT_EQ(*pcr_band(0.5), "Bearish");
  EXPECT_EQ(*pcr_band(1.0), "Neutral");
  EXPECT_EQ(*pcr_band(9.0), "Bullish");
  EXPECT_FALSE(pcr_band(std::nullopt).has_value());
  const auto rows = pcr_bands_json();
  ASSERT_EQ(rows.size(), DEFAULT_PCR_BANDS.size());
  for (const auto& row : rows) EXPECT_EQ(row.size(), 3u);
  // The last band has no upper bound, so any finite PCR finds a label.
  EXPECT_TRUE(std::isinf(rows.back()[0].get<double>()));
}

TEST(Score, RanksShareTiesAndSkipNaN) {
  const std::vector<double> v{10, 30, 20, 30, NaN};
  // Four finite values sort to 10, 20, 30, 30; the tie at places 2 and 3 shares 2.5 / 3. NaN gets
  // 0 and does not count in n.
  EXPECT_EQ(rank01(v), (std::vector<double>{0.0, 0.833333333333333370, 1.0 / 3.0, 0.833333333333333370, 0.0}));
  EXPECT_EQ(rank01(std::vector<double>{5}), std::vector<double>{0.5});
  EXPECT_TRUE(rank01(std::vector<double>{}).empty());
}

TEST(Score, OptionScoreBounds) {
  double sum = 0.0;
  for (const auto& w : SCORE_WEIGHTS) sum += w.weight;
  // Weights that sum to 100 make the score a 0 to 100 scale, as each fit lies in 0 to 1.
  EXPECT_DOUBLE_EQ(sum, 100.0);
  const auto best = option_score(kCall, 100, 0.45, 0.10, 0.20, 0.0, 1.0, 1.0, "Long Buildup", 0.0);
  EXPECT_DOUBLE_EQ(best.score, 100.0);
  EXPECT_EQ(best.parts.size(), SCORE_WEIGHTS.size());
  // Trend 1 works against a put and the other inputs fit 0; delta alone earns a little, 1 - 0.44 /
  // 0.45, about 0.02 of its weight.
  const auto worst = option_score(kPut, 10, -0.01, 0.5, 0.2, -5.0, 0.0, 1.0, "Short Buildup", 9.0);
  EXPECT_LT(worst.score, 5.0);
  // Four missing inputs and a NaN reach fit 0.5, as do liquidity 0.5 and a flat trend, so half of
  // 100 remains.
  const auto unknown = option_score(kCall, 100, std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt, 0.5, 0.0, "", NaN);
  EXPECT_DOUBLE_EQ(unknown.score, 50.0);
}

}  // namespace
}  // namespace dunmere
