#include <gtest/gtest.h>

#include "screener/scan/test_scans.hpp"

namespace screener {
namespace {

using namespace test_scans;

// A vote record from nine values in key order.
detail::Votes votes(std::initializer_list<int> v) {
  detail::Votes out{};
  std::copy(v.begin(), v.end(), out.begin());
  return out;
}

TEST(ScanVote, VolumeRuleChangesOnlyTheCallsWeights) {
  const Json p = params(Json::object());
  const Json p_before = p;
  Json candles = walk(90);
  for (auto& c : candles) c["volume"] = 0;
  // "m", "h", "r", "s", "c" and "conf" up, "v" down, "o" and "f" neutral.
  const detail::Votes sig = votes({1, 1, 1, 1, 1, 0, -1, 0, 1});
  detail::Scan quiet = scan_of(candles, p);
  EXPECT_EQ(quiet.total_w, 6.0);
  EXPECT_EQ(detail::agreement(quiet, sig), 1.0);
  // One volume inside the last 60 bars keeps all nine weights; further back it does not.
  candles[30]["volume"] = 5;
  detail::Scan loud = scan_of(candles, p);
  EXPECT_EQ(loud.total_w, 9.0);
  EXPECT_EQ(detail::agreement(loud, sig), 0.5555555555555556);
  candles[30]["volume"] = 0;
  candles[29]["volume"] = 5;
  EXPECT_EQ(scan_of(candles, p).total_w, 6.0);
  EXPECT_EQ(p, p_before);
  // The row's sum of bullish weight counts only the six signals that still weigh 1.
  for (auto& c : candles) c["volume"] = 0;
  const Json row = engine(candles, p);
  double bull = 0;
  for (const char* k : {"m", "h", "r", "s", "c", "conf"}) bull += row["sig"][k] == 1 ? 1.0 : 0.0;
  EXPECT_EQ(row["bull"], bull);
}

TEST(ScanVote, AgreementBounds) {
  detail::Scan s = blank(1);
  EXPECT_EQ(detail::agreement(s, votes({1, 1, 1, 1, 1, 1, 1, 1, 1})), 1.0);
  EXPECT_EQ(detail::agreement(s, votes({-1, -1, -1, -1, -1, -1, -1, -1, -1})), -1.0);
  s.w.fill(0.0);
  s.total_w = 0.0;
  EXPECT_EQ(detail::agreement(s, votes({1, 1, 1, 1, 1, 1, 1, 1, 1})), 0.0);
}

TEST(ScanVote, ConfluenceSignal) {
  struct {
    double rsi, dp, dm;
    int want;
  } cases[] = {
      {55.0, 30, 10, 0}, {55.1, 30, 10, 1}, {44.9, 10, 30, -1}, {60.0, 10, 30, 0}, {45.0, 10, 30, 0}, {70, 20, 20, 0},
  };
  for (const auto& c : cases) {
    detail::Scan s = blank(1);
    s.rsi[0] = c.rsi;
    s.di_p[0] = c.dp;
    s.di_m[0] = c.dm;
    EXPECT_EQ(detail::signals(s, 0)[8], c.want) << c.rsi << " " << c.dp << " " << c.dm;
  }
  detail::Scan s = blank(1);
  s.rsi[0] = 70;
  EXPECT_EQ(detail::signals(s, 0)[8], 0);  // no DI
}

// One bar set up for the classic rule: ADX 25 over a threshold of 20, DI+ 28 over DI- 12,
// the close above its average and momentum up; `ups` signals vote +1, `downs` -1.
detail::Scan trending(int direction, int ups, int downs) {
  detail::Scan s = blank(1);
  s.adx[0] = 25;
  s.di_p[0] = direction > 0 ? 28 : 12;
  s.di_m[0] = direction > 0 ? 12 : 28;
  s.c[0] = direction > 0 ? 105 : 95;
  s.ema_t[0] = 100;
  s.mom[0] = direction;
  // Votes through "m" (macd over its signal), "h" (hist) and "s" (stochastic), "c" (cci),
  // "o" (obv); rsi stays at 50 so neither "r" nor "conf" votes.
  s.rsi[0] = 50;
  Series* up_series[] = {&s.hist, &s.cci, &s.vw_macd, &s.cmf};
  int k = 0;
  for (; k < ups; ++k) (*up_series[k])[0] = 1.0;
  for (int d = 0; d < downs; ++d, ++k) (*up_series[k])[0] = -1.0;
  return s;
}

TEST(ScanVote, ClassicTrend) {
  struct {
    const char* name;
    int direction, ups, downs;
    int want;
  } cases[] = {
      {"a vote of 3/9 keeps the direction", 1, 3, 0, 1},
      {"a vote of 2/9 vetoes it", 1, 2, 0, 0},
      {"down with the vote for it", -1, 0, 4, -1},
      {"down with the vote against it", -1, 2, 0, 0},
  };
  for (const auto& c : cases) {
    detail::Scan s = trending(c.direction, c.ups, c.downs);
    EXPECT_EQ(detail::trend_at(s, 0), c.want) << c.name;
  }
  detail::Scan s = trending(1, 3, 0);
  s.adx[0] = 20;
  EXPECT_EQ(detail::trend_at(s, 0), 1) << "ADX at the threshold counts";
  struct {
    const char* name;
    void (*change)(detail::Scan&);
  } ties[] = {
      {"momentum 0", [](detail::Scan& x) { x.mom[0] = 0.0; }},
      {"close on the average", [](detail::Scan& x) { x.c[0] = 100; }},
      {"equal DI", [](detail::Scan& x) { x.di_m[0] = 28; }},
      {"ADX below", [](detail::Scan& x) { x.adx[0] = 19.9; }},
      {"no ADX", [](detail::Scan& x) { x.adx[0] = std::nullopt; }},
      {"no average", [](detail::Scan& x) { x.ema_t[0] = std::nullopt; }},
      {"no momentum", [](detail::Scan& x) { x.mom[0] = std::nullopt; }},
  };
  for (const auto& t : ties) {
    detail::Scan x = trending(1, 3, 0);
    t.change(x);
    EXPECT_EQ(detail::trend_at(x, 0), 0) << t.name;
  }
  // Without any weight the veto is skipped.
  s = trending(1, 0, 0);
  s.w.fill(0.0);
  s.total_w = 0.0;
  EXPECT_EQ(detail::trend_at(s, 0), 1);
}

TEST(ScanVote, Strength) {
  struct {
    const char* name;
    std::optional<double> adx, dp, dm;
    detail::Votes sig;
    detail::Weights w;
    double want;
  } cases[] = {
      {"5/9", 30, 28, 12, votes({1, 1, 1, 1, 1, 0, 0, 0, 0}), {1, 1, 1, 1, 1, 1, 1, 1, 1}, 53.4},
      {"full", 60, 55, 5, votes({1, 1, 1, 1, 1, 1, 1, 1, 1}), {1, 1, 1, 1, 1, 1, 1, 1, 1}, 100.0},
      {"full down", 60, 55, 5, votes({-1, -1, -1, -1, -1, -1, -1, -1, -1}), {1, 1, 1, 1, 1, 1, 1, 1, 1}, 100.0},
      {"nothing", std::nullopt, std::nullopt, std::nullopt, votes({}), {1, 1, 1, 1, 1, 1, 1, 1, 1}, 0.0},
      {"40.25 rounds to even", 25, 20, 10, votes({-1, -1, 0, 0, 0, 0, 0, 0, 0}), {1, 1, 1, 1, 1, 0, 0, 0, 0}, 40.2},
  };
  for (const auto& c : cases) {
    detail::Scan s = blank(1);
    s.adx[0] = c.adx;
    s.di_p[0] = c.dp;
    s.di_m[0] = c.dm;
    s.w = c.w;
    s.total_w = 0;
    for (double x : c.w) s.total_w += x;
    EXPECT_EQ(detail::strength_at(s, 0, c.sig), c.want) << c.name;
  }
}

TEST(ScanVote, AtrStartsAtBarFourteen) {
  const detail::Scan s = scan_of(walk(40), params(Json::object()));
  for (std::size_t i = 0; i < 14; ++i) EXPECT_FALSE(s.atr[i].has_value()) << i;
  EXPECT_TRUE(s.atr[14].has_value());
  // Its first value is the mean of the true ranges of bars 1 to 14.
  double sum = 0;
  for (std::size_t i = 1; i <= 14; ++i) sum += *s.tr[i];
  EXPECT_NEAR(*s.atr[14], sum / 14, 1e-12);
}

}  // namespace
}  // namespace screener
