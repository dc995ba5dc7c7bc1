/*
 * Feeds hand-made books and a one-snapshot day to _describe and checks the reply's totals, band,
 * rows and covering list. The day has no time left, which keeps break-evens null, and the lot is
 * 1, so P&L can be worked out from contracts and premiums alone. Several cases compare the dumped
 * text and so pin key order and number format as well as values.
 */
#include <gtest/gtest.h>

#include "common/json/json_text.hpp"
#include "option_engines/gorvast/gorvast.hpp"
#include "option_engines/gorvast/test_snaps.hpp"

namespace gorvast {
namespace {

constexpr dunmere::OptionType kCall = dunmere::OptionType::kCall, kPut = dunmere::OptionType::kPut;

using fixtures::chain;
using fixtures::held_book;
using fixtures::put_book;

// The last minute without time left, so no break-even is searched.
quendal::MinuteSeries day_of(Json extra = Json::object()) {
  extra["T"] = nullptr;
  // The single snapshot is both the whole series and the last minute, so spotPath has one entry.
  return {chain(fixtures::kOpen, extra)};
}

Json describe(const Books& books, Json extra = Json::object(), double lot = 1.0) {
  const auto snaps = day_of(std::move(extra));
  // The heat columns are passed empty because _describe only hands them through.
  return _describe(*snaps.back(), books, Json::array(), {21950.0, 22000.0, 22050.0}, lot, 0.065, snaps);
}

// A call book losing (or, negative, gaining) `loss` rupees at lot 1.
Book losing(double strike, double loss, dunmere::OptionType type = kCall) {
  // Ten contracts sold at 50: a loss of 300 puts the premium at 80, and 10 x (50 - 80) = -300. A
  // negative loss lowers the premium instead. The side does not enter the sum, so puts work alike.
  return held_book(strike, type, 10.0, 50.0, 50.0 + loss / 10.0, 100.0);
}

TEST(Describe, PressureIsTheLosingShareNearTheMoney) {
  const struct {
    const char* name;
    // Spot is 22000 and the band 153, so 22200 and 22300 fall outside while 22153 sits exactly on
    // the edge and still counts.
    std::vector<std::pair<double, double>> losses;  // strike, loss
    double pressure;
  } cases[] = {
      {"all in profit", {{22000, -300}, {22050, -100}}, 0.0},
      {"all under water", {{22000, 300}, {22050, 100}}, 1.0},
      {"one losing 300, one gaining 100", {{22000, 300}, {22050, -100}}, 0.75},
      {"far strikes do not count", {{22000, 300}, {22200, -100}}, 1.0},
      {"exactly band away is near", {{22000, 300}, {22153, -100}}, 0.75},  // band 153
      {"nothing near", {{22300, 300}}, 0.0},
  };
  for (const auto& c : cases) {
    Books books;
    for (const auto& [k, loss] : c.losses) put_book(books, kCall, losing(k, loss));
    const Json r = describe(books);
    EXPECT_EQ(r["totals"]["ce"]["pressure"], c.pressure) << c.name;
    // No put book is held, so that side has nothing to divide and must report 0.
    EXPECT_EQ(r["totals"]["pe"]["pressure"], 0.0) << c.name;
  }
}

TEST(Describe, BandIsThreeStepsOrOneAndAHalfExpectedMoves) {
  const struct {
    const char* name;
    // Overrides for the fixture chain. In the first case the null premium at the middle strike
    // leaves no expected move, so three steps of 50 decide. In the last, the 500-point spacing
    // gives 3 x 500 = 1500, far beyond 1.5 x 102.
    Json extra;
    Json em;
    double band;
  } cases[] = {
      {"no at-the-money premium", {{"ce", {{"ltp", {1, 2, nullptr, 4, 5}}, {"oi", {1, 1, 1, 1, 1}}}}}, nullptr, 150.0},
      {"small move", Json::object(), 102.0, 153.0},  // straddle 120: em 0.85 x 120
      {"wide strikes", {{"strikes", {21000.0, 21500.0, 22000.0, 22500.0, 23000.0}}}, 102.0, 1500.0},
  };
  for (const auto& c : cases) {
    const Json r = describe({}, c.extra);
    EXPECT_EQ(r["expectedMove"], c.em) << c.name;
    EXPECT_EQ(r["band"], c.band) << c.name;
  }
}

TEST(Describe, NoBookAtAll) {
  // Every key is still present when there are no books, and lists come out empty rather than null.
  const Json r = describe({});
  EXPECT_EQ(common::dump(r),
            R"({"spot": 22000.0, "ts": 1736135100, "lot": 1.0, "step": 50.0, "expectedMove": 102.0, "band": 153.0, )"
            R"("strikes": [21950.0, 22000.0, 22050.0], "heat": [], "now": [], )"
            R"("totals": {"ce": {"open": 0, "realised": 0, "pressure": 0.0}, "pe": {"open": 0, "realised": 0, "pressure": 0.0}}, )"
            R"("covering": [], "deltaBack": 0, "zones": [], "ladder": [], "spotPath": [{"ts": 1736135100, "spot": 22000.0}]})");
}

TEST(Describe, ABookNotWorthReadingStillGivesAFullRow) {
  Books books;
  Book b(22000.0, kPut);
  // The first reading only sets the base. The second adds 100 contracts at 50; the third takes 50
  // of them back at 70. That realises 50 x (50 - 70) = -1000 and leaves 50 open with the same loss
  // unrealised, after a peak of 100.
  b.update(1, 1000.0, 40.0, 1.0, std::nullopt);
  b.update(2, 1100.0, 50.0, 1.0, std::nullopt);
  b.update(3, 1050.0, 70.0, 1.0, std::nullopt);
  put_book(books, kPut, b);
  // Put in after the put book, yet its row comes first: rows follow the order of the book keys,
  // not of insertion.
  put_book(books, kCall, Book(22100.0, kCall));  // never read
  const Json r = describe(books, Json::object(), 1.0);
  EXPECT_EQ(common::dump(r["now"]),
            R"([{"side": "ce", "strike": 22100.0, "ltp": null, "oi": null, "open": 0, "avg": null, "unrealised": 0, )"
            R"("realised": 0, "older": 0, "breakEven": null, "cover": null, "deltaBack": 0, "peak": 0, "meaningful": false}, )"
            R"({"side": "pe", "strike": 22000.0, "ltp": 70.0, "oi": 1050.0, "open": 50, "avg": 50.0, "unrealised": -1000, )"
            R"("realised": -1000, "older": 0, "breakEven": null, "cover": null, "deltaBack": 0, "peak": 100, "meaningful": false}])");
  EXPECT_EQ(r["totals"]["pe"]["realised"], -1000);
  EXPECT_EQ(r["totals"]["pe"]["open"], 0) << "only rows worth reading count as open";
}

TEST(Describe, CoveringByStartThenStrikeCallsFirst) {
  Books books;
  // Sets the covering start and the delta directly on a book, so the order can be tested without
  // replaying a recovery.
  const auto covered = [&](dunmere::OptionType side, double strike, std::int64_t cover, double delta_back) {
    Book b = losing(strike, 100.0, side);
    b.cover = cover;
    b.delta_back = delta_back;
    put_book(books, side, b);
  };
  covered(kCall, 22100, 500, 10.4);
  covered(kCall, 22000, 600, 1.5);
  covered(kPut, 22000, 500, 2.5);
  covered(kPut, 22100, 500, 3.0);
  // Has no covering start and so must not appear in the list.
  put_book(books, kPut, losing(22200, 100.0, kPut));
  const Json r = describe(books);
  std::string order;
  for (const Json& e : r["covering"]) order += e["side"].get<std::string>() + common::dump(e["strike"]) + " ";
  // Start comes first, so the call at 22000 with start 600 is last despite its low strike. At
  // start 500 the strike decides, and at 22100 the call precedes the put.
  EXPECT_EQ(order, "pe22000.0 ce22100.0 pe22100.0 ce22000.0 ");
  // 2.5 rounds to the even 2, 10.4 to 10, 3.0 to 3 and 1.5 to 2, which makes 17; the unrounded
  // values would add up to 17.4.
  EXPECT_EQ(r["deltaBack"], 2 + 10 + 3 + 2) << "the sum of the rounded rows";
}

}  // namespace
}  // namespace gorvast
