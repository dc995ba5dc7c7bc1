/*
 * Checks the strike helpers on small hand-worked chains, then holds pain_curve and max_pain to a
 * plain double-loop reference, bit for bit, on 400 random chains. The fixed cases mostly share
 * kStrikes, seven strikes 50 apart, so the expected indices can be read straight off it. For the
 * random part random_chain draws the input from one seeded generator, and reference_pain and
 * reference_max_pain give the expected answers. Where a refusal is expected, the test matches both
 * the error type and its sentence.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/numbers/rng.hpp"
#include "platform/dunmere/dunmere.hpp"
#include "testing/sentences.hpp"

namespace dunmere {
namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const std::vector<double> kStrikes{23800, 23850, 23900, 23950, 24000, 24050, 24100};

TEST(Strikes, AtmIndexPicksNearestLowerOnTie) {
  // 23975 lies 25 from both 23950 and 24000, and the first strike met keeps the place, so index 3
  // wins; 23976 tips it to 4. Prices outside the chain, 10 and 99999, land on the end strikes.
  const struct {
    double price;
    std::size_t want;
  } cases[] = {{23963, 3}, {23975, 3}, {23976, 4}, {10, 0}, {99999, 6}, {24100, 6}};
  for (const auto& c : cases) EXPECT_EQ(atm_index(kStrikes, c.price), c.want) << c.price;
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { atm_index(std::vector<double>{}, 100); }, "The chain has no strikes."));
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { atm_index(kStrikes, NaN); }, "The price must be a finite number."));
}

TEST(Strikes, BandIsCutAtTheEnds) {
  using V = std::vector<std::size_t>;
  EXPECT_EQ(band_indices(kStrikes, 3, 1), (V{2, 3, 4}));
  EXPECT_EQ(band_indices(kStrikes, 1, 3), (V{0, 1, 2, 3, 4}));
  EXPECT_EQ(band_indices(kStrikes, 6, 2), (V{4, 5, 6}));
  EXPECT_EQ(band_indices(kStrikes, 3, 0), (V{3}));
  // A negative width is raised to 0, so it gives the centre alone, just as width 0 does.
  EXPECT_EQ(band_indices(kStrikes, 3, -4), (V{3}));
  // The centre is clamped before the band is taken: 40 becomes 6, and one strike each side is then
  // cut at the top, leaving 5 and 6.
  EXPECT_EQ(band_indices(kStrikes, 40, 1), (V{5, 6}));
  // Without a width the whole chain comes back and the centre has no effect.
  EXPECT_EQ(band_indices(kStrikes, 3, std::nullopt), (V{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(band_indices(std::vector<double>{}, 0, 2).empty());
}

TEST(Strikes, StepIsTheCommonSpacing) {
  // In the second chain the gap 100 occurs four times and 50 twice, so 100 wins. In the third,
  // 49.999999 and 50.000001 both round to 5000 hundredths and count together. A lone strike, an
  // empty chain and a repeated strike leave no positive gap, which gives 0.
  const struct {
    std::vector<double> strikes;
    double want;
  } cases[] = {
      {kStrikes, 50.0},
      {{100, 200, 300, 350, 400, 500, 600}, 100.0},
      {{24000, 24049.999999, 24100}, 50.0},
      {{24000}, 0.0},
      {{}, 0.0},
      {{NaN, 100, 100}, 0.0},
      {{1.5, 2.0, 2.5}, 0.5},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(strike_step(c.strikes), c.want);
}

TEST(Strikes, SyntheticForwardFromParity) {
  const double F = 24030.0, T = 0.05, r = 0.065;
  // Call and put share one forward and one volatility, so K + (c - p) * exp(rT) leads back to F at
  // every strike, whichever ones the median uses.
  std::vector<double> ce, pe;
  for (double K : kStrikes) {
    ce.push_back(b76_price(F, K, T, r, 0.14, OptionType::kCall));
    pe.push_back(b76_price(F, K, T, r, 0.14, OptionType::kPut));
  }
  ce[2] = NaN;  // a missing quote is skipped
  // With 23900 out, the five usable strikes nearest 24010 are 24000, 24050, 23950, 24100 and
  // 23850.
  EXPECT_NEAR(synthetic_forward(kStrikes, ce, pe, 24010.0, T, r), F, 1e-6);
  // With no strike quoted on both sides the answer falls back to the spot carried to expiry, here
  // about 24078.13.
  const std::vector<double> none(kStrikes.size(), NaN);
  EXPECT_NEAR(synthetic_forward(kStrikes, none, none, 24000.0, T, r), 24000.0 * std::exp(r * T),
              1e-9);
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { synthetic_forward(kStrikes, std::vector<double>{1.0}, pe, 24000.0, T, r); },
      "The call price list must be as long as the strikes."));
}

TEST(Strikes, PcrAndMaxPain) {
  EXPECT_DOUBLE_EQ(*pcr(150, 100), 1.5);
  EXPECT_FALSE(pcr(150, 0).has_value());
  EXPECT_FALSE(pcr(NaN, 10).has_value());

  // The NaN put OI at 120 must count as 0; otherwise it would turn the totals below that strike
  // into NaN.
  const std::vector<double> k{100, 110, 120};
  const std::vector<double> ce{0, 10, 50}, pe{50, 10, NaN};
  // Pain at 100: puts 0; calls 0.  At 110: ce 100*0 + pe@100: 0 ... computed by hand:
  // s=100: ce none in the money, pe@110*10 + pe@120*0 = 100      -> 100
  // s=110: ce@100*0*10 = 0, pe@120 (NaN->0) = 0                 -> 0
  // s=120: ce@110*10 = 100, ce@100*0 = 0                        -> 100
  EXPECT_EQ(pain_curve(k, ce, pe), (std::vector<double>{100, 0, 100}));
  EXPECT_DOUBLE_EQ(*max_pain(k, ce, pe), 110.0);
  EXPECT_FALSE(max_pain(std::vector<double>{}, std::vector<double>{}, std::vector<double>{}).has_value());
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { max_pain(k, std::vector<double>{1, 2}, pe); }, "The call OI list must be as long as the strikes."));
}

// The first form of the pain curve, kept to hold the faster one to the same bits.
std::vector<double> reference_pain(const std::vector<double>& strikes, const std::vector<double>& ce_oi,
                                   const std::vector<double>& pe_oi) {
  auto or_zero = [](double v) { return std::isfinite(v) ? v : 0.0; };
  std::vector<double> pain(strikes.size(), 0.0);
  for (std::size_t s = 0; s < strikes.size(); ++s) {
    const double at = strikes[s];
    double total = 0.0;
    for (std::size_t k = 0; k < strikes.size(); ++k) {
      // A strike that is not finite pays nothing here, but it keeps its own place in the result,
      // where it becomes NaN further down.
      if (!std::isfinite(strikes[k])) continue;
      total += or_zero(ce_oi[k]) * std::max(at - strikes[k], 0.0) +
               or_zero(pe_oi[k]) * std::max(strikes[k] - at, 0.0);
    }
    pain[s] = std::isfinite(at) ? total : std::numeric_limits<double>::quiet_NaN();
  }
  return pain;
}

// Takes the first strike with the least pain, so ties go to the earlier one. NaN and infinite
// totals never pass the comparison, and if nothing else is there the result is empty.
std::optional<double> reference_max_pain(const std::vector<double>& strikes, const std::vector<double>& pain) {
  std::optional<double> best;
  double least = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < pain.size(); ++i)
    if (pain[i] < least) least = pain[i], best = strikes[i];
  return best;
}

// Chains with gaps, repeated strikes, unsorted strikes, fractional and huge OI, and NaN
// or infinite entries anywhere.
struct RandomChain {
  std::vector<double> strikes, ce, pe;
};

RandomChain random_chain(common::Mt19937& rng) {
  const double inf = std::numeric_limits<double>::infinity();
  const auto n = static_cast<std::size_t>(rng.randint(0, 90));
  const double step = rng.choice(std::vector<double>{0.5, 1.0, 50.0, 100.0, 0.1});
  const double base = rng.uniform(-50.0, 25000.0);
  const bool wild = rng.randbelow(3) == 0;  // overflowing products and infinite strikes
  RandomChain c;
  // Draws one OI value. When wild is off, picks 1 and 4 fall through to the multiples of 50
  // together with picks 5 to 7, so a tame chain holds no infinite or enormous OI.
  auto oi = [&] {
    const auto pick = rng.randbelow(12);
    if (pick == 0) return NaN;
    if (pick == 1 && wild) return rng.randbelow(2) ? inf : -inf;
    if (pick == 2) return 0.0;
    if (pick == 3) return -rng.uniform(0.0, 1e3);
    if (pick == 4 && wild) return rng.uniform(0.0, 1e300);
    if (pick < 8) return static_cast<double>(rng.randint(0, 5000) * 50);
    return rng.uniform(0.0, 1e7);
  };
  for (std::size_t i = 0; i < n; ++i) {
    const auto pick = rng.randbelow(20);
    // About two strikes in three follow the regular ladder; the others take a random rung, which
    // brings repeats and strikes out of order.
    double k = base + step * static_cast<double>(rng.randbelow(3) ? i : rng.randint(0, 40));
    if (pick == 0) k = NaN;
    if (pick == 1 && wild) k = rng.randbelow(2) ? inf : -inf;
    // Both zeros compare equal, so only a comparison of bits shows which of them max_pain
    // returned.
    if (pick == 2) k = rng.randbelow(2) ? 0.0 : -0.0;
    // The distance between two such strikes can exceed the largest double and become infinite.
    if (pick == 3 && wild) k = rng.uniform(-1e308, 1e308);
    if (pick == 4 && i > 0) k = c.strikes[i - 1];  // a tie
    c.strikes.push_back(k);
    c.ce.push_back(oi());
    c.pe.push_back(oi());
  }
  // Only the strikes move. The OI lists stay put, so the pairs change, but both forms under test
  // see the same pairs.
  if (rng.randbelow(4) == 0) rng.shuffle(c.strikes);
  return c;
}

TEST(Strikes, PainCurveKeepsTheBitsOfTheFirstForm) {
  common::Mt19937 rng(20250106);
  for (int round = 0; round < 400; ++round) {
    const RandomChain c = random_chain(rng);
    const auto want = reference_pain(c.strikes, c.ce, c.pe);
    const auto got = pain_curve(c.strikes, c.ce, c.pe);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      // NaN never equals itself and -0.0 equals 0.0, so comparing doubles would fail on matching
      // NaNs and miss a changed sign of zero. The bit patterns settle both.
      ASSERT_EQ(std::bit_cast<std::uint64_t>(got[i]), std::bit_cast<std::uint64_t>(want[i]))
          << "round " << round << " strike " << i << ": " << got[i] << " vs " << want[i];
    }
    const auto best = max_pain(c.strikes, c.ce, c.pe);
    const auto want_best = reference_max_pain(c.strikes, want);
    // Presence is compared first, because reading an empty optional is undefined.
    ASSERT_EQ(best.has_value(), want_best.has_value()) << "round " << round;
    if (best) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(*best), std::bit_cast<std::uint64_t>(*want_best)) << "round " << round;
    }
  }
}

TEST(Strikes, SumLines) {
  // NaN marks a gap, not a zero: 1 + 10 gives 11, a lone 20 or 3 stands by itself, and a place
  // where both lines have a gap stays NaN.
  const std::vector<std::vector<double>> lines{{1, NaN, 3, NaN}, {10, 20, NaN, NaN}};
  const auto total = sum_lines(lines);
  ASSERT_EQ(total.size(), 4u);
  EXPECT_EQ(total[0], 11);
  EXPECT_EQ(total[1], 20);
  EXPECT_EQ(total[2], 3);
  EXPECT_TRUE(std::isnan(total[3]));
  EXPECT_TRUE(sum_lines(std::vector<std::vector<double>>{}).empty());
  const std::vector<std::vector<double>> ragged{{1, 2}, {1}};
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { sum_lines(ragged); }, "Lines to add must be equally long."));
}

}  // namespace
}  // namespace dunmere
