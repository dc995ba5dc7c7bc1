/*
 * The tests check the forward delta and max pain against figures worked out in advance, first
 * through the typed functions and then through the JSON form the host uses. Inputs are built in
 * place, so no server or shared state is involved. Error cases compare the complete sentence,
 * which makes the wording part of what is tested.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json/json_text.hpp"
#include "crypto/zephrin.hpp"
#include "testing/sentences.hpp"

namespace zephrin {
namespace {

using testing_support::error_of;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Within a few ulp of the figure.
void expect_near_ulps(double got, double want, const std::string& what) {
  // The margin grows with the expected value, so an expected zero would demand an exact match.
  EXPECT_NEAR(got, want, 4 * std::numeric_limits<double>::epsilon() * std::fabs(want)) << what;
}

ContractFigures oi(double x) { return {x, kNaN, kNaN}; }

TEST(Delta, NormalDistribution) {
  // Exact equality holds here because erf(0) is exactly zero.
  EXPECT_EQ(_ncdf(0), 0.5);
  expect_near_ulps(_ncdf(1), 0.8413447460685429, "ncdf(1)");
  expect_near_ulps(_ncdf(-1), 0.15865525393145707, "ncdf(-1)");
}

TEST(Delta, ForwardDeltas) {
  struct {
    double fwd, strike, t, iv;
    const char* kind;
    double want;
  } cases[] = {
      {100, 100, 1, 0.2, "C", 0.539827837277029},
      {100, 100, 1, 0.2, "P", -0.460172162722971},
      {60000, 70000, 0.25, 0.5, "C", 0.31150011034983377},
      {60000, 70000, 0.25, 0.5, "P", -0.6884998896501662},
      {100, 100, 1, 0.2, "c", -0.460172162722971},  // only "C" is a call
      {100, 100, 1, 0.2, "X", -0.460172162722971},
  };
  for (const auto& c : cases) {
    // The kind goes through option_kind first, so the last two rows of the table test that mapping
    // as well as the formula. For equal inputs, call and put deltas differ by exactly one in
    // theory: 0.5398 and -0.4602.
    expect_near_ulps(_delta(c.fwd, c.strike, c.t, c.iv, option_kind(c.kind)), c.want,
                     std::to_string(c.fwd) + " " + std::to_string(c.strike) + " " + c.kind);
  }
}

TEST(Delta, GuardsGiveNaN) {
  struct {
    double fwd, strike, t, iv;
  } cases[] = {{100, 100, 0, 0.2}, {100, 100, 1, 0}, {-100, 100, 1, 0.2}, {100, -1, 1, 0.2},
               {kNaN, 100, 1, 0.2}, {100, kNaN, 1, 0.2}, {100, 100, kNaN, 0.2}, {100, 100, 1, kNaN}};
  for (const auto& c : cases) {
    EXPECT_TRUE(std::isnan(_delta(c.fwd, c.strike, c.t, c.iv, OptionKind::kCall)))
        << c.fwd << " " << c.strike << " " << c.t << " " << c.iv;
  }
}

TEST(MaxPain, WorkedExample) {
  // At 100 the puts pay 10 x 6 / 100 + 20 x 5 / 100 = 1.6. At 120 the calls pay 20 x 10 / 120 + 10
  // x 4 / 120 = 2. At 110 one call strike and one put strike pay 150 / 110 together, the least of
  // the three.
  const OptionChain chain = {{100, {oi(10), oi(kNaN)}}, {110, {oi(4), oi(6)}}, {120, {std::nullopt, oi(5)}}};
  const std::vector<double> strikes = {100, 110, 120};
  const MaxPain got = max_pain(chain, strikes);
  ASSERT_EQ(got.pain.size(), 3u);
  EXPECT_EQ(got.pain[0], std::make_pair(100.0, 1.6));
  EXPECT_EQ(got.pain[1], std::make_pair(110.0, 1.3636363636363635));
  EXPECT_EQ(got.pain[2], std::make_pair(120.0, 2.0));
  EXPECT_EQ(got.best, 110.0);
}

TEST(MaxPain, EdgeCases) {
  // 100 pays the put at 200 one coin; 200 pays the call at 100 2 x 100 / 200, also one.
  const OptionChain chain = {{100, {oi(2), std::nullopt}}, {200, {std::nullopt, oi(1)}}, {300, {}},
                             {400, {oi(kNaN), oi(kNaN)}}};
  struct {
    const char* what;
    std::vector<double> strikes;
    std::optional<double> best;
    std::vector<std::pair<double, double>> pain;
  } cases[] = {
      {"no strikes", {}, std::nullopt, {}},
      {"one strike", {100}, 100, {{100, 0.0}}},
      {"nothing open", {400, 300}, 400, {{400, 0.0}, {300, 0.0}}},
      {"a tie: the first named wins", {200, 100}, 200, {{200, 1.0}, {100, 1.0}}},
      {"the same tie the other way", {100, 200}, 100, {{100, 1.0}, {200, 1.0}}},
      {"a strike named twice counts twice and keeps its first place",
       {100, 200, 100},
       100,
       {{100, 1.0}, {200, 2.0}}},
  };
  for (const auto& c : cases) {
    // The chain stays the same for every case and only the list of strikes changes, since only
    // listed strikes count. In the last case the call at 100 is listed twice, so settling at 200
    // pays 1 + 1 = 2 coins.
    const MaxPain got = max_pain(chain, c.strikes);
    EXPECT_EQ(got.best, c.best) << c.what;
    EXPECT_EQ(got.pain, c.pain) << c.what;
  }
}

TEST(MaxPain, AStrikeWithoutARecordIsRefused) {
  const OptionChain chain = {{100, {oi(1), oi(1)}}};
  // The strike at 100 is found, so the error must name the second one, and in its decimal form,
  // 105.0.
  EXPECT_EQ(error_of<common::ValueError>([&] { max_pain(chain, std::vector<double>{100, 105}); }),
            "Max pain has no options at strike 105.0.");
}

TEST(MaxPain, HostForm) {
  // The bare NaN is not standard JSON, which is why this text goes through common::parse. The
  // empty record for the call at 120 means no call there, not a call without "oi".
  const Json chain = common::parse(R"({"100": {"C": {"oi": 10}, "P": {"oi": NaN}}, "110": {"C": {"oi": 4}, "P": {"oi": 6}},
                                       "120": {"C": {}, "P": {"oi": 5}}})");
  EXPECT_EQ(common::dump(max_pain_json(chain, Json::parse("[100, 110, 120]"))),
            R"([110, {"100": 1.6, "110": 1.3636363636363635, "120": 2.0}])");
  // Without strikes there is no best one, which the host sees as null beside an empty record, not
  // as an error.
  EXPECT_EQ(common::dump(max_pain_json(Json::object(), Json::array())), "[null, {}]");
}

// The order of checks shows in the cases. An empty record for 100 is accepted, so [100, 105.5]
// fails only at the second strike. The chains for 0 and -5 do hold matching records, so those
// refusals come from the sign check alone. The strike 100.0 fails because its text differs from
// the key "100".
TEST(MaxPain, HostFormRefusals) {
  struct {
    const char* chain;
    const char* strikes;
    const char* want;
  } cases[] = {
      {R"({"100": {"C": {"volume": 1}}})", "[100]", "The call at strike 100 has no \"oi\"."},
      {R"({"100": {"P": {"oi": "7"}}})", "[100]", "The \"oi\" of the put at strike 100 is not a number."},
      {R"({"100": {"P": {"oi": null}}})", "[100]", "The \"oi\" of the put at strike 100 is not a number."},
      {R"({"100": {"C": 5}})", "[100]", "The call at strike 100 must be a record."},
      {R"({"100": {}})", "[100, 105.5]", "The chain has no record for strike 105.5."},
      {R"({"100": {}})", "[100.0]", "The chain has no record for strike 100.0."},
      {R"({"100": {}})", R"(["100"])", "The argument \"strikes\" must be a list of finite numbers."},
      {R"({"100": {}})", "100", "The argument \"strikes\" must be a list of finite numbers."},
      {R"({"0": {}, "5": {"P": {"oi": 1}}})", "[0, 5]", "The strike 0 must be above zero."},
      {R"({"-5": {"C": {"oi": 1}}})", "[-5]", "The strike -5 must be above zero."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of<common::ValueError>([&] { max_pain_json(Json::parse(c.chain), Json::parse(c.strikes)); }),
              c.want)
        << c.chain << " " << c.strikes;
  }
}

}  // namespace
}  // namespace zephrin
