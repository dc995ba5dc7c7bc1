#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "option_engines/gorvast/gorvast.hpp"

namespace gorvast {
namespace {

constexpr dunmere::OptionType kCall = dunmere::OptionType::kCall, kPut = dunmere::OptionType::kPut;

using Opt = std::optional<double>;
constexpr double kLot = 75.0;

// The worked example: one book, lot 75, no delta, fed one reading per row.
TEST(Book, WorkedExample) {
  const struct {
    Opt oi, ltp;
    double open, cost;
    Opt avg;
    double realised, older, peak;
    std::int64_t steps;
  } rows[] = {
      {1000, 40, 0, 0, std::nullopt, 0, 0, 0, 0},
      {1100, 50, 100, 5000, 50, 0, 0, 100, 1},
      {1200, 70, 200, 12000, 60, 0, 0, 200, 2},
      {1150, 80, 150, 9000, 60, -75000, 0, 200, 3},
      {850, 90, 0, 0, std::nullopt, -412500, 150, 200, 4},
      {800, 95, 0, 0, std::nullopt, -412500, 200, 200, 5},  // nothing of today's is open: all older
  };
  Book b(22000.0, kCall);
  int n = 0;
  for (const auto& r : rows) {
    b.update(1000 + n, r.oi, r.ltp, kLot, std::nullopt);
    SCOPED_TRACE("reading " + std::to_string(n++));
    EXPECT_EQ(b.first_oi, Opt(1000));
    EXPECT_EQ(b.open, r.open);
    EXPECT_EQ(b.cost, r.cost);
    EXPECT_EQ(b.avg(), r.avg);
    EXPECT_EQ(b.realised, r.realised);
    EXPECT_EQ(b.older, r.older);
    EXPECT_EQ(b.peak, r.peak);
    EXPECT_EQ(b.steps, r.steps);
    EXPECT_EQ(b.oi, r.oi);
  }
  EXPECT_EQ(b.unrealised(kLot), 0.0);
  EXPECT_FALSE(b.meaningful());
}

TEST(Book, SkippedReadingsChangeNothing) {
  const struct {
    const char* name;
    Opt oi, ltp;
  } skipped[] = {{"premium 0", 1300, 0.0}, {"premium below 0", 1300, -1.0}, {"no OI", std::nullopt, 55.0},
                 {"no premium", 1300, std::nullopt}};
  for (const auto& s : skipped) {
    Book b(22000.0, kPut);
    b.update(1, 1000.0, 40.0, kLot, std::nullopt);
    b.update(2, 1100.0, 50.0, kLot, std::nullopt);
    b.update(3, s.oi, s.ltp, kLot, std::nullopt);
    EXPECT_EQ(b.steps, 1) << s.name;
    EXPECT_EQ(b.oi, Opt(1100)) << s.name;
    b.update(4, 1250.0, 60.0, kLot, std::nullopt);
    EXPECT_EQ(b.open, 250.0) << s.name << ": the change spans the skipped reading";
    EXPECT_EQ(b.steps, 2) << s.name;
  }
  Book fresh(22000.0, kCall);
  fresh.update(1, std::nullopt, 40.0, kLot, std::nullopt);
  EXPECT_FALSE(fresh.oi) << "a skipped first reading leaves the book new";
}

// OI 1000 rising by `rise` per reading; `changes` readings after the first.
Book rising(int changes, double rise, double ltp = 50.0) {
  Book b(22000.0, kCall);
  b.update(0, 1000.0, ltp, kLot, std::nullopt);
  for (int i = 1; i <= changes; ++i) b.update(i, 1000.0 + rise * i, ltp, kLot, std::nullopt);
  return b;
}

TEST(Book, BuildUpTestFirstRunsAtTheTwentiethChange) {
  // A steady rise of 10: noise 1.2533 x 10, needed 3.5 x noise x sqrt(n) = 196.2 at n = 20.
  const struct {
    int changes;
    double rise;
    bool real;
  } cases[] = {
      {19, 10.0, false},   // would pass, but the test has not run yet
      {20, 10.0, true},    // 200 >= 196.2
      {25, 10.0, true},
      {60, 0.0, false},    // constant OI: noise 0, never real
      {30, -10.0, false},  // a fall never builds up
  };
  for (const auto& c : cases) {
    const Book b = rising(c.changes, c.rise);
    EXPECT_EQ(b.real, c.real) << c.changes << " changes of " << c.rise;
    EXPECT_EQ(b.steps, c.changes);
  }
}

TEST(Book, BuildUpTestRepeatsUntilItPassesThenStays) {
  Book b(22000.0, kCall);
  b.update(0, 1000.0, 50.0, kLot, std::nullopt);
  // Twenty changes of +-50 around 1000: noise without a rise.
  for (int i = 1; i <= 20; ++i) b.update(i, i % 2 ? 1050.0 : 1000.0, 50.0, kLot, std::nullopt);
  EXPECT_FALSE(b.real);
  double oi = 1000.0;
  int t = 21;
  while (!b.real && t < 200) b.update(t++, oi += 100.0, 50.0, kLot, std::nullopt);
  ASSERT_TRUE(b.real);
  for (int i = 0; i < 30; ++i) b.update(t++, 1000.0, 50.0, kLot, std::nullopt);
  EXPECT_TRUE(b.real) << "once real, always real";
}

// A real book with 200 open at 100: OI 1200, premium 100, last reading at ts 20.
Book real_book() {
  Book b = rising(20, 10.0, 100.0);
  EXPECT_TRUE(b.real);
  EXPECT_EQ(b.avg(), Opt(100.0));
  return b;
}

TEST(Book, CoveringNeedsThePremiumStrictlyAbove105PercentOfTheAverage) {
  const struct {
    double second_ltp;
    std::optional<std::int64_t> cover;
  } cases[] = {{106.0, 21}, {105.0, std::nullopt}, {104.0, std::nullopt}};
  for (const auto& c : cases) {
    Book b = real_book();
    b.update(21, 1176.0, 103.0, kLot, std::nullopt);  // -2 %, premium up
    EXPECT_EQ(b.run, 1);
    EXPECT_EQ(b.first_drop, std::optional<std::int64_t>(21));
    b.update(22, 1152.0, c.second_ltp, kLot, std::nullopt);  // about -2 % again, premium up
    EXPECT_EQ(b.run, 2);
    EXPECT_EQ(b.cover, c.cover) << "second premium " << c.second_ltp;
  }
}

TEST(Book, DropOfExactlyOneAndAHalfPercentIsCoveringLike) {
  const struct {
    double oi;
    std::int64_t run;
  } cases[] = {{1182.0, 1}, {1183.0, 0}};  // -18 is exactly 1.5 % of 1200; -17 is not
  for (const auto& c : cases) {
    Book b = real_book();
    b.update(21, c.oi, 101.0, kLot, std::nullopt);
    EXPECT_EQ(b.run, c.run) << c.oi;
  }
}

TEST(Book, DropWithoutARisingPremiumBreaksTheRun) {
  Book b = real_book();
  b.update(21, 1176.0, 103.0, kLot, std::nullopt);
  b.update(22, 1152.0, 103.0, kLot, std::nullopt);  // premium flat
  EXPECT_EQ(b.run, 0);
  EXPECT_FALSE(b.first_drop);
  EXPECT_FALSE(b.cover);
}

TEST(Book, DeltaBackAfterCovering) {
  Book b = real_book();
  b.update(21, 1176.0, 103.0, kLot, -0.5);
  b.update(22, 1152.0, 108.0, kLot, -0.5);
  ASSERT_EQ(b.cover, std::optional<std::int64_t>(21));
  // The run's own buy-back (24 + 24 contracts at |delta| 0.5) enters once, at the call.
  EXPECT_EQ(b.delta_back, 48.0 * 0.5 * kLot);
  const double before = b.delta_back;
  b.update(23, 1160.0, 110.0, kLot, -0.4);  // OI up: nothing bought back
  EXPECT_EQ(b.delta_back, before);
  b.update(24, 1150.0, 111.0, kLot, -0.4);  // 10 bought back at |delta| 0.4
  EXPECT_EQ(b.delta_back, before + 10.0 * 0.4 * kLot);
  b.update(25, 1140.0, 112.0, kLot, std::nullopt);  // no delta: contracts count, no weight
  EXPECT_EQ(b.delta_back, before + 10.0 * 0.4 * kLot);
  b.update(26, 1100.0, 200.0, kLot, -0.5);
  b.update(27, 1050.0, 250.0, kLot, -0.5);
  EXPECT_EQ(b.cover, std::optional<std::int64_t>(21)) << "a later run never moves the start";
}

TEST(Book, MeaningfulNeedsOpenAddsOfFivePercentOfTheOi) {
  Book b = real_book();
  EXPECT_TRUE(b.meaningful());  // 200 of 1200
  b.oi = 4000.0;                // exactly 5 %
  EXPECT_TRUE(b.meaningful());
  b.oi = 4001.0;
  EXPECT_FALSE(b.meaningful());
  Book young = rising(19, 10.0);
  EXPECT_FALSE(young.meaningful()) << "not real yet";
}

TEST(Book, UnrealisedIsTheOpenPnlOfTodaysAdds) {
  Book b = real_book();  // 200 open at 100
  b.update(21, 1200.0, 130.0, kLot, std::nullopt);
  EXPECT_EQ(b.unrealised(kLot), (100.0 - 130.0) * 200.0 * kLot);
  EXPECT_EQ(Book(22000.0, kCall).unrealised(kLot), 0.0);
}

}  // namespace
}  // namespace gorvast
