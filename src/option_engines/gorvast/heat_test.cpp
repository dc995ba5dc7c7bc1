/*
 * Builds small sets of books by hand, runs _column on one fixture snapshot and checks the cells of
 * the result. Each list runs parallel to the shown strikes, so an index into pnl, open or room
 * stands for a position in that strike vector. The cases cover a book not yet worth reading,
 * rounding of pnl, the sign of room, and a missing volatility.
 */
#include <gtest/gtest.h>

#include "common/json/json_text.hpp"
#include "common/numbers/numbers.hpp"
#include "option_engines/gorvast/gorvast.hpp"
#include "option_engines/gorvast/test_snaps.hpp"

namespace gorvast {
namespace {

constexpr dunmere::OptionType kCall = dunmere::OptionType::kCall, kPut = dunmere::OptionType::kPut;

using fixtures::chain;
using fixtures::held_book;
using fixtures::put_book;

const std::vector<double> kShown = {21950.0, 22000.0, 22050.0};

TEST(Column, KeysAndOneEntryPerShownStrike) {
  Books books;
  // With open set by hand and nothing else read, the book is not meaningful: its open passes
  // through unrounded as 1234.0, while pnl and room stay null.
  Book young(22000.0, kCall);
  young.oi = 5000.0;
  young.open = 1234.0;  // not real yet
  put_book(books, kCall, young);
  // The extra 0.7 second is cut off, not rounded up, so ts is still 1736135100.
  const Json col = _column(*chain(fixtures::kOpen + 0.7), books, kShown, 75.0, {}, 0.065);
  EXPECT_EQ(common::dump(col),
            R"({"ts": 1736135100, "spot": 22000.0, )"
            R"("ce": {"pnl": [null, null, null], "open": [null, 1234.0, null], "room": [null, null, null]}, )"
            R"("pe": {"pnl": [null, null, null], "open": [null, null, null], "room": [null, null, null]}})");
}

TEST(Column, WholePnlRoundsHalvesToEven) {
  const struct {
    double ltp;
    // 100 - 2600.5 is -2500.5 and goes to the even -2500, while -2501.5 goes to -2502; likewise
    // 0.5 gives 0 and 1.5 gives 2.
    std::int64_t pnl;
  } cases[] = {{2600.5, -2500}, {2601.5, -2502}, {99.5, 0}, {98.5, 2}};
  for (const auto& c : cases) {
    Books books;
    put_book(books, kPut, held_book(22000.0, kPut, 1.0, 100.0, c.ltp, 10.0));  // lot 1: pnl = 100 - ltp
    const Json col = _column(*chain(0.0, {{"T", nullptr}}), books, {22000.0}, 1.0, {}, 0.065);
    EXPECT_EQ(col["pe"]["pnl"][0], c.pnl) << c.ltp;
    EXPECT_EQ(col["pe"]["open"][0], 1) << "rounded whole for a book worth reading";
    EXPECT_TRUE(col["pe"]["room"][0].is_null()) << "no time left, no break-even";
  }
}

TEST(Column, RoomIsTheDistanceSpotCanTravelAgainstTheWriters) {
  const auto snap = chain(0.0);
  // These must equal what the fixture snapshot yields for time and carry, because the lambda below
  // recomputes the expected break-even from them.
  const double T = 0.01, carry = 1.0, rate = 0.065;
  Books books;
  put_book(books, kCall, held_book(22050.0, kCall, 500.0, 150.0, 60.0, 5000.0));
  put_book(books, kPut, held_book(21950.0, kPut, 500.0, 150.0, 60.0, 5000.0));
  // Sold at 30 with spot already 50 below the strike, so the break-even lies above spot and room
  // turns negative.
  put_book(books, kPut, held_book(22050.0, kPut, 500.0, 30.0, 60.0, 5000.0));
  IvOf ivs{{{kCall, 22050.0}, 0.12}, {{kPut, 21950.0}, 0.12}, {{kPut, 22050.0}, 0.12}};
  const Json col = _column(*snap, books, kShown, 75.0, ivs, rate);
  const auto room = [&](double K, dunmere::OptionType type) {
    const double avg = type == kPut && K == 22050.0 ? 30.0 : 150.0;
    const auto be = break_even_spot(avg, K, type, 0.12, T, rate, carry);
    // The sign flips the distance for puts: a put break-even below spot gives a positive room, as
    // a call break-even above spot does.
    return common::round_to(dunmere::sign(type) * (*be - 22000.0), 1);
  };
  EXPECT_EQ(col["ce"]["room"][2], room(22050.0, kCall));
  EXPECT_GT(col["ce"]["room"][2].get<double>(), 0.0) << "call writers above spot have room";
  EXPECT_EQ(col["pe"]["room"][0], room(21950.0, kPut));
  EXPECT_GT(col["pe"]["room"][0].get<double>(), 0.0);
  EXPECT_EQ(col["pe"]["room"][2], room(22050.0, kPut));
  EXPECT_LT(col["pe"]["room"][2].get<double>(), 0.0) << "spot is already below these put writers' break-even";
  EXPECT_TRUE(col["pe"]["room"][1].is_null()) << "no book";
}

TEST(Column, NoIvMeansNoRoom) {
  Books books;
  put_book(books, kCall, held_book(22000.0, kCall, 500.0, 80.0, 60.0, 5000.0));
  // The key is present but holds no value, which ends like an absent key: no room. The pnl needs
  // no volatility: 500 x (80 - 60) x 75 = 750000.
  const Json col = _column(*chain(0.0), books, {22000.0}, 75.0, {{{kCall, 22000.0}, std::nullopt}}, 0.065);
  EXPECT_TRUE(col["ce"]["room"][0].is_null());
  EXPECT_EQ(col["ce"]["pnl"][0], 750000);
}

}  // namespace
}  // namespace gorvast
