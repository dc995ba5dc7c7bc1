/*
 * Sends payoff3d requests against scripted snapshots and checks the time rows, the price axis, the
 * IV shift and the metrics shared with the strategy tool. Each test first installs the shown chain
 * with show, then reads the Json that call returns. The expected prices follow from the spot of
 * the chain shown, so a change to the fixture chain moves them.
 */
#include "common/json/json_text.hpp"
#include "common/numbers/numbers.hpp"
#include "option_tools/strategy/strategy_fixture.hpp"

namespace tolvex {
namespace {

using namespace strategy_fixtures;
using fixtures::keys_of;

// Compared as a whole vector, so a key added, removed or moved in the full reply fails the test.
const std::vector<std::string> kKeys = {"legs",     "dropped", "lot",     "xs",  "rows",   "spot",    "em",
                                        "beToday",  "beExpiry", "maxProfit", "maxLoss", "pop", "net",
                                        "pnlNow",   "ivShift", "meta"};

class Surface : public Scripted {};

TEST_F(Surface, RowsRunFromTheShownMinuteToTheNearestExpiry) {
  // The row count steps at exactly two days (172800 s) before settlement: one second more gives 13
  // rows, two days or less gives 7, and from settlement on one row is left.
  const struct {
    double ts;
    std::size_t rows;
  } cases[] = {{kMondayOpen, 13},           {kShownSettle - 172800.0 - 1.0, 13}, {kShownSettle - 172800.0, 7},
               {kShownSettle - 3600.0, 7},  {kShownSettle, 1},                   {kShownSettle + 60.0, 1}};
  for (const auto& c : cases) {
    show(plain(c.ts));
    const Json page = Json::array({leg("CE", 24000, "buy"), leg("PE", 24000, "buy")});
    const Json r = call("payoff3d", {{"legs", page}});
    ASSERT_EQ(r["rows"].size(), c.rows) << c.ts;
    const Json& first = r["rows"].front();
    const Json& last = r["rows"].back();
    EXPECT_EQ(first["t"].get<double>(), c.ts);
    EXPECT_EQ(last["days"], 0.0);
    if (c.rows > 1) {
      EXPECT_EQ(last["t"].get<double>(), kShownSettle);
      EXPECT_TRUE(first["t"].is_number_float());
    } else {
      EXPECT_EQ(r["beExpiry"], r["beToday"]);
      // Compared as text, so an integer and a float form of the same time count as different.
      EXPECT_EQ(common::dump(first["t"]), common::dump(quendal::value_json(*plain(c.ts), quendal::Key::ts)));
    }
    for (const Json& row : r["rows"]) EXPECT_EQ(row["pnl"].size(), 49u);
    EXPECT_EQ(keys_of(r), kKeys);
  }
}

TEST_F(Surface, TheRangeModes) {
  show(plain(kMondayOpen));
  const Json page = Json::array({leg("CE", 24000, "buy")});
  // Automatic: 1.3 x the expected move 136 = 176.8 is below 3 % of spot, 720.3.
  const double spot = 24010.0, autow = 0.03 * spot;
  // Numbers and numeric text are a percentage of spot held between 1 and 30, so 0.5 gives 1 % and
  // 50 gives 30 %. Blank values, 0 and the exact text "auto" pick the automatic width; other text,
  // "AUTO" included, gives 5 %.
  const struct {
    Json range;
    double half;
  } cases[] = {{nullptr, autow}, {"", autow},  {0, autow},         {"auto", autow},   {10, 0.1 * spot},
               {0.5, 0.01 * spot}, {50, 0.3 * spot}, {"AUTO", 0.05 * spot}, {"em", 0.05 * spot}, {"12", 0.12 * spot}};
  for (const auto& c : cases) {
    Json params = {{"legs", page}};
    if (!c.range.is_null()) params["range"] = c.range;
    const Json r = call("payoff3d", params);
    ASSERT_EQ(r["xs"].size(), 49u);
    EXPECT_EQ(r["xs"][0], common::round_to(spot - c.half, 2)) << common::dump(c.range);
    EXPECT_EQ(r["xs"][24], spot);
    EXPECT_EQ(r["xs"][48], common::round_to(spot + c.half, 2)) << common::dump(c.range);
  }
  // The strike farthest from spot is 110 away and the two strikes are 200 apart, so the candidates
  // are 137.5 and 120 against the floor of 720.3.
  const Json wide = call("payoff3d", {{"legs", Json::array({leg("CE", 23900, "buy"), leg("PE", 24100, "buy")})}});
  EXPECT_EQ(wide["xs"][0], common::round_to(spot - 0.03 * spot, 2)) << "1.25 x 110 and 0.6 x 200 stay below 3 %";
}

TEST_F(Surface, AutomaticSpanOfOneLegAtSpotWithoutAnExpectedMove) {
  // The 24000 call has no price, so there is no expected move, and the strike sits on the spot.
  // Only the 3 % floor is left: 24000 plus and minus 720.
  show(chain5(kMondayOpen, 24000.0, {150.0, 110.0, nullptr, 55.0, 35.0}, {35.0, 55.0, 80.0, 110.0, 150.0}));
  const Json r = call("payoff3d", {{"legs", Json::array({leg("PE", 24000, "sell")})}});
  EXPECT_TRUE(r["em"].is_null());
  EXPECT_EQ(r["xs"][0], 23280.0);
  EXPECT_EQ(r["xs"][48], 24720.0);
}

TEST_F(Surface, ShiftAndThePassedOnMetrics) {
  show(plain(kMondayOpen));
  const Json params = {{"template", "Short Strangle"}};
  const Json built = call("strategy", params);
  // A shift of -80 is held at -50, unreadable text counts as 0, and the tie 12.25 rounds to the
  // even digit, 12.2.
  const struct {
    Json shift;
    std::string shown;
  } cases[] = {{nullptr, "0.0"}, {10, "10.0"}, {-80, "-50.0"}, {"x", "0.0"}, {12.25, "12.2"}};
  for (const auto& c : cases) {
    Json p = params;
    if (!c.shift.is_null()) p["ivShift"] = c.shift;
    const Json r = call("payoff3d", p);
    EXPECT_EQ(common::dump(r["ivShift"]), c.shown) << common::dump(c.shift);
    if (c.shift.is_null()) {
      for (const char* key : {"legs", "dropped", "em", "maxProfit", "maxLoss", "pop", "net", "pnlNow"})
        EXPECT_EQ(r[key], built[key]) << key;
    }
  }
}

TEST_F(Surface, WithoutLegsTheShortReply) {
  show(plain(kMondayOpen));
  // Neither leg can be priced from the shown data, one for its strike and one for its expiry; both
  // still count in dropped.
  const Json r = call("payoff3d", {{"legs", Json::array({leg("CE", 24025, "buy"), leg("CE", 24000, "buy", {{"expiry", "2025-01-23"}})})}});
  EXPECT_EQ(keys_of(r), (std::vector<std::string>{"legs", "dropped", "lot", "meta"}));
  EXPECT_EQ(r["dropped"], 2);
  EXPECT_EQ(r["legs"], Json::array());
  EXPECT_EQ(keys_of(call("payoff3d", Json::object())), (std::vector<std::string>{"legs", "dropped", "lot", "meta"}));
}

TEST_F(Surface, SeveralExpiriesRunToTheNearestOne) {
  live[kNext] = plain(kMondayOpen, {{"expiry", kNext}});
  show(plain(kMondayOpen));
  const Json page = Json::array({leg("CE", 24000, "sell"), leg("CE", 24000, "buy", {{"expiry", kNext}})});
  const Json r = call("payoff3d", {{"legs", page}}, "live", "dhan");
  ASSERT_EQ(r["legs"].size(), 2u);
  EXPECT_EQ(r["rows"].size(), 13u);
  EXPECT_EQ(r["rows"].back()["t"].get<double>(), kShownSettle);
  // Monday 09:15 to Thursday 15:30 is 3 days and 6.25 hours, 3.2604 days before rounding.
  EXPECT_EQ(common::dump(r["rows"][0]["days"]), "3.26");
}

}  // namespace
}  // namespace tolvex
