/*
 * Exercises _best on hand-made score rows, first for order, ties and the cut per side, then for
 * incomplete rows. Expected results are compared as dumped text, so key order and number form
 * count too.
 */
#include <cmath>

#include "option_tools/chain/chain_fixture.hpp"

namespace tolvex {
namespace {

using namespace chain_tests;

Json row(double strike, const char* side, double score) {
  // The last three keys, parts, chg and ltpPct, are not among the picked ones; the dump below
  // proves they are dropped.
  return Json{{"strike", strike}, {"side", side},     {"ltp", 10.0},   {"delta", 0.5}, {"score", score},
              {"breakeven", 1.0}, {"needPct", 0.1},   {"reach", 0.2},  {"parts", {}},  {"chg", 1.0},
              {"ltpPct", 2.0}};
}

std::string picked(const Json& list) {
  std::string out;
  for (const Json& p : list) out += common::dump(p["strike"]) + "/" + common::dump(p["score"]) + " ";
  return out;
}

TEST(Best, RanksStablyPerSide) {
  // Rows 6 and 7 have the highest scores but match neither "CE" nor "PE" exactly, so they are
  // ranked and then appear in no list. Row 5 at 64 falls to the default cut.
  const Json items = {row(1, "CE", 70), row(2, "CE", 82), row(3, "PE", 90), row(4, "CE", 82),
                      row(5, "CE", 64), row(6, "ce", 99), row(7, "XX", 99)};
  const Json before = items;
  const Json best = _best(items);
  EXPECT_EQ(picked(best["CE"]), "2.0/82.0 4.0/82.0 1.0/70.0 ") << "the first of two equal scores first";
  EXPECT_EQ(picked(best["PE"]), "3.0/90.0 ");
  EXPECT_EQ(items, before) << "the list and its records are left as they were";
  EXPECT_EQ(common::dump(best["CE"][0]),
            R"({"strike": 2.0, "side": "CE", "score": 82.0, "ltp": 10.0, "breakeven": 1.0, "needPct": 0.1, )"
            R"("delta": 0.5, "reach": 0.2})");

  // The cut applies to each side separately; with four CE rows, n = 10 yields 4.
  const struct {
    std::int64_t n;
    std::size_t ce;
  } cuts[] = {{0, 0}, {1, 1}, {3, 3}, {10, 4}};
  for (const auto& c : cuts) EXPECT_EQ(_best(items, c.n)["CE"].size(), c.ce) << c.n;
  EXPECT_EQ(common::dump(_best(Json::array())), R"({"CE": [], "PE": []})");
}

TEST(Best, TolerantPickStrictRanking) {
  // Only side and score are required; other absent fields come out as null.
  Json lean = {{"side", "PE"}, {"score", 50.0}};
  EXPECT_EQ(common::dump(_best(Json::array({lean}))["PE"][0]),
            R"({"strike": null, "side": "PE", "score": 50.0, "ltp": null, "breakeven": null, "needPct": null, )"
            R"("delta": null, "reach": null})");
  // Numeric text such as "9" is refused, and so is NaN, which has no place in a sort order.
  for (const Json& bad : {Json{{"score", 1.0}}, Json{{"side", "CE"}}, Json{{"side", "CE"}, {"score", nullptr}},
                          Json{{"side", "CE"}, {"score", "9"}}, Json{{"side", "CE"}, {"score", std::nan("")}},
                          Json(3)}) {
    try {
      _best(Json::array({bad}));
      ADD_FAILURE() << common::dump(bad);
    } catch (const common::ValueError& e) {
      EXPECT_STREQ(e.what(), "An Option Score row needs a side and a numeric score.");
    }
  }
}

}  // namespace
}  // namespace tolvex
