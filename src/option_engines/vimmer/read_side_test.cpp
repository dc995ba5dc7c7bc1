/*
 * Checks read_side against a table of quotes and previous prices, and _stats against a history
 * worked out by hand. The table runs from usable quotes, through broken ones that fall back to the
 * tick rule, to rows with nothing to read.
 */
#include <gtest/gtest.h>

#include "option_engines/vimmer/vimmer.hpp"

namespace vimmer {
namespace {

constexpr auto none = std::nullopt;

// Strength is the distance from the quote's middle in half-spreads: for 100 to 110, a price of
// 106.5 reads (106.5 - 105) / 5 = 0.3.
TEST(ReadSide, QuoteTickAndNoRead) {
  struct {
    std::optional<double> price, bid, ask, prev;
    Trade side;
    double strength;
    How how;
  } cases[] = {
      {110.0, 100.0, 110.0, none, Trade::bought, 1.0, How::quote},
      {100.0, 100.0, 110.0, none, Trade::sold, 1.0, How::quote},
      {112.0, 100.0, 110.0, none, Trade::bought, 1.0, How::quote},  // beyond the ask: clamped
      {95.0, 100.0, 110.0, 120.0, Trade::sold, 1.0, How::quote},
      {105.0, 100.0, 110.0, 90.0, Trade::none, 0.0, How::quote},    // the middle band: no tick rule
      {106.0, 100.0, 110.0, none, Trade::none, 0.2, How::quote},    // on the band's edge: no side
      {104.0, 100.0, 110.0, none, Trade::none, 0.2, How::quote},
      {106.5, 100.0, 110.0, none, Trade::bought, 0.3, How::quote},
      {103.0, 100.0, 110.0, none, Trade::sold, 0.4, How::quote},
      {12.0, 13.0, 11.0, 11.0, Trade::bought, 0.5, How::tick},      // crossed quote
      {12.0, 12.0, 12.0, 11.0, Trade::bought, 0.5, How::tick},      // locked quote
      {12.0, 0.0, 14.0, 13.0, Trade::sold, 0.5, How::tick},         // zero bid
      {12.0, 11.0, none, 13.0, Trade::sold, 0.5, How::tick},        // no ask
      {12.0, none, none, 12.0, Trade::none, 0.0, How::none},
      {12.0, none, none, none, Trade::none, 0.0, How::none},
      {none, 100.0, 110.0, 90.0, Trade::none, 0.0, How::none},
  };
  for (const auto& c : cases) {
    const SideRead r = read_side(c.price, c.bid, c.ask, c.prev);
    const std::string row = "price " + (c.price ? std::to_string(*c.price) : "null") + " bid " +
                            (c.bid ? std::to_string(*c.bid) : "null");
    EXPECT_EQ(r.side, c.side) << row;
    // The strength is a quotient of doubles, so it is compared with a tolerance.
    EXPECT_NEAR(r.strength, c.strength, 1e-12) << row;
    EXPECT_EQ(r.how, c.how) << row;
  }
}

// The mean is 20 / 20 = 1. The squares sum to 16 x 1 + 4 x 16 = 80, and 80 / 20 = 4 gives 2;
// dividing by 19 would give about 2.05.
TEST(Stats, PopulationDeviation) {
  const std::vector<double> v = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 5, 5, 5};
  const auto [mean, sd] = _stats(v);
  EXPECT_EQ(mean, 1.0);
  EXPECT_EQ(sd, 2.0);
}

}  // namespace
}  // namespace vimmer
