/*
 * Checks how loose page records become strategy legs, from single keys up to whole lists. Full
 * legs are compared as printed JSON against one small priced chain, so a changed default, key
 * order or number form shows up as a text difference. Sides and quantities are also tested
 * directly on their own readers. The last two tests cover the list itself: where it is cut, what
 * is skipped and which shapes raise the error sentence.
 */
#include <cmath>
#include <limits>

#include "common/json/json_text.hpp"
#include "option_tools/strategy/strategy_fixture.hpp"

namespace tolvex {
namespace {

using namespace strategy_fixtures;

// Calls priced 120.5, 0 and null at 23900..24000 with IVs 0.11, 0 and 0.13; puts stored
// as whole numbers.
Chains priced_chains() {
  // The first three calls cover a usable entry, a stored 0 and a null price, so the fallbacks for
  // premium and IV can each be reached by choosing a strike. The whole-number puts show that 80 is
  // not turned into 80.0.
  Json ce = {{"ltp", {120.5, 0.0, nullptr, 55.0, 35.0}}, {"iv", {0.11, 0.0, 0.13, 0.12, 0.12}}};
  Json pe = {{"ltp", {80, 60, 40, 30, 20}}, {"iv", {0.2, 0.2, 0.2, 0.2, 0.2}}};
  return Chains{{kShown, chain5(minute(0), 24010.0, ce, pe)}};
}

// Gives the leg's JSON text, or "skipped" when _legs_from drops it. Only one leg goes in, so an
// empty result can only mean that this leg was dropped.
std::string read_one(const Json& page_leg) {
  const auto legs = _legs_from(Json::array({page_leg}), priced_chains(), kShown);
  return legs.empty() ? "skipped" : common::dump(to_json(legs.front()));
}

// The first case reads "2.9" as 2 lots and takes 120.5 and 0.11 from the chain. At 23950 the
// stored zeros give premium 0.0 and the default IV 0.15, yet ltp still prints as 0.0. The strike
// 23925 is not in the chain, so its ltp is null. A strike of true reads as 1.0 and is kept, while
// nan, inf and 0 drop the leg.
TEST(LegsFrom, ReadsEveryKeyOfAPageLegTolerantly) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const std::string shown = std::string("\"expiry\": \"") + kShown + "\"";
  const struct {
    Json leg;
    std::string want;
  } cases[] = {
      {{{"type", "ce"}, {"strike", "23900"}, {"side", "BUY"}, {"qty", "2.9"}},
       "{\"type\": \"CE\", \"strike\": 23900.0, \"side\": 1, \"qty\": 2, " + shown +
           ", \"premium\": 120.5, \"ltp\": 120.5, \"iv\": 0.11}"},
      {{{"strike", 23900}},
       "{\"type\": \"PE\", \"strike\": 23900.0, \"side\": -1, \"qty\": 1, " + shown +
           ", \"premium\": 80, \"ltp\": 80, \"iv\": 0.2}"},
      {{{"type", "CE"}, {"strike", 23900}, {"premium", 0}, {"iv", 0}},
       "{\"type\": \"CE\", \"strike\": 23900.0, \"side\": -1, \"qty\": 1, " + shown +
           ", \"premium\": 0.0, \"ltp\": 120.5, \"iv\": 0.11}"},
      {{{"type", "CE"}, {"strike", 23950.0}},
       "{\"type\": \"CE\", \"strike\": 23950.0, \"side\": -1, \"qty\": 1, " + shown +
           ", \"premium\": 0.0, \"ltp\": 0.0, \"iv\": 0.15}"},
      {{{"type", "CE"}, {"strike", 24000}, {"premium", "7.5"}, {"iv", "0.3"}},
       "{\"type\": \"CE\", \"strike\": 24000.0, \"side\": -1, \"qty\": 1, " + shown +
           ", \"premium\": 7.5, \"ltp\": null, \"iv\": 0.3}"},
      {{{"type", "CE"}, {"strike", 23925}},
       "{\"type\": \"CE\", \"strike\": 23925.0, \"side\": -1, \"qty\": 1, " + shown +
           ", \"premium\": 0.0, \"ltp\": null, \"iv\": 0.15}"},
      {{{"type", "Ce"}, {"strike", 23900}, {"expiry", "2025-01-16"}, {"premium", 12}},
       "{\"type\": \"CE\", \"strike\": 23900.0, \"side\": -1, \"qty\": 1, \"expiry\": \"2025-01-16\", "
       "\"premium\": 12.0, \"ltp\": null, \"iv\": 0.15}"},
      {{{"type", " CE"}, {"strike", 23900}, {"expiry", 20250109}},
       "{\"type\": \"PE\", \"strike\": 23900.0, \"side\": -1, \"qty\": 1, \"expiry\": \"20250109\", "
       "\"premium\": 0.0, \"ltp\": null, \"iv\": 0.15}"},
      {{{"type", "CE"}, {"strike", true}, {"expiry", ""}},
       "{\"type\": \"CE\", \"strike\": 1.0, \"side\": -1, \"qty\": 1, " + shown +
           ", \"premium\": 0.0, \"ltp\": null, \"iv\": 0.15}"},
      {{{"strike", 0}}, "skipped"},
      {{{"strike", nullptr}}, "skipped"},
      {{{"strike", ""}}, "skipped"},
      {{{"strike", "abc"}}, "skipped"},
      {{{"strike", nan}}, "skipped"},
      {{{"strike", inf}}, "skipped"},
      {{{"type", "CE"}}, "skipped"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_one(c.leg), c.want) << common::dump(c.leg);
}

// The integer 1 buys but the float 1.0 sells, because sides that are not text are judged by their
// printed form. Quantities pass through truncation, so 0.5 becomes 0 and is then raised to 1.
TEST(LegsFrom, SideAndQuantityRules) {
  const struct {
    Json value;
    int side;
  } sides[] = {{"BUY", 1},  {"Buy", 1},    {"buy", 1},   {"1", 1},      {"+1", 1}, {1, 1},
               {"sell", -1}, {"-1", -1},   {"b", -1},    {1.0, -1},     {true, -1}, {nullptr, -1},
               {" buy", -1}, {Json::array({1}), -1}, {2, -1}, {"+1.0", -1}};
  for (const auto& c : sides) EXPECT_EQ(leg_side(c.value), c.side) << common::dump(c.value);
  const struct {
    Json value;
    std::int64_t qty;
  } qtys[] = {{nullptr, 1}, {0, 1}, {"abc", 1}, {-3, 1}, {2.9, 2}, {"2.9", 2}, {0.5, 1}, {7, 7}, {true, 1}};
  for (const auto& c : qtys) EXPECT_EQ(leg_qty(c.value), c.qty) << common::dump(c.value);
  try {
    // 1e15 is above the limit of 1e12. The sentence quotes the value in its float form, with the
    // trailing .0.
    leg_qty(1e15);
    FAIL() << "a quantity past the whole-number range is refused";
  } catch (const common::ValueError& e) {
    EXPECT_STREQ(e.what(), "A leg's quantity of 1000000000000000.0 lots is too large.");
  }
}

// The unreadable strike and the MAX_LEGS - 1 calls fill the limit exactly, leaving MAX_LEGS - 1
// legs. Were skipped legs not counted, the put at 23900 would be let in and both the size and the
// strike checks would fail.
TEST(LegsFrom, CutsAtTheLimitBeforeSkippingAndKeepsRepeats) {
  Json page = Json::array();
  page.push_back({{"strike", "abc"}});  // skipped, yet counts towards the limit
  for (int i = 0; i < dunmere::MAX_LEGS - 1; ++i) page.push_back(leg("CE", 24000, "buy"));
  page.push_back(leg("PE", 23900, "sell"));
  // Text in place of a record raises ValueError once it is read, so the call succeeds only if
  // reading stops at the limit.
  page.push_back("past the limit, never read");
  const auto legs = _legs_from(page, priced_chains(), kShown);
  ASSERT_EQ(legs.size(), static_cast<std::size_t>(dunmere::MAX_LEGS - 1));
  for (const StrategyLeg& l : legs) EXPECT_EQ(l.strike, 24000.0) << "repeats are kept, nothing merged";
  // An empty list is valid and gives no legs; it is not an error.
  EXPECT_TRUE(_legs_from(Json::array(), priced_chains(), kShown).empty());
}

TEST(LegsFrom, RefusesWhatIsNoListOfRecords) {
  // The text and the empty record fail the list check in _legs_from itself; the lists holding a
  // number or another list fail the record check in page_legs. Both places raise the same
  // sentence.
  for (const Json& bad : {Json("legs"), Json::object(), Json::array({1}), Json::array({Json::array()})}) {
    try {
      _legs_from(bad, priced_chains(), kShown);
      FAIL() << common::dump(bad);
    } catch (const common::ValueError& e) {
      EXPECT_STREQ(e.what(), "The strategy legs must be a list of leg records.") << common::dump(bad);
    }
  }
}

}  // namespace
}  // namespace tolvex
