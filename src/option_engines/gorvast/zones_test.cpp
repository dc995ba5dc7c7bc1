/*
 * Checks how writer rows are grouped into trap zones, how the pain ladder picks and orders its
 * rungs, and which errors come from reading a row back. Rows are built by two helpers that fill
 * only the fields the function under test reads, so each case shows just what matters to it. Zones
 * are mostly compared as short texts of side, place and span, while whole records are compared as
 * dumped JSON, which also fixes key order and number form. The step is 50 throughout.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "option_engines/gorvast/gorvast.hpp"

namespace gorvast {
namespace {

constexpr std::int64_t kLoses = -1200000;  // enough for any zone to be kept

// The defaults make a row that forms a kept zone on its own, so a case changes only what should
// split, drop or reorder it.
WriterRow trapped(std::string side, double strike, std::int64_t unrealised = kLoses, std::int64_t open = 100,
                  std::int64_t peak = 200, std::optional<std::int64_t> cover = std::nullopt) {
  WriterRow r;
  r.side = std::move(side);
  r.strike = strike;
  r.unrealised = unrealised;
  r.open = open;
  r.peak = peak;
  r.cover = cover;
  r.meaningful = true;
  return r;
}

// "side from-to" of each zone, in order.
std::string spans(const Json& zones) {
  // "^" marks a zone above spot and "v" one at or below it: "pev 22000.0-22100.0;" is a put zone
  // below spot.
  std::string out;
  for (const Json& z : zones) {
    out += fmt::format("{}{} {}-{};", z["side"].get<std::string>(), z["above"].get<bool>() ? "^" : "v",
                       common::dump(z["from"]), common::dump(z["to"]));
  }
  return out;
}

// Expected texts follow output order. Where zones tie on their loss, the order they were made in
// shows through: by side, then by strike.
TEST(TrapZones, NeighbouringTrappedStrikesOfOneSideOfSpot) {
  const struct {
    const char* name;
    std::vector<WriterRow> rows;
    double spot;
    std::string want;
  } cases[] = {
      {"three puts below spot", {trapped("pe", 22000), trapped("pe", 22050), trapped("pe", 22100)}, 22150,
       "pev 22000.0-22100.0;"},
      {"a strike in profit splits",
       {trapped("pe", 22000), trapped("pe", 22050, 500), trapped("pe", 22100)}, 22150,
       "pev 22000.0-22000.0;pev 22100.0-22100.0;"},
      {"at most three steps wide",
       {trapped("ce", 22200), trapped("ce", 22250), trapped("ce", 22300), trapped("ce", 22350), trapped("ce", 22400)},
       22150, "ce^ 22200.0-22350.0;ce^ 22400.0-22400.0;"},
      {"a strike at spot belongs below", {trapped("ce", 22100), trapped("ce", 22150), trapped("ce", 22200)}, 22150,
       "cev 22100.0-22150.0;ce^ 22200.0-22200.0;"},
      {"a gap in the chain splits", {trapped("pe", 22000), trapped("pe", 22100)}, 22500,
       "pev 22000.0-22000.0;pev 22100.0-22100.0;"},
      {"not worth reading is no candidate", {[] {
         // Only `meaningful` is turned off; the loss would otherwise be enough for a zone.
         WriterRow r = trapped("pe", 22000);
         r.meaningful = false;
         return r;
       }()},
       22500, ""},
      {"rows come in any order", {trapped("pe", 22100), trapped("ce", 22000), trapped("pe", 22050)}, 22500,
       "pev 22050.0-22100.0;cev 22000.0-22000.0;"},  // the larger loss first
  };
  for (const auto& c : cases) EXPECT_EQ(spans(trap_zones(c.rows, c.spot, 50.0)), c.want) << c.name;
}

// The strikes lie at least 200 apart with a step of 50, so no two join and each loss meets the
// limit alone. Exactly -1000000 is kept, one rupee less is not.
TEST(TrapZones, KeptFromAMillionRupeesOfLossWorstFirst) {
  const std::vector<WriterRow> rows = {trapped("ce", 22500, -999999), trapped("ce", 22700, -1000000),
                                       trapped("pe", 21000, -3000000), trapped("pe", 21200, -1000000)};
  EXPECT_EQ(spans(trap_zones(rows, 22000, 50.0)), "pev 21000.0-21000.0;ce^ 22700.0-22700.0;pev 21200.0-21200.0;")
      << "the zone losing 999,999 is dropped; equal losses keep the order made, calls first";
}

// No single row here reaches a million: -700000, -500000 and -300000 pass only as a sum of
// -1500000. The cover is the smaller of the two given, and the third row's missing one doesn't
// clear it. Bought back is 1 - 300 / 1200 = 0.75.
TEST(TrapZones, RecordKeysSumsAndEarliestCover) {
  const std::vector<WriterRow> rows = {trapped("pe", 22000, -700000, 100, 400, 1736140000),
                                       trapped("pe", 22050, -500000, 200, 800, 1736139000),
                                       trapped("pe", 22100, -300000, 0, 0)};
  EXPECT_EQ(common::dump(trap_zones(rows, 22150, 50.0)),
            R"([{"side": "pe", "above": false, "from": 22000.0, "to": 22100.0, "unrealised": -1500000, )"
            R"("open": 300, "peak": 1200, "cover": 1736139000, "boughtBack": 0.75}])");
  const std::vector<WriterRow> fresh = {trapped("ce", 22200, kLoses, 0, 0)};
  EXPECT_EQ(trap_zones(fresh, 22150, 50.0)[0]["boughtBack"], 0.0) << "no peak, nothing bought back";
  EXPECT_TRUE(trap_zones(fresh, 22150, 50.0)[0]["cover"].is_null());
}

// Fills what the ladder reads. The premium is a Json so that a case can pass null or an integer as
// well as a fraction.
WriterRow rung(std::string side, double strike, double be, Json ltp = 50.0) {
  WriterRow r;
  r.side = std::move(side);
  r.strike = strike;
  r.breakEven = be;
  r.ltp = std::move(ltp);
  r.meaningful = true;
  return r;
}

// A call's room is break-even minus spot, 22150 - 22000 = 150; a put's is the reverse, 22000 -
// 22100 = -100. The put is nearer, yet the call comes first because the final order is by
// break-even downwards.
TEST(PainLadder, RoomSignsAndRecord) {
  const std::vector<WriterRow> rows = {rung("ce", 22100, 22150.0), rung("pe", 22000, 22100.0)};
  EXPECT_EQ(common::dump(pain_ladder(rows, 22000, 50.0)),
            R"([{"side": "ce", "strike": 22100.0, "breakEven": 22150.0, "room": 150.0}, )"
            R"({"side": "pe", "strike": 22000.0, "breakEven": 22100.0, "room": -100.0}])");
}

// Each row is tried alone, so the ladder's size tells whether it qualified. Eight steps of 50 make
// 400: a break-even of 22400 is still in, 22400.1 is out.
TEST(PainLadder, WhichRowsQualify) {
  const struct {
    const char* name;
    WriterRow row;
    bool kept;
  } cases[] = {
      {"premium 0.95", rung("ce", 22000, 22100.0, 0.95), false},
      {"premium 1.0", rung("ce", 22000, 22100.0, 1.0), true},
      {"premium 0", rung("ce", 22000, 22100.0, 0), false},
      {"no premium", rung("ce", 22000, 22100.0, nullptr), false},
      {"room exactly 8 steps", rung("ce", 22000, 22400.0), true},
      {"room past 8 steps", rung("ce", 22000, 22400.1), false},
      {"no break-even", [] {
         WriterRow r = rung("ce", 22000, 0.0);
         r.breakEven.reset();
         return r;
       }(),
       false},
      {"not worth reading", [] {
         WriterRow r = rung("ce", 22000, 22100.0);
         r.meaningful = false;
         return r;
       }(),
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(pain_ladder({c.row}, 22000, 50.0).size(), c.kept ? 1u : 0u) << c.name;
}

TEST(PainLadder, NearestCountKeptThenByBreakEvenDown) {
  std::vector<WriterRow> rows;
  // Rooms 10, -20, 30, ... alternating sides; one pair of equal break-evens.
  for (int i = 1; i <= 10; ++i) {
    // Odd rows are calls with room 10 * i, even rows are puts with room -10 * i, so distance grows
    // with i whichever the side.
    const bool call = i % 2 == 1;
    rows.push_back(rung(call ? "ce" : "pe", 22000 + i, call ? 22000.0 + 10 * i : 22000.0 + 10 * i));
  }
  const Json ladder = pain_ladder(rows, 22000, 50.0);
  std::string got;
  for (const Json& g : ladder) got += common::dump(g["room"]) + " ";
  // Without a count, eight of the ten rungs stay: those 90 and 100 away go. The rest run from
  // break-even 22080 down to 22010, so the signs alternate.
  EXPECT_EQ(got, "-80.0 70.0 -60.0 50.0 -40.0 30.0 -20.0 10.0 ");
  EXPECT_EQ(pain_ladder(rows, 22000, 50.0, 3).size(), 3u);
  EXPECT_EQ(pain_ladder(rows, 22000, 50.0, 0).size(), 0u);
  // At spot 22052 the two rungs at 22050 have rooms of -2 and 2, equally near, so they keep their
  // input order through both stable sorts. The one at 22060 has room 8: last by distance, but
  // first by break-even.
  const std::vector<WriterRow> tied = {rung("ce", 22000, 22050.0), rung("pe", 22100, 22050.0),
                                       rung("ce", 21950, 22060.0)};
  std::string order;
  for (const Json& g : pain_ladder(tied, 22052, 50.0)) order += common::dump(g["strike"]) + " ";
  EXPECT_EQ(order, "21950.0 22000.0 22100.0 ") << "equal break-evens keep their order by room";
}

// The rows are empty on purpose: the count is checked before any row is looked at, so it is
// refused even with nothing to cut.
TEST(PainLadder, NegativeCountIsRefused) {
  try {
    pain_ladder({}, 22000, 50.0, -1);
    FAIL() << "no error";
  } catch (const common::ValueError& e) {
    EXPECT_STREQ(e.what(), "The pain ladder's count must be a whole number of at least 0.");
  }
}

// The "cover" pair shows the difference between absent and null: leaving it out is an error, while
// the next case passes null and fails only on "unrealised". An array has no keys at all, so it
// gets the message about the record itself.
TEST(WriterRows, ReadBackNamesTheMissingOrWrongKey) {
  const struct {
    Json record;
    RowUse use;
    const char* error;
  } cases[] = {
      {{{"side", "ce"}, {"strike", 22000}, {"meaningful", true}, {"breakEven", 22100.0}}, RowUse::ladder,
       "A writer row lacks \"ltp\"."},
      {{{"side", "ce"}, {"strike", 22000}, {"meaningful", true}, {"unrealised", -5}, {"open", 1}, {"peak", 1}},
       RowUse::zones, "A writer row lacks \"cover\"."},
      {{{"side", "ce"}, {"strike", 22000}, {"meaningful", true}, {"unrealised", -5.5}, {"open", 1}, {"peak", 1},
        {"cover", nullptr}},
       RowUse::zones, "A writer row's \"unrealised\" must be a whole number."},
      {{{"side", "ce"}, {"strike", "22000"}, {"meaningful", true}, {"breakEven", 1.0}, {"ltp", 2.0}}, RowUse::ladder,
       "A writer row's \"strike\" must be a number."},
      {Json::array(), RowUse::ladder, "A writer row must be a record."},
  };
  for (const auto& c : cases) {
    try {
      row_of(c.record, c.use);
      // ADD_FAILURE notes the problem and carries on, so the remaining cases still run; FAIL would
      // leave the test here.
      ADD_FAILURE() << "no error for " << c.record.dump();
    } catch (const common::ValueError& e) {
      EXPECT_STREQ(e.what(), c.error) << c.record.dump();
    }
  }
}

}  // namespace
}  // namespace gorvast
