/*
 * Tests the fresh and jittered gene values in two ways. A scripted generator hands out preset
 * answers and logs each call as text, so a result and the exact draws behind it are checked
 * together. A seeded generator runs many draws to check range, rounding and repeatability. In a
 * script, uniform reads its answer as a fraction of the span, randint and random as the value
 * itself, and choice as a position in the list.
 */
#include "evolution/genome/draws.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "common/numbers/numbers.hpp"
#include "evolution/genome/test_rng.hpp"
#include "testing/sentences.hpp"

namespace marnix {
namespace {

using common::Json;

// These repeat ranges of the catalog (for example BARS is that of "orb") as separate copies, so a
// change there does not reach these tests.
constexpr GeneSpec FAST{5, 30, ParamKind::kWhole};
constexpr GeneSpec BARS{1, 6, ParamKind::kWhole};
constexpr GeneSpec SLOW{20, 120, ParamKind::kWhole};
constexpr GeneSpec MULT{1.5, 4.0, ParamKind::kDecimal};
constexpr GeneSpec START{0, 1439, ParamKind::kWhole};

TEST(RandParam, OneDrawByKind) {
  ScriptedRng rng({17, 0.3});
  const Json whole = _rand_param(rng, FAST);
  EXPECT_TRUE(whole.is_number_integer());
  EXPECT_EQ(whole, 17);
  const Json decimal = _rand_param(rng, MULT);
  EXPECT_TRUE(decimal.is_number_float());
  EXPECT_EQ(decimal, 2.25);  // 1.5 + 2.5 * 0.3 = 2.25
  EXPECT_EQ(rng.calls, (Calls{"randint(5, 30)", "uniform(1.5, 4.0)"}));
}

// Both bounds must turn up: 5 to 30 inclusive is 26 values, and 20000 draws leave little chance of
// missing one of the 1440 minutes. The fixed seed makes the outcome repeatable.
TEST(RandParam, CoversTheWholeRange) {
  SeededRng rng(3);
  std::set<std::int64_t> fast, minutes;
  for (int i = 0; i < 20000; ++i) {
    fast.insert(_rand_param(rng, FAST).get<std::int64_t>());
    minutes.insert(_rand_param(rng, START).get<std::int64_t>());
    const double m = _rand_param(rng, MULT).get<double>();
    ASSERT_TRUE(m >= 1.5 && m <= 4.0) << m;
    ASSERT_EQ(common::round_to(m, 2), m);
  }
  EXPECT_EQ(fast.size(), 26u);
  EXPECT_EQ(*fast.begin(), 5);
  EXPECT_EQ(*fast.rbegin(), 30);
  EXPECT_EQ(*minutes.begin(), 0);
  EXPECT_EQ(*minutes.rbegin(), 1439);
}

// The step is taken strictly below 0.3. "whole at +20%" answers exactly 0.3, so there is no choice
// call, and 10 * 1.2 = 12 is lifted to the lower bound 20. "whole, step up" answers 0.29, then
// position 1, which adds 1 to 1.
TEST(Jitter, DrawsAndResults) {
  // uniform answers t give u = -0.2 + 0.4 t: 0 -> -0.2, 0.5 -> 0, 1 -> +0.2.
  struct {
    const char* name;
    Json value;
    GeneSpec spec;
    std::vector<double> script;
    Json want;
    Calls calls;
  } cases[] = {
      {"far above the range", 500, SLOW, {0.5, 0.9}, 120, {"uniform(-0.2, 0.2)", "random()"}},
      {"below a decimal range", 0, {1.0, 3.0, ParamKind::kDecimal}, {0.5}, 1.0, {"uniform(-0.2, 0.2)"}},
      {"decimal at -20%", 2.0, {1.0, 3.0, ParamKind::kDecimal}, {0.0}, 1.6, {"uniform(-0.2, 0.2)"}},
      {"decimal at +20%", 2.0, {1.0, 3.0, ParamKind::kDecimal}, {1.0}, 2.4, {"uniform(-0.2, 0.2)"}},
      {"whole at +20%", 10, SLOW, {1.0, 0.3}, 20, {"uniform(-0.2, 0.2)", "random()"}},
      {"whole, step up", 1, BARS, {0.5, 0.29, 1}, 2, {"uniform(-0.2, 0.2)", "random()", "choice([-1, 1])"}},
      {"whole, step down clamped", 1, BARS, {0.5, 0.1, 0}, 1, {"uniform(-0.2, 0.2)", "random()", "choice([-1, 1])"}},
      {"half to even", 12.5, FAST, {0.5, 0.5}, 12, {"uniform(-0.2, 0.2)", "random()"}},
      {"whole NaN", NAN, FAST, {0.5, 0.1, 1}, 5, {"uniform(-0.2, 0.2)", "random()", "choice([-1, 1])"}},
      {"whole NaN, no step", NAN, FAST, {0.5, 0.7}, 5, {"uniform(-0.2, 0.2)", "random()"}},
      {"decimal NaN", NAN, MULT, {0.5}, 1.5, {"uniform(-0.2, 0.2)"}},
      {"infinity", INFINITY, MULT, {0.5}, 4.0, {"uniform(-0.2, 0.2)"}},
      {"numeric text", "2.5", MULT, {0.5}, 2.5, {"uniform(-0.2, 0.2)"}},
  };
  for (const auto& c : cases) {
    ScriptedRng rng(c.script);
    const Json got = _jitter(rng, c.value, c.spec);
    // Compared as dumped text, because Json equality takes 2 and 2.0 for the same number and would
    // hide a result of the wrong kind.
    EXPECT_EQ(common::dump(got), common::dump(c.want)) << c.name;
    EXPECT_EQ(rng.calls, c.calls) << c.name;
    EXPECT_TRUE(rng.exhausted()) << c.name;
  }
}

// The spec's range is wider than 1.6 to 2.4, so the clamp cannot hide a move that is too large.
TEST(Jitter, DecimalStaysWithinTwentyPercent) {
  SeededRng rng(11);
  for (int i = 0; i < 2000; ++i) {
    const double v = _jitter(rng, 2.0, {1.0, 3.0, ParamKind::kDecimal}).get<double>();
    ASSERT_TRUE(v >= 1.6 && v <= 2.4) << v;
  }
}

TEST(Jitter, RefusesAValueThatIsNoNumberBeforeAnyDraw) {
  ScriptedRng rng({0.5});
  EXPECT_EQ(testing_support::error_of<common::ValueError>([&] { _jitter(rng, "fast", FAST); }), "A gene value must be a number, not 'fast'.");
  EXPECT_THROW(_jitter(rng, nullptr, FAST), common::ValueError);
  // The unused 0.5 was there to be drawn; an empty log shows that both refusals came first.
  EXPECT_TRUE(rng.calls.empty());
}

TEST(Jitter, GeneratorsSeededAlikeStayInStep) {
  SeededRng a(99), b(99);
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(_rand_param(a, FAST), _rand_param(b, FAST));
    ASSERT_EQ(common::dump(_jitter(a, 7, BARS)), common::dump(_jitter(b, 7, BARS)));
    ASSERT_EQ(common::dump(_jitter(a, 2.2, MULT)), common::dump(_jitter(b, 2.2, MULT)));
  }
  // One more draw from each shows that both generators have used up the same number of draws, not
  // just given equal values.
  EXPECT_EQ(a.random(), b.random());
}

}  // namespace
}  // namespace marnix
