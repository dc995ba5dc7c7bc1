/*
 * Checks both window functions bit for bit against plain loops that rescan each window, in both
 * Lanes modes. The seeded generators make every run see the same series, and the varying lengths
 * exercise the wide blocks as well as the leftover pairs and single bars.
 */
#include "screener/scan/scan_windows.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/numbers/numbers.hpp"
#include "common/numbers/rng.hpp"
#include "screener/scan/scan.hpp"

namespace screener {
namespace {

using detail::Lanes;

// Prices on a coarse grid, so windows share extremes, repeat values and hold runs of one
// price; with `zeros`, mostly signed zeros, so whole windows hold only 0.0 and -0.0 and the
// order of the comparisons shows.
std::vector<double> prices(common::Mt19937& g, std::size_t n, bool zeros) {
  std::vector<double> xs(n);
  double x = g.uniform(1.0, 500.0);
  for (double& v : xs) {
    // Rounds to steps of 0.05: 100.02 becomes 2000.4, then 2000, then 100.0. The walk goes on in x
    // even where a zero is written to v.
    x = std::round(x * (1 + g.uniform(-0.03, 0.03)) * 20) / 20;
    // At 0.95 a value, about half of the 14-bar windows hold nothing but zeros (0.95^14 is near
    // 0.49). Without `zeros` the short circuit draws no extra random numbers.
    v = zeros && g.uniform(0.0, 1.0) < 0.95 ? (g.uniform(0.0, 1.0) < 0.5 ? 0.0 : -0.0) : x;
  }
  return xs;
}

// The same bits, so -0.0 and 0.0 differ.
void expect_same(const std::vector<double>& got, const std::vector<double>& want, const std::string& what) {
  // A length mismatch leaves the helper here, before the loop could read past the end of want.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got[i]), std::bit_cast<std::uint64_t>(want[i]))
        << what << " at " << i << ": " << got[i] << " against " << want[i];
  }
}

TEST(ScanWindows, ExtremesEqualTheRescanOfEachWindow) {
  common::Mt19937 g(11);
  for (int series = 0; series < 200; ++series) {
    const std::size_t n = 14 + static_cast<std::size_t>(g.randint(0, 56));
    // One series in four has zeros among the highs and another one in four among the lows. The two
    // are drawn independently, so a low may lie above its high; the function treats them as
    // unrelated inputs.
    const std::vector<double> h = prices(g, n, series % 4 == 0), lo = prices(g, n, series % 4 == 1);
    // The prices are not negative, so a -1.0 left at bars 0 to 12 shows that the function did not
    // write there.
    std::vector<double> want_hh(n, -1.0), want_ll(n, -1.0);
    for (std::size_t i = 13; i < n; ++i) {
      double hh = h[i - 13], ll = lo[i - 13];
      for (std::size_t j = i - 12; j <= i; ++j) {
        // The running value goes first and the scan starts at the oldest bar; swapping either
        // could change which signed zero wins a tie.
        hh = detail::py_max(hh, h[j]);
        ll = detail::py_min(ll, lo[j]);
      }
      want_hh[i] = hh;
      want_ll[i] = ll;
    }
    // Where the processor has AVX, portable is what puts the two-lane form under test; elsewhere
    // both modes take the same path.
    for (Lanes lanes : {Lanes::best, Lanes::portable}) {
      std::vector<double> hh(n, -1.0), ll(n, -1.0);
      detail::window_extremes(h, lo, hh, ll, lanes);
      const std::string what = "series " + std::to_string(series) + (lanes == Lanes::best ? " best" : " portable");
      expect_same(hh, want_hh, what + " highs");
      expect_same(ll, want_ll, what + " lows");
    }
  }
}

TEST(ScanWindows, DeviationsEqualTheCompensatedSumsOfEachWindow) {
  common::Mt19937 g(12);
  for (int series = 0; series < 200; ++series) {
    const std::size_t n = 20 + static_cast<std::size_t>(g.randint(0, 60));
    const std::vector<double> xs = prices(g, n, series % 4 == 0);
    std::vector<double> want_mean(n, -1.0), want_dev(n, -1.0);
    for (std::size_t i = 19; i < n; ++i) {
      common::NeumaierSum sum;
      for (std::size_t j = i - 19; j <= i; ++j) sum.add(xs[j]);
      const double mean = sum.value() / 20;
      common::NeumaierSum spread;
      // Uses the mean after its division by 20, as the tested code does; an unrounded mean would
      // give other last bits.
      for (std::size_t j = i - 19; j <= i; ++j) spread.add(std::fabs(xs[j] - mean));
      want_mean[i] = mean;
      want_dev[i] = spread.value() / 20;
    }
    for (Lanes lanes : {Lanes::best, Lanes::portable}) {
      std::vector<double> mean(n, -1.0), dev(n, -1.0);
      detail::window_deviations(xs, mean, dev, lanes);
      const std::string what = "series " + std::to_string(series) + (lanes == Lanes::best ? " best" : " portable");
      expect_same(mean, want_mean, what + " means");
      expect_same(dev, want_dev, what + " deviations");
    }
  }
}

}  // namespace
}  // namespace screener
